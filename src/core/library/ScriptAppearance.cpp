/*
 * Builds, converts and compares a script's look and reading speed. The constructor and fromJson()
 * both pass the multiplier through clampedMultiplier(), as does the conversion from points per
 * second, so one rule covers these ways in. The font size and colour names get no range check
 * here.
 */
#include "library/ScriptAppearance.h"

#include "library/LibraryJson.h"
#include "json/JSONValue.h"

#include <algorithm>
#include <cmath>

namespace quillora {

ScriptAppearance::ScriptAppearance(double fontPointSize, QString textColorName, QString backgroundColorName,
                                   double speedMultiplier)
    : fontPointSize(fontPointSize)
    , textColorName(std::move(textColorName))
    , backgroundColorName(std::move(backgroundColorName))
    , speedMultiplier(clampedMultiplier(speedMultiplier)) {}

double ScriptAppearance::clampedMultiplier(double multiplier) {
    // The finite test must come first: NaN passes the comparison with zero and would pass through
    // std::clamp unchanged. Thus 0 gives 1.0, while 0.01 gives 0.1 and 9 gives 5.
    if (!std::isfinite(multiplier) || multiplier <= 0) {
        return 1.0;
    }
    return std::clamp(multiplier, minimumMultiplier, maximumMultiplier);
}

double ScriptAppearance::multiplier(double pointsPerSecond) {
    if (!std::isfinite(pointsPerSecond) || pointsPerSecond <= 0) {
        return 1.0;
    }
    // 125 points per second gives 125 / 50 = 2.5; 400 gives 8, which is cut to 5.
    return clampedMultiplier(pointsPerSecond / pointsPerSecondAt1x);
}

nlohmann::json ScriptAppearance::toJson() const {
    auto json = nlohmann::json::object();
    json["font_point_size"] = libraryjson::finiteNumber(fontPointSize);
    json["text_color_name"] = textColorName.toStdString();
    json["background_color_name"] = backgroundColorName.toStdString();
    json["speed_multiplier"] = libraryjson::finiteNumber(speedMultiplier);
    return json;
}

ScriptAppearance ScriptAppearance::fromJson(const nlohmann::json& json) {
    using namespace libraryjson;
    requireObject(json);
    // Starts from the defaults, so a member that isn't found keeps its default value.
    ScriptAppearance appearance;
    if (const auto* value = member(json, "font_point_size")) {
        appearance.fontPointSize = readDouble(*value);
    }
    if (const auto* value = member(json, "text_color_name")) {
        appearance.textColorName = readString(*value);
    }
    if (const auto* value = member(json, "background_color_name")) {
        appearance.backgroundColorName = readString(*value);
    }
    if (const auto* value = member(json, "speed_multiplier")) {
        appearance.speedMultiplier = readDouble(*value);
    }
    // The field was assigned directly above, which skips the constructor's clamping; a stored 12
    // becomes 5 here.
    appearance.speedMultiplier = clampedMultiplier(appearance.speedMultiplier);
    return appearance;
}

bool operator==(const ScriptAppearance& lhs, const ScriptAppearance& rhs) {
    return lhs.fontPointSize == rhs.fontPointSize && lhs.speedMultiplier == rhs.speedMultiplier &&
           canonicallyEqual(lhs.textColorName, rhs.textColorName) &&
           canonicallyEqual(lhs.backgroundColorName, rhs.backgroundColorName);
}

} // namespace quillora
