/*
 * Tests a browser sign-in session, first alone and then as part of a whole sign-in across two
 * processes. A session opens its start URL through a function it is given and waits for a callback
 * URL on a single-instance channel, which has to be listening before start. Forwarding a URL to
 * the channel's server name raises its callbackReceived signal, and the waiting session then
 * passes the URL to its completion. Cancelling reports an error through the same completion, and a
 * session reports at most once. The executable also plays the second process, depending on its
 * arguments.
 */
#include "platform/DesktopBrowserSession.h"

#include "account/NativeAccountBrowser.h"
#include "platform/SingleInstanceChannel.h"

#include "TaskRunner.h"
#include "TestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>
#include <vector>

using quillora::DesktopBrowserSession;
using quillora::NativeAccountBrowser;
using quillora::NativeBrowserSession;
using quillora::SingleInstanceChannel;

namespace {

// The session tests pass the scheme of kCallback to the session as the one to wait for.
const QUrl kStartURL(QStringLiteral("https://accounts.example/auth/start?state=abc"));
const QString kCallback(QStringLiteral("raveririruvivaz://auth/callback?code=the-code&state=abc"));

// Keeps each report in order rather than just the last, so that a second completion shows up as a
// size of 2. The function it hands out points back to this object, which is why the tests declare
// it before the session and so destroy it after.
struct Completions {
    std::vector<std::pair<std::optional<QString>, std::exception_ptr>> received;

    NativeBrowserSession::Completion completion() {
        return [this](std::optional<QString> url, std::exception_ptr error) {
            received.emplace_back(url, error);
        };
    }
};

// Stands in for the desktop's browser: notes the URL and answers with result. The answer is read
// when the URL is opened, so a test may set it after construction, and false plays a browser that
// will not open.
struct Opener {
    std::vector<QUrl> opened;
    bool result = true;

    DesktopBrowserSession::URLOpener function() {
        return [this](const QUrl& url) {
            opened.push_back(url);
            return result;
        };
    }
};

// The type behind an exception_ptr shows only by throwing it again. The pointer must not be null,
// as rethrowing a null one is undefined.
bool isCanceledLogin(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const NativeBrowserSession::CanceledLoginError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Hands a callback to the running instance the way the desktop does: a second process of this executable
// started with the URL forwards it and exits.
void forwardFromSecondProcess(const QString& url, const QString& serverName) {
    // Detached, so the call returns without waiting for the other process; its callback arrives
    // later through this process's event loop. The order of the arguments is the one main expects:
    // flag, server name, URL.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--forward"), serverName, url});
}

} // namespace

class TestDesktopBrowserSession : public QObject {
    Q_OBJECT

private slots:
    void opensTheStartURLAndCompletesOnceWithTheCallback() {
        quillora::test::TempFolder folder;
        SingleInstanceChannel channel(folder.filePath(QStringLiteral("callback")));
        QVERIFY(channel.listen());
        Completions completions;
        Opener opener;
        DesktopBrowserSession session(kStartURL, QStringLiteral("raveririruvivaz"), completions.completion(), &channel,
                                      opener.function());

        // Counts what reaches this process, whether or not the session reacts. Without it, the
        // check after the second forward could pass merely because the callback had not arrived
        // yet.
        QSignalSpy arrived(&channel, &SingleInstanceChannel::callbackReceived);
        QVERIFY(session.start());
        QCOMPARE(opener.opened, std::vector<QUrl>{kStartURL});
        QVERIFY(SingleInstanceChannel::forward(kCallback, channel.serverName()));
        QTRY_COMPARE(completions.received.size(), 1u);
        QCOMPARE(completions.received.front().first.value_or(QString()), kCallback);
        QVERIFY(!completions.received.front().second);

        QVERIFY(SingleInstanceChannel::forward(kCallback, channel.serverName()));
        QTRY_COMPARE(arrived.count(), 2);
        // Lets queued deliveries run, so that a late second completion would be seen by the check
        // that follows.
        QCoreApplication::processEvents();
        QCOMPARE(completions.received.size(), 1u);
        // After the callback, a cancel must not add an error to the success already reported.
        session.cancel();
        QCoreApplication::processEvents();
        QCOMPARE(completions.received.size(), 1u);
        // A session is good for one attempt; a finished one refuses to start again.
        QVERIFY(!session.start());
    }

    void doesNotStart_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("openerResult");
        QTest::addColumn<int>("opens");
        // The opener is asked once and says no, so start fails after the attempt to open.
        QTest::newRow("browser cannot be opened") << true << false << 1;
        // Nobody listens on the channel, so start gives up before it asks the opener: no browser
        // page is shown whose answer could not come back.
        QTest::newRow("no callback can arrive") << false << true << 0;
    }

    void doesNotStart() {
        QFETCH(bool, listening);
        QFETCH(bool, openerResult);
        QFETCH(int, opens);
        quillora::test::TempFolder folder;
        SingleInstanceChannel channel(folder.filePath(QStringLiteral("callback")));
        if (listening) {
            QVERIFY(channel.listen());
        }
        Completions completions;
        Opener opener;
        opener.result = openerResult;
        DesktopBrowserSession session(kStartURL, QStringLiteral("raveririruvivaz"), completions.completion(), &channel,
                                      opener.function());

        QVERIFY(!session.start());
        QCOMPARE(static_cast<int>(opener.opened.size()), opens);
        // A session that failed to start must not be left waiting: a callback that arrives
        // afterwards reaches the channel but not the completion. Without a listener there is
        // nothing to forward to, so that row skips this part.
        if (listening) {
            QSignalSpy arrived(&channel, &SingleInstanceChannel::callbackReceived);
            QVERIFY(SingleInstanceChannel::forward(kCallback, channel.serverName()));
            QTRY_COMPARE(arrived.count(), 1);
            QCoreApplication::processEvents();
        }
        // The failure is told by the return value of start alone, not by the completion as well.
        QVERIFY(completions.received.empty());
    }

    void cancelEndsAWaitingSession() {
        quillora::test::TempFolder folder;
        SingleInstanceChannel channel(folder.filePath(QStringLiteral("callback")));
        QVERIFY(channel.listen());
        Completions completions;
        Opener opener;
        DesktopBrowserSession session(kStartURL, QStringLiteral("raveririruvivaz"), completions.completion(), &channel,
                                      opener.function());
        QVERIFY(session.start());

        session.cancel();
        // The report of a cancel may come through the event loop rather than from within cancel,
        // so the test waits for it.
        QTRY_COMPARE(completions.received.size(), 1u);
        QVERIFY(!completions.received.front().first);
        QVERIFY(isCanceledLogin(completions.received.front().second));

        // A browser page left open can still send its callback after the cancel; it must not turn
        // into a second report.
        QSignalSpy arrived(&channel, &SingleInstanceChannel::callbackReceived);
        QVERIFY(SingleInstanceChannel::forward(kCallback, channel.serverName()));
        QTRY_COMPARE(arrived.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(completions.received.size(), 1u);
    }

    void droppedSessionDeliversNothing() {
        quillora::test::TempFolder folder;
        SingleInstanceChannel channel(folder.filePath(QStringLiteral("callback")));
        QVERIFY(channel.listen());
        Completions completions;
        Opener opener;
        auto session = std::make_unique<DesktopBrowserSession>(kStartURL, QStringLiteral("raveririruvivaz"),
                                                               completions.completion(), &channel, opener.function());
        QVERIFY(session->start());
        // The session is destroyed before the event loop runs again, so the report that cancel
        // would make, seen in the test above, has to be dropped with it. An owner can thus cancel
        // and let go without being called back.
        session->cancel();
        session.reset();
        QCoreApplication::processEvents();
        QVERIFY(completions.received.empty());
    }

    // The whole road: the start URL opens "in the browser", whose redirect starts a second process with the
    // callback URL; that process forwards it to this one and the attempt exchanges the code. The callback
    // is checked as the text the browser sent: only the exact form passes.
    void signInThroughASecondProcess_data() {
        QTest::addColumn<QString>("callback"); // {state} stands for the attempt's state
        QTest::addColumn<QString>("expectedError");
        // Compared in full with the error's text, and shared by all the refused forms, so the user
        // is not told which part was wrong.
        const QString invalid = QStringLiteral("The sign-in response could not be verified. Please try again.");
        QTest::newRow("attempt's state") << "raveririruvivaz://auth/callback?code=code-from-the-service&state={state}"
                                         << QString();
        QTest::newRow("someone else's state")
            << "raveririruvivaz://auth/callback?code=code-from-the-service&state=forged" << invalid;
        // QUrl turns scheme and host into lower case, so after parsing this row would look like
        // the accepted one.
        QTest::newRow("scheme and host in capitals")
            << "RAVERIRIRUVIVAZ://AUTH/callback?code=code-from-the-service&state={state}" << invalid;
        QTest::newRow("empty port") << "raveririruvivaz://auth:/callback?code=code-from-the-service&state={state}"
                                    << invalid;
        // %63 is the letter c, so the path equals /callback once decoded, yet is refused as
        // written.
        QTest::newRow("encoded path") << "raveririruvivaz://auth/%63allback?code=code-from-the-service&state={state}"
                                      << invalid;
        // The byte FF does not occur in UTF-8 text.
        QTest::newRow("code not UTF-8") << "raveririruvivaz://auth/callback?code=%FF&state={state}" << invalid;
        // E2 82 are the first two bytes of a character that takes three, such as the euro sign E2
        // 82 AC.
        QTest::newRow("code cut inside a character")
            << "raveririruvivaz://auth/callback?code=%E2%82&state={state}" << invalid;
    }

    void signInThroughASecondProcess() {
        QFETCH(QString, callback);
        QFETCH(QString, expectedError);
        quillora::test::TempFolder folder;
        SingleInstanceChannel channel(folder.filePath(QStringLiteral("callback")));
        QVERIFY(channel.listen());
        const QString serverName = channel.serverName();
        std::vector<QUrl> opened;
        // Plays the browser and the service's redirect. The state is made anew for the attempt, so
        // it has to be read from the opened URL before the callback can be built.
        NativeAccountBrowser browser(DesktopBrowserSession::factory(&channel, [&](const QUrl& url) {
            opened.push_back(url);
            const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"));
            // Works on a copy because replace changes the string it is called on. In the forged
            // row there is no {state}, so the text goes out unchanged.
            forwardFromSecondProcess(QString(callback).replace(QStringLiteral("{state}"), state), serverName);
            return true;
        }));

        std::vector<QString> exchanged;
        // The first function builds the start URL from the challenge and state it is given; the
        // second receives the code once the callback has passed the checks. Recording the codes
        // shows whether the exchange was reached at all.
        const auto outcome = quillora::test::runTask(browser.authenticate(
            [](QString challenge, QString state) -> QCoro::Task<QUrl> {
                QUrl url(QStringLiteral("https://accounts.example/auth/start"));
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("code_challenge"), challenge);
                query.addQueryItem(QStringLiteral("state"), state);
                url.setQuery(query);
                co_return url;
            },
            [&](QString code, QString /*verifier*/) -> QCoro::Task<void> {
                exchanged.push_back(code);
                co_return;
            }));

        QCOMPARE(opened.size(), 1u);
        if (expectedError.isEmpty()) {
            QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
            QCOMPARE(exchanged, std::vector<QString>{QStringLiteral("code-from-the-service")});
        } else {
            const auto error = outcome.errorAs<quillora::UserError>();
            QVERIFY2(error, outcome.errorText().c_str());
            QCOMPARE(QString::fromStdString(error->what()), expectedError);
            // A refused callback must end the attempt before its code is used.
            QVERIFY(exchanged.empty());
        }
        // Holds after success and failure alike, so that a new attempt can begin.
        QVERIFY(!browser.isAuthenticating());
    }
};

int main(int argc, char** argv) {
    // The second process of signInThroughASecondProcess: forward, then exit.
    if (argc == 4 && qstrcmp(argv[1], "--forward") == 0) {
        // The forwarding process shows no window, so it does without QApplication and the test
        // object.
        QCoreApplication application(argc, argv);
        // The URL is looked up in the whole argument list, as in a normal start by the desktop.
        // The exit code is 0 if it was forwarded, and 3 if none was found or the forward failed.
        const auto url = SingleInstanceChannel::callbackURL(application.arguments());
        return url && SingleInstanceChannel::forward(*url, QString::fromLocal8Bit(argv[2])) ? 0 : 3;
    }
    QApplication application(argc, argv);
    TestDesktopBrowserSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopbrowsersession.moc"
