/*
 * Names the sides and corners by which a frame can be dragged, and tells which sides each of them
 * moves. A corner passes one horizontal and one vertical test, a plain side exactly one of the
 * four, so resizing code can handle the two axes separately.
 */
#pragma once

#include <array>

namespace quillora {

// The eight places by which the borderless reader can be resized. Top is the larger y (y grows upward).
enum class ReaderResizeEdge { left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight };

// Kept by hand beside the enum: a new enumerator must be added here and to each test below that it
// should pass.
inline constexpr std::array<ReaderResizeEdge, 8> allReaderResizeEdges{
    ReaderResizeEdge::left,    ReaderResizeEdge::right,    ReaderResizeEdge::top,        ReaderResizeEdge::bottom,
    ReaderResizeEdge::topLeft, ReaderResizeEdge::topRight, ReaderResizeEdge::bottomLeft, ReaderResizeEdge::bottomRight};

[[nodiscard]] constexpr bool touchesLeft(ReaderResizeEdge edge) {
    return edge == ReaderResizeEdge::left || edge == ReaderResizeEdge::topLeft || edge == ReaderResizeEdge::bottomLeft;
}

[[nodiscard]] constexpr bool touchesRight(ReaderResizeEdge edge) {
    return edge == ReaderResizeEdge::right || edge == ReaderResizeEdge::topRight ||
           edge == ReaderResizeEdge::bottomRight;
}

[[nodiscard]] constexpr bool touchesTop(ReaderResizeEdge edge) {
    return edge == ReaderResizeEdge::top || edge == ReaderResizeEdge::topLeft || edge == ReaderResizeEdge::topRight;
}

[[nodiscard]] constexpr bool touchesBottom(ReaderResizeEdge edge) {
    return edge == ReaderResizeEdge::bottom || edge == ReaderResizeEdge::bottomLeft ||
           edge == ReaderResizeEdge::bottomRight;
}

} // namespace quillora
