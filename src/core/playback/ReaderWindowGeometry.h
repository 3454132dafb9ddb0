#pragma once

#include "playback/ReaderResizeEdge.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace quillora {

// The reader window's size limits, hit-testing, edge dragging and fitting onto screens.
//
// All geometry here is in points with y growing upward: a QRectF's x() and y() are its left and
// bottom sides, x() + width() and y() + height() its right and top. The window layer converts to and
// from Qt's y-down screen coordinates in one place.
class ReaderWindowGeometry {
public:
    ReaderWindowGeometry() = delete;

    static constexpr QSizeF minimumSize{300, 150};
    // Width of the band along each side that resizes that side.
    static constexpr double edgeBand = 8;
    // Size of the corner squares that resize two sides.
    static constexpr double cornerBand = 16;

    // The edge or corner under `point`, given in the view's own coordinates (origin bottom-left).
    [[nodiscard]] static std::optional<ReaderResizeEdge> edge(QPointF point, QSizeF size);
    // The frame after dragging `edge` by (dx, dy); the side opposite the dragged one stays put.
    [[nodiscard]] static QRectF resized(const QRectF& frame, ReaderResizeEdge edge, double dx, double dy,
                                        QSizeF minimumSize = ReaderWindowGeometry::minimumSize);
    // The frame moved and shrunk onto the screen it overlaps most (the earlier screen on a tie);
    // none when its size is not finite or it touches no screen.
    [[nodiscard]] static std::optional<QRectF> fitted(const QRectF& frame, const QList<QRectF>& screens,
                                                      QSizeF minimumSize = ReaderWindowGeometry::minimumSize);
};

} // namespace quillora
