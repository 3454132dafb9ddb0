#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

namespace quillora {

// The platform's text forms of rectangles and points, as kept in the settings for the reader frame
// and the chip position: "{{x, y}, {w, h}}" and "{x, y}" (y-up coordinates, as stored).
//
// Numbers are written in their shortest form that reads back to the same double.
[[nodiscard]] QString stringFromRect(const QRectF& rect);
[[nodiscard]] QString stringFromPoint(QPointF point);

// The parsers read the numbers of the text in order: x, y, then width and height. Missing numbers
// read as 0, so a text without numbers gives the empty rectangle or the zero point, and a text with
// two numbers gives a rectangle at that origin with no size.
[[nodiscard]] QRectF rectFromString(const QString& text);
[[nodiscard]] QPointF pointFromString(const QString& text);

} // namespace quillora
