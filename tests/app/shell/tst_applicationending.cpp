#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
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

private slots:
    void initTestCase() {
        // scripts/bootstrap installs both: a machine without them is set up wrongly, not exempt.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(), "Xvfb is not installed");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed");
    }

    void saveDuringASlowFlushSurvivesTheEnd_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitCode");
        // The end of a session, or kill.
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
        // The terminal it was started from went away.
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0;
        // Ctrl+C in that terminal.
        QTest::newRow("SIGINT") << int(SIGINT) << 0;
        // A logout or an X server crash: Qt ends the process with exit(1).
        QTest::newRow("X server gone") << kNoSignal << 1;
    }

    void saveDuringASlowFlushSurvivesTheEnd() {
        QFETCH(int, signalNumber);
        QFETCH(int, exitCode);

        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString data = scratch.filePath(QStringLiteral("data"));
        const QString runtime = scratch.filePath(QStringLiteral("runtime"));
        const QString log = scratch.filePath(QStringLiteral("flushes"));
        const QString slowDisk = scratch.filePath(QStringLiteral("slow-disk"));
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(
            QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        QProcess server;
        const QString display = startServer(server);
        QVERIFY2(!display.isEmpty(), "Xvfb did not start");
        const auto stopServer = qScopeGuard([&server] {
            server.kill();
            server.waitForFinished();
        });

        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Nothing leaves the machine: the account service is a closed loopback port.
        environment.insert(QStringLiteral("CLOUD_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUILLORA_SLOW_FSYNC_LIBRARY));
        environment.insert(QStringLiteral("SLOW_FSYNC_MS"), QString::number(kFlushMilliseconds));
        environment.insert(QStringLiteral("SLOW_FSYNC_LOG"), log);
        environment.insert(QStringLiteral("SLOW_FSYNC_WHILE"), slowDisk);
        // A sanitizer build wants its runtime first; the preloaded library uses nothing of it.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":verify_asan_link_order=0"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), {});
        QVERIFY(app.waitForStarted(10000));
        const auto stopApp = qScopeGuard([&app] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished();
            }
        });

        QString workspace;
        QTRY_VERIFY_WITH_TIMEOUT(!(workspace = tool(display, QStringLiteral("xdotool"),
                                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--name"), QStringLiteral("^Quillora Rivuder$")})
                                                   .section(QLatin1Char('\n'), 0, 0))
                                      .isEmpty(),
                                 20000);
        // The first start's sample is written. The disk is slow from now on.
        QTRY_VERIFY_WITH_TIMEOUT(libraryFiles(data).contains("Sample script"), 20000);
        QVERIFY(QFile(slowDisk).open(QIODevice::WriteOnly));

        // Words typed into the editor, which fills the middle of the window, and saved.
        const qsizetype flushedBefore = flushes(log).size();
        const auto xdotool = [&display](const QStringList& arguments) {
            tool(display, QStringLiteral("xdotool"), arguments);
        };
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), workspace});
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), workspace, QStringLiteral("600"),
                 QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                 QStringLiteral("Kept through the end")});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")});

        // The save's flush of the library file has begun and has most of its time still to run. The file being
        // flushed has no name yet (it gets one once written), so its folder tells it from the settings file.
        const QString libraryFolder = QDir(data).canonicalPath() + QLatin1Char('/');
        QTRY_VERIFY_WITH_TIMEOUT(flushes(log).mid(flushedBefore).join(QLatin1Char('\n')).contains(libraryFolder),
                                 10000);
        QVERIFY(!libraryFiles(data).contains("Kept through the end"));

        if (signalNumber != kNoSignal) {
            QCOMPARE(::kill(pid_t(app.processId()), signalNumber), 0);
        } else {
            server.kill();
        }
        QTRY_COMPARE_WITH_TIMEOUT(app.state(), QProcess::NotRunning, 20000);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), exitCode);
        QVERIFY(libraryFiles(data).contains("Kept through the end"));
    }
};

QTEST_MAIN(TestApplicationEnding)
#include "tst_applicationending.moc"
