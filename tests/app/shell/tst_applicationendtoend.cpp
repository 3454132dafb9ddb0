// quillora-test-env: xvfb-keyring
#include "TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// The real executable on a private X server: the first start shows the workspace window with the sample
// script, the global Ctrl+Alt+P shows the floating reader and Ctrl+Q ends the application cleanly.
class TestApplicationEndToEnd : public QObject {
    Q_OBJECT

    // Runs a desktop tool to its end; its standard output, or nothing when it failed.
    static QString tool(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // The first visible window whose title is exactly title, or nothing.
    static QString visibleWindow(const QString& title) {
        const QString found =
            tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
        return found.section(QLatin1Char('\n'), 0, 0);
    }

    static void screenshot(const QString& name) {
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
            return;
        }
        tool(QStringLiteral("import"),
             {QStringLiteral("-window"), QStringLiteral("root"), quillora::test::screenshotPath(name)});
    }

    // The text of every guest library file the application wrote in the data folder.
    static QByteArray libraryFiles() {
        QByteArray all;
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QDirIterator files(data, {QStringLiteral("library.json")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            all += quillora::test::readFile(files.next());
        }
        return all;
    }

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("xdotool is not installed");
        }
    }

    void firstStartShowsTheWorkspaceAndTheReaderThenQuits() {
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Nothing leaves the machine: the account service is a closed loopback port.
        environment.insert(QStringLiteral("CLOUD_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), {});
        QVERIFY(app.waitForStarted(10000));
        const auto stop = qScopeGuard([&app] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished();
            }
        });

        QString workspace;
        QTRY_VERIFY_WITH_TIMEOUT(!(workspace = visibleWindow(QStringLiteral("Quillora Rivuder"))).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(libraryFiles().contains("Sample script"), 10000);
        screenshot(QStringLiteral("endtoend-1-workspace.png"));
        QVERIFY(visibleWindow(QStringLiteral("Floating Reader")).isEmpty());

        // The global hot key works whichever window has the keyboard.
        // The hot key is registered before the window is shown, so one press is enough.
        tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+p")});
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(QStringLiteral("Floating Reader")).isEmpty(), 10000);
        screenshot(QStringLiteral("endtoend-2-reader.png"));

        // There is no window manager: the workspace window takes the keyboard directly.
        tool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), workspace});
        tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_MAIN(TestApplicationEndToEnd)
#include "tst_applicationendtoend.moc"
