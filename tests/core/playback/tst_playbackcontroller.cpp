/*
 * Drives a playback controller by hand, with no window and no real clock: tests set its state,
 * step it with advance(seconds, maxOffset), then read back the offset and flags. The offset grows
 * by speed times time, the voice mode and microphone findings decide whether it may move, and
 * reaching the end marks it finished and stops it. Signal spies and connected lambdas record what
 * is published and in what order. No controller is shared between tests or rows, so each starts
 * from the default values.
 */
#include "playback/PlaybackController.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using quillora::PlaybackController;
using VoiceMode = PlaybackController::VoiceMode;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes the first argument of each recorded emission, in the order they were sent. The signal must
// have an argument that converts to double.
QList<double> doublesOf(const QSignalSpy& spy) {
    QList<double> values;
    for (const auto& arguments : spy) {
        values.append(arguments.at(0).toDouble());
    }
    return values;
}

// Differs from == in two ways that the opacity rows need: NaN matches NaN, and 0.0 does not match
// -0.0.
bool sameDouble(double lhs, double rhs) {
    return (std::isnan(lhs) && std::isnan(rhs)) || (lhs == rhs && std::signbit(lhs) == std::signbit(rhs));
}

// A controller playing from `offset` in the given mode, with the microphone findings given.
void setUp(PlaybackController& playback, VoiceMode mode, bool ready, bool speaking, double offset = 0) {
    playback.setVoiceMode(mode);
    playback.setVoiceReady(ready);
    playback.setIsSpeaking(speaking);
    playback.setOffset(offset);
    playback.setIsPlaying(true);
}

} // namespace

class TestPlaybackController : public QObject {
    Q_OBJECT
private slots:
    void initialValues();
    void clampsAssignments_data();
    void clampsAssignments();
    void publishesEveryAssignment();
    void voiceModeRawTexts_data();
    void voiceModeRawTexts();
    void voiceEnabled();
    void gating_data();
    void gating();
    void advance_data();
    void advance();
    void advanceToTheEndFinishesThenToggleRestarts();
    void jitteryAdvanceNeverOvershoots();
    void nudge_data();
    void nudge();
    void rescale_data();
    void rescale();
    void playRequest();
    void togglePauseRestart();
};

void TestPlaybackController::initialValues() {
    const PlaybackController playback;
    // The NaN rows of clampsAssignments expect a fresh controller to end at these same values for
    // speed, font size and opacity, so a changed default has to be changed there too.
    QCOMPARE(playback.speed(), 50.0);
    QCOMPARE(playback.fontSize(), 32.0);
    QCOMPARE(playback.opacity(), 0.92);
    QCOMPARE(playback.mirrored(), false);
    QCOMPARE(playback.voiceMode(), VoiceMode::off);
    QCOMPARE(playback.isSpeaking(), false);
    QCOMPARE(playback.voiceReady(), false);
    QCOMPARE(playback.microphoneStatus(), QStringLiteral("Microphone off"));
    QCOMPARE(playback.isPlaying(), false);
    QCOMPARE(playback.offset(), 0.0);
    QCOMPARE(playback.isFinished(), false);
    QCOMPARE(playback.isPlayRequested(), false);
}

// The last column lists the values the change signal carries, in order, and its last entry is also
// what must be stored. Speed and font size are clamped before they are published, so they emit
// once. An opacity out of range is published as assigned and then again as corrected: 1.5 gives
// 1.5, then 1.
void TestPlaybackController::clampsAssignments_data() {
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<double>("assigned");
    QTest::addColumn<QList<double>>("published");

    QTest::newRow("speed in range") << QByteArray("speed") << 120.0 << QList<double>{120};
    QTest::newRow("speed above") << QByteArray("speed") << 200.0 << QList<double>{180};
    QTest::newRow("speed below") << QByteArray("speed") << 5.0 << QList<double>{10};
    QTest::newRow("speed NaN") << QByteArray("speed") << kNaN << QList<double>{50};
    // Infinity is clamped like any other large number, to the upper limit of 180, whereas NaN ends
    // at 50.
    QTest::newRow("speed infinite") << QByteArray("speed") << kInf << QList<double>{180};
    QTest::newRow("speed at limit") << QByteArray("speed") << 10.0 << QList<double>{10};
    QTest::newRow("font above") << QByteArray("fontSize") << 100.0 << QList<double>{72};
    QTest::newRow("font below") << QByteArray("fontSize") << 4.0 << QList<double>{18};
    QTest::newRow("font NaN") << QByteArray("fontSize") << kNaN << QList<double>{32};
    QTest::newRow("font in range") << QByteArray("fontSize") << 40.0 << QList<double>{40};
    QTest::newRow("opacity negative") << QByteArray("opacity") << -0.5 << QList<double>{-0.5, 0};
    // Negative zero is corrected as well, although -0.0 < 0 is false, so an ordinary comparison
    // with the lower limit would let it through.
    QTest::newRow("opacity negative zero") << QByteArray("opacity") << -0.0 << QList<double>{-0.0, 0};
    QTest::newRow("opacity zero") << QByteArray("opacity") << 0.0 << QList<double>{0};
    QTest::newRow("opacity above") << QByteArray("opacity") << 1.5 << QList<double>{1.5, 1};
    QTest::newRow("opacity NaN") << QByteArray("opacity") << kNaN << QList<double>{kNaN, 0.92};
    QTest::newRow("opacity in range") << QByteArray("opacity") << 0.4 << QList<double>{0.4};
}

void TestPlaybackController::clampsAssignments() {
    QFETCH(QByteArray, property);
    QFETCH(double, assigned);
    QFETCH(QList<double>, published);

    PlaybackController playback;
    // The string constructor of QSignalSpy wants the code that the SIGNAL() macro puts before a
    // signature, so "speed" becomes "2speedChanged(double)". A signature that matches no signal
    // gives an invalid spy, which the check below catches.
    const QByteArray signal = QByteArray::number(QSIGNAL_CODE) + property + "Changed(double)";
    QSignalSpy spy(&playback, signal.constData());
    QVERIFY(spy.isValid());
    // Returns true only for a declared property that accepts the value. A misspelt name would
    // merely create a dynamic property and return false.
    QVERIFY(playback.setProperty(property.constData(), assigned));

    const QList<double> seen = doublesOf(spy);
    // Equal sizes keep published[i] in range in the loop, and also show that no extra emission
    // went out.
    QCOMPARE(seen.size(), published.size());
    for (qsizetype i = 0; i < seen.size(); ++i) {
        QVERIFY2(sameDouble(seen[i], published[i]),
                 qPrintable(QStringLiteral("emission %1 was %2, expected %3").arg(i).arg(seen[i]).arg(published[i])));
    }
    const double stored = playback.property(property.constData()).toDouble();
    QVERIFY(sameDouble(stored, published.last()));
}

// Setters emit even when the value stays the same. Everything assigned here equals the default, so
// each count is simply the number of assignments; an early return for equal values in a setter
// would fail this test.
void TestPlaybackController::publishesEveryAssignment() {
    PlaybackController playback;
    QSignalSpy mirrored(&playback, &PlaybackController::mirroredChanged);
    QSignalSpy playing(&playback, &PlaybackController::isPlayingChanged);
    QSignalSpy mode(&playback, &PlaybackController::voiceModeChanged);
    QSignalSpy status(&playback, &PlaybackController::microphoneStatusChanged);
    QSignalSpy speed(&playback, &PlaybackController::speedChanged);

    playback.setMirrored(false);
    playback.setMirrored(false);
    playback.pause(); // already paused: still assigned
    playback.setVoiceMode(VoiceMode::off);
    playback.setMicrophoneStatus(QStringLiteral("Microphone off"));
    playback.setSpeed(50);

    QCOMPARE(mirrored.size(), 2);
    QCOMPARE(mirrored.last().at(0).toBool(), false);
    QCOMPARE(playing.size(), 1);
    QCOMPARE(mode.size(), 1);
    QCOMPARE(mode.last().at(0).value<VoiceMode>(), VoiceMode::off);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Microphone off"));
    QCOMPARE(speed.size(), 1);
}

void TestPlaybackController::voiceModeRawTexts_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("mode"); // -1: no mode
    QTest::newRow("off") << QStringLiteral("off") << int(VoiceMode::off);
    QTest::newRow("follow") << QStringLiteral("followSpeech") << int(VoiceMode::followSpeech);
    QTest::newRow("pause") << QStringLiteral("pauseWhileSpeaking") << int(VoiceMode::pauseWhileSpeaking);
    // Raw text has to match exactly, with no change of case and no trimming. Anything else, the
    // empty text included, yields no mode rather than falling back to off.
    QTest::newRow("letter case") << QStringLiteral("FollowSpeech") << -1;
    QTest::newRow("upper off") << QStringLiteral("OFF") << -1;
    QTest::newRow("padded") << QStringLiteral(" off") << -1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("other") << QStringLiteral("on") << -1;
}

void TestPlaybackController::voiceModeRawTexts() {
    QFETCH(QString, raw);
    QFETCH(int, mode);
    const auto parsed = PlaybackController::voiceModeFromRaw(raw);
    // Rows without a mode end here, because dereferencing the empty optional further down would be
    // undefined behaviour.
    if (mode < 0) {
        QVERIFY(!parsed.has_value());
        return;
    }
    QVERIFY(parsed.has_value());
    QCOMPARE(int(*parsed), mode);
    QCOMPARE(PlaybackController::toRaw(*parsed), raw);
}

void TestPlaybackController::voiceEnabled() {
    QCOMPARE(PlaybackController::allVoiceModes.size(), std::size_t(3));
    QCOMPARE(PlaybackController::allVoiceModes[0], VoiceMode::off);
    QCOMPARE(PlaybackController::allVoiceModes[2], VoiceMode::pauseWhileSpeaking);

    PlaybackController playback;
    QVERIFY(!playback.voiceEnabled());
    playback.setVoiceMode(VoiceMode::pauseWhileSpeaking);
    QVERIFY(playback.voiceEnabled());
    // The boolean form knows just two targets: true selects followSpeech, even over an active
    // pauseWhileSpeaking, and false selects off. The voice mode that was active before is not
    // kept.
    playback.setVoiceEnabled(true);
    QCOMPARE(playback.voiceMode(), VoiceMode::followSpeech);
    playback.setVoiceMode(VoiceMode::pauseWhileSpeaking);
    playback.setVoiceEnabled(false);
    QCOMPARE(playback.voiceMode(), VoiceMode::off);
}

// With voice off, the microphone findings do not matter. Following moves only while ready and
// speaking; pausing moves only while ready and silent. Attention is needed when a voice mode is
// playing but not ready, and not while stopped.
void TestPlaybackController::gating_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("speaking");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<bool>("needsAttention");

    const int off = int(VoiceMode::off);
    const int follow = int(VoiceMode::followSpeech);
    const int pause = int(VoiceMode::pauseWhileSpeaking);
    QTest::newRow("off stopped") << off << false << false << false << false << false;
    QTest::newRow("off playing") << off << true << false << false << true << false;
    QTest::newRow("off playing speaking") << off << true << true << true << true << false;
    // Speech does not count until the microphone is ready, so this row stands still although
    // speaking is true.
    QTest::newRow("follow not ready") << follow << true << false << true << false << true;
    QTest::newRow("follow ready silent") << follow << true << true << false << false << false;
    QTest::newRow("follow ready speaking") << follow << true << true << true << true << false;
    QTest::newRow("follow stopped") << follow << false << true << true << false << false;
    QTest::newRow("pause not ready") << pause << true << false << false << false << true;
    QTest::newRow("pause ready silent") << pause << true << true << false << true << false;
    QTest::newRow("pause ready speaking") << pause << true << true << true << false << false;
    QTest::newRow("pause stopped not ready") << pause << false << false << false << false << false;
}

void TestPlaybackController::gating() {
    QFETCH(int, mode);
    QFETCH(bool, playing);
    QFETCH(bool, ready);
    QFETCH(bool, speaking);
    QFETCH(bool, moves);
    QFETCH(bool, needsAttention);

    PlaybackController playback;
    setUp(playback, VoiceMode(mode), ready, speaking, 10);
    // setUp() leaves the controller playing; the row's own value replaces that.
    playback.setIsPlaying(playing);
    QCOMPARE(playback.effectivePlaying(), moves);
    QCOMPARE(playback.voiceNeedsAttention(), needsAttention);

    playback.advance(0.1, 1000);
    // At the default speed of 50, a tenth of a second adds 5 to the starting offset of 10.
    QCOMPARE(playback.offset(), moves ? 15.0 : 10.0);
}

// A step adds speed times the elapsed time, with the time capped at half a second and the result
// held at maxOffset. A time or range that is zero, negative, infinite or NaN makes the call do
// nothing.
void TestPlaybackController::advance_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("maxOffset");
    QTest::addColumn<double>("expectedOffset");
    QTest::addColumn<bool>("finished");

    QTest::newRow("plain step") << 50.0 << 0.0 << 0.1 << 1000.0 << 5.0 << false;
    // Two seconds count as half a second, so the offset grows by 50 * 0.5 = 25. A stalled clock
    // therefore cannot make the text leap ahead.
    QTest::newRow("capped at half a second") << 50.0 << 0.0 << 2.0 << 1000.0 << 25.0 << false;
    QTest::newRow("exactly half a second") << 100.0 << 10.0 << 0.5 << 1000.0 << 60.0 << false;
    QTest::newRow("zero time") << 50.0 << 7.0 << 0.0 << 1000.0 << 7.0 << false;
    QTest::newRow("negative time") << 50.0 << 7.0 << -0.1 << 1000.0 << 7.0 << false;
    QTest::newRow("infinite time") << 50.0 << 7.0 << kInf << 1000.0 << 7.0 << false;
    QTest::newRow("NaN time") << 50.0 << 7.0 << kNaN << 1000.0 << 7.0 << false;
    // With no range to scroll, playback carries on and is not taken to have reached its end.
    QTest::newRow("zero range") << 50.0 << 0.0 << 0.1 << 0.0 << 0.0 << false;
    QTest::newRow("negative range") << 50.0 << 0.0 << 0.1 << -5.0 << 0.0 << false;
    QTest::newRow("infinite range") << 50.0 << 0.0 << 0.1 << kInf << 0.0 << false;
    QTest::newRow("NaN range") << 50.0 << 0.0 << 0.1 << kNaN << 0.0 << false;
    // 95 + 50 * 0.1 is exactly 100, and landing on the end counts as finishing.
    QTest::newRow("reaches the end exactly") << 50.0 << 95.0 << 0.1 << 100.0 << 100.0 << true;
    // 95 + 180 * 0.5 would be 185; the offset stops at 100.
    QTest::newRow("passes the end") << 180.0 << 95.0 << 0.5 << 100.0 << 100.0 << true;
    // An offset past the end, as after the range has shrunk, is pulled back to it and finishes on
    // the next step.
    QTest::newRow("already beyond the end") << 50.0 << 150.0 << 0.1 << 100.0 << 100.0 << true;
}

void TestPlaybackController::advance() {
    QFETCH(double, speed);
    QFETCH(double, offset);
    QFETCH(double, seconds);
    QFETCH(double, maxOffset);
    QFETCH(double, expectedOffset);
    QFETCH(bool, finished);

    PlaybackController playback;
    playback.setSpeed(speed);
    setUp(playback, VoiceMode::off, false, false, offset);
    // Made before the step, so that the last check can show whether finishing dropped it.
    playback.requestPlay();
    playback.advance(seconds, maxOffset);
    QCOMPARE(playback.offset(), expectedOffset);
    QCOMPARE(playback.isFinished(), finished);
    QCOMPARE(playback.isPlaying(), !finished);
    QVERIFY(playback.isPlayRequested()); // finishing leaves the play request alone
}

void TestPlaybackController::advanceToTheEndFinishesThenToggleRestarts() {
    PlaybackController playback;
    setUp(playback, VoiceMode::off, false, false, 90);

    QList<QByteArray> order;
    // One shared list is used because separate spies would not show the order between different
    // signals. Connecting after setUp() keeps its assignments out of the list.
    connect(&playback, &PlaybackController::offsetChanged, this, [&](double) { order.append("offset"); });
    connect(&playback, &PlaybackController::isFinishedChanged, this, [&](bool) { order.append("finished"); });
    connect(&playback, &PlaybackController::isPlayingChanged, this, [&](bool) { order.append("playing"); });

    // 90 + 50 * 0.4 would be 110, so this step runs past the end at 100.
    playback.advance(0.4, 100);
    // Playing changes last, so a listener to that signal has already been told of the final offset
    // and the finish, and can tell the end from a pause.
    QCOMPARE(order, (QList<QByteArray>{"offset", "finished", "playing"}));
    QCOMPARE(playback.offset(), 100.0);
    QVERIFY(playback.isFinished());
    QVERIFY(!playback.isPlaying());

    // Stopped at the end, further steps change nothing.
    playback.advance(0.1, 200);
    // The range was 200 this time, so there was room to move; being stopped is what holds the
    // offset.
    QCOMPARE(playback.offset(), 100.0);

    // From the finished state, toggling has to go back to 0 before it plays, or the next step
    // would finish again at once.
    playback.toggle();
    QCOMPARE(playback.offset(), 0.0);
    QVERIFY(!playback.isFinished());
    QVERIFY(playback.isPlaying());
}

// Keeps its own sum of capped time and compares the offset with it after each step until the end.
// The seed is fixed, so every run sees the same steps. At speed 173 a step covers at most 86.5, so
// the end at 25000.5 takes at least 290 steps, and the rest of the 5000 run against a stopped
// controller.
void TestPlaybackController::jitteryAdvanceNeverOvershoots() {
    // A clock that stalls and bunches up: steps from 0 to 0.8 s, some beyond the cap.
    QRandomGenerator random(20240611);
    PlaybackController playback;
    playback.setSpeed(173);
    setUp(playback, VoiceMode::off, false, false);
    const double maxOffset = 25000.5;

    QSignalSpy finished(&playback, &PlaybackController::isFinishedChanged);
    double cappedSeconds = 0;
    int stepsBeforeEnd = 0;
    for (int i = 0; i < 5000; ++i) {
        const double seconds = random.generateDouble() * 0.8;
        // Read before the step, because the step that reaches the end switches playing off.
        const bool wasPlaying = playback.isPlaying();
        playback.advance(seconds, maxOffset);
        QVERIFY2(playback.offset() <= maxOffset, qPrintable(QString::number(i)));
        if (!wasPlaying) {
            continue;
        }
        // Repeats the controller's own rule for time: nothing for a zero step, and no more than
        // maxDeltaSeconds for a long one.
        cappedSeconds += seconds > 0 ? std::min(seconds, PlaybackController::maxDeltaSeconds) : 0.0;
        const double expected = cappedSeconds * 173.0;
        if (!playback.isFinished()) {
            ++stepsBeforeEnd;
            // The tolerance covers rounding: summing seconds and multiplying once need not give
            // the same last bits as adding up distances step by step.
            QVERIFY2(std::abs(playback.offset() - expected) < 1e-9,
                     qPrintable(QStringLiteral("step %1: %2 != %3").arg(i).arg(playback.offset()).arg(expected)));
        }
    }
    // Makes sure the comparison above really ran many times; an early finish would skip it
    // unnoticed.
    QVERIFY(stepsBeforeEnd > 100);
    QCOMPARE(playback.offset(), maxOffset);
    QVERIFY(playback.isFinished());
    QVERIFY(!playback.isPlaying());
    // The finish is announced once, and the steps made after it do not repeat it.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toBool(), true);
}

// The new offset is offset + delta, held between 0 and maxOffset. Finished is cleared when the
// result lies before the end and kept when it is still at the end. A delta that is not finite, or
// a range that is zero or NaN, leaves both the offset and the flag alone.
void TestPlaybackController::nudge_data() {
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<double>("delta");
    QTest::addColumn<double>("maxOffset");
    QTest::addColumn<double>("expectedOffset");
    QTest::addColumn<bool>("expectedFinished");

    QTest::newRow("down") << 20.0 << false << 30.0 << 300.0 << 50.0 << false;
    QTest::newRow("clamped at the top") << 20.0 << false << -50.0 << 300.0 << 0.0 << false;
    QTest::newRow("beyond the range pulled in") << 500.0 << false << 10.0 << 300.0 << 300.0 << false;
    QTest::newRow("beyond the range keeps finished") << 500.0 << true << 10.0 << 300.0 << 300.0 << true;
    QTest::newRow("back from the end") << 300.0 << true << -10.0 << 300.0 << 290.0 << false;
    // 250 + 80 is held at 300. Unlike advance(), a nudge to the end does not set finished.
    QTest::newRow("reaching the end does not finish") << 250.0 << false << 80.0 << 300.0 << 300.0 << false;
    QTest::newRow("infinite delta") << 20.0 << false << kInf << 300.0 << 20.0 << false;
    QTest::newRow("NaN delta") << 20.0 << true << kNaN << 300.0 << 20.0 << true;
    // The offset stays at 20: a zero range makes the call do nothing rather than clamp to 0.
    QTest::newRow("zero range") << 20.0 << false << 5.0 << 0.0 << 20.0 << false;
    QTest::newRow("NaN range") << 20.0 << false << 5.0 << kNaN << 20.0 << false;
}

void TestPlaybackController::nudge() {
    QFETCH(double, offset);
    QFETCH(bool, finished);
    QFETCH(double, delta);
    QFETCH(double, maxOffset);
    QFETCH(double, expectedOffset);
    QFETCH(bool, expectedFinished);

    PlaybackController playback;
    setUp(playback, VoiceMode::off, false, false, offset);
    playback.requestPlay();
    // Set directly, to combine finished with playing, a pair that advance() does not leave behind.
    playback.setIsFinished(finished);
    playback.nudge(delta, maxOffset);
    QCOMPARE(playback.offset(), expectedOffset);
    QCOMPARE(playback.isFinished(), expectedFinished);
    QVERIFY(playback.isPlaying()); // nudging works while playing and does not stop it
    QVERIFY(playback.isPlayRequested());
}

// Keeps the relative position when the range changes: 100 of 400 is a quarter, so it becomes 200
// of 800. If either range is zero, negative, infinite or NaN there is no usable ratio, and the
// offset stays as it is.
void TestPlaybackController::rescale_data() {
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("expectedOffset");

    QTest::newRow("doubles") << 100.0 << 400.0 << 800.0 << 200.0;
    QTest::newRow("halves") << 100.0 << 400.0 << 200.0 << 50.0;
    // 600 * 200 / 400 would be 300, which lies past the new end, so the result is 200.
    QTest::newRow("beyond clamped") << 600.0 << 400.0 << 200.0 << 200.0;
    QTest::newRow("equal") << 100.0 << 400.0 << 400.0 << 100.0;
    QTest::newRow("from zero") << 100.0 << 0.0 << 400.0 << 100.0;
    QTest::newRow("to zero") << 100.0 << 400.0 << 0.0 << 100.0;
    QTest::newRow("negative") << 100.0 << -400.0 << 800.0 << 100.0;
    QTest::newRow("infinite") << 100.0 << 400.0 << kInf << 100.0;
    QTest::newRow("NaN") << 100.0 << kNaN << 800.0 << 100.0;
}

void TestPlaybackController::rescale() {
    QFETCH(double, offset);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, expectedOffset);

    PlaybackController playback;
    playback.setOffset(offset);
    // Set to show that rescaling keeps the flag, even in rows where the offset changes.
    playback.setIsFinished(true);
    playback.rescale(from, to);
    QCOMPARE(playback.offset(), expectedOffset);
    QVERIFY(playback.isFinished());
    QVERIFY(!playback.isPlaying());
}

// A play request is a flag of its own, separate from playing. startRequestedPlay() uses it up and
// reports whether there was one; without one it returns false and publishes no change of playing.
void TestPlaybackController::playRequest() {
    PlaybackController playback;
    QSignalSpy playing(&playback, &PlaybackController::isPlayingChanged);
    QVERIFY(!playback.startRequestedPlay());
    QCOMPARE(playing.size(), 0);

    playback.setOffset(80);
    playback.setIsFinished(true);
    playback.requestPlay();
    // The controller is finished at 80, so the requested start goes back to the top as toggle()
    // does.
    QVERIFY(playback.startRequestedPlay());
    QCOMPARE(playback.offset(), 0.0);
    QVERIFY(!playback.isFinished());
    QVERIFY(playback.isPlaying());
    QVERIFY(!playback.isPlayRequested());

    // Starting a stopped script keeps the request; stopping clears it.
    playback.pause();
    playback.requestPlay();
    playback.toggle();
    QVERIFY(playback.isPlayRequested());
    playback.toggle();
    QVERIFY(!playback.isPlayRequested());
    playback.requestPlay();
    // Called while stopped, restart() leaves the request waiting, whereas the pause() after it
    // drops the request even though nothing was playing.
    playback.restart();
    QVERIFY(playback.isPlayRequested());
    playback.pause();
    QVERIFY(!playback.isPlayRequested());
}

void TestPlaybackController::togglePauseRestart() {
    PlaybackController playback;
    playback.setOffset(40);
    playback.toggle();
    QVERIFY(playback.isPlaying());
    QCOMPARE(playback.offset(), 40.0); // not finished: resumes where it was
    playback.toggle();
    QVERIFY(!playback.isPlaying());

    // Playing again first, so that the checks below show restart() stopping playback as well as
    // returning to 0.
    playback.toggle();
    playback.restart();
    QCOMPARE(playback.offset(), 0.0);
    QVERIFY(!playback.isPlaying());
    QVERIFY(!playback.isFinished());
}

QTEST_GUILESS_MAIN(TestPlaybackController)
#include "tst_playbackcontroller.moc"
