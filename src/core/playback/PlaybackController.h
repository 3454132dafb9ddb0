#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace quillora {

// An inclusive range of doubles, for the controller's published limits.
struct ClosedRange {
    double lower;
    double upper;
    [[nodiscard]] constexpr bool contains(double value) const { return value >= lower && value <= upper; }
};

// The floating reader's playback state and its scrolling rules. Main thread only.
//
// Every published property emits its signal on every assignment, also when the value is unchanged.
// Speed and font size are clamped before they are stored, so their observers only ever see a value
// within the limits. Opacity is clamped after the assignment, so its observers see an out-of-range
// value first and the clamped one right after it.
class PlaybackController : public QObject {
    Q_OBJECT
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
    Q_PROPERTY(VoiceMode voiceMode READ voiceMode WRITE setVoiceMode NOTIFY voiceModeChanged)
    Q_PROPERTY(bool isSpeaking READ isSpeaking WRITE setIsSpeaking NOTIFY isSpeakingChanged)
    Q_PROPERTY(bool voiceReady READ voiceReady WRITE setVoiceReady NOTIFY voiceReadyChanged)
    Q_PROPERTY(QString microphoneStatus READ microphoneStatus WRITE setMicrophoneStatus NOTIFY microphoneStatusChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(bool isFinished READ isFinished WRITE setIsFinished NOTIFY isFinishedChanged)

public:
    // Stored by its raw text ("off", "followSpeech", "pauseWhileSpeaking").
    enum class VoiceMode { off, followSpeech, pauseWhileSpeaking };
    Q_ENUM(VoiceMode)

    // In the order the workspace picker lists them.
    static constexpr std::array<VoiceMode, 3> allVoiceModes{VoiceMode::off, VoiceMode::followSpeech,
                                                            VoiceMode::pauseWhileSpeaking};
    [[nodiscard]] static QString toRaw(VoiceMode mode);
    // Raw texts compare exactly: any other text (a different letter case included) gives no mode.
    [[nodiscard]] static std::optional<VoiceMode> voiceModeFromRaw(const QString& raw);

    static constexpr ClosedRange speedRange{10, 180};
    static constexpr ClosedRange fontSizeRange{18, 72};
    static constexpr ClosedRange opacityRange{0, 1};
    // The longest time one clock step may cover, so a stalled clock cannot jump the text.
    static constexpr double maxDeltaSeconds = 0.5;

    static constexpr double defaultSpeed = 50;
    static constexpr double defaultFontSize = 32;
    static constexpr double defaultOpacity = 0.92;

    explicit PlaybackController(QObject* parent = nullptr);

    [[nodiscard]] double speed() const { return m_speed; }
    void setSpeed(double value);
    [[nodiscard]] double fontSize() const { return m_fontSize; }
    void setFontSize(double value);
    [[nodiscard]] double opacity() const { return m_opacity; }
    void setOpacity(double value);
    [[nodiscard]] bool mirrored() const { return m_mirrored; }
    void setMirrored(bool value);
    [[nodiscard]] VoiceMode voiceMode() const { return m_voiceMode; }
    void setVoiceMode(VoiceMode value);
    // The next three are written only by the voice monitor.
    [[nodiscard]] bool isSpeaking() const { return m_isSpeaking; }
    void setIsSpeaking(bool value);
    [[nodiscard]] bool voiceReady() const { return m_voiceReady; }
    void setVoiceReady(bool value);
    [[nodiscard]] const QString& microphoneStatus() const { return m_microphoneStatus; }
    void setMicrophoneStatus(const QString& value);
    [[nodiscard]] bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool value);
    [[nodiscard]] double offset() const { return m_offset; }
    void setOffset(double value);
    [[nodiscard]] bool isFinished() const { return m_isFinished; }
    void setIsFinished(bool value);
    // Not published: a play that waits until the reader has measured its text.
    [[nodiscard]] bool isPlayRequested() const { return m_isPlayRequested; }
    void setIsPlayRequested(bool value) { m_isPlayRequested = value; }

    // True unless the mode is off; setting true selects followSpeech, false selects off.
    [[nodiscard]] bool voiceEnabled() const { return m_voiceMode != VoiceMode::off; }
    void setVoiceEnabled(bool enabled);
    // Whether the text moves now: in both voice modes nothing moves until the microphone is ready.
    [[nodiscard]] bool effectivePlaying() const;
    [[nodiscard]] bool voiceNeedsAttention() const;

    void toggle();
    void pause();
    void requestPlay();
    // Consumes a pending play request and plays from the top; false when none was pending.
    bool startRequestedPlay();
    void restart();
    // One clock step of `seconds` over the scrollable range `maxOffset`.
    void advance(double seconds, double maxOffset);
    // Manual scroll by `delta` points within the range `maxOffset`.
    void nudge(double delta, double maxOffset);
    // Keeps the reading place when the scrollable range changes.
    void rescale(double fromMaxOffset, double toMaxOffset);

signals:
    void speedChanged(double speed);
    void fontSizeChanged(double fontSize);
    void opacityChanged(double opacity);
    void mirroredChanged(bool mirrored);
    void voiceModeChanged(quillora::PlaybackController::VoiceMode voiceMode);
    void isSpeakingChanged(bool isSpeaking);
    void voiceReadyChanged(bool voiceReady);
    void microphoneStatusChanged(const QString& microphoneStatus);
    void isPlayingChanged(bool isPlaying);
    void offsetChanged(double offset);
    void isFinishedChanged(bool isFinished);

private:
    double m_speed = defaultSpeed;
    double m_fontSize = defaultFontSize;
    double m_opacity = defaultOpacity;
    bool m_mirrored = false;
    VoiceMode m_voiceMode = VoiceMode::off;
    bool m_isSpeaking = false;
    bool m_voiceReady = false;
    QString m_microphoneStatus = QStringLiteral("Microphone off");
    bool m_isPlaying = false;
    double m_offset = 0;
    bool m_isFinished = false;
    bool m_isPlayRequested = false;
};

} // namespace quillora
