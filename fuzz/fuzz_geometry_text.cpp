// The rectangle and point text forms of the settings: any text reads as finite numbers, and what is
// written reads back the same.
#include "FuzzCheck.h"

#include "playback/GeometryText.h"

#include <QString>

#include <cmath>
#include <cstdint>

using namespace quillora;

namespace {

bool finite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

// Exactly the same numbers (QRectF's own comparison is fuzzy).
bool same(const QRectF& lhs, const QRectF& rhs) {
    return lhs.x() == rhs.x() && lhs.y() == rhs.y() && lhs.width() == rhs.width() && lhs.height() == rhs.height();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QRectF rect = rectFromString(text);
    fuzz::require(finite(rect), "a rectangle read from text is finite");
    fuzz::require(same(rectFromString(stringFromRect(rect)), rect), "a written rectangle reads back");

    const QPointF point = pointFromString(text);
    fuzz::require(std::isfinite(point.x()) && std::isfinite(point.y()), "a point read from text is finite");
    const QPointF again = pointFromString(stringFromPoint(point));
    fuzz::require(again.x() == point.x() && again.y() == point.y(), "a written point reads back");
    return 0;
}
