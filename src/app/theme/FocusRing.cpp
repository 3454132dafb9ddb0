/*
 * Draws keyboard focus in the periwinkle brand colour, as a rounded ring or as a line along the
 * bottom edge, and restores the painter's state afterwards.
 */
#include "theme/FocusRing.h"

#include "theme/BrandColor.h"

#include <QPainter>
#include <QPen>

namespace quillora {

QColor FocusRing::color(const QWidget* widget) {
    return BrandColor::periwinkle().resolve(widget);
}

void FocusRing::paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    // The pen is centred on its path, so moving in by half its width keeps the stroke inside rect;
    // the radius shrinks equally, but not below zero.
    const qreal inset = kWidth / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Full opacity keeps the ring visible on a dimmed painter.
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, kWidth));
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, radius - inset),
                            std::max<qreal>(0, radius - inset));
    painter.restore();
}

void FocusRing::paint(QPainter& painter, const QRectF& rect, qreal radius, const QWidget* widget) {
    paint(painter, rect, radius, color(widget));
}

void FocusRing::paintUnderline(QPainter& painter, const QRectF& rect, const QWidget* widget) {
    painter.save();
    painter.setOpacity(1);
    painter.fillRect(QRectF(rect.left(), rect.bottom() - kWidth, rect.width(), kWidth), color(widget));
    painter.restore();
}

} // namespace quillora
