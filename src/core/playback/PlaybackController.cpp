/*
 * Moves a scroll offset through a text by clock steps, manual nudges and changes of range, and
 * lets the clock move it only while the play flag and the voice state allow. The published setters
 * store first and emit afterwards, so a directly connected slot that reads the property back sees
 * the new value. A deferred start is recorded by requestPlay and carried out by
 * startRequestedPlay, which rewinds through restart and starts through toggle. Manual nudges and
 * rescaling work whether or not the text is playing.
 */
#include "playback/PlaybackController.h"

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// NaN needs its own branch because std::clamp would hand it back unchanged. Infinities clamp to
// the nearer limit, and a speed of 200 becomes 180.
double clampedOrDefault(double value, ClosedRange range, double fallback) {
    if (std::isnan(value)) {
        return fallback;
    }
    return std::clamp(value, range.lower, range.upper);
}

// Negative zero counts as different from zero so that it is written back as 0.
bool differs(double lhs, double rhs) {
    return lhs != rhs || std::signbit(lhs) != std::signbit(rhs);
}

bool isPositiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

} // namespace

QString PlaybackController::toRaw(VoiceMode mode) {
    switch (mode) {
    case VoiceMode::off:
        return QStringLiteral("off");
    case VoiceMode::followSpeech:
        return QStringLiteral("followSpeech");
    case VoiceMode::pauseWhileSpeaking:
        return QStringLiteral("pauseWhileSpeaking");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("off");
}

std::optional<PlaybackController::VoiceMode> PlaybackController::voiceModeFromRaw(const QString& raw) {
    // Searching through toRaw keeps both directions in step, but a new mode is found only once it
    // is listed in allVoiceModes.
    for (const VoiceMode mode : allVoiceModes) {
        if (toRaw(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

PlaybackController::PlaybackController(QObject* parent)
    : QObject(parent) {}

// Speed and size are clamped before they are published: their observers write them into the selected script,
// which must keep what the reader shows, never a value beyond its limits.
void PlaybackController::setSpeed(double value) {
    m_speed = clampedOrDefault(value, speedRange, defaultSpeed);
    emit speedChanged(m_speed);
}

void PlaybackController::setFontSize(double value) {
    m_fontSize = clampedOrDefault(value, fontSizeRange, defaultFontSize);
    emit fontSizeChanged(m_fontSize);
}

void PlaybackController::setOpacity(double value) {
    m_opacity = value;
    emit opacityChanged(m_opacity);
    double clamped = defaultOpacity;
    if (!std::isnan(value)) {
        clamped = value <= 0 ? 0.0 : std::min(value, opacityRange.upper);
    }
    // A stored NaN is unequal to everything, so it is replaced by the default here. A value within
    // the range emits just once.
    if (differs(clamped, m_opacity)) {
        m_opacity = clamped;
        emit opacityChanged(m_opacity);
    }
}

void PlaybackController::setMirrored(bool value) {
    m_mirrored = value;
    emit mirroredChanged(m_mirrored);
}

void PlaybackController::setVoiceMode(VoiceMode value) {
    m_voiceMode = value;
    emit voiceModeChanged(m_voiceMode);
}

void PlaybackController::setIsSpeaking(bool value) {
    m_isSpeaking = value;
    emit isSpeakingChanged(m_isSpeaking);
}

void PlaybackController::setVoiceReady(bool value) {
    m_voiceReady = value;
    emit voiceReadyChanged(m_voiceReady);
}

void PlaybackController::setMicrophoneStatus(const QString& value) {
    m_microphoneStatus = value;
    emit microphoneStatusChanged(m_microphoneStatus);
}

void PlaybackController::setIsPlaying(bool value) {
    m_isPlaying = value;
    emit isPlayingChanged(m_isPlaying);
}

void PlaybackController::setOffset(double value) {
    m_offset = value;
    emit offsetChanged(m_offset);
}

void PlaybackController::setIsFinished(bool value) {
    m_isFinished = value;
    emit isFinishedChanged(m_isFinished);
}

void PlaybackController::setVoiceEnabled(bool enabled) {
    setVoiceMode(enabled ? VoiceMode::followSpeech : VoiceMode::off);
}

bool PlaybackController::effectivePlaying() const {
    if (!m_isPlaying) {
        return false;
    }
    switch (m_voiceMode) {
    case VoiceMode::off:
        return true;
    case VoiceMode::followSpeech:
        return m_voiceReady && m_isSpeaking;
    case VoiceMode::pauseWhileSpeaking:
        return m_voiceReady && !m_isSpeaking;
    }
    return false;
}

bool PlaybackController::voiceNeedsAttention() const {
    return m_isPlaying && m_voiceMode != VoiceMode::off && !m_voiceReady;
}

void PlaybackController::toggle() {
    if (m_isPlaying) {
        setIsPlaying(false);
        // Drops a waiting request too, otherwise a later startRequestedPlay would rewind and play
        // a text that was just stopped.
        m_isPlayRequested = false;
        return;
    }
    if (m_isFinished) {
        // A finished script starts again from the top.
        setOffset(0);
        setIsFinished(false);
    }
    setIsPlaying(true);
}

void PlaybackController::pause() {
    setIsPlaying(false);
    m_isPlayRequested = false;
}

void PlaybackController::requestPlay() {
    m_isPlayRequested = true;
}

bool PlaybackController::startRequestedPlay() {
    if (!m_isPlayRequested) {
        return false;
    }
    // Cleared before any signal goes out, so a slot that calls back in finds no request pending.
    // The restart leaves isPlaying false, which makes the toggle start rather than pause.
    m_isPlayRequested = false;
    restart();
    toggle();
    return true;
}

void PlaybackController::restart() {
    setOffset(0);
    setIsFinished(false);
    setIsPlaying(false);
}

void PlaybackController::advance(double seconds, double maxOffset) {
    if (!effectivePlaying()) {
        return;
    }
    // A text that fits the viewport (range 0) never advances or finishes.
    if (!isPositiveFinite(seconds) || !isPositiveFinite(maxOffset)) {
        return;
    }
    // At speed 50 a stall of 2 seconds moves the text by 25, not 100.
    const double step = std::min(seconds, maxDeltaSeconds);
    const double next = m_offset + step * m_speed;
    if (next >= maxOffset) {
        setOffset(maxOffset);
        setIsFinished(true);
        setIsPlaying(false);
        return;
    }
    setOffset(next);
}

void PlaybackController::nudge(double delta, double maxOffset) {
    if (!std::isfinite(delta) || !isPositiveFinite(maxOffset)) {
        return;
    }
    // An offset left beyond a shrunken range is pulled back before delta is added: offset 120,
    // range 100 and delta -10 give 90, where adding first would give 100.
    setOffset(std::min(std::max(std::min(m_offset, maxOffset) + delta, 0.0), maxOffset));
    // Reaching the end by hand does not finish the script.
    if (m_offset < maxOffset) {
        setIsFinished(false);
    }
}

void PlaybackController::rescale(double fromMaxOffset, double toMaxOffset) {
    if (!isPositiveFinite(fromMaxOffset) || !isPositiveFinite(toMaxOffset) || fromMaxOffset == toMaxOffset) {
        return;
    }
    // Keeps the fraction already scrolled: offset 50 of 200 becomes 25 of 100. The finished flag
    // stays as it was.
    setOffset(std::min(std::max(m_offset / fromMaxOffset * toMaxOffset, 0.0), toMaxOffset));
}

} // namespace quillora
