#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace quillora {

// The one place where Qt's y-down coordinates meet the reader geometry's y-up ones.
//
// Screen frames flip against the primary screen's full height, so y = 0 is the bottom of the primary
// screen and y grows upward; points inside a view flip against the view's height, with the origin at
// its bottom-left corner.
class ScreenSpace {
public:
    ScreenSpace() = delete;

    // The height that screen frames flip against: the primary screen's bottom edge in Qt coordinates.
    [[nodiscard]] static double flipHeight();

    [[nodiscard]] static QRectF yUpFromGlobal(const QRectF& global);
    [[nodiscard]] static QRectF globalFromYUp(const QRectF& yUp);
    // A point in a view of the given size, from the view's Qt coordinates to y-up ones.
    [[nodiscard]] static QPointF yUpInView(QPointF local, QSizeF viewSize) {
        return {local.x(), viewSize.height() - local.y()};
    }
};

} // namespace quillora
