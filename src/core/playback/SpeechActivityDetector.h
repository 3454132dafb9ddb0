#pragma once

#include <optional>

namespace quillora {

// Turns a stream of time-stamped loudness levels (0…1) into one flag: sound is being made now.
// It compares levels with a start threshold set by the sensitivity, keeps the flag on while the level
// stays above half of that threshold, and drops it only after the level stayed low for a hold time.
class SpeechActivityDetector {
public:
    static constexpr double defaultSensitivity = 0.5;
    static constexpr double silenceHoldSeconds = 1.0;

    explicit SpeechActivityDetector(double sensitivity = defaultSensitivity);

    // Higher means a lower start threshold; NaN becomes 0.5, the rest is clamped to 0…1.
    [[nodiscard]] double sensitivity() const { return m_sensitivity; }
    void setSensitivity(double sensitivity);
    [[nodiscard]] bool isSpeaking() const { return m_isSpeaking; }
    // The level a sound must reach to switch the flag on.
    [[nodiscard]] double startThreshold() const;

    // Feeds one level at time `time` (seconds on a steadily increasing clock); returns the new flag.
    // A level outside 0…1, or a level or time that is not finite, changes nothing.
    bool process(double level, double time);
    // Silent again; the sensitivity stays.
    void reset();

private:
    double m_sensitivity = defaultSensitivity;
    bool m_isSpeaking = false;
    // Time of the first low level since sound was last detected.
    std::optional<double> m_silenceStartedAt;
};

} // namespace quillora
