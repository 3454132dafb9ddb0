#include "widgets/BrandScrollBar.h"

#include "theme/BrandColor.h"

#include <QEvent>

namespace quillora {

namespace {

constexpr qreal kHandleOpacity = 0.2;
constexpr qreal kHoveredHandleOpacity = 0.34;

QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

BrandScrollBar::BrandScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    restyle();
}

void BrandScrollBar::changeEvent(QEvent* event) {
    QScrollBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        restyle();
    }
}

void BrandScrollBar::restyle() {
    // A style sheet drops the arrow buttons and the groove; it is set again only when the colour changes,
    // because setting it is itself a change of the widget's look.
    // The appearance is read from the surroundings: the style sheet gives this bar a palette of its own.
    const QWidget* surroundings = parentWidget() ? parentWidget() : this;
    const QColor handle = BrandColor::paper().opacity(kHandleOpacity).resolve(surroundings);
    if (handle == m_handle) {
        return;
    }
    m_handle = handle;
    const QColor hovered = BrandColor::paper().opacity(kHoveredHandleOpacity).resolve(surroundings);
    const bool vertical = orientation() == Qt::Vertical;
    const QString bar = vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
    setStyleSheet(QStringLiteral("QScrollBar:%1 { background: transparent; border: none; %2: %3px; margin: 0; }"
                                 "QScrollBar::handle:%1 { background: %4; border-radius: 3px; margin: 2px; %5: 28px; }"
                                 "QScrollBar::handle:%1:hover, QScrollBar::handle:%1:pressed { background: %6; }"
                                 "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { border: none; background: none; "
                                 "%7: 0; }"
                                 "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: none; }")
                      .arg(bar, vertical ? QStringLiteral("width") : QStringLiteral("height"))
                      .arg(kThickness)
                      .arg(rgba(handle), vertical ? QStringLiteral("min-height") : QStringLiteral("min-width"),
                           rgba(hovered), vertical ? QStringLiteral("height") : QStringLiteral("width")));
}

} // namespace quillora
