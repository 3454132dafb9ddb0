/*
 * Decides from successive levels whether sound is present, using a higher limit to switch on than
 * to stay on. process() holds the whole state machine and works out the threshold on each call, so
 * a new sensitivity applies from the next level without disturbing the current state.
 */
#include "playback/SpeechActivityDetector.h"

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

double clampedSensitivity(double value) {
    // NaN needs its own test: it fails every comparison and would pass through std::min unchanged.
    if (std::isnan(value)) {
        return SpeechActivityDetector::defaultSensitivity;
    }
    if (value <= 0) {
        return 0;
    }
    return std::min(value, 1.0);
}

} // namespace

SpeechActivityDetector::SpeechActivityDetector(double sensitivity)
    : m_sensitivity(clampedSensitivity(sensitivity)) {}

void SpeechActivityDetector::setSensitivity(double sensitivity) {
    m_sensitivity = clampedSensitivity(sensitivity);
}

double SpeechActivityDetector::startThreshold() const {
    // A straight line from 0.25 at sensitivity 0, through 0.15 at 0.5, down to 0.05 at 1.
    const double base = m_sensitivity <= 0 ? 0.25 : 0.25 - 0.2 * std::min(m_sensitivity, 1.0);
    return base < 0.05 ? 0.05 : base;
}

bool SpeechActivityDetector::process(double level, double time) {
    if (!std::isfinite(level) || level < 0 || level > 1 || !std::isfinite(time)) {
        return m_isSpeaking;
    }
    const double threshold = startThreshold();
    if (level >= threshold) {
        m_isSpeaking = true;
        m_silenceStartedAt.reset();
        return true;
    }
    if (!m_isSpeaking) {
        m_silenceStartedAt.reset();
        return false;
    }
    // Speaking: any level above half the threshold breaks a run of low levels.
    if (level > threshold * 0.5) {
        m_silenceStartedAt.reset();
        return true;
    }
    // The first low level only starts the clock. If it comes at 10.0 seconds, another at 10.9
    // keeps the flag on and one at 11.0 drops it.
    if (!m_silenceStartedAt) {
        m_silenceStartedAt = time;
        return true;
    }
    if (time - *m_silenceStartedAt >= silenceHoldSeconds) {
        m_isSpeaking = false;
        m_silenceStartedAt.reset();
        return false;
    }
    return true;
}

void SpeechActivityDetector::reset() {
    m_isSpeaking = false;
    m_silenceStartedAt.reset();
}

} // namespace quillora
