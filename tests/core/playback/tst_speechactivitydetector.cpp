/*
 * Feeds levels with their times to a speech detector and checks when it switches between silent
 * and speaking. A level at or above the start threshold turns it on, and a run of levels at or
 * below half that threshold, lasting 1.0 on the time scale, turns it off. The detector keeps its
 * flag and the start of the current low run between calls, so the order of the samples matters.
 * Other tests cover the range of the sensitivity, rejected input and reset.
 */
#include "playback/SpeechActivityDetector.h"

#include <QTest>

#include <limits>

using quillora::SpeechActivityDetector;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One sample of a timeline: the level at a time and the flag expected after it.
struct Step {
    double level;
    double time;
    bool speaking;
};

} // namespace

// QTest columns travel through QVariant, which needs the list type registered before addColumn and
// QFETCH use it.
Q_DECLARE_METATYPE(QList<Step>)

class TestSpeechActivityDetector : public QObject {
    Q_OBJECT
private slots:
    void sensitivityIsClamped_data();
    void sensitivityIsClamped();
    void timelines_data();
    void timelines();
    void invalidInputChangesNothing_data();
    void invalidInputChangesNothing();
    void resetReturnsToSilent();
};

void TestSpeechActivityDetector::sensitivityIsClamped_data() {
    QTest::addColumn<double>("assigned");
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("threshold");
    QTest::newRow("default") << 0.5 << 0.5 << 0.15;
    QTest::newRow("zero") << 0.0 << 0.0 << 0.25;
    QTest::newRow("negative") << -3.0 << 0.0 << 0.25;
    // NaN cannot be clamped to a nearer end, so it falls back to the default of 0.5, whereas
    // infinity clamps to 1.
    QTest::newRow("NaN") << kNaN << 0.5 << 0.15;
    QTest::newRow("above one") << 7.0 << 1.0 << 0.05;
    QTest::newRow("infinite") << kInf << 1.0 << 0.05;
    QTest::newRow("one") << 1.0 << 1.0 << 0.05;
    QTest::newRow("quarter") << 0.25 << 0.25 << 0.2;
}

void TestSpeechActivityDetector::sensitivityIsClamped() {
    QFETCH(double, assigned);
    QFETCH(double, stored);
    QFETCH(double, threshold);

    const SpeechActivityDetector built(assigned);
    QCOMPARE(built.sensitivity(), stored);
    QCOMPARE(built.startThreshold(), threshold);
    QVERIFY(!built.isSpeaking());

    // The setter must apply the same limits as the constructor, so it is run on a detector built
    // with the default.
    SpeechActivityDetector assignedLater;
    assignedLater.setSensitivity(assigned);
    QCOMPARE(assignedLater.sensitivity(), stored);
}

void TestSpeechActivityDetector::timelines_data() {
    QTest::addColumn<double>("sensitivity");
    QTest::addColumn<QList<Step>>("steps");

    // Half of 0.15 is 0.075, so 0.08 does not start the hold. It starts at 1.0, is still short at
    // 1.9 and ends speaking at 2.0.
    QTest::newRow("hold measured from the first low level")
        << 0.5
        << QList<Step>{{0.15, 0.0, true}, {0.08, 0.5, true}, {0.05, 1.0, true}, {0.05, 1.9, true}, {0.05, 2.0, false}};
    // The 0.1 at 1.5 cancels the run begun at 1.0. The next run begins at 2.2 and therefore ends
    // at 3.2.
    QTest::newRow("a louder level breaks the run")
        << 0.5 << QList<Step>{{0.2, 0.0, true},  {0.05, 1.0, true}, {0.1, 1.5, true},
                              {0.05, 2.2, true}, {0.05, 3.1, true}, {0.05, 3.2, false}};
    // 0.0751 is just over half the threshold, so no run builds up however long it lasts. The 0.0
    // at 5.5 merely begins one.
    QTest::newRow("level just above half keeps speaking")
        << 0.5 << QList<Step>{{0.15, 0.0, true}, {0.0751, 1.0, true}, {0.0751, 5.0, true}, {0.0, 5.5, true}};
    QTest::newRow("level at half counts as low")
        << 0.5 << QList<Step>{{0.15, 0.0, true}, {0.075, 1.0, true}, {0.075, 2.0, false}};
    // 0.1 would keep a speaking detector on but cannot start a silent one. Turning on takes the
    // full threshold.
    QTest::newRow("silent below the start threshold")
        << 0.5 << QList<Step>{{0.149, 0.0, false}, {0.1, 1.0, false}, {0.0, 3.0, false}, {0.15, 3.1, true}};
    QTest::newRow("no silence recorded while silent")
        // Had the low levels at 0 and 1 been recorded, the low level at 2.5 would end speaking.
        << 0.5 << QList<Step>{{0.0, 0.0, false}, {0.0, 1.0, false}, {0.3, 2.0, true}, {0.0, 2.5, true}};
    QTest::newRow("floor threshold at full sensitivity")
        << 1.0 << QList<Step>{{0.05, 0.0, true}, {0.026, 2.0, true}, {0.025, 3.0, true}, {0.025, 4.0, false}};
    QTest::newRow("least sensitive")
        << 0.0 << QList<Step>{{0.24, 0.0, false}, {0.25, 0.1, true}, {0.125, 0.2, true}, {0.125, 1.2, false}};
    // Without the restart at 1.2, the run from 0.5 would have ended speaking at 1.6. Instead 1.6
    // opens a new run that ends at 2.6.
    QTest::newRow("speaking again restarts the hold")
        << 0.5 << QList<Step>{{0.2, 0.0, true}, {0.0, 0.5, true}, {0.3, 1.2, true},
                              {0.0, 1.6, true}, {0.0, 2.5, true}, {0.0, 2.6, false}};
}

void TestSpeechActivityDetector::timelines() {
    QFETCH(double, sensitivity);
    QFETCH(QList<Step>, steps);

    SpeechActivityDetector detector(sensitivity);
    // One detector goes through all the steps of a row, so each expected flag depends on the steps
    // before it.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const bool result = detector.process(step.level, step.time);
        QVERIFY2(result == step.speaking,
                 qPrintable(QStringLiteral("step %1 (level %2 at %3)").arg(i).arg(step.level).arg(step.time)));
        QCOMPARE(detector.isSpeaking(), result);
    }
}

void TestSpeechActivityDetector::invalidInputChangesNothing_data() {
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("time");
    QTest::newRow("level above one") << 1.2 << 1.0;
    QTest::newRow("negative level") << -0.1 << 1.0;
    QTest::newRow("NaN level") << kNaN << 1.0;
    QTest::newRow("infinite level") << kInf << 1.0;
    QTest::newRow("NaN time") << 0.0 << kNaN;
    QTest::newRow("infinite time") << 0.0 << kInf;
}

void TestSpeechActivityDetector::invalidInputChangesNothing() {
    QFETCH(double, level);
    QFETCH(double, time);

    // Silent: nothing turns on.
    SpeechActivityDetector silent;
    // Rows such as 1.2 or infinity exceed the threshold numerically and would turn the detector on
    // if they were not rejected.
    QCOMPARE(silent.process(level, time), false);
    QVERIFY(!silent.isSpeaking());

    // Speaking with a run of low levels under way: the ignored input neither ends nor breaks the run.
    SpeechActivityDetector speaking;
    QVERIFY(speaking.process(0.5, 0.0));
    QVERIFY(speaking.process(0.0, 0.5));
    QCOMPARE(speaking.process(level, time), true);
    QVERIFY(speaking.isSpeaking());
    // 1.5 is exactly 1.0 after the low level at 0.5. Had the ignored sample broken the run, this
    // call would still return true.
    QCOMPARE(speaking.process(0.0, 1.5), false);
}

void TestSpeechActivityDetector::resetReturnsToSilent() {
    // Sensitivity 0.8 gives a threshold of 0.09 and a half of 0.045, which puts the 0.08 used
    // below between the two.
    SpeechActivityDetector detector(0.8);
    QVERIFY(detector.process(0.5, 0.0));
    QVERIFY(detector.process(0.0, 0.5)); // silence timing under way
    detector.reset();
    QVERIFY(!detector.isSpeaking());
    QCOMPARE(detector.sensitivity(), 0.8);
    // A level above half the threshold no longer keeps it on: the start threshold must be met again.
    QCOMPARE(detector.process(0.08, 0.6), false);
    QVERIFY(detector.process(0.09, 0.7));
    // The old silence start is gone: a new run begins at 0.8.
    QVERIFY(detector.process(0.0, 0.8));
    // 1.2 after the run that reset() dropped but 0.9 after the new one, so a leftover start time
    // would show up here.
    QVERIFY(detector.process(0.0, 1.7));
    QCOMPARE(detector.process(0.0, 1.8), false);
}

QTEST_GUILESS_MAIN(TestSpeechActivityDetector)
#include "tst_speechactivitydetector.moc"
