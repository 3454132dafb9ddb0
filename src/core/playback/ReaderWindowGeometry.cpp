/*
 * Turns pointer positions and drags into reader frames using plain arithmetic, with no state kept
 * between calls. edge() names the side or corner under a point, and resized() takes such an edge
 * with a drag distance and gives the new frame. fitted() works apart from these two: it picks a
 * screen by overlap, then limits the size and after that the position to that screen.
 */
#include "playback/ReaderWindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// Each overlap runs from the larger start to the smaller end: spans 0 to 100 and 80 to 200 share
// 20. Both lengths are checked before multiplying, because two negative ones would give a positive
// area for rectangles that lie apart.
double overlapArea(const QRectF& lhs, const QRectF& rhs) {
    const double width = std::min(lhs.x() + lhs.width(), rhs.x() + rhs.width()) - std::max(lhs.x(), rhs.x());
    const double height = std::min(lhs.y() + lhs.height(), rhs.y() + rhs.height()) - std::max(lhs.y(), rhs.y());
    // Also rejects NaN, so a frame at a non-finite place touches no screen.
    if (!(width > 0) || !(height > 0)) {
        return 0;
    }
    return width * height;
}

} // namespace

// A NaN coordinate or size fails the range test and gives no edge.
std::optional<ReaderResizeEdge> ReaderWindowGeometry::edge(QPointF point, QSizeF size) {
    const double x = point.x();
    const double y = point.y();
    const double w = size.width();
    const double h = size.height();
    // The left and bottom sides belong to the view, the right and top sides do not.
    if (!(x >= 0 && x < w && y >= 0 && y < h)) {
        return std::nullopt;
    }
    // Corners are tested before sides because their squares cover the ends of the side bands. In a
    // 600 by 400 view, (10, 390) is topLeft, while (10, 200) is no edge at all, since 10 lies
    // beyond the 8-point side band.
    const bool nearSide = x < cornerBand || x > w - cornerBand;
    if (y > h - cornerBand && nearSide) {
        return x < cornerBand ? ReaderResizeEdge::topLeft : ReaderResizeEdge::topRight;
    }
    if (y < cornerBand && nearSide) {
        return x < cornerBand ? ReaderResizeEdge::bottomLeft : ReaderResizeEdge::bottomRight;
    }
    if (x < edgeBand) {
        return ReaderResizeEdge::left;
    }
    if (x > w - edgeBand) {
        return ReaderResizeEdge::right;
    }
    if (y < edgeBand) {
        return ReaderResizeEdge::bottom;
    }
    if (y > h - edgeBand) {
        return ReaderResizeEdge::top;
    }
    return std::nullopt;
}

QRectF ReaderWindowGeometry::resized(const QRectF& frame, ReaderResizeEdge edge, double dx, double dy,
                                     QSizeF minimumSize) {
    double x = frame.x();
    double y = frame.y();
    double width = frame.width();
    double height = frame.height();
    if (touchesLeft(edge)) {
        // The width is limited first and x is then derived from it, which holds the right side
        // still. With x 100, width 400, dx 200 and a minimum of 300, the width becomes 300 and x
        // 200, so the right side stays at 500.
        width = std::max(frame.width() - dx, minimumSize.width());
        x = frame.x() + frame.width() - width;
    } else if (touchesRight(edge)) {
        width = std::max(frame.width() + dx, minimumSize.width());
    }
    if (touchesTop(edge)) {
        height = std::max(frame.height() + dy, minimumSize.height());
    } else if (touchesBottom(edge)) {
        height = std::max(frame.height() - dy, minimumSize.height());
        // Only a bottom drag moves y, since y is the bottom side; a top drag changes the height
        // alone.
        y = frame.y() + frame.height() - height;
    }
    return {x, y, width, height};
}

std::optional<QRectF> ReaderWindowGeometry::fitted(const QRectF& frame, const QList<QRectF>& screens,
                                                   QSizeF minimumSize) {
    if (!std::isfinite(frame.width()) || !std::isfinite(frame.height())) {
        return std::nullopt;
    }
    // Like the platform's rectangles, a negative size is read as the same rectangle standardised.
    const QRectF standard = frame.normalized();
    const QRectF* chosen = nullptr;
    double chosenOverlap = 0;
    for (const QRectF& screen : screens) {
        const double overlap = overlapArea(standard, screen.normalized());
        // The first screen is taken even with no overlap, and a later one must overlap strictly
        // more to replace it.
        if (chosen == nullptr || overlap > chosenOverlap) {
            chosen = &screen;
            chosenOverlap = overlap;
        }
    }
    if (chosen == nullptr || !(chosenOverlap > 0)) {
        return std::nullopt;
    }
    const QRectF screen = chosen->normalized();
    // The screen's size is applied last, so it wins over the minimum on a screen smaller than
    // that. The result never exceeds the screen, which the position limits below rely on.
    const double width = std::min(screen.width(), std::max(standard.width(), minimumSize.width()));
    const double height = std::min(screen.height(), std::max(standard.height(), minimumSize.height()));
    // On a screen from 0 to 1440, a frame at x 1300 with width 400 moves to 1040, so that its
    // right side meets the screen's.
    const double x = std::min(std::max(standard.x(), screen.x()), screen.x() + screen.width() - width);
    const double y = std::min(std::max(standard.y(), screen.y()), screen.y() + screen.height() - height);
    return QRectF(x, y, width, height);
}

} // namespace quillora
