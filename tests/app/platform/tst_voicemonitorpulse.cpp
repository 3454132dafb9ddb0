// quillora-test-env: pulse
#include "platform/VoiceMonitor.h"
#include "playback/PlaybackController.h"

#include "FakeMicrophone.h"
#include "TestSupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using quillora::PlaybackController;
using quillora::VoiceMonitor;
using quillora::test::FakeMicrophone;
using VoiceMode = PlaybackController::VoiceMode;

// The real Qt Multimedia capture against a private sound server whose microphone we feed.
class TestVoiceMonitorPulse : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order they are declared: initTestCase once at the start,
    // then init and cleanup around each test that follows.
    void initTestCase();
    void init();
    void cleanup();
    void followsSpeechFromTheMicrophone();
    void deviceChangeStopsCapture();
    // Last: it ends the sound server.
    void serverGoingAwayStopsCapture();

private:
    // One microphone serves the whole run, while the controller and the monitor are replaced for
    // each test. The monitor is declared last so that it is destroyed before the controller it was
    // given by reference.
    std::unique_ptr<FakeMicrophone> m_microphone;
    std::unique_ptr<PlaybackController> m_playback;
    std::unique_ptr<VoiceMonitor> m_monitor;
};

void TestVoiceMonitorPulse::initTestCase() {
    m_microphone = std::make_unique<FakeMicrophone>();
    if (!m_microphone->isAvailable()) {
        // A skip in initTestCase skips every test in the class, so a machine without the sound
        // server reports a skip and not a failure.
        QSKIP(qPrintable(FakeMicrophone::unavailableReason()));
    }
    QVERIFY(!FakeMicrophone::speech().isEmpty());
}

// A new pair per test keeps a voice mode, a playing flag or a stopped capture from leaking into
// the next one.
void TestVoiceMonitorPulse::init() {
    m_playback = std::make_unique<PlaybackController>();
    m_monitor = std::make_unique<VoiceMonitor>(*m_playback);
}

void TestVoiceMonitorPulse::cleanup() {
    // The monitor goes first because it was built on a reference to the controller.
    m_monitor.reset();
    m_playback.reset();
}

void TestVoiceMonitorPulse::followsSpeechFromTheMicrophone() {
    m_playback->setVoiceMode(VoiceMode::followSpeech);
    m_playback->setIsPlaying(true);

    // Times at which the speaking flag changed, on the clock the feeder stamps its clips with.
    QList<std::pair<double, bool>> changes;
    connect(m_playback.get(), &PlaybackController::isSpeakingChanged, this, [&](bool speaking) {
        // Records edges alone. An empty list counts as silent, so the first entry has to be true,
        // and a signal that repeats the last value adds nothing.
        if (speaking != (changes.isEmpty() ? false : changes.last().second)) {
            changes.append({VoiceMonitor::systemUptime(), speaking});
        }
    });

    auto task = m_monitor->start();
    // The result of start arrives through the event loop, which QTRY_VERIFY keeps turning while it
    // waits.
    QTRY_VERIFY(task.isReady());
    QVERIFY2(m_monitor->isCapturing(), qPrintable(m_playback->microphoneStatus()));
    QVERIFY(m_playback->voiceReady());
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Listening · waiting for your voice"));

    // Quiet room: buffers arrive, nothing is heard, the text waits.
    QSignalSpy statuses(m_playback.get(), &PlaybackController::microphoneStatusChanged);
    // enqueue returns a number for the clip. finishedAt holds no value for that number until the
    // clip has been fed.
    const int quiet = m_microphone->enqueue(FakeMicrophone::silence(0.6));
    QTRY_VERIFY(m_microphone->finishedAt(quiet).has_value());
    QTRY_VERIFY(statuses.size() >= 5);
    QVERIFY(!m_playback->isSpeaking());
    QVERIFY(!m_playback->effectivePlaying());
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Listening · waiting for your voice"));

    const int speech = m_microphone->enqueue(FakeMicrophone::speech());
    // Silence queued behind the speech keeps audio flowing after the last word, which the fall of
    // the flag is measured against.
    m_microphone->enqueue(FakeMicrophone::silence(2.0));
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->isSpeaking(), 3000);
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Sound detected · scrolling"));
    QVERIFY(m_playback->effectivePlaying());
    QVERIFY(m_playback->voiceReady());

    // Short pauses between words do not drop the flag; it falls about a second after the last word.
    QTRY_VERIFY_WITH_TIMEOUT(m_microphone->finishedAt(speech).has_value(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->isSpeaking(), 3000);
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Listening · waiting for your voice"));

    // One rise and one fall. A dropout between two words would add another pair and make this
    // four.
    QCOMPARE(changes.size(), 2);
    QVERIFY(changes[0].second && !changes[1].second);
    const double startedAt = *m_microphone->startedAt(speech);
    const double endedAt = *m_microphone->finishedAt(speech);
    // Both stamps come from the same clock, so they can be subtracted: a clip begun at 50.0 with
    // the flag up at 50.3 gives 0.3. A negative value would mean the flag rose before the speech
    // was fed.
    const double onAfter = changes[0].first - startedAt;
    const double offAfter = changes[1].first - endedAt;
    qInfo("speaking on %.0f ms after the speech began, off %.0f ms after it ended", onAfter * 1000, offAfter * 1000);
    QVERIFY2(onAfter >= 0 && onAfter < 1.0, qPrintable(QString::number(onAfter)));
    // espeak-ng ends its clip with a little quiet, so the hold runs out a bit under 1 s after the clip.
    QVERIFY2(offAfter > 0.5 && offAfter < 2.0, qPrintable(QString::number(offAfter)));
    QVERIFY(m_monitor->isCapturing());

    m_monitor->stop();
    QVERIFY(!m_playback->voiceReady());
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Voice mode ready · press Play"));
}

// This mode is the reverse of followSpeech: in a quiet room the text scrolls as soon as capture is
// ready.
void TestVoiceMonitorPulse::deviceChangeStopsCapture() {
    m_playback->setVoiceMode(VoiceMode::pauseWhileSpeaking);
    m_playback->setIsPlaying(true);
    auto task = m_monitor->start();
    QTRY_VERIFY(task.isReady());
    QVERIFY(m_monitor->isCapturing());
    QCOMPARE(m_playback->microphoneStatus(), QStringLiteral("Listening · scrolling"));
    QVERIFY(m_playback->effectivePlaying());

    // Plugging in another microphone.
    const quillora::test::TempFolder folder;
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                 QStringLiteral("source_name=headset"),
                 QStringLiteral("file=") + folder.filePath(QStringLiteral("headset")), QStringLiteral("format=s16le"),
                 QStringLiteral("rate=16000"), QStringLiteral("channels=1")});
    QVERIFY(pactl.waitForFinished(10000));
    QCOMPARE(pactl.exitCode(), 0);
    // pactl prints the index of the loaded module followed by a newline. Trimmed, it is the
    // argument that unload-module needs.
    const QByteArray module = pactl.readAllStandardOutput().trimmed();

    // The microphone in use is still there. The arrival of a second source is enough to end the
    // capture.
    QTRY_COMPARE_WITH_TIMEOUT(m_playback->microphoneStatus(),
                              QStringLiteral("Microphone changed. Pause and play to reconnect."), 5000);
    QVERIFY(!m_monitor->isCapturing());
    QVERIFY(!m_playback->voiceReady());
    QVERIFY(!m_playback->effectivePlaying());

    QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::fromLatin1(module)});
    // Pause and play reconnects.
    m_monitor->stop();
    auto again = m_monitor->start();
    QTRY_VERIFY(again.isReady());
    QVERIFY(m_monitor->isCapturing());
}

void TestVoiceMonitorPulse::serverGoingAwayStopsCapture() {
    m_playback->setVoiceMode(VoiceMode::followSpeech);
    m_playback->setIsPlaying(true);
    auto task = m_monitor->start();
    QTRY_VERIFY(task.isReady());
    QVERIFY(m_monitor->isCapturing());

    // Ends the server itself, so no later test in this program could capture sound.
    QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("exit")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_playback->microphoneStatus(),
                              QStringLiteral("Microphone changed. Pause and play to reconnect."), 5000);
    QVERIFY(!m_monitor->isCapturing());
    QVERIFY(!m_playback->voiceReady());

    // Pause and play with no server left: a sentence, not a crash.
    m_monitor->stop();
    auto again = m_monitor->start();
    // A ready task means that the attempt is over, not that it worked. Success has to be read from
    // isCapturing.
    QTRY_VERIFY(again.isReady());
    QVERIFY(!m_monitor->isCapturing());
    QVERIFY(!m_playback->voiceReady());
    // Qt may still list the vanished device (then it cannot start) or none at all.
    const QString status = m_playback->microphoneStatus();
    QVERIFY2(status == VoiceMonitor::noInputText ||
                 (status.startsWith(QStringLiteral("Microphone could not start: ")) &&
                  status.endsWith(QStringLiteral(". Pause and play to retry."))),
             qPrintable(status));
}

// The monitor and the controller need an event loop but no windows, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestVoiceMonitorPulse)
#include "tst_voicemonitorpulse.moc"
