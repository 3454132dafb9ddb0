#include "SlowDiskProgram.h"

#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using quillora::test::SlowDiskProgram;

// The real executable on an X server of its own, with every flush to the disk slowed down as on a slow disk:
// a save made just before the process is told to end, while its flush is still running, is on the disk once
// the process has ended, whether a signal ended it or its X server went away.
class TestApplicationEnding : public QObject {
    Q_OBJECT

    static constexpr int kFlushMilliseconds = 2000;
    static constexpr int kNoSignal = 0;

private slots:
    void initTestCase() {
        // scripts/bootstrap installs both: a machine without them is set up wrongly, not exempt.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(), "Xvfb is not installed");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed");
    }

    void saveDuringASlowFlushSurvivesTheEnd_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitCode");
        // The end of a session, or kill: told apart from a quit by its status, as a shell tells it.
        QTest::newRow("SIGTERM") << int(SIGTERM) << 128 + SIGTERM;
        // The terminal it was started from went away.
        QTest::newRow("SIGHUP") << int(SIGHUP) << 128 + SIGHUP;
        // Ctrl+C in that terminal.
        QTest::newRow("SIGINT") << int(SIGINT) << 128 + SIGINT;
        // A logout or an X server crash: Qt ends the process with exit(1).
        QTest::newRow("X server gone") << kNoSignal << 1;
    }

    void saveDuringASlowFlushSurvivesTheEnd() {
        QFETCH(int, signalNumber);
        QFETCH(int, exitCode);

        SlowDiskProgram program(QStringLiteral(QUILLORA_APP_EXECUTABLE), QStringLiteral(QUILLORA_SLOW_FSYNC_LIBRARY));
        SlowDiskProgram::Start how;
        how.flushMilliseconds = kFlushMilliseconds;
        QVERIFY(program.start(how));
        program.slowDown();

        const qsizetype flushedBefore = program.flushCount();
        program.typeAndSave(QStringLiteral("Kept through the end"));
        // The save's flush has begun and has most of its time still to run.
        QTRY_VERIFY_WITH_TIMEOUT(program.libraryFlushBegan(flushedBefore), 10000);
        QVERIFY(!program.libraryFiles().contains("Kept through the end"));

        if (signalNumber != kNoSignal) {
            QCOMPARE(::kill(pid_t(program.process().processId()), signalNumber), 0);
        } else {
            program.stopServer();
        }
        QTRY_COMPARE_WITH_TIMEOUT(program.process().state(), QProcess::NotRunning, 20000);
        QVERIFY2(!program.sanitizerReported(), program.errorOutput().constData());
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), exitCode);
        QVERIFY2(program.libraryFiles().contains("Kept through the end"), program.libraryFiles().constData());
    }
};

QTEST_MAIN(TestApplicationEnding)
#include "tst_applicationending.moc"
