#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace quillora {

// The mark of the control that has the keyboard, alike on every control: a 2-pixel line in the highlight
// colour, which stands out from both grounds by well over 3:1. Drawn inside the control's own bounds.
class FocusRing {
public:
    static constexpr qreal kWidth = 2;

    // The ring's colour in the widget's appearance.
    [[nodiscard]] static QColor color(const QWidget* widget);
    // A ring along the rounded rectangle just inside rect.
    static void paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);
    static void paint(QPainter& painter, const QRectF& rect, qreal radius, const QWidget* widget);
    // A line along the bottom of rect, for controls that read as text.
    static void paintUnderline(QPainter& painter, const QRectF& rect, const QWidget* widget);
};

} // namespace quillora
