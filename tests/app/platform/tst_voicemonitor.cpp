/*
 * Tests the monitor that steers playback by microphone level, mostly without a sound device, a
 * permission prompt or a real clock. Fakes for input, permission and uptime go in through
 * VoiceMonitor::Services; a test sets mode and playing on a PlaybackController, calls start(),
 * feeds buffers to the tap and reads status, speaking and readiness back from the controller.
 * Starting is a coroutine that may wait for the permission answer, and levels reach the controller
 * through the event loop, so many checks poll or process events first. The last test uses the real
 * services instead.
 */
#include "platform/VoiceMonitor.h"
#include "playback/PlaybackController.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

using quillora::AudioInput;
using quillora::MicrophonePermission;
using quillora::PlaybackController;
using quillora::VoiceMonitor;
using VoiceMode = PlaybackController::VoiceMode;
using Permission = MicrophonePermission::Status;

namespace {

QAudioFormat makeFormat(QAudioFormat::SampleFormat sampleFormat, int channels = 1, int rate = 48000) {
    QAudioFormat format;
    format.setSampleFormat(sampleFormat);
    format.setChannelCount(channels);
    format.setSampleRate(rate);
    return format;
}

// Interleaved frames of `format` whose channel 0 is `wave(i)` (in −1…1) and every other channel is
// loud noise that must not count.
template <typename Wave> QByteArray render(const QAudioFormat& format, int frames, Wave wave) {
    QByteArray bytes;
    for (int i = 0; i < frames; ++i) {
        for (int channel = 0; channel < format.channelCount(); ++channel) {
            // A second channel mixed in by mistake would be obvious: with an rms of 0.01 on
            // channel 0, averaging the power of both gives about 0.64, which lifts the expected
            // level from 0.25 to 1.
            const double x = channel == 0 ? wave(i) : (i % 2 == 0 ? 0.9 : -0.9);
            switch (format.sampleFormat()) {
            case QAudioFormat::UInt8: {
                // Unsigned samples are centred on 128, so silence is 128 and full scale spans 1 to
                // 255.
                const auto v = std::uint8_t(std::lround(128 + x * 127));
                bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
                break;
            }
            case QAudioFormat::Int16: {
                const auto v = std::int16_t(std::lround(x * 32767));
                bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
                break;
            }
            case QAudioFormat::Int32: {
                const auto v = std::int32_t(std::llround(x * 2147483647.0));
                bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
                break;
            }
            case QAudioFormat::Float: {
                const auto v = float(x);
                bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
                break;
            }
            default:
                break;
            }
        }
    }
    return bytes;
}

// A sine of root mean square `rms` over whole periods of 48 frames.
QByteArray sine(const QAudioFormat& format, double rms, int frames = 960) {
    // The peak is rms·√2, so rms may go up to √0.5 ≈ 0.707 before samples leave −1…1. The default
    // of 960 frames is 20 periods; a broken period would shift the root mean square away from the
    // requested value.
    return render(format, frames,
                  [rms](int i) { return rms * std::sqrt(2.0) * std::sin(2 * std::numbers::pi * i / 48); });
}

const QAudioFormat kMonoInt16 = makeFormat(QAudioFormat::Int16, 1, 16000);

// Counts what the monitor did to the inputs it created.
struct InputLog {
    int created = 0;
    int starts = 0;
    int stops = 0;
    int tapsRemoved = 0;
};

// Input driven by the test: deliver() plays the part of captured sound, changeConfiguration() that
// of a device change. It only refers to the log, which belongs to the test, so the counts can be
// read after the input is gone.
class FakeAudioInput final : public AudioInput {
public:
    FakeAudioInput(QAudioFormat format, std::optional<QString> failure, InputLog& log)
        : m_format(format)
        , m_failure(std::move(failure))
        , m_log(log) {
        ++m_log.created;
    }

    [[nodiscard]] QAudioFormat format() const override { return m_format; }
    void installTap(TapHandler handler) override { m_tap = std::move(handler); }
    void removeTap() override {
        ++m_log.tapsRemoved;
        m_tap = nullptr;
    }
    [[nodiscard]] std::optional<QString> start() override {
        ++m_log.starts;
        // No value means the input started; a text is the reason it did not, which ends up in the
        // microphone status.
        return m_failure;
    }
    void stop() override { ++m_log.stops; }

    // As the audio thread would: the tap runs and posts its level to the main thread.
    void deliver(const QByteArray& samples) {
        if (m_tap) {
            m_tap(samples, m_format);
        }
    }
    void changeConfiguration() { emit configurationChanged(); }

private:
    QAudioFormat m_format;
    std::optional<QString> m_failure;
    InputLog& m_log;
    TapHandler m_tap;
};

// Stands for the user in front of a permission prompt.
class PermissionPrompt : public QObject {
    Q_OBJECT
signals:
    void answered(bool granted);
};

// Permission whose answer the test controls. With notDetermined, requestAccess() suspends until
// the prompt emits answered(); there is no timeout, so a test that never emits leaves the start
// waiting.
class FakePermission final : public MicrophonePermission {
public:
    FakePermission(Status status, PermissionPrompt& prompt, int& requests)
        : m_status(status)
        , m_prompt(prompt)
        , m_requests(requests) {}
    [[nodiscard]] Status status() const override { return m_status; }
    QCoro::Task<bool> requestAccess() override {
        ++m_requests;
        const bool granted = co_await qCoro(&m_prompt, &PermissionPrompt::answered);
        // The answer is kept as the new status, so a later start sees authorized or denied and
        // need not ask again.
        m_status = granted ? Status::authorized : Status::denied;
        co_return granted;
    }

private:
    Status m_status;
    PermissionPrompt& m_prompt;
    int& m_requests;
};

} // namespace

// Qt Test runs init() and cleanup() around each data row, so a row gets a new controller and
// cleared counters. The monitor is not part of init(): a test builds it itself, since the
// permission is fixed at that point.
class TestVoiceMonitor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void normalizedLevel_data();
    void normalizedLevel();
    void levelOfEdgeBuffers();

    void startDoesNothingUnlessPlayingInAVoiceMode_data();
    void startDoesNothingUnlessPlayingInAVoiceMode();
    void startCaptures();
    void statusFollowsModeAndSound_data();
    void statusFollowsModeAndSound();
    void speakingFollowsTheDetector();
    void startWhileCapturingOnlyRefreshesStatus();
    void secondStartDuringPermissionWaitReturns();
    void stopDuringPermissionWaitWins();
    void modeSwitchDuringPermissionWaitRestartsOnce();
    void permissionRefused_data();
    void permissionRefused();
    void noUsableInput_data();
    void noUsableInput();
    void inputFailingToStart();
    void bufferAfterStopChangesNothing();
    void configurationChangeStopsCapture();
    void stopStatus_data();
    void stopStatus();
    void withoutSoundServerReportsNoMicrophone();

private:
    VoiceMonitor& makeMonitor(Permission permission = Permission::authorized);
    void play(VoiceMode mode);

    std::unique_ptr<PlaybackController> m_playback;
    std::unique_ptr<VoiceMonitor> m_monitor;
    PermissionPrompt m_prompt;
    int m_requests = 0;
    InputLog m_log;
    QAudioFormat m_format;
    std::optional<QString> m_failure;
    // Not owned: the input belongs to the monitor, so this is valid only while the monitor keeps
    // it. Each newly created input replaces it.
    FakeAudioInput* m_input = nullptr;
    double m_now = 100;
    quillora::test::TempFolder m_folder;
};

// Runs once, before the first test. The last test opens the real audio input, so the variable has
// to be set before anything connects to PulseAudio. The folder is a member and outlives all tests,
// and nothing here creates the socket.
void TestVoiceMonitor::initTestCase() {
    // Never reach a sound server of the machine, and never start one: a socket that does not exist.
    qputenv("PULSE_SERVER", QFile::encodeName(m_folder.filePath(QStringLiteral("no-server"))).prepend("unix:"));
}

void TestVoiceMonitor::init() {
    m_playback = std::make_unique<PlaybackController>();
    m_requests = 0;
    m_log = {};
    m_format = kMonoInt16;
    m_failure.reset();
    m_input = nullptr;
    m_now = 100;
}

void TestVoiceMonitor::cleanup() {
    // The monitor goes first because it was built on a reference to the controller and may still
    // use it while it is destroyed.
    m_monitor.reset();
    m_playback.reset();
}

// Replaces any earlier monitor. The lambdas read the members when they are called, which is how a
// test can move the clock, or clear a failure between two starts.
VoiceMonitor& TestVoiceMonitor::makeMonitor(Permission permission) {
    VoiceMonitor::Services services;
    services.permission = std::make_unique<FakePermission>(permission, m_prompt, m_requests);
    services.makeInput = [this] {
        auto input = std::make_unique<FakeAudioInput>(m_format, m_failure, m_log);
        m_input = input.get();
        return input;
    };
    services.uptime = [this] {
        return m_now;
    };
    m_monitor = std::make_unique<VoiceMonitor>(*m_playback, std::move(services));
    return *m_monitor;
}

// Only sets the controller; the tests call start() themselves and so choose when capturing begins.
void TestVoiceMonitor::play(VoiceMode mode) {
    m_playback->setVoiceMode(mode);
    m_playback->setIsPlaying(true);
}

// The expected levels follow a straight line in decibels: −50 dBFS gives 0, −10 dBFS gives 1, and
// values outside are clamped. An rms of 0.01 is 20·log10(0.01) = −40 dBFS, thus (−40 + 50) / 40 =
// 0.25.
void TestVoiceMonitor::normalizedLevel_data() {
    QTest::addColumn<int>("sampleFormat");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("rms");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("tolerance");

    // The tolerance covers the rounding of samples. At −40 dBFS the sine peaks at 0.014, which is
    // about 463 steps in 16 bits but not even 2 steps in 8 bits, hence 0.05 for uint8.
    const struct {
        const char* name;
        QAudioFormat::SampleFormat format;
        double tolerance;
    } formats[] = {
        {"int16", QAudioFormat::Int16, 1e-3},
        {"int32", QAudioFormat::Int32, 1e-6},
        {"float", QAudioFormat::Float, 1e-6},
        {"uint8", QAudioFormat::UInt8, 0.05},
    };
    for (const auto& f : formats) {
        // Silence and full scale are clamped to the ends of the range, so these two rows allow no
        // tolerance. A full-scale sine has an rms of √0.5, about −3 dBFS, well above the upper
        // end.
        QTest::addRow("%s silence", f.name) << int(f.format) << 1 << 0.0 << 0.0 << 0.0;
        QTest::addRow("%s full-scale sine", f.name) << int(f.format) << 1 << std::sqrt(0.5) << 1.0 << 0.0;
        QTest::addRow("%s -40 dBFS", f.name) << int(f.format) << 1 << 0.01 << 0.25 << f.tolerance;
        QTest::addRow("%s stereo, channel 0 only", f.name) << int(f.format) << 2 << 0.01 << 0.25 << f.tolerance;
    }
    // The middle and both ends of the range, plus one value below it. The ends get a tolerance
    // because the computed rms may land a hair to either side.
    QTest::newRow("float -30 dBFS") << int(QAudioFormat::Float) << 1 << std::pow(10.0, -1.5) << 0.5 << 1e-6;
    QTest::newRow("float -50 dBFS") << int(QAudioFormat::Float) << 1 << std::pow(10.0, -2.5) << 0.0 << 1e-6;
    QTest::newRow("float -60 dBFS") << int(QAudioFormat::Float) << 1 << 0.001 << 0.0 << 0.0;
    QTest::newRow("float -10 dBFS") << int(QAudioFormat::Float) << 1 << std::pow(10.0, -0.5) << 1.0 << 1e-6;
}

void TestVoiceMonitor::normalizedLevel() {
    QFETCH(int, sampleFormat);
    QFETCH(int, channels);
    QFETCH(double, rms);
    QFETCH(double, level);
    QFETCH(double, tolerance);

    const QAudioFormat format = makeFormat(QAudioFormat::SampleFormat(sampleFormat), channels);
    const double measured = VoiceMonitor::normalizedLevel(sine(format, rms), format);
    // A NaN fails too, because no comparison with NaN is true.
    QVERIFY2(std::abs(measured - level) <= tolerance,
             qPrintable(QStringLiteral("level %1, expected %2").arg(measured, 0, 'g', 10).arg(level)));
}

void TestVoiceMonitor::levelOfEdgeBuffers() {
    const QAudioFormat format = makeFormat(QAudioFormat::Float, 2);
    QCOMPARE(VoiceMonitor::normalizedLevel({}, format), 0.0);
    // Less than one whole frame is no frame at all.
    const QByteArray loud = sine(format, 0.5, 48);
    // A stereo float frame has 8 bytes, so this passes 7.
    QCOMPARE(VoiceMonitor::normalizedLevel(loud.left(format.bytesPerFrame() - 1), format), 0.0);
    // A trailing partial frame is left out, not read past.
    QCOMPARE(VoiceMonitor::normalizedLevel(loud + QByteArray(3, '\x7f'), format),
             VoiceMonitor::normalizedLevel(loud, format));
    // An unset format has 0 bytes per frame; the level must come out as 0 without dividing by
    // that.
    QCOMPARE(VoiceMonitor::normalizedLevel(loud, QAudioFormat()), 0.0);
    // Samples that are not numbers give no level rather than a NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QByteArray notNumbers(reinterpret_cast<const char*>(&nan), sizeof nan);
    QCOMPARE(VoiceMonitor::normalizedLevel(notNumbers, makeFormat(QAudioFormat::Float)), 0.0);
}

// Each row misses one of the two conditions for capturing: a voice mode other than off, and
// playing.
void TestVoiceMonitor::startDoesNothingUnlessPlayingInAVoiceMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("playing");
    QTest::newRow("mode off, playing") << int(VoiceMode::off) << true;
    QTest::newRow("follow, not playing") << int(VoiceMode::followSpeech) << false;
    QTest::newRow("pause, not playing") << int(VoiceMode::pauseWhileSpeaking) << false;
}

void TestVoiceMonitor::startDoesNothingUnlessPlayingInAVoiceMode() {
    QFETCH(int, mode);
    QFETCH(bool, playing);
    VoiceMonitor& monitor = makeMonitor();
    m_playback->setVoiceMode(VoiceMode(mode));
    m_playback->setIsPlaying(playing);
    m_playback->setMicrophoneStatus(QStringLiteral("unchanged"));
    // The generation changes with a new start attempt, so it must stay the same when start() backs
    // out early.
    const QUuid before = monitor.generation();

    auto task = monitor.start();
    QVERIFY(task.isReady());
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("unchanged"));
    QCOMPARE(m_log.created, 0);
    QCOMPARE(monitor.generation(), before);
    QVERIFY(!monitor.isStarting());
}

void TestVoiceMonitor::startCaptures() {
    VoiceMonitor& monitor = makeMonitor();
    play(VoiceMode::followSpeech);
    QSignalSpy statuses(m_playback.get(), &PlaybackController::microphoneStatusChanged);

    // Qt Test fails the function if an announced message never arrives, so these two lines also
    // check the log output.
    QTest::ignoreMessage(QtInfoMsg, "Microphone permission allowed=true");
    QTest::ignoreMessage(QtInfoMsg, "Microphone engine started");
    auto task = monitor.start();
    QVERIFY(task.isReady()); // already authorized: nothing to wait for
    QVERIFY(monitor.isCapturing());
    QVERIFY(!monitor.isStarting());
    QVERIFY(m_playback->voiceReady());
    QVERIFY(!m_playback->voiceNeedsAttention());
    QCOMPARE(m_log.starts, 1);
    // The spy was set up after play(), so it holds just what start() wrote, in order.
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(statuses.at(0).at(0).toString(), QStringLiteral("Requesting microphone…"));
    QCOMPARE(statuses.at(1).at(0).toString(), QStringLiteral("Listening · waiting for your voice"));
}

// The two voice modes are mirror images: following scrolls while there is sound, pausing scrolls
// while there is none. The moves column is the resulting motion, although playing is switched on
// in all four rows.
void TestVoiceMonitor::statusFollowsModeAndSound_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("loud");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("moves");
    QTest::newRow("follow, sound") << int(VoiceMode::followSpeech) << true
                                   << QStringLiteral("Sound detected · scrolling") << true;
    QTest::newRow("follow, quiet") << int(VoiceMode::followSpeech) << false
                                   << QStringLiteral("Listening · waiting for your voice") << false;
    QTest::newRow("pause, sound") << int(VoiceMode::pauseWhileSpeaking) << true
                                  << QStringLiteral("Sound detected · paused") << false;
    QTest::newRow("pause, quiet") << int(VoiceMode::pauseWhileSpeaking) << false
                                  << QStringLiteral("Listening · scrolling") << true;
}

void TestVoiceMonitor::statusFollowsModeAndSound() {
    QFETCH(int, mode);
    QFETCH(bool, loud);
    QFETCH(QString, status);
    QFETCH(bool, moves);

    VoiceMonitor& monitor = makeMonitor();
    play(VoiceMode(mode));
    auto task = monitor.start();
    QVERIFY(monitor.isCapturing());
    m_input->deliver(sine(m_format, loud ? 0.3 : 0.0));
    // The tap only posts the level, so the status follows once events are processed.
    QTRY_COMPARE(m_playback->microphoneStatus(), status);
    QCOMPARE(m_playback->isSpeaking(), loud);
    QCOMPARE(m_playback->effectivePlaying(), moves);

    // With the mode switched off while capturing, a refresh reads "Microphone off".
    m_playback->setVoiceMode(VoiceMode::off);
    m_input->deliver(sine(m_format, 0.0));
    QTRY_COMPARE(m_playback->microphoneStatus(), QStringLiteral("Microphone off"));
}

// Speech ends 1.0 after the first quiet buffer. That buffer comes at 0.5, so 1.49 still counts as
// speaking and 1.5 does not. Counting from the loud buffer at 0.1 would end it at 1.1, and
// restarting at each quiet buffer would keep 1.5 speaking.
void TestVoiceMonitor::speakingFollowsTheDetector() {
    VoiceMonitor& monitor = makeMonitor();
    play(VoiceMode::followSpeech);
    auto task = monitor.start();
    QSignalSpy speaking(m_playback.get(), &PlaybackController::isSpeakingChanged);
    speaking.clear();

    // Level and time travel together from the tap: the hold counts from the first quiet buffer.
    const QByteArray loud = sine(m_format, 0.1);  // −20 dBFS → 0.75
    const QByteArray quiet = sine(m_format, 0.0); // 0
    const struct {
        double time;
        const QByteArray& samples;
        bool speaking;
    } steps[] = {{0.0, quiet, false}, {0.1, loud, true},   {0.5, quiet, true},
                 {1.0, quiet, true},  {1.49, quiet, true}, {1.5, quiet, false}};
    for (const auto& step : steps) {
        // Set before the delivery, because the tap takes the time along with the level. 100.5 and
        // 101.5 are exact in binary, so the last step hits the limit without a rounding error.
        m_now = 100 + step.time;
        m_input->deliver(step.samples);
        QCoreApplication::processEvents();
        QCOMPARE(m_playback->isSpeaking(), step.speaking);
    }
    // Assigned on every buffer, not only on a change.
    QCOMPARE(speaking.size(), int(std::size(steps)));
}

// A start on a running capture must keep the input and the generation and only rewrite the status.
// The stale text makes that rewrite visible.
void TestVoiceMonitor::startWhileCapturingOnlyRefreshesStatus() {
    VoiceMonitor& monitor = makeMonitor();
    play(VoiceMode::pauseWhileSpeaking);
    auto first = monitor.start();
    const QUuid generation = monitor.generation();
    m_playback->setMicrophoneStatus(QStringLiteral("stale"));

    auto second = monitor.start();
    QVERIFY(second.isReady());
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Listening · scrolling"));
    QCOMPARE(m_log.created, 1);
    QCOMPARE(monitor.generation(), generation);
}

void TestVoiceMonitor::secondStartDuringPermissionWaitReturns() {
    VoiceMonitor& monitor = makeMonitor(Permission::notDetermined);
    play(VoiceMode::followSpeech);
    auto first = monitor.start();
    QVERIFY(!first.isReady());
    QVERIFY(monitor.isStarting());
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Requesting microphone…"));
    QVERIFY(m_playback->voiceNeedsAttention());

    // The first start is still suspended, so this one has to return at once; a second prompt would
    // show as two requests.
    auto second = monitor.start();
    QVERIFY(second.isReady());
    QCOMPARE(m_requests, 1);

    emit m_prompt.answered(true);
    QTRY_VERIFY(first.isReady());
    QVERIFY(monitor.isCapturing());
    QCOMPARE(m_log.created, 1);
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Listening · waiting for your voice"));
}

void TestVoiceMonitor::stopDuringPermissionWaitWins() {
    VoiceMonitor& monitor = makeMonitor(Permission::notDetermined);
    play(VoiceMode::followSpeech);
    auto task = monitor.start();
    QVERIFY(monitor.isStarting());

    QTest::ignoreMessage(QtInfoMsg, "Microphone capture stopped");
    // Ends the attempt while its coroutine is still suspended; the coroutine can react only when
    // the answer resumes it.
    monitor.stop();
    QVERIFY(!monitor.isStarting());
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Voice mode ready · press Play"));

    // Created after stop(), so anything recorded here would come from the abandoned attempt. Even
    // a granted permission must then open no input.
    QSignalSpy statuses(m_playback.get(), &PlaybackController::microphoneStatusChanged);
    QSignalSpy ready(m_playback.get(), &PlaybackController::voiceReadyChanged);
    emit m_prompt.answered(true);
    QTRY_VERIFY(task.isReady());
    QCOMPARE(statuses.size(), 0);
    QCOMPARE(ready.size(), 0);
    QCOMPARE(m_log.created, 0);
    QVERIFY(!monitor.isCapturing());
}

void TestVoiceMonitor::modeSwitchDuringPermissionWaitRestartsOnce() {
    VoiceMonitor& monitor = makeMonitor(Permission::notDetermined);
    play(VoiceMode::followSpeech);
    QSignalSpy statuses(m_playback.get(), &PlaybackController::microphoneStatusChanged);
    auto task = monitor.start();
    const QUuid firstAttempt = monitor.generation();

    // The waiting attempt was started for the other mode. Once the answer arrives it gives way to
    // one new attempt for the current mode, within the same task.
    m_playback->setVoiceMode(VoiceMode::pauseWhileSpeaking);
    emit m_prompt.answered(true);
    QTRY_VERIFY(task.isReady());

    QVERIFY(monitor.isCapturing());
    QVERIFY(monitor.generation() != firstAttempt);
    // The second attempt does not prompt again, as FakePermission turned to authorized with the
    // first answer.
    QCOMPARE(m_requests, 1);
    QCOMPARE(m_log.created, 1);
    QStringList seen;
    for (const auto& arguments : statuses) {
        seen.append(arguments.at(0).toString());
    }
    // Two identical texts in a row are expected, one from each attempt, since the controller
    // signals an equal status too.
    QCOMPARE(seen, (QStringList{QStringLiteral("Requesting microphone…"), QStringLiteral("Requesting microphone…"),
                                QStringLiteral("Listening · scrolling")}));
}

// Denied and restricted are refused without a prompt, so their answer column is not used; only the
// third row goes through requestAccess().
void TestVoiceMonitor::permissionRefused_data() {
    QTest::addColumn<int>("permission");
    QTest::addColumn<bool>("answer");
    QTest::newRow("denied") << int(Permission::denied) << false;
    QTest::newRow("restricted") << int(Permission::restricted) << false;
    QTest::newRow("asked and refused") << int(Permission::notDetermined) << false;
}

void TestVoiceMonitor::permissionRefused() {
    QFETCH(int, permission);
    QFETCH(bool, answer);
    VoiceMonitor& monitor = makeMonitor(Permission(permission));
    play(VoiceMode::pauseWhileSpeaking);

    QTest::ignoreMessage(QtInfoMsg, "Microphone permission allowed=false");
    auto task = monitor.start();
    // The answer is sent only after start() is waiting; a signal emitted earlier would be lost and
    // the task would never finish.
    if (Permission(permission) == Permission::notDetermined) {
        emit m_prompt.answered(answer);
    }
    QTRY_VERIFY(task.isReady());
    QCOMPARE(m_playback->microphoneStatus(),
             QStringLiteral("Microphone denied. Allow microphone access in your desktop's privacy or sound settings, "
                            "then pause and play."));
    QVERIFY(!m_playback->voiceReady());
    QVERIFY(!monitor.isStarting());
    QCOMPARE(m_log.created, 0);
}

// −1 is a marker for a default-constructed format; the other rows lack one part each.
void TestVoiceMonitor::noUsableInput_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("no rate") << 0 << 1;
    QTest::newRow("no channels") << 48000 << 0;
    QTest::newRow("no format at all") << -1 << -1;
}

void TestVoiceMonitor::noUsableInput() {
    QFETCH(int, rate);
    QFETCH(int, channels);
    m_format = rate < 0 ? QAudioFormat() : makeFormat(QAudioFormat::Int16, channels, rate);
    VoiceMonitor& monitor = makeMonitor();
    play(VoiceMode::followSpeech);

    auto task = monitor.start();
    QCOMPARE(m_playback->microphoneStatus(),
             QStringLiteral("No microphone available. Connect an input, then pause and play."));
    // The format is asked of a created input, but an input with an unusable one must not be
    // started.
    QCOMPARE(m_log.starts, 0);
    QVERIFY(!monitor.isCapturing());
    QVERIFY(!m_playback->voiceReady());
}

void TestVoiceMonitor::inputFailingToStart() {
    m_failure = QStringLiteral("The audio input could not be opened");
    VoiceMonitor& monitor = makeMonitor();
    play(VoiceMode::followSpeech);

    auto task = monitor.start();
    QCOMPARE(
        m_playback->microphoneStatus(),
        QStringLiteral("Microphone could not start: The audio input could not be opened. Pause and play to retry."));
    // A failed start still has to undo what came before it: the tap is taken off and the input
    // stopped, once each.
    QCOMPARE(m_log.tapsRemoved, 1);
    QCOMPARE(m_log.stops, 1);
    QVERIFY(!monitor.isCapturing());
    QVERIFY(!m_playback->voiceReady());

    // Nothing retries by itself; the next start (pause and play) does.
    m_failure.reset();
    // Mode and playing are still set on the controller, so a plain start() is enough. It creates a
    // second input, which copies the cleared failure; the failed input is not reused.
    auto retry = monitor.start();
    QVERIFY(monitor.isCapturing());
    QCOMPARE(m_log.created, 2);
}

void TestVoiceMonitor::bufferAfterStopChangesNothing() {
    VoiceMonitor& monitor = makeMonitor();
    play(VoiceMode::followSpeech);
    auto task = monitor.start();

    // The tap has handed a loud level over, but the main thread stops capture before taking it.
    m_input->deliver(sine(m_format, 0.3));
    // No events are processed between the delivery and this stop, so the level is still queued
    // when capture ends.
    monitor.stop();
    // The spies start after stop(), whose own writes are therefore not counted.
    QSignalSpy speaking(m_playback.get(), &PlaybackController::isSpeakingChanged);
    QSignalSpy statuses(m_playback.get(), &PlaybackController::microphoneStatusChanged);
    QCoreApplication::processEvents();
    QCOMPARE(speaking.size(), 0);
    QCOMPARE(statuses.size(), 0);
    QVERIFY(!m_playback->isSpeaking());
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Voice mode ready · press Play"));
    QCOMPARE(m_log.tapsRemoved, 1);
    QCOMPARE(m_log.stops, 1);
}

void TestVoiceMonitor::configurationChangeStopsCapture() {
    VoiceMonitor& monitor = makeMonitor();
    play(VoiceMode::followSpeech);
    auto task = monitor.start();
    m_input->deliver(sine(m_format, 0.3));
    QTRY_VERIFY(m_playback->isSpeaking());

    // The usual stop message is logged, yet the status names the change instead of the ready text.
    QTest::ignoreMessage(QtInfoMsg, "Microphone capture stopped");
    m_input->changeConfiguration();
    QTRY_COMPARE(m_playback->microphoneStatus(), QStringLiteral("Microphone changed. Pause and play to reconnect."));
    QVERIFY(!monitor.isCapturing());
    QVERIFY(!m_playback->voiceReady());
    QVERIFY(!m_playback->isSpeaking());
    QVERIFY(m_playback->isPlaying()); // capture does not restart by itself, playback stays as it was
    QCOMPARE(m_log.stops, 1);
}

// The status after a stop depends on the mode at that moment: both voice modes read ready, off
// reads off.
void TestVoiceMonitor::stopStatus_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("status");
    QTest::newRow("pause while speaking")
        << int(VoiceMode::pauseWhileSpeaking) << QStringLiteral("Voice mode ready · press Play");
    QTest::newRow("follow") << int(VoiceMode::followSpeech) << QStringLiteral("Voice mode ready · press Play");
    QTest::newRow("off") << int(VoiceMode::off) << QStringLiteral("Microphone off");
}

void TestVoiceMonitor::stopStatus() {
    QFETCH(int, mode);
    QFETCH(QString, status);
    VoiceMonitor& monitor = makeMonitor();
    play(VoiceMode::followSpeech);
    auto task = monitor.start();
    m_input->deliver(sine(m_format, 0.3));
    QTRY_VERIFY(m_playback->isSpeaking());

    // Switched after capture began, so stop() sees the row's mode and not the one it started with.
    m_playback->setVoiceMode(VoiceMode(mode));
    monitor.stop();
    QCOMPARE(m_playback->microphoneStatus(), status);
    QVERIFY(!m_playback->voiceReady());
    QVERIFY(!m_playback->isSpeaking());
    QVERIFY(!monitor.isCapturing());

    // A second stop is harmless.
    monitor.stop();
    QCOMPARE(m_playback->microphoneStatus(), status);
    // Still 1 after two calls: the second finds no running input to stop.
    QCOMPARE(m_log.stops, 1);
}

void TestVoiceMonitor::withoutSoundServerReportsNoMicrophone() {
    // The real Qt Multimedia input, with nothing to capture from.
    m_monitor = std::make_unique<VoiceMonitor>(*m_playback);
    play(VoiceMode::followSpeech);
    auto task = m_monitor->start();
    // The real services give no promise to finish at once, so this polls.
    QTRY_VERIFY(task.isReady());
    QCOMPARE(m_playback->microphoneStatus(),
             QStringLiteral("No microphone available. Connect an input, then pause and play."));
    QVERIFY(!m_monitor->isCapturing());
    QVERIFY(!m_playback->voiceReady());
    // stop() replaces the error with the ready text even though nothing was captured.
    m_monitor->stop();
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Voice mode ready · press Play"));
}

// QCoreApplication is enough: the tests need an event loop but no window system.
QTEST_GUILESS_MAIN(TestVoiceMonitor)
#include "tst_voicemonitor.moc"
