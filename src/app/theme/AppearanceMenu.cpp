/*
 * Draws the appearance button and runs its menu; the tooltip, the checkmarks and the painted
 * symbol are all derived from m_rawValue. A menu choice goes through setRawValue, which stores the
 * text, refreshes and then emits rawValueChanged, while reload takes the text from the settings
 * and refreshes without emitting. Unknown text is kept as it was stored and only read as system
 * when it is shown.
 */
#include "theme/AppearanceMenu.h"

#include "settings/SettingsStore.h"

#include "theme/AppearancePreference.h"
#include "theme/BrandColor.h"
#include "theme/FocusRing.h"
#include "theme/SymbolIcon.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QPainter>

namespace quillora {

namespace {

constexpr qreal kSymbolSide = 13;

} // namespace

AppearanceMenu::AppearanceMenu(SettingsStore* settings, QWidget* parent)
    : QToolButton(parent)
    , m_settings(settings)
    , m_rawValue(appearance::storedRaw(*settings))
    , m_group(new QActionGroup(this)) {
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Appearance"));
    setCursor(Qt::ArrowCursor);

    auto* menu = new QMenu(QStringLiteral("Appearance"), this);
    m_group->setExclusive(true);
    for (const auto preference : appearance::kAllCases) {
        QAction* action = menu->addAction(appearance::menuLabel(preference));
        action->setCheckable(true);
        action->setData(appearance::toRaw(preference));
        m_group->addAction(action);
    }
    // The setChecked calls in refresh do not emit triggered, so refreshing the checkmarks cannot
    // store a value again.
    connect(m_group, &QActionGroup::triggered, this,
            [this](QAction* action) { setRawValue(action->data().toString()); });
    setMenu(menu);
    refresh();
}

QList<QAction*> AppearanceMenu::choiceActions() const {
    return m_group->actions();
}

void AppearanceMenu::setRawValue(const QString& raw) {
    m_settings->setValue(settingskeys::appearance, raw);
    m_rawValue = raw;
    refresh();
    emit rawValueChanged(raw);
}

void AppearanceMenu::reload() {
    m_rawValue = appearance::storedRaw(*m_settings);
    refresh();
}

void AppearanceMenu::refresh() {
    const auto current = appearance::resolve(m_rawValue);
    setToolTip(QStringLiteral("Appearance: ") + appearance::menuLabel(current));
    const QColor menuText = palette().color(QPalette::WindowText);
    for (QAction* action : m_group->actions()) {
        const auto preference = appearance::resolve(action->data().toString());
        action->setChecked(preference == current);
        // The text colour is handed over when the icon is made, so changeEvent has to make the
        // icons again after a palette change.
        action->setIcon(SymbolIcon::icon(appearance::menuSymbol(preference), menuText));
    }
    update();
}

void AppearanceMenu::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}

// The base class's painting is not called, so the symbol and the focus ring are all that is drawn:
// no frame and no menu arrow.
void AppearanceMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QString symbol = appearance::menuSymbol(appearance::resolve(m_rawValue));
    const QRectF box(QPointF(0, 0), QSizeF(size()));
    // At the fixed size of 26 × 28 the centre is (13, 14), so the symbol's square starts at (6.5,
    // 7.5).
    const QRectF symbolRect(box.center().x() - kSymbolSide / 2, box.center().y() - kSymbolSide / 2, kSymbolSide,
                            kSymbolSide);
    SymbolIcon::paint(painter, symbol, symbolRect, BrandColor::muted().resolve(this));
    if (hasFocus()) {
        FocusRing::paint(painter, box, 7, this);
    }
}

} // namespace quillora
