#include "SlowDiskProgram.h"

#include <QRect>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using quillora::test::SlowDiskProgram;

// The real executable's end: the signals a shell, nohup and a session send it, and an X server that goes away.
class TestApplicationSignals : public QObject {
    Q_OBJECT

private slots:
    // A logout or an X server crash while a save is being flushed and a second waits behind it: Qt ends the
    // process with exit(1), and both are written before anything the writer needs is gone. With the library there
    // from the start, the first save is the first write of the program's life.
    void aSecondSaveWaitingWhenTheXServerGoesIsWritten() {
        SlowDiskProgram program(QStringLiteral(QUILLORA_APP_EXECUTABLE), QStringLiteral(QUILLORA_SLOW_FSYNC_LIBRARY));
        SlowDiskProgram::Start how;
        how.flushMilliseconds = 2000;
        how.libraryExists = true;
        QVERIFY(program.start(how));
        program.slowDown();

        const qsizetype flushedBefore = program.flushCount();
        program.typeAndSave(QStringLiteral("Kept through the end"));
        QTRY_VERIFY_WITH_TIMEOUT(program.libraryFlushBegan(flushedBefore), 10000);
        program.typeAndSave(QStringLiteral(" and after"));
        // Accepted, and waiting behind the first: the program has handled the keys.
        QVERIFY(program.handledEverything());
        QVERIFY(!program.libraryFiles().contains("Kept through the end"));

        program.stopServer();
        QTRY_COMPARE_WITH_TIMEOUT(program.process().state(), QProcess::NotRunning, 20000);
        QVERIFY2(!program.sanitizerReported(), program.errorOutput().constData());
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 1);
        QVERIFY2(program.libraryFiles().contains("Kept through the end and after"), program.libraryFiles().constData());
    }

    // A window's place is written once it has settled; an X server that goes away before then (a logout, a crash)
    // still leaves the place the user left the window at.
    void aPlaceMovedJustBeforeTheXServerGoesIsKept() {
        SlowDiskProgram program(QStringLiteral(QUILLORA_APP_EXECUTABLE), QStringLiteral(QUILLORA_SLOW_FSYNC_LIBRARY));
        QVERIFY(program.start({}));
        const QPoint movedTo(137, 91);
        QVERIFY(program.setting(QStringLiteral("quillora.workspace.frame")).toRect().topLeft() != movedTo);
        program.moveWorkspace(movedTo);
        QVERIFY(program.handledEverything());
        program.stopServer();
        QTRY_COMPARE_WITH_TIMEOUT(program.process().state(), QProcess::NotRunning, 20000);
        QVERIFY2(!program.sanitizerReported(), program.errorOutput().constData());
        QCOMPARE(program.process().exitCode(), 1);
        QCOMPARE(program.setting(QStringLiteral("quillora.workspace.frame")).toRect().topLeft(), movedTo);
    }

    // Started by nohup or as a background job of a script, the program keeps the signal ignored: it runs on
    // through it, and the SIGTERM sent after it is the one that ends it.
    void anIgnoredSignalStaysIgnored_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGHUP, nohup") << int(SIGHUP);
        QTest::newRow("SIGINT, a background job") << int(SIGINT);
    }

    void anIgnoredSignalStaysIgnored() {
        QFETCH(int, signalNumber);
        SlowDiskProgram program(QStringLiteral(QUILLORA_APP_EXECUTABLE), QStringLiteral(QUILLORA_SLOW_FSYNC_LIBRARY));
        SlowDiskProgram::Start how;
        how.ignored = signalNumber;
        QVERIFY(program.start(how));
        const auto pid = pid_t(program.process().processId());
        // Both wait for the program together; the lower number is handed over first.
        QCOMPARE(::kill(pid, signalNumber), 0);
        QCOMPARE(::kill(pid, SIGTERM), 0);
        QTRY_COMPARE_WITH_TIMEOUT(program.process().state(), QProcess::NotRunning, 20000);
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 128 + SIGTERM);
    }

    // A quit waits for the save before it; a disk that never finishes that save cannot keep a SIGTERM from
    // ending the program within its bound. The file on the disk is the one before, whole.
    void aSignalEndsAWaitForAFlushThatNeverEnds() {
        SlowDiskProgram program(QStringLiteral(QUILLORA_APP_EXECUTABLE), QStringLiteral(QUILLORA_SLOW_FSYNC_LIBRARY));
        SlowDiskProgram::Start how;
        how.flushMilliseconds = 10 * 60 * 1000;
        // The settings file, written on the interface's thread, flushes at full speed.
        how.onlyTheLibrary = true;
        QVERIFY(program.start(how));
        program.slowDown();

        const qsizetype flushedBefore = program.flushCount();
        program.typeAndSave(QStringLiteral("Never reaches the disk"));
        QTRY_VERIFY_WITH_TIMEOUT(program.libraryFlushBegan(flushedBefore), 10000);
        program.key(QStringLiteral("ctrl+q"));
        QTRY_VERIFY_WITH_TIMEOUT(program.errorOutput().contains("waits for a library write"), 20000);

        QCOMPARE(::kill(pid_t(program.process().processId()), SIGTERM), 0);
        // The bound, with room for a busy machine; a wait with no bound would run for the flush's ten minutes.
        QTRY_COMPARE_WITH_TIMEOUT(program.process().state(), QProcess::NotRunning, 40000);
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 128 + SIGTERM);
        const QByteArray stored = program.libraryFiles();
        QVERIFY(stored.contains("Sample script"));
        QVERIFY(!stored.contains("Never reaches the disk"));
    }
};

QTEST_MAIN(TestApplicationSignals)
#include "tst_applicationsignals.moc"
