/*
 * Draws a combo box as an outlined capsule with its own text, chevrons and focus ring, while
 * QComboBox keeps the items, the popup and the input handling. sizeHint and paintEvent add up the
 * same padding constants, so the width asked for matches what the painting uses. Each paint reads
 * the enabled, hover, popup and focus state and the appearance afresh; nothing is cached between
 * paints.
 */
#include "widgets/BrandPicker.h"

#include "theme/BrandColor.h"
#include "widgets/BrandButtonStyle.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace quillora {

namespace {

constexpr qreal kPickerHeight = 26;
constexpr qreal kLeadingPadding = 11;
constexpr qreal kTrailingPadding = 9;
constexpr qreal kChevronWidth = 7;
constexpr qreal kChevronSpacing = 8;
constexpr qreal kPickerDisabledOpacity = 0.45;

// Two small chevrons, one up and one down, centred on centre.
QPainterPath chevrons(const QPointF& centre) {
    // The open ends lie kGap from the centre and the tips kRise further, so the pair spans 4.25
    // above and 4.25 below it, 8.5 in all before the pen's width.
    constexpr qreal kHalfWidth = kChevronWidth / 2;
    constexpr qreal kRise = 2.5;
    constexpr qreal kGap = 1.75;
    QPainterPath path;
    path.moveTo(centre.x() - kHalfWidth, centre.y() - kGap);
    path.lineTo(centre.x(), centre.y() - kGap - kRise);
    path.lineTo(centre.x() + kHalfWidth, centre.y() - kGap);
    path.moveTo(centre.x() - kHalfWidth, centre.y() + kGap);
    path.lineTo(centre.x(), centre.y() + kGap + kRise);
    path.lineTo(centre.x() + kHalfWidth, centre.y() + kGap);
    return path;
}

} // namespace

BrandPicker::BrandPicker(QWidget* parent)
    : QComboBox(parent) {
    // Makes Qt repaint when the pointer enters or leaves; paintEvent reads underMouse(), so the
    // hover look would otherwise lag until some other repaint.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BrandPicker::sizeHint() const {
    // Wide enough for the longest item, so the picker keeps its size as the choice changes.
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (int i = 0; i < count(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    }
    // The fixed parts add 35 to the text. With a widest item of 60.2 the sum is 95.2, rounded up
    // to 96; paintEvent takes the same 35 off again and leaves 61 for the text, so the item is not
    // elided.
    return {qCeil(kLeadingPadding + widest + kChevronSpacing + kChevronWidth + kTrailingPadding), qCeil(kPickerHeight)};
}

void BrandPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : kPickerDisabledOpacity);
    const BrandAppearance appearance = brandAppearance(this);
    const BrandOutlineButtonStyle look(true);
    // The capsule counts as pressed for as long as the list of items is open, not just while the
    // mouse button is down.
    const bool pressed = view() && view()->isVisible();
    // The capsule keeps its height of 26 and is centred in a taller widget: at a height of 40 it
    // runs from 7 to 33.
    const QRectF bounds =
        QRectF(rect()).adjusted(0, (height() - kPickerHeight) / 2, 0, -(height() - kPickerHeight) / 2);
    look.paintBackground(painter, bounds, pressed || underMouse(), appearance);

    const QColor foreground = look.foreground(pressed, appearance);
    const QFontMetricsF metrics(font());
    const qreal textRight = bounds.right() - kTrailingPadding - kChevronWidth - kChevronSpacing;
    const QRectF textRect(bounds.left() + kLeadingPadding, bounds.top(), textRight - bounds.left() - kLeadingPadding,
                          bounds.height());
    painter.setPen(foreground);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(currentText(), Qt::ElideRight, textRect.width()));

    painter.setPen(QPen(BrandColor::muted().resolve(appearance), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Stays in force for the focus ring below, which would otherwise be filled over the text.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevrons(QPointF(bounds.right() - kTrailingPadding - kChevronWidth / 2, bounds.center().y())));
    if (hasFocus()) {
        const qreal radius = bounds.height() / 2 + 1.5;
        painter.setPen(QPen(BrandColor::violet().opacity(0.6).resolve(appearance), 2));
        painter.drawRoundedRect(bounds.adjusted(-1.5, -1.5, 1.5, 1.5), radius, radius);
    }
}

} // namespace quillora
