/*
 * Stacks a transparent input surface on the brand mark and keeps both centred at a fixed size,
 * whatever size the widget itself is given. The click and close callbacks pass straight through to
 * the surface. The appearance is turned into a palette on this widget, which Qt hands down to the
 * children.
 */
#include "reader/ReaderChipView.h"

#include "settings/SettingsStore.h"

#include "reader/ReaderChipControlView.h"
#include "theme/AppearancePreference.h"
#include "theme/BrandColor.h"
#include "theme/BrandMark.h"

#include <QPalette>
#include <QResizeEvent>

namespace quillora {

ReaderChipView::ReaderChipView(SettingsStore* settings, QWidget* parent)
    : QWidget(parent)
    , m_mark(new BrandMark(kSize, this))
    , m_control(new ReaderChipControlView(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    resize(kSize, kSize);
    // The surface lies over the mark, so every click and drag reaches it.
    m_control->raise();
    setAppearanceRaw(settings ? appearance::storedRaw(*settings) : QString::fromLatin1(appearance::kDefaultRaw));
}

void ReaderChipView::setExpand(std::function<void()> expand) {
    m_control->setExpand(std::move(expand));
}

void ReaderChipView::setClose(std::function<void()> close) {
    m_control->setClose(std::move(close));
}

void ReaderChipView::setAppearanceRaw(const QString& raw) {
    m_appearanceRaw = raw;
    switch (appearance::resolve(raw)) {
    case AppearancePreference::light:
        setPalette(appearance::brandPalette(BrandAppearance::light));
        break;
    case AppearancePreference::dark:
        setPalette(appearance::brandPalette(BrandAppearance::dark));
        break;
    case AppearancePreference::system:
        // A default palette drops the one set by an earlier "light" or "dark", so the colours are
        // inherited again.
        setPalette(QPalette());
        break;
    }
}

void ReaderChipView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Centred, at the mark's own size.
    const QRect square((width() - kSize) / 2, (height() - kSize) / 2, kSize, kSize);
    // A 60 × 50 widget puts the square at (10, 5).
    m_mark->setGeometry(square);
    m_control->setGeometry(square);
}

} // namespace quillora
