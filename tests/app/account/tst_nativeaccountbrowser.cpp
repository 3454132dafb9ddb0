/*
 * Checks a browser sign-in attempt from the start URL to the code exchange, with fakes for the
 * browser window and the account service. begin() starts authenticate() and returns when it first
 * suspends. By then the browser has normally asked FakeService for the start URL and built a
 * session through FakeSessions, and it waits for the test to call that session's completion. A
 * good callback leads to the exchange, and track() leaves the result in a Running that the test
 * polls. FakeService::callback() needs the state handed to makeURL(), so it is of use only once
 * the attempt has begun.
 */
#include "account/NativeAccountBrowser.h"

#include "FakeBrowserSession.h"

#include "cloud/NativeOAuthProof.h"

#include "TaskRunner.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <vector>

using quillora::NativeAccountBrowser;
using quillora::NativeBrowserSession;
using quillora::NativeOAuthProof;
using quillora::NativePresentationContextProviding;
using SignInError = NativeAccountBrowser::SignInError;
using quillora::test::Outcome;

namespace {

using FakeSession = quillora::test::FakeBrowserSession;

// Builds fake sessions and keeps every one, so a test can complete them late.
struct FakeSessions {
    // In the order they were built: front() belongs to the first attempt that got as far as a
    // session, back() to the latest.
    std::vector<std::shared_ptr<FakeSession>> built;
    // Copied into each session as it is built, so a change counts for later sessions only.
    bool startResult = true;

    NativeBrowserSession::Factory factory() {
        // Holds a pointer to this FakeSessions, which therefore has to outlive any attempt that
        // may still build a session.
        return [this](const QUrl& startURL, const QString& scheme, NativeBrowserSession::Completion completion) {
            auto session = std::make_shared<FakeSession>();
            session->startURL = startURL;
            session->callbackScheme = scheme;
            session->completion = std::move(completion);
            session->startResult = startResult;
            built.push_back(session);
            return session;
        };
    }
};

// A failure of the caller's own, which must come back unchanged.
class ServiceError : public quillora::UserError {
public:
    // completionDecidesTheOutcome() compares this text word for word.
    ServiceError()
        : UserError("The account service could not be reached.") {}
};

// Something a coroutine can wait for: makeURL() stays suspended until the test emits opened().
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// The caller's side of one attempt: the start URL it makes and the exchanges it sees.
struct FakeService {
    QUrl startURL = QUrl(QStringLiteral("https://accounts.example/auth/start"));
    // This and the state stay empty until the browser calls makeURL(), which lets a test see that
    // a refused attempt never got that far.
    QString challenge;
    QString state;
    std::vector<std::pair<QString, QString>> exchanges; // (code, verifier)
    bool failMakeURL = false;
    bool failExchange = false;
    // When null, makeURL() finishes without suspending, so the session already exists when begin()
    // returns. Many tests read sessions.built.front() straight away because of this.
    Gate* makeURLGate = nullptr;

    NativeAccountBrowser::MakeURL makeURL() {
        // The strings are taken by value so that they live in the coroutine frame across the wait.
        // The captured pointer is read through the lambda object itself, so the caller has to keep
        // that object until the task ends.
        return [this](QString codeChallenge, QString clientState) -> QCoro::Task<QUrl> {
            // Noted before the wait and before the failure, so a test can see them while the
            // attempt is held up or after it failed.
            challenge = codeChallenge;
            state = clientState;
            if (makeURLGate) {
                co_await qCoro(makeURLGate, &Gate::opened);
            }
            // Thrown inside a coroutine, so the error is kept in the task and comes out where the
            // task is awaited.
            if (failMakeURL) {
                throw ServiceError();
            }
            // Works on a copy and replaces its query, so startURL stays as the test set it.
            QUrl url = startURL;
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge);
            query.addQueryItem(QStringLiteral("state"), clientState);
            url.setQuery(query);
            co_return url;
        };
    }

    NativeAccountBrowser::Exchange exchange() {
        return [this](QString code, QString verifier) -> QCoro::Task<void> {
            // Recorded before the failure, so an exchange that fails still counts as one that was
            // tried.
            exchanges.emplace_back(code, verifier);
            if (failExchange) {
                throw ServiceError();
            }
            // The only coroutine keyword in this lambda. Without it the lambda would be a plain
            // function, and ServiceError would be thrown at the call instead of at the await.
            co_return;
        };
    }

    [[nodiscard]] QString callback(const QString& extra = QStringLiteral("code=the-code")) const {
        return QStringLiteral("raveririruvivaz://auth/callback?%1&state=%2").arg(extra, state);
    }
};

// Shared by the test and the tracking coroutine, so it lasts as long as the longer-lived of the
// two. The outcome means something only once finished is true.
struct Running {
    Outcome<void> outcome;
    bool finished = false;
};

// Takes both arguments by value, since the coroutine runs on after begin() has returned and
// references would dangle. It catches everything because nobody awaits this task and an error
// would otherwise go unseen.
QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<Running> running) {
    try {
        co_await std::move(task);
    } catch (...) {
        running->outcome.error = std::current_exception();
    }
    // Set last and on both paths, so a test that sees it can read the outcome.
    running->finished = true;
}

// Starts an attempt without waiting for it.
std::shared_ptr<Running> begin(NativeAccountBrowser& browser, FakeService& service) {
    auto running = std::make_shared<Running>();
    // A QCoro task starts at once and runs on after its Task object is gone, so the handle can be
    // dropped here.
    [[maybe_unused]] auto task = track(browser.authenticate(service.makeURL(), service.exchange()), running);
    return running;
}

// Gives nullopt for a failure of another type, so comparing the result with a case also checks the
// type.
std::optional<SignInError::Case> signInCase(const Running& running) {
    const auto error = running.outcome.errorAs<SignInError>();
    return error ? std::optional(error->failureCase()) : std::nullopt;
}

} // namespace

// The fakes an attempt uses are declared ahead of the browser in most tests. Locals are destroyed
// in reverse, so the browser goes first and can still cancel a session the fakes hold.
class TestNativeAccountBrowser : public QObject {
    Q_OBJECT

private slots:
    void signsInWithTheProof() {
        FakeSessions sessions;
        FakeService service;
        NativeAccountBrowser browser(sessions.factory());
        QSignalSpy authenticating(&browser, &NativeAccountBrowser::isAuthenticatingChanged);

        const auto running = begin(browser, service);
        // No wait is needed: makeURL() did not suspend, so the attempt has already reached its
        // session.
        QVERIFY(browser.isAuthenticating());
        QCOMPARE(sessions.built.size(), 1u);
        const auto& session = *sessions.built.front();
        QCOMPARE(session.startURL.host(), QStringLiteral("accounts.example"));
        QCOMPARE(QUrlQuery(session.startURL).queryItemValue(QStringLiteral("state")), service.state);
        QCOMPARE(session.callbackScheme, QStringLiteral("raveririruvivaz"));
        QCOMPARE(session.provider, &browser);
        QVERIFY(!session.ephemeral);
        QCOMPARE(session.starts, 1);

        // The test plays the browser window here. The attempt goes on later, from the event loop,
        // hence the polling on the next line; cancelAfterTheCallbackArrived() depends on that gap.
        session.completion(service.callback(), nullptr);
        QTRY_VERIFY(running->finished);
        QVERIFY2(running->outcome.succeeded(), running->outcome.errorText().c_str());

        QCOMPARE(service.exchanges.size(), 1u);
        const auto& [code, verifier] = service.exchanges.front();
        QCOMPARE(code, QStringLiteral("the-code"));
        // 43 characters is the shortest verifier PKCE allows, and what 32 bytes take in unpadded
        // base64url: 256 bits at 6 a character, rounded up.
        QCOMPARE(verifier.size(), 43);
        QCOMPARE(service.state.size(), 43);
        // The state travels in the start URL and the callback, while the verifier is handed only
        // to the exchange. Were they equal, the start URL would give the verifier away.
        QVERIFY(verifier != service.state);
        QCOMPARE(service.challenge, NativeOAuthProof::challenge(verifier));
        QVERIFY(!browser.isAuthenticating());
        // One change to true and one to false, with no repeats in between.
        QCOMPARE(authenticating.size(), 2);
        QCOMPARE(authenticating.at(0).at(0).toBool(), true);
        QCOMPARE(authenticating.at(1).at(0).toBool(), false);
    }

    void secondAttemptWhileOneRunsIsBusy() {
        FakeSessions sessions;
        FakeService service;
        NativeAccountBrowser browser(sessions.factory());
        const auto first = begin(browser, service);
        const QString firstState = service.state;

        FakeService other;
        const auto second = begin(browser, other);
        // Checked without polling: the refusal comes before the second attempt suspends.
        QVERIFY(second->finished);
        QCOMPARE(signInCase(*second), SignInError::Case::busy);
        QCOMPARE(second->outcome.errorAs<SignInError>()->what(), std::string("A sign-in window is already open."));
        // The refused attempt never asked its service for a start URL, and the lines below show
        // that it left the first attempt's session alone.
        QVERIFY(other.challenge.isEmpty());
        QCOMPARE(sessions.built.size(), 1u);
        QCOMPARE(sessions.built.front()->cancels, 0);
        QVERIFY(browser.isAuthenticating());

        QCOMPARE(service.state, firstState);
        // The first attempt's state still holds, so its callback is accepted as if the second had
        // never been tried.
        sessions.built.front()->completion(service.callback(), nullptr);
        QTRY_VERIFY(first->finished);
        QVERIFY2(first->outcome.succeeded(), first->outcome.errorText().c_str());
    }

    void startURLFollowsTheServiceAddressRule_data() {
        // https, or http to a service on this computer, as for the service's own address.
        QTest::addColumn<QUrl>("startURL");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << QUrl(QStringLiteral("https://accounts.example/auth/start")) << true;
        QTest::newRow("http, 127.0.0.1") << QUrl(QStringLiteral("http://127.0.0.1:8080/auth/start")) << true;
        QTest::newRow("http, localhost") << QUrl(QStringLiteral("http://localhost:8080/auth/start")) << true;
        QTest::newRow("http, ::1") << QUrl(QStringLiteral("http://[::1]:8080/auth/start")) << true;
        QTest::newRow("http") << QUrl(QStringLiteral("http://accounts.example/auth/start")) << false;
        // The host has to match as a whole. A test of how it begins would let this row and the
        // next one through, since 127.0.0.1.example begins with a loopback address.
        QTest::newRow("http, loopback look-alike")
            << QUrl(QStringLiteral("http://127.0.0.1.example/auth/start")) << false;
        QTest::newRow("http, localhost look-alike")
            << QUrl(QStringLiteral("http://localhost.example/auth/start")) << false;
        QTest::newRow("callback scheme") << QUrl(QStringLiteral("raveririruvivaz://auth/callback")) << false;
        QTest::newRow("file") << QUrl(QStringLiteral("file:///tmp/start.html")) << false;
        QTest::newRow("no scheme") << QUrl(QStringLiteral("accounts.example/auth/start")) << false;
        // makeURL() adds its query to this one too, so the browser gets a URL that is not empty
        // but has neither scheme nor host.
        QTest::newRow("empty") << QUrl() << false;
    }

    void startURLFollowsTheServiceAddressRule() {
        QFETCH(QUrl, startURL);
        QFETCH(bool, opens);
        FakeSessions sessions;
        FakeService service;
        service.startURL = startURL;
        NativeAccountBrowser browser(sessions.factory());

        const auto running = begin(browser, service);
        if (opens) {
            QTRY_COMPARE(sessions.built.size(), std::size_t(1));
            // The query is left out of the comparison because makeURL() added the challenge and
            // the state to it.
            QCOMPARE(sessions.built.front()->startURL.adjusted(QUrl::RemoveQuery), startURL);
            sessions.built.front()->completion(service.callback(), nullptr);
            QTRY_VERIFY(running->finished);
            QVERIFY2(running->outcome.succeeded(), running->outcome.errorText().c_str());
        } else {
            QTRY_VERIFY(running->finished);
            // A refused start URL is reported with the same case as a bad callback, although no
            // window was opened and no callback came.
            QCOMPARE(signInCase(*running), SignInError::Case::invalidCallback);
            QVERIFY(sessions.built.empty());
        }
        QVERIFY(!browser.isAuthenticating());
    }

    void sessionThatDoesNotStartLeavesTheBrowserIdle() {
        FakeSessions sessions;
        sessions.startResult = false;
        FakeService service;
        NativeAccountBrowser browser(sessions.factory());

        const auto failed = begin(browser, service);
        QTRY_VERIFY(failed->finished);
        QCOMPARE(signInCase(*failed), SignInError::Case::couldNotStart);
        QCOMPARE(failed->outcome.errorAs<SignInError>()->what(),
                 std::string("The system browser could not open sign-in."));
        QVERIFY(!browser.isAuthenticating());
        QVERIFY(service.exchanges.empty());

        // The same browser is used again, so this also shows that the failed start did not leave
        // it busy.
        sessions.startResult = true;
        const auto next = begin(browser, service);
        // Two, because the session that refused to start had been built as well.
        QCOMPARE(sessions.built.size(), 2u);
        sessions.built.back()->completion(service.callback(), nullptr);
        QTRY_VERIFY(next->finished);
        QVERIFY2(next->outcome.succeeded(), next->outcome.errorText().c_str());
    }

    // How the session's completion ends the attempt: (URL, error) → result.
    void completionDecidesTheOutcome_data() {
        // The url and error columns hold labels that the test turns into real values. A finished
        // URL could not stand here, since the state is made only when the attempt begins.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("expected");

        QTest::newRow("callback") << "code"
                                  << "none"
                                  << "success";
        // A callback URL outweighs an error that comes with it.
        QTest::newRow("callback and an error") << "code"
                                               << "cancelled login"
                                               << "success";
        QTest::newRow("cancelled login") << "none"
                                         << "cancelled login"
                                         << "Sign-in was cancelled.";
        QTest::newRow("session error passes through") << "none"
                                                      << "service"
                                                      << "The account service could not be reached.";
        QTest::newRow("neither") << "none"
                                 << "none"
                                 << "The sign-in response could not be verified. Please try again.";
        QTest::newRow("wrong state") << "wrong state"
                                     << "none"
                                     << "The sign-in response could not be verified. Please try again.";
        // The state is checked before the report is believed: with a foreign state,
        // error=cancelled does not count as a cancellation.
        QTest::newRow("reported cancellation with wrong state")
            << "cancelled, wrong state"
            << "none"
            << "The sign-in response could not be verified. Please try again.";
        QTest::newRow("reported already linked") << "already linked"
                                                 << "none"
                                                 << "This sign-in is already linked to another account.";
        // Reads the same to the user as a cancelled login, but comes from the callback and so has
        // the type NativeOAuthProof::Failure, as checked at the end of the test.
        QTest::newRow("reported cancellation") << "cancelled"
                                               << "none"
                                               << "Sign-in was cancelled.";
    }

    void completionDecidesTheOutcome() {
        QFETCH(QString, url);
        QFETCH(QString, error);
        QFETCH(QString, expected);
        FakeSessions sessions;
        FakeService service;
        NativeAccountBrowser browser(sessions.factory());
        const auto running = begin(browser, service);
        QCOMPARE(sessions.built.size(), 1u);

        // Stays empty for the label "none", as sessionError stays null: the "neither" row
        // completes with both missing.
        std::optional<QString> callback;
        if (url == QLatin1String("code")) {
            callback = service.callback();
        } else if (url == QLatin1String("wrong state")) {
            // Written out in full because callback() would put in the right state.
            callback = QStringLiteral("raveririruvivaz://auth/callback?code=the-code&state=someone-else");
        } else if (url == QLatin1String("cancelled, wrong state")) {
            callback = QStringLiteral("raveririruvivaz://auth/callback?error=cancelled&state=someone-else");
        } else if (url == QLatin1String("already linked")) {
            callback = service.callback(QStringLiteral("error=already_linked"));
        } else if (url == QLatin1String("cancelled")) {
            callback = service.callback(QStringLiteral("error=cancelled"));
        }
        std::exception_ptr sessionError;
        if (error == QLatin1String("cancelled login")) {
            sessionError = std::make_exception_ptr(NativeBrowserSession::CanceledLoginError());
        } else if (error == QLatin1String("service")) {
            sessionError = std::make_exception_ptr(ServiceError());
        }
        sessions.built.front()->completion(callback, sessionError);
        QTRY_VERIFY(running->finished);
        QVERIFY(!browser.isAuthenticating());

        if (expected == QLatin1String("success")) {
            QVERIFY2(running->outcome.succeeded(), running->outcome.errorText().c_str());
            QCOMPARE(service.exchanges.size(), 1u);
            return;
        }
        // Whatever the reason for the failure, no code may have reached the exchange.
        QVERIFY(service.exchanges.empty());
        const auto userError = running->outcome.errorAs<quillora::UserError>();
        QVERIFY2(userError, running->outcome.errorText().c_str());
        QCOMPARE(QString::fromStdString(userError->what()), expected);
        // The session's own errors and the service's reports keep their types.
        if (error == QLatin1String("service")) {
            QVERIFY(running->outcome.errorAs<ServiceError>());
        }
        // With a callback and no session error, the failure can only come from checking the
        // callback. The "neither" row has no callback and is left out.
        if (callback && error == QLatin1String("none")) {
            QVERIFY(running->outcome.errorAs<NativeOAuthProof::Failure>());
        }
    }

    void cancelEndsTheAttemptAndDropsTheLateCompletion() {
        FakeSessions sessions;
        FakeService service;
        NativeAccountBrowser browser(sessions.factory());
        const auto running = begin(browser, service);
        const auto session = sessions.built.front();

        browser.cancel();
        // Cancelling reaches the open session at once, while the attempt itself may end a little
        // later, hence the polling.
        QCOMPARE(session->cancels, 1);
        QTRY_VERIFY(running->finished);
        QCOMPARE(signInCase(*running), SignInError::Case::cancelled);
        QVERIFY(!browser.isAuthenticating());

        // The browser reports back after all, with a good callback: nothing happens.
        session->completion(service.callback(), nullptr);
        // Lets queued work run, so that a completion taken by mistake would show up in the check
        // below.
        QCoreApplication::processEvents();
        QVERIFY(service.exchanges.empty());

        // With no attempt running, cancel() does nothing: the session's count stays at 1.
        browser.cancel();
        QCOMPARE(session->cancels, 1);
    }

    void cancelWhileTheStartURLIsMade() {
        FakeSessions sessions;
        FakeService service;
        Gate gate;
        service.makeURLGate = &gate;
        NativeAccountBrowser browser(sessions.factory());
        const auto running = begin(browser, service);

        // There is no session to cancel yet. The request is remembered, and the attempt ends only
        // when makeURL() gives control back.
        browser.cancel();
        QVERIFY(!running->finished);
        QVERIFY(browser.isAuthenticating());
        // A new attempt still waits for this one to end.
        FakeService other;
        const auto second = begin(browser, other);
        QCOMPARE(signInCase(*second), SignInError::Case::busy);

        // makeURL() now returns a good URL, yet no session is built: the attempt looks for a
        // cancellation before it opens a window.
        emit gate.opened();
        QTRY_VERIFY(running->finished);
        QCOMPARE(signInCase(*running), SignInError::Case::cancelled);
        QVERIFY(sessions.built.empty());
        QVERIFY(!browser.isAuthenticating());
    }

    // The callback arrived, but the attempt was cancelled before it went on.
    void cancelAfterTheCallbackArrived() {
        FakeSessions sessions;
        FakeService service;
        NativeAccountBrowser browser(sessions.factory());
        const auto running = begin(browser, service);

        sessions.built.front()->completion(service.callback(), nullptr);
        // Called before the event loop runs, so the callback has been delivered but the attempt
        // has not yet acted on it. The cancellation wins and the code is not exchanged.
        browser.cancel();
        QTRY_VERIFY(running->finished);
        QCOMPARE(signInCase(*running), SignInError::Case::cancelled);
        QVERIFY(service.exchanges.empty());
    }

    void lateCompletionOfAnOvertakenAttemptIsDropped() {
        FakeSessions sessions;
        FakeService first;
        NativeAccountBrowser browser(sessions.factory());
        const auto overtaken = begin(browser, first);
        browser.cancel();
        QTRY_VERIFY(overtaken->finished);

        FakeService second;
        const auto current = begin(browser, second);
        // The first session is still held in built, which is what lets its window answer after the
        // second attempt has begun.
        QCOMPARE(sessions.built.size(), 2u);

        // The first browser window answers now, with the first attempt's own state.
        sessions.built.front()->completion(first.callback(QStringLiteral("code=stale-code")), nullptr);
        QCoreApplication::processEvents();
        // The stale answer must neither finish the current attempt nor make it fail over the
        // foreign state.
        QVERIFY(!current->finished);
        QVERIFY(first.exchanges.empty());
        QVERIFY(second.exchanges.empty());

        sessions.built.back()->completion(second.callback(), nullptr);
        QTRY_VERIFY(current->finished);
        QVERIFY2(current->outcome.succeeded(), current->outcome.errorText().c_str());
        QCOMPARE(second.exchanges.size(), 1u);
        // The code is the second callback's own, not "stale-code".
        QCOMPARE(second.exchanges.front().first, QStringLiteral("the-code"));
    }

    void failuresOfTheCallerPassThrough_data() {
        QTest::addColumn<bool>("failMakeURL");
        QTest::addColumn<bool>("failExchange");
        QTest::newRow("start URL") << true << false;
        QTest::newRow("exchange") << false << true;
    }

    void failuresOfTheCallerPassThrough() {
        QFETCH(bool, failMakeURL);
        QFETCH(bool, failExchange);
        FakeSessions sessions;
        FakeService service;
        service.failMakeURL = failMakeURL;
        service.failExchange = failExchange;
        NativeAccountBrowser browser(sessions.factory());

        const auto running = begin(browser, service);
        // In the "start URL" row the attempt fails before a session is built, so there is nothing
        // to complete. In the "exchange" row the callback is needed to get as far as the failing
        // step.
        if (!sessions.built.empty()) {
            sessions.built.front()->completion(service.callback(), nullptr);
        }
        QTRY_VERIFY(running->finished);
        QVERIFY2(running->outcome.errorAs<ServiceError>(), running->outcome.errorText().c_str());
        QCOMPARE(sessions.built.size(), failMakeURL ? 0u : 1u);
        QVERIFY(!browser.isAuthenticating());

        // Both failures are switched off and the same browser is used again, to show that an error
        // from the caller does not leave it busy.
        service.failMakeURL = false;
        service.failExchange = false;
        const auto next = begin(browser, service);
        QVERIFY(browser.isAuthenticating());
        // back() suits both rows: it is the only session after a failed start URL and the second
        // one after a failed exchange.
        sessions.built.back()->completion(service.callback(), nullptr);
        QTRY_VERIFY(next->finished);
        QVERIFY2(next->outcome.succeeded(), next->outcome.errorText().c_str());
    }

    void destroyingTheBrowserEndsTheAttempt() {
        FakeSessions sessions;
        FakeService service;
        // Held by pointer so that the browser can be destroyed while its attempt still waits for
        // the window.
        auto browser = std::make_unique<NativeAccountBrowser>(sessions.factory());
        const auto running = begin(*browser, service);
        const auto session = sessions.built.front();

        browser.reset();
        QCOMPARE(session->cancels, 1);
        // The attempt's coroutine outlives the browser for a moment and has to end with a
        // cancellation rather than hang.
        QTRY_VERIFY(running->finished);
        QCOMPARE(signInCase(*running), SignInError::Case::cancelled);
        // The completion may be called after the browser is gone, so it must not reach for the
        // destroyed object.
        session->completion(service.callback(), nullptr);
        QCoreApplication::processEvents();
        QVERIFY(service.exchanges.empty());
    }

    void presentationAnchorPrefersAVisibleWindow() {
        // No attempt is started here, so the factory is never called and its temporary
        // FakeSessions need not live on.
        NativeAccountBrowser browser(FakeSessions().factory());
        FakeSession session;
        QWidget* fallback = browser.presentationAnchor(session);
        QVERIFY(fallback);
        QVERIFY(!fallback->isVisible());
        // Asking again gives the same hidden widget, not a new one for each call.
        QCOMPARE(browser.presentationAnchor(session), fallback);

        QWidget window;
        window.show();
        // Waits until the window is really on screen, since the anchor is chosen by visibility.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(browser.presentationAnchor(session), &window);
    }
};

// Makes a QApplication, which the widgets in the anchor test need, and the event loop that the
// polling relies on.
QTEST_MAIN(TestNativeAccountBrowser)
#include "tst_nativeaccountbrowser.moc"
