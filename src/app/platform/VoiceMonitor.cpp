/*
 * Runs one microphone capture at a time and turns its buffers into a speaking flag and a status
 * sentence on the playback controller. A start obtains permission, opens an input and installs a
 * tap; the tap measures loudness on the audio thread and queues the level to the main thread,
 * where the detector decides. Each attempt carries a token, and replacing the token is how a stop
 * invalidates whatever is still queued or suspended. The engine member is set only after the input
 * has started, so it doubles as the capturing state.
 */
#include "platform/VoiceMonitor.h"

#include "platform/MultimediaAudioInput.h"
#include "playback/PlaybackController.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

Q_LOGGING_CATEGORY(lcMicrophone, "org.quillora.rivuder.microphone")

namespace quillora {

using VoiceMode = PlaybackController::VoiceMode;

namespace {

// Copies the bytes because the buffer need not be aligned for Sample, which a direct cast and read
// would require.
template <typename Sample> Sample sampleAt(const char* bytes) {
    Sample value;
    std::memcpy(&value, bytes, sizeof(Sample));
    return value;
}

// Sum of squares of channel 0, each sample scaled to −1…1 by `toUnit`.
template <typename Sample, typename ToUnit>
double sumOfSquares(const char* data, qsizetype frames, qsizetype stride, ToUnit toUnit) {
    double sum = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        const double x = toUnit(sampleAt<Sample>(data + i * stride));
        sum += x * x;
    }
    return sum;
}

} // namespace

VoiceMonitor::VoiceMonitor(PlaybackController& playback, QObject* parent)
    : VoiceMonitor(playback, Services{}, parent) {}

VoiceMonitor::VoiceMonitor(PlaybackController& playback, Services services, QObject* parent)
    : QObject(parent)
    , m_playback(&playback)
    , m_permission(std::move(services.permission))
    , m_makeInput(std::move(services.makeInput))
    , m_uptime(std::move(services.uptime)) {
    // A service left empty gets its default here, so the other methods can use all three without
    // checking.
    if (!m_permission) {
        m_permission = std::make_unique<AuthorizedMicrophonePermission>();
    }
    if (!m_makeInput) {
        m_makeInput = [] {
            return std::make_unique<MultimediaAudioInput>();
        };
    }
    if (!m_uptime) {
        m_uptime = &VoiceMonitor::systemUptime;
    }
}

VoiceMonitor::~VoiceMonitor() {
    // The playback controller may already be gone at shutdown: only the engine is ended here.
    teardownEngine();
}

QString VoiceMonitor::couldNotStartText(const QString& description) {
    return QStringLiteral("Microphone could not start: ") + description + QStringLiteral(". Pause and play to retry.");
}

// The clock's starting point is arbitrary, so only differences between two readings mean anything.
// Changes to the wall clock do not affect it.
double VoiceMonitor::systemUptime() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QCoro::Task<> VoiceMonitor::start() {
    if (m_playback->voiceMode() == VoiceMode::off || !m_playback->isPlaying()) {
        co_return;
    }
    // A running input serves either listening mode, so a switch between them only needs a new
    // status sentence.
    if (m_engine) {
        updateMicrophoneStatus();
        co_return;
    }
    if (m_isStarting) {
        co_return; // one start at a time
    }
    m_isStarting = true;
    const QUuid token = QUuid::createUuid();
    m_generation = token;
    // Remembered because the mode can change while the permission request is suspended.
    const VoiceMode requestedMode = m_playback->voiceMode();
    m_playback->setVoiceReady(false);
    m_playback->setIsSpeaking(false);
    m_playback->setMicrophoneStatus(requestingText);

    bool allowed = false;
    switch (m_permission->status()) {
    case MicrophonePermission::Status::authorized:
        allowed = true;
        break;
    case MicrophonePermission::Status::notDetermined: {
        // The monitor can be destroyed during the wait. The guard lives in the coroutine frame, so
        // it can be tested before any member is touched.
        const QPointer<VoiceMonitor> self(this);
        allowed = co_await m_permission->requestAccess();
        if (!self) {
            co_return;
        }
        break;
    }
    case MicrophonePermission::Status::restricted:
    case MicrophonePermission::Status::denied:
        allowed = false;
        break;
    }
    if (m_generation != token) {
        co_return; // a stop() ran meanwhile and already wrote its status
    }
    // Cleared only after the token check, since after a stop() the flag may already belong to a
    // newer start. It also has to be false before the nested start() below, which would otherwise
    // return at once.
    m_isStarting = false;
    qCInfo(lcMicrophone).noquote() << QStringLiteral("Microphone permission allowed=%1")
                                          .arg(allowed ? QStringLiteral("true") : QStringLiteral("false"));

    // Mode and playback are read again because either may have changed during the wait.
    if (m_playback->voiceMode() == VoiceMode::off || !m_playback->isPlaying()) {
        co_return;
    }
    if (m_playback->voiceMode() != requestedMode) {
        co_await start();
        co_return;
    }
    if (!allowed) {
        m_playback->setMicrophoneStatus(deniedText);
        co_return;
    }

    // Kept local until it runs, so the failure paths below leave isCapturing() false.
    std::unique_ptr<AudioInput> engine = m_makeInput();
    const QAudioFormat format = engine->format();
    if (!(format.sampleRate() > 0) || format.channelCount() == 0) {
        m_playback->setMicrophoneStatus(noInputText);
        co_return;
    }
    m_detector.reset();
    // The tap goes in before the input starts, so the first buffers are measured too. Their levels
    // wait in the event queue and are handled only after this function has stored the engine.
    engine->installTap(makeTap(token));
    if (const auto failure = engine->start()) {
        // teardownEngine() knows only the stored engine, so this one is shut down here.
        engine->removeTap();
        engine->stop();
        m_playback->setMicrophoneStatus(couldNotStartText(*failure));
        co_return;
    }
    m_engine = std::move(engine);
    qCInfo(lcMicrophone, "Microphone engine started");
    m_playback->setVoiceReady(true);
    updateMicrophoneStatus();
    // Queued because the handler calls stop(), which destroys the input that sends the signal. A
    // direct call would delete the sender in the middle of its own emission.
    m_configurationObserver = connect(
        m_engine.get(), &AudioInput::configurationChanged, this, [this, token] { handleConfigurationChange(token); },
        Qt::QueuedConnection);
}

void VoiceMonitor::stop() {
    if (m_engine || m_isStarting) {
        qCInfo(lcMicrophone, "Microphone capture stopped");
    }
    // Late buffers, permission answers and configuration handlers of the old attempt are dropped.
    m_generation = QUuid::createUuid();
    m_isStarting = false;
    teardownEngine();
    m_detector.reset();
    m_playback->setVoiceReady(false);
    m_playback->setIsSpeaking(false);
    m_playback->setMicrophoneStatus(m_playback->voiceMode() != VoiceMode::off ? readyText : offText);
}

// Shared by stop() and the destructor, so it must not touch the playback controller. The tap is
// removed before the input is stopped and freed, and without an engine the second half does
// nothing.
void VoiceMonitor::teardownEngine() {
    if (m_configurationObserver) {
        disconnect(m_configurationObserver);
        m_configurationObserver = {};
    }
    if (m_engine) {
        m_engine->removeTap();
        m_engine->stop();
        m_engine.reset();
    }
}

void VoiceMonitor::updateMicrophoneStatus() {
    const bool speaking = m_playback->isSpeaking();
    switch (m_playback->voiceMode()) {
    case VoiceMode::off:
        m_playback->setMicrophoneStatus(offText);
        break;
    case VoiceMode::followSpeech:
        m_playback->setMicrophoneStatus(speaking ? QStringLiteral("Sound detected · scrolling")
                                                 : QStringLiteral("Listening · waiting for your voice"));
        break;
    case VoiceMode::pauseWhileSpeaking:
        m_playback->setMicrophoneStatus(speaking ? QStringLiteral("Sound detected · paused")
                                                 : QStringLiteral("Listening · scrolling"));
        break;
    }
}

AudioInput::TapHandler VoiceMonitor::makeTap(QUuid token) {
    // Runs on the audio thread: it only measures and stamps the buffer, then hands both to the main
    // thread. Removing the tap waits for a running call, so `this` is alive whenever the tap runs;
    // a level still queued when the monitor goes away is discarded with the monitor's events.
    return [this, token, uptime = m_uptime](QByteArrayView samples, const QAudioFormat& format) {
        const double level = normalizedLevel(samples, format);
        const double time = uptime();
        QMetaObject::invokeMethod(
            this, [this, level, time, token] { receiveLevel(level, time, token); }, Qt::QueuedConnection);
    };
}

void VoiceMonitor::receiveLevel(double level, double time, QUuid token) {
    // Drops levels that were queued before a stop() or by an earlier attempt, so they cannot set
    // the speaking flag again or disturb the detector's state.
    if (m_generation != token || !m_engine) {
        return;
    }
    // The flag is written first because updateMicrophoneStatus() reads it back from the
    // controller.
    m_playback->setIsSpeaking(m_detector.process(level, time));
    updateMicrophoneStatus();
}

void VoiceMonitor::handleConfigurationChange(QUuid token) {
    if (m_generation != token) {
        return;
    }
    stop();
    // Written after stop(), which sets its own status and would overwrite this one.
    m_playback->setMicrophoneStatus(changedText);
}

double VoiceMonitor::normalizedLevel(QByteArrayView samples, const QAudioFormat& format) {
    const qsizetype stride = format.bytesPerFrame();
    if (format.channelCount() <= 0 || stride <= 0) {
        return 0;
    }
    // Integer division drops an incomplete frame at the end, so the reads stay inside the buffer.
    const qsizetype frames = samples.size() / stride;
    if (frames == 0) {
        return 0;
    }
    const char* data = samples.data();
    double sum = 0;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        // Unsigned samples are silent at 128: 0 maps to −1, 128 to 0 and 255 to about 0.992.
        sum = sumOfSquares<std::uint8_t>(data, frames, stride, [](std::uint8_t v) { return (v - 128) / 128.0; });
        break;
    case QAudioFormat::Int16:
        sum = sumOfSquares<std::int16_t>(data, frames, stride, [](std::int16_t v) { return v / 32768.0; });
        break;
    case QAudioFormat::Int32:
        sum = sumOfSquares<std::int32_t>(data, frames, stride, [](std::int32_t v) { return v / 2147483648.0; });
        break;
    case QAudioFormat::Float:
        sum = sumOfSquares<float>(data, frames, stride, [](float v) { return double(v); });
        break;
    default:
        return 0;
    }
    const double rms = std::sqrt(sum / double(frames));
    // Silence would give a logarithm of minus infinity, and float samples can hold NaN or
    // infinity. NaN would also pass through the clamp, so all of these become 0 here.
    if (!std::isfinite(rms) || !(rms > 0)) {
        return 0;
    }
    // An rms of 0.1 is −20 dB, which gives (−20 + 50) / 40 = 0.75. Full scale, 0 dB, gives 1.25
    // and is clamped to 1; −60 dB gives −0.25 and is clamped to 0.
    return std::clamp((20 * std::log10(rms) + 50) / 40, 0.0, 1.0);
}

} // namespace quillora
