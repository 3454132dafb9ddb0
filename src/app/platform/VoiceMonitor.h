#pragma once

#include "platform/AudioInput.h"
#include "platform/MicrophonePermission.h"
#include "playback/SpeechActivityDetector.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcMicrophone)

namespace quillora {

class PlaybackController;

// Captures the microphone while a voice mode is on and the reader plays, turns each buffer's loudness
// into the speaking flag and writes it, with a status sentence, into the playback controller.
// The audio never leaves the process and no words are recognised. Main thread only, except the tap.
class VoiceMonitor : public QObject {
    Q_OBJECT
public:
    using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;
    // Seconds on a steady clock; read on the audio thread.
    using Clock = std::function<double()>;

    // What the monitor reaches outside the process through; each has a working default.
    struct Services {
        std::unique_ptr<MicrophonePermission> permission;
        AudioInputFactory makeInput;
        Clock uptime;
    };

    explicit VoiceMonitor(PlaybackController& playback, QObject* parent = nullptr);
    VoiceMonitor(PlaybackController& playback, Services services, QObject* parent = nullptr);
    ~VoiceMonitor() override;

    // Begins capture if the mode and playback call for it and the input allows; returns once capture
    // runs, failed with a status sentence, or was overtaken by stop() or another start.
    QCoro::Task<> start();
    // Ends capture and any start still waiting for permission.
    void stop();

    [[nodiscard]] bool isStarting() const { return m_isStarting; }
    [[nodiscard]] bool isCapturing() const { return m_engine != nullptr; }
    // Token of the current attempt: replaced by every start that proceeds and by every stop.
    [[nodiscard]] QUuid generation() const { return m_generation; }

    // Loudness of one buffer: root mean square of channel 0 over all frames, in double precision, mapped
    // from −50…−10 dBFS onto 0…1. Integer samples are scaled to −1…1 first.
    [[nodiscard]] static double normalizedLevel(QByteArrayView samples, const QAudioFormat& format);
    // The process's steady uptime in seconds.
    [[nodiscard]] static double systemUptime();

    static inline const QString requestingText = QStringLiteral("Requesting microphone…");
    static inline const QString deniedText =
        QStringLiteral("Microphone denied. Allow microphone access in your desktop's privacy or sound settings, then "
                       "pause and play.");
    static inline const QString noInputText =
        QStringLiteral("No microphone available. Connect an input, then pause and play.");
    static inline const QString changedText = QStringLiteral("Microphone changed. Pause and play to reconnect.");
    static inline const QString readyText = QStringLiteral("Voice mode ready · press Play");
    static inline const QString offText = QStringLiteral("Microphone off");
    [[nodiscard]] static QString couldNotStartText(const QString& description);

private:
    void updateMicrophoneStatus();
    [[nodiscard]] AudioInput::TapHandler makeTap(QUuid token);
    void receiveLevel(double level, double time, QUuid token);
    void handleConfigurationChange(QUuid token);
    void teardownEngine();

    PlaybackController* m_playback;
    std::unique_ptr<AudioInput> m_engine;
    SpeechActivityDetector m_detector;
    QUuid m_generation = QUuid::createUuid();
    bool m_isStarting = false;
    QMetaObject::Connection m_configurationObserver;
    std::unique_ptr<MicrophonePermission> m_permission;
    AudioInputFactory m_makeInput;
    Clock m_uptime;
};

} // namespace quillora
