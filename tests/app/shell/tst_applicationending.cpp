#include "TestSupport.h"
#include "X11Desktop.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

// The real executable on an X server of its own, with every flush to the disk slowed down as on a slow disk:
// a save made just before the process is told to end, while its flush is still running, is on the disk once
// the process has ended, whether a signal ended it or its X server went away.
class TestApplicationEnding : public QObject {
    Q_OBJECT

    static constexpr int kFlushMilliseconds = 2000;
    static constexpr int kNoSignal = 0;

    // Runs a tool on the display to its end; its standard output, or nothing when it failed.
    static QString tool(const QString& display, const QString& program, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // Starts a private X server; its display name, or nothing when it did not start.
    static QString startServer(QProcess& server) {
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server.waitForStarted(10000)) {
            return {};
        }
        // The server writes its display number once it accepts clients.
        while (!server.canReadLine() && server.waitForReadyRead(10000)) {
        }
        const QString number = QString::fromLatin1(server.readLine()).trimmed();
        return number.isEmpty() ? QString() : QLatin1Char(':') + number;
    }

    // The flushes the application began so far, one line each: the call and the flushed file's path.
    static QStringList flushes(const QString& log) {
        return QString::fromUtf8(quillora::test::readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The text of every library file under folder.
    static QByteArray libraryFiles(const QString& folder) {
        QByteArray all;
        QDirIterator files(folder, {QStringLiteral("library.json")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            all += quillora::test::readFile(files.next());
        }
        return all;
    }

    // The real program on its own X server, its disk slowed once it has started, and what it says on its error
    // channel: a sanitizer's report fails the test whatever the exit status says.
    struct Program {
        QTemporaryDir scratch;
        QProcess server;
        QString display;
        QProcess app;
        QString data;
        QString log;
        QString slowDisk;
        QString workspace;
        QByteArray errors;

        Program() = default;
        Program(const Program&) = delete;
        Program& operator=(const Program&) = delete;
        ~Program() {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished();
            }
            server.kill();
            server.waitForFinished();
        }

        QByteArray errorOutput() {
            errors += app.readAllStandardError();
            return errors;
        }
    };

    // Starts the program with every flush flushMilliseconds slower once slowDown() is called, and ignoring the
    // signal ignored (0 for none) as nohup or a script's background job start it. False when it did not come up
    // with its window and its first library.
    static bool start(Program& program, int flushMilliseconds, int ignored = 0, bool onlyTheLibrary = false) {
        if (!program.scratch.isValid()) {
            return false;
        }
        const QString runtime = program.scratch.filePath(QStringLiteral("runtime"));
        program.data = program.scratch.filePath(QStringLiteral("data"));
        program.log = program.scratch.filePath(QStringLiteral("flushes"));
        program.slowDisk = program.scratch.filePath(QStringLiteral("slow-disk"));
        if (!QDir().mkpath(program.data) || !QDir().mkpath(runtime) ||
            !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            return false;
        }
        program.display = startServer(program.server);
        if (program.display.isEmpty()) {
            qWarning("Xvfb did not start");
            return false;
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), program.display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), program.data);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), program.scratch.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Nothing leaves the machine: the account service is a closed loopback port.
        environment.insert(QStringLiteral("CLOUD_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUILLORA_SLOW_FSYNC_LIBRARY));
        environment.insert(QStringLiteral("SLOW_FSYNC_MS"), QString::number(flushMilliseconds));
        environment.insert(QStringLiteral("SLOW_FSYNC_LOG"), program.log);
        environment.insert(QStringLiteral("SLOW_FSYNC_WHILE"), program.slowDisk);
        if (onlyTheLibrary) {
            environment.insert(QStringLiteral("SLOW_FSYNC_UNDER"),
                               QDir(program.data).canonicalPath() + QLatin1Char('/'));
        }
        // A sanitizer build wants its runtime first; the preloaded library uses nothing of it.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":verify_asan_link_order=0"));
        program.app.setProcessEnvironment(environment);
        program.app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        if (ignored != 0) {
            program.app.setChildProcessModifier([ignored] { ::signal(ignored, SIG_IGN); });
        }
        program.app.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), {});
        if (!program.app.waitForStarted(10000)) {
            return false;
        }
        QDeadlineTimer deadline(20000);
        while (program.workspace.isEmpty() && !deadline.hasExpired() && program.app.state() == QProcess::Running) {
            program.workspace = tool(program.display, QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), QStringLiteral("^Quillora Rivuder$")})
                                    .section(QLatin1Char('\n'), 0, 0);
            QTest::qWait(50);
        }
        // The first start's sample is written before the disk turns slow.
        while (!libraryFiles(program.data).contains("Sample script") && !deadline.hasExpired() &&
               program.app.state() == QProcess::Running) {
            QTest::qWait(50);
        }
        if (program.workspace.isEmpty() || !libraryFiles(program.data).contains("Sample script")) {
            qWarning("The program did not come up: %s", program.errorOutput().constData());
            return false;
        }
        return true;
    }

    static void slowDown(const Program& program) { QFile(program.slowDisk).open(QIODevice::WriteOnly); }

    static void xdotool(const Program& program, const QStringList& arguments) {
        tool(program.display, QStringLiteral("xdotool"), arguments);
    }

    // Types text into the editor, which fills the middle of the window, and saves it with Ctrl+S.
    static void typeAndSave(const Program& program, const QString& text) {
        xdotool(program, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), program.workspace});
        xdotool(program, {QStringLiteral("mousemove"), QStringLiteral("--window"), program.workspace,
                          QStringLiteral("600"), QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
        xdotool(program, {QStringLiteral("key"), QStringLiteral("ctrl+End")});
        xdotool(program, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
        xdotool(program, {QStringLiteral("key"), QStringLiteral("ctrl+s")});
    }

    // Whether a flush of a library file began after the first `after` flushes. The file being flushed has no
    // name yet (it gets one once written), so its folder tells it from the settings file.
    static bool libraryFlushBegan(const Program& program, qsizetype after) {
        const QString libraryFolder = QDir(program.data).canonicalPath() + QLatin1Char('/');
        return flushes(program.log).mid(after).join(QLatin1Char('\n')).contains(libraryFolder);
    }

    // Whether the program has handled every event its X server sent it so far, keys included.
    static bool handledEverything(const Program& program) {
        qputenv("DISPLAY", program.display.toLocal8Bit());
        quillora::test::X11Desktop desktop;
        return desktop.isConnected() && desktop.waitForProgram(program.workspace.toUInt(), 10000);
    }

private slots:
    void initTestCase() {
        // scripts/bootstrap installs both: a machine without them is set up wrongly, not exempt.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(), "Xvfb is not installed");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed");
    }

    void saveDuringASlowFlushSurvivesTheEnd_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("saves");
        QTest::addColumn<int>("exitCode");
        // The end of a session, or kill: told apart from a quit by its status, as a shell tells it.
        QTest::newRow("SIGTERM") << int(SIGTERM) << 1 << 128 + SIGTERM;
        // The terminal it was started from went away.
        QTest::newRow("SIGHUP") << int(SIGHUP) << 1 << 128 + SIGHUP;
        // Ctrl+C in that terminal.
        QTest::newRow("SIGINT") << int(SIGINT) << 1 << 128 + SIGINT;
        // A logout or an X server crash: Qt ends the process with exit(1).
        QTest::newRow("X server gone") << kNoSignal << 1 << 1;
        // The same with a second save waiting behind the one being flushed: it is written while exit() runs.
        QTest::newRow("X server gone, a second save waiting") << kNoSignal << 2 << 1;
        QTest::newRow("SIGTERM, a second save waiting") << int(SIGTERM) << 2 << 128 + SIGTERM;
    }

    void saveDuringASlowFlushSurvivesTheEnd() {
        QFETCH(int, signalNumber);
        QFETCH(int, saves);
        QFETCH(int, exitCode);

        Program program;
        QVERIFY(start(program, kFlushMilliseconds));
        slowDown(program);

        const qsizetype flushedBefore = flushes(program.log).size();
        typeAndSave(program, QStringLiteral("Kept through the end"));
        // The save's flush has begun and has most of its time still to run.
        QTRY_VERIFY_WITH_TIMEOUT(libraryFlushBegan(program, flushedBefore), 10000);
        QVERIFY(!libraryFiles(program.data).contains("Kept through the end"));
        QByteArray expected = "Kept through the end";
        if (saves == 2) {
            typeAndSave(program, QStringLiteral(" and after"));
            // Accepted, and waiting behind the first: the program has handled the keys.
            QVERIFY(handledEverything(program));
            expected += " and after";
        }

        if (signalNumber != kNoSignal) {
            QCOMPARE(::kill(pid_t(program.app.processId()), signalNumber), 0);
        } else {
            program.server.kill();
        }
        QTRY_COMPARE_WITH_TIMEOUT(program.app.state(), QProcess::NotRunning, 20000);
        const QByteArray errors = program.errorOutput();
        QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());
        QCOMPARE(program.app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.app.exitCode(), exitCode);
        QVERIFY2(libraryFiles(program.data).contains(expected), libraryFiles(program.data).constData());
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
        Program program;
        QVERIFY(start(program, 0, signalNumber));
        const auto pid = pid_t(program.app.processId());
        // Both wait for the program together; the lower number is handed over first.
        QCOMPARE(::kill(pid, signalNumber), 0);
        QCOMPARE(::kill(pid, SIGTERM), 0);
        QTRY_COMPARE_WITH_TIMEOUT(program.app.state(), QProcess::NotRunning, 20000);
        QCOMPARE(program.app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.app.exitCode(), 128 + SIGTERM);
    }

    // A quit waits for the save before it; a disk that never finishes that save cannot keep a SIGTERM from
    // ending the program within its bound. The file on the disk is the one before, whole.
    void aSignalEndsAWaitForAFlushThatNeverEnds() {
        Program program;
        // The settings file, written on the interface's thread, flushes at full speed.
        QVERIFY(start(program, 10 * 60 * 1000, 0, true));
        slowDown(program);

        const qsizetype flushedBefore = flushes(program.log).size();
        typeAndSave(program, QStringLiteral("Never reaches the disk"));
        QTRY_VERIFY_WITH_TIMEOUT(libraryFlushBegan(program, flushedBefore), 10000);
        xdotool(program, {QStringLiteral("key"), QStringLiteral("ctrl+q")});
        QTRY_VERIFY_WITH_TIMEOUT(program.errorOutput().contains("waits for a library write"), 20000);

        QCOMPARE(::kill(pid_t(program.app.processId()), SIGTERM), 0);
        // The bound, with room for a busy machine; a wait with no bound would run for the flush's ten minutes.
        QTRY_COMPARE_WITH_TIMEOUT(program.app.state(), QProcess::NotRunning, 40000);
        QCOMPARE(program.app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.app.exitCode(), 128 + SIGTERM);
        const QByteArray stored = libraryFiles(program.data);
        QVERIFY(stored.contains("Sample script"));
        QVERIFY(!stored.contains("Never reaches the disk"));
    }
};

QTEST_MAIN(TestApplicationEnding)
#include "tst_applicationending.moc"
