#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace quillora {

// The reader look and speed kept with each script. The colour names are passed on without meaning here.
struct ScriptAppearance {
    static constexpr double pointsPerSecondAt1x = 50.0;
    static constexpr double minimumMultiplier = 0.1;
    static constexpr double maximumMultiplier = 5.0;

    // The default look of every new script: 32, "white" on "black", 1.0.
    ScriptAppearance() = default;
    // Keeps the first three as given; the multiplier goes through clampedMultiplier().
    ScriptAppearance(double fontPointSize, QString textColorName, QString backgroundColorName, double speedMultiplier);

    double fontPointSize = 32.0;
    QString textColorName = QStringLiteral("white");
    QString backgroundColorName = QStringLiteral("black");
    // Assigning the field directly keeps the value as given; only construction and reading clamp.
    double speedMultiplier = 1.0;

    [[nodiscard]] double pointsPerSecond() const { return speedMultiplier * pointsPerSecondAt1x; }

    // 0.1...5 for a positive finite multiplier; 1.0 for zero, negative, infinite or NaN.
    [[nodiscard]] static double clampedMultiplier(double multiplier);
    // A reader speed in points per second as a multiplier, by the same rule.
    [[nodiscard]] static double multiplier(double pointsPerSecond);

    [[nodiscard]] nlohmann::json toJson() const;
    // Strict reading; throws LibraryFormatError.
    [[nodiscard]] static ScriptAppearance fromJson(const nlohmann::json& json);

    // Numbers compare as IEEE doubles (NaN never equal); names by canonical equivalence.
    friend bool operator==(const ScriptAppearance& lhs, const ScriptAppearance& rhs);
};

} // namespace quillora
