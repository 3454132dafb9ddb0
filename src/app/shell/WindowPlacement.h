#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace quillora {

// Where a window goes on the screens that exist now: a remembered frame rectangle moved and shrunk until it
// lies wholly on one screen's available area, or a first frame centred on the primary screen.
namespace windowplacement {

// frame fitted into the available area of the screen it overlaps most (the primary one when it overlaps
// none): no larger than that area, though never below minimum, then moved inside it.
[[nodiscard]] QRect fitted(const QRect& frame, const QList<QRect>& availableAreas, const QRect& primaryArea,
                           const QSize& minimum);

// A frame of the given size centred on the primary screen's available area, then fitted.
[[nodiscard]] QRect centred(const QSize& frame, const QRect& primaryArea, const QSize& minimum);

} // namespace windowplacement

} // namespace quillora
