#include "shell/WindowPlacement.h"

#include <algorithm>

namespace quillora::windowplacement {

namespace {

qint64 area(const QRect& rect) {
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// The start of a span of length inside [lower, lower + room): as near to start as fits, at lower when the
// span is longer than the room.
int clampedStart(int start, int length, int lower, int room) {
    return std::max(lower, std::min(start, lower + room - length));
}

} // namespace

QRect fitted(const QRect& frame, const QList<QRect>& availableAreas, const QRect& primaryArea, const QSize& minimum) {
    QRect target = primaryArea;
    qint64 best = 0;
    for (const QRect& available : availableAreas) {
        const qint64 overlap = area(available.intersected(frame));
        if (overlap > best) {
            best = overlap;
            target = available;
        }
    }
    if (target.isEmpty()) {
        return frame;
    }
    const int width = std::max(minimum.width(), std::min(frame.width(), target.width()));
    const int height = std::max(minimum.height(), std::min(frame.height(), target.height()));
    return {clampedStart(frame.x(), width, target.x(), target.width()),
            clampedStart(frame.y(), height, target.y(), target.height()), width, height};
}

QRect centred(const QSize& frame, const QRect& primaryArea, const QSize& minimum) {
    QRect placed(QPoint(0, 0), frame);
    placed.moveCenter(primaryArea.center());
    return fitted(placed, {primaryArea}, primaryArea, minimum);
}

} // namespace quillora::windowplacement
