// quillora-test-env: xvfb-keyring
#include "platform/SecretServiceStore.h"

#include "FakeAccountService.h"
#include "LimitedRuns.h"
#include "TestSupport.h"
#include "cloud/TokenVault.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <utility>

using quillora::CloudUser;
using quillora::SecretServiceStore;
using quillora::TokenVault;
using quillora::test::FakeAccountService;

// The real executable on a private X server: the first start shows the workspace window with the sample
// script, the global Ctrl+Alt+P shows the floating reader, Space in it plays the script and Ctrl+Q ends the
// application cleanly; a start with a session in the Secret Service restores the account, checks it with the
// service and syncs.
class TestApplicationEndToEnd : public QObject {
    Q_OBJECT

    // A desktop tool's standard output; nothing when it failed.
    static QString output(const QString& program, const QStringList& arguments) {
        return quillora::test::tool(program, arguments).value_or(QString());
    }

    // The first visible window whose title is exactly title, or nothing.
    static QString visibleWindow(const QString& title) {
        const QString found =
            output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
        return found.section(QLatin1Char('\n'), 0, 0);
    }

    // Saves a picture of window (the whole screen by default); its bytes, or nothing without the tool.
    static QByteArray screenshot(const QString& name, const QString& window = QStringLiteral("root")) {
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
            return {};
        }
        const QString path = quillora::test::screenshotPath(name);
        output(QStringLiteral("import"), {QStringLiteral("-window"), window, path});
        return quillora::test::readFile(path);
    }

    static void xdotool(const QStringList& arguments) { output(QStringLiteral("xdotool"), arguments); }

    // Gives window the keyboard; there is no window manager, so this takes effect at once.
    static void focus(const QString& window) {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

    static void key(const QString& keys) { xdotool({QStringLiteral("key"), keys}); }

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

    // Starts the executable with the account service at baseURL; false when it does not start.
    static bool start(QProcess& app, const QString& baseURL) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CLOUD_BASE_URL"), baseURL);
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), {});
        return app.waitForStarted(10000);
    }

    static void stop(QProcess& app) {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    }

    // Ctrl+Q in the workspace window; the application must end by itself with success.
    static void quit(QProcess& app, const QString& workspace) {
        focus(workspace);
        key(QStringLiteral("ctrl+q"));
        expectCleanEnd(app);
    }

    static void expectCleanEnd(QProcess& app) {
        // Polled rather than blocked on, so the fake service goes on answering while the application ends.
        QTRY_COMPARE_WITH_TIMEOUT(app.state(), QProcess::NotRunning, 20000);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

private slots:
    void initTestCase() {
        // scripts/bootstrap installs xdotool: a machine without it is set up wrongly, not exempt.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed");
    }

    void firstStartShowsTheWorkspaceAndTheReaderThenQuits() {
        QProcess app;
        // Nothing leaves the machine: the account service is a closed loopback port.
        QVERIFY(start(app, QStringLiteral("http://127.0.0.1:9")));
        const auto cleanup = qScopeGuard([&app] { stop(app); });

        QString workspace;
        QTRY_VERIFY_WITH_TIMEOUT(!(workspace = visibleWindow(QStringLiteral("Quillora Rivuder"))).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(libraryFiles().contains("Sample script"), 10000);
        screenshot(QStringLiteral("endtoend-1-workspace.png"));
        QVERIFY(visibleWindow(QStringLiteral("Floating Reader")).isEmpty());

        // The global hot key works whichever window has the keyboard. It is registered before the window
        // is shown, so one press is enough.
        output(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+p")});
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(QStringLiteral("Floating Reader")).isEmpty(), 10000);
        screenshot(QStringLiteral("endtoend-2-reader.png"));

        // Space in the reader plays the script and the text scrolls: pictures of the reader keep changing.
        // Twice, so the controls fading out once are not taken for the text moving.
        const QString reader = visibleWindow(QStringLiteral("Floating Reader"));
        focus(reader);
        key(QStringLiteral("space"));
        QByteArray before = screenshot(QStringLiteral("endtoend-3-reader-playing.png"), reader);
        for (int round = 0; round < 2 && !before.isEmpty(); ++round) {
            QByteArray after;
            QTRY_VERIFY_WITH_TIMEOUT(
                (after = screenshot(QStringLiteral("endtoend-4-reader-moved.png"), reader)) != before, 20000);
            before = after;
        }
        key(QStringLiteral("space"));

        quit(app, workspace);
    }

    void quittingWithAnUnsavedDraftAsksFirst() {
        QProcess app;
        QVERIFY(start(app, QStringLiteral("http://127.0.0.1:9")));
        const auto cleanup = qScopeGuard([&app] { stop(app); });

        QString workspace;
        QTRY_VERIFY_WITH_TIMEOUT(!(workspace = visibleWindow(QStringLiteral("Quillora Rivuder"))).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(libraryFiles().contains("Sample script"), 20000);

        // The editor fills the middle of the window.
        focus(workspace);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), workspace, QStringLiteral("600"),
                 QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
        xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Draft words")});
        screenshot(QStringLiteral("endtoend-5-draft.png"));

        // The alert has no title of its own, so the window system shows the application's name on it;
        // xdotool does not list it as visible, so the window tree is read instead.
        const auto alert = [workspace] {
            static const QRegularExpression line(
                QStringLiteral(R"(^\s*0x([0-9a-f]+) "Quillora Rivuder": \("quillora-rivuder".*\)\s+(\d+)x(\d+))"),
                QRegularExpression::MultilineOption);
            const QString tree = output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
            for (auto match = line.globalMatch(tree); match.hasNext();) {
                const auto found = match.next();
                const QString id = QString::number(found.captured(1).toULongLong(nullptr, 16));
                if (id != workspace && found.captured(2).toInt() > 1) {
                    return id;
                }
            }
            return QString();
        };
        QVERIFY(alert().isEmpty());
        focus(workspace);
        key(QStringLiteral("ctrl+q"));
        QTRY_VERIFY_WITH_TIMEOUT(!alert().isEmpty(), 20000);
        screenshot(QStringLiteral("endtoend-6-unsaved-alert.png"));

        // Escape is Cancel: the alert goes and the application keeps running.
        focus(alert());
        key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(alert().isEmpty(), 20000);
        QVERIFY(!app.waitForFinished(1000));
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(!visibleWindow(QStringLiteral("Quillora Rivuder")).isEmpty());

        // Asked again, Tab moves from Cancel to Discard and Quit, and Space presses it.
        focus(workspace);
        key(QStringLiteral("ctrl+q"));
        QTRY_VERIFY_WITH_TIMEOUT(!alert().isEmpty(), 20000);
        focus(alert());
        key(QStringLiteral("Tab"));
        screenshot(QStringLiteral("endtoend-7-discard-focused.png"));
        key(QStringLiteral("space"));
        expectCleanEnd(app);
    }

    void storedSessionIsRestoredCheckedAndSynced() {
        FakeAccountService service;
        QVERIFY(service.listen());
        const CloudUser user = service.addUser(QStringLiteral("reader@example.test"));
        service.addScript(user.id, QStringLiteral("Notes from the cloud"), QStringLiteral("Read me on stage."));
        // Stored the way the application stores a sign-in.
        TokenVault(std::make_shared<SecretServiceStore>()).saveTokens(service.issueTokens(user.id));

        QProcess app;
        QVERIFY(start(app, service.baseURL().toString()));
        const auto cleanup = qScopeGuard([&app] { stop(app); });

        QString workspace;
        QTRY_VERIFY_WITH_TIMEOUT(!(workspace = visibleWindow(QStringLiteral("Quillora Rivuder"))).isEmpty(), 20000);
        // The account check reaches the service with the stored access token.
        QTRY_VERIFY_WITH_TIMEOUT(service.requestCount(FakeAccountService::kMePath) > 0, 10000);
        QCOMPARE(service.authenticate(service.requests(FakeAccountService::kMePath).first()), user.id);
        // And a sync brings the account's script into its library.
        QTRY_VERIFY_WITH_TIMEOUT(service.requestCount(FakeAccountService::kPullPath) > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(libraryFiles().contains("Notes from the cloud"), 10000);
        screenshot(QStringLiteral("endtoend-5-signed-in.png"));

        quit(app, workspace);
    }

    // Both windows moved a moment before Ctrl+Q, sooner than their places settle: the next start opens them
    // where they were left. It comes after the stored session's start, so these starts open the account's
    // library with none of its scripts chosen, where the hot key once did nothing.
    void placesMovedJustBeforeQuittingAreKept() {
        const QPoint workspacePlace(50, 40);
        const QPoint readerPlace(600, 500);
        {
            QProcess app;
            QVERIFY(start(app, QStringLiteral("http://127.0.0.1:9")));
            const auto cleanup = qScopeGuard([&app] { stop(app); });
            QString workspace;
            QTRY_VERIFY_WITH_TIMEOUT(!(workspace = visibleWindow(QStringLiteral("Quillora Rivuder"))).isEmpty(), 20000);
            key(QStringLiteral("ctrl+alt+p"));
            QString reader;
            QTRY_VERIFY_WITH_TIMEOUT(!(reader = visibleWindow(QStringLiteral("Floating Reader"))).isEmpty(), 10000);
            for (const auto& [window, place] : {std::pair(workspace, workspacePlace), std::pair(reader, readerPlace)}) {
                xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QString::number(place.x()),
                         QString::number(place.y())});
                QCOMPARE(placeOf(window), place);
            }
            quit(app, workspace);
        }
        QProcess app;
        QVERIFY(start(app, QStringLiteral("http://127.0.0.1:9")));
        const auto cleanup = qScopeGuard([&app] { stop(app); });
        QString workspace;
        QTRY_VERIFY_WITH_TIMEOUT(!(workspace = visibleWindow(QStringLiteral("Quillora Rivuder"))).isEmpty(), 20000);
        QTRY_COMPARE(placeOf(workspace), workspacePlace);
        key(QStringLiteral("ctrl+alt+p"));
        QString reader;
        QTRY_VERIFY_WITH_TIMEOUT(!(reader = visibleWindow(QStringLiteral("Floating Reader"))).isEmpty(), 10000);
        QTRY_COMPARE(placeOf(reader), readerPlace);
        quit(app, workspace);
    }

private:
    // Where a window is on the screen; there is no window manager to frame it.
    static QPoint placeOf(const QString& window) {
        const QString shell =
            output(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        static const QRegularExpression x(QStringLiteral("^X=(-?\\d+)$"), QRegularExpression::MultilineOption);
        static const QRegularExpression y(QStringLiteral("^Y=(-?\\d+)$"), QRegularExpression::MultilineOption);
        return {x.match(shell).captured(1).toInt(), y.match(shell).captured(1).toInt()};
    }
};

QTEST_MAIN(TestApplicationEndToEnd)
#include "tst_applicationendtoend.moc"
