#pragma once

#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

namespace quillora {

// The density of what a widget's painter paints into: the screen's, or that of an image the widget is rendered
// into. An image kept for painting is made at this density.
[[nodiscard]] inline qreal paintDensity(const QPainter& painter, const QWidget& widget) {
    const QPaintDevice* target = painter.paintEngine() != nullptr ? painter.paintEngine()->paintDevice() : nullptr;
    return target != nullptr ? target->devicePixelRatioF() : widget.devicePixelRatioF();
}

} // namespace quillora
