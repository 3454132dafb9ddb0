/*
 * Converts rectangles between the two vertical directions by flipping against the primary screen's
 * bottom edge, or against 0 without a screen.
 */
#include "reader/ScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>

namespace quillora {

double ScreenSpace::flipHeight() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return 0;
    }
    const QRect geometry = primary->geometry();
    return geometry.y() + geometry.height();
}

// With a flip height of 1080, y 100 and height 200 give 780, the rectangle's bottom edge.
QRectF ScreenSpace::yUpFromGlobal(const QRectF& global) {
    return {global.x(), flipHeight() - (global.y() + global.height()), global.width(), global.height()};
}

QRectF ScreenSpace::globalFromYUp(const QRectF& yUp) {
    return {yUp.x(), flipHeight() - (yUp.y() + yUp.height()), yUp.width(), yUp.height()};
}

} // namespace quillora
