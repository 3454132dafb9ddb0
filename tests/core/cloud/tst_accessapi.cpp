/*
 * Runs AccessAPI calls against an in-memory transport and checks both sides of each exchange: the
 * request that went out and the value or error that came back. The request tests queue a reply
 * first, drive the coroutine to its end with runTask, then read the recorded request. A fresh
 * transport, token provider and requester are built before every test, so nothing carries over
 * between them. The session held by the token provider decides which bound calls may go out.
 */
#include "CancellationError.h"
#include "FakeTokenProvider.h"
#include "InMemoryCloudTransport.h"
#include "TaskRunner.h"
#include "cloud/AccessAPI.h"
#include "sync/SyncPushRequestWire.h"
#include "sync/SyncPushResponseWire.h"

#include <QTest>

using namespace quillora;
using quillora::test::FakeTokenProvider;
using quillora::test::InMemoryCloudTransport;
using quillora::test::runTask;

namespace {

// The same id as in kUser, so a decoded user can be compared with the owner of the session.
const QUuid kOwner = QUuid::fromString(QStringLiteral("6F1C2B3A-0000-4000-8000-00000000AAAA"));
// Must stay a complete JSON object, because refreshDecodesTokens splices it into a larger reply.
const QByteArray kUser =
    "{\"id\":\"6F1C2B3A-0000-4000-8000-00000000AAAA\",\"email\":\"ada@example.com\",\"is_verified\":false}";

// A link-start reply with that "url" text (moc misreads "//" inside raw strings, so no literal JSON here).
QByteArray urlReply(const char* url) {
    return CloudJSON::serialize({{"url", url}});
}

// A request without a body parses as JSON null, so a comparison with an expected object fails
// instead of the parser throwing on empty text.
nlohmann::json bodyOf(const CloudRequest& request) {
    return nlohmann::json::parse(request.body.value_or("null").toStdString());
}

} // namespace

class TestAccessAPI : public QObject {
    Q_OBJECT

    std::shared_ptr<InMemoryCloudTransport> m_transport;
    std::shared_ptr<FakeTokenProvider> m_tokens;
    AccessAPI m_api;
    // Counts runs of the unauthorized handler, so a test can prove that a 401 did not start a
    // refresh.
    int m_refreshes = 0;

    // Reports success without changing the tokens; the count is the only trace it leaves.
    QCoro::Task<CloudRefreshResult> refresh(CloudSessionSnapshot) {
        ++m_refreshes;
        co_return CloudRefreshResult::refreshed;
    }

private slots:
    // Qt Test calls this before each test function and each data row, which is why the tests can
    // take requests().at(0) as their own request.
    void init() {
        m_transport = std::make_shared<InMemoryCloudTransport>();
        // Bound calls are measured against this snapshot: one with number 5 and the same owner
        // goes out, one with number 4 is cancelled.
        m_tokens = std::make_shared<FakeTokenProvider>(CloudSessionSnapshot{5, kOwner, "access-1", "refresh-1"});
        auto http = std::make_shared<CloudHTTPRequester>(QUrl(QStringLiteral("https://api.example.com")), m_transport,
                                                         m_tokens);
        m_refreshes = 0;
        // The lambda only forwards to a member coroutine. Were the lambda itself the coroutine,
        // its captured this would be read from a closure that may be gone after a suspension.
        http->setOnUnauthorized([this](CloudSessionSnapshot session) { return refresh(session); });
        m_api = AccessAPI{http, std::nullopt};
    }

    void currentUserSendsEmptyBody() {
        m_transport->enqueue(200, kUser);
        const auto outcome = runTask(m_api.currentUser());
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(outcome.value->id, kOwner);
        QCOMPARE(outcome.value->email, QStringLiteral("ada@example.com"));
        const CloudRequest& request = m_transport->requests().at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.url.path(), QStringLiteral("/api/v1/auth/me"));
        // Even a GET carries an empty JSON object, together with the matching content type.
        QCOMPARE(request.body, QByteArray("{}"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer access-1"));
    }

    // The reply has to be a JSON object. Its message may be missing or null and extra keys are
    // ignored, but a message of another type fails the call.
    void decodesMessageReplies_data() {
        QTest::addColumn<bool>("deletion");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("logout empty body") << false << 200 << QByteArray() << false;
        QTest::newRow("logout {}") << false << 200 << QByteArray("{}") << true;
        QTest::newRow("logout message") << false << 200 << QByteArray(R"({"message":"Bye","x":1})") << true;
        QTest::newRow("logout null message") << false << 200 << QByteArray(R"({"message":null})") << true;
        QTest::newRow("logout array") << false << 200 << QByteArray("[]") << false;
        QTest::newRow("logout message number") << false << 200 << QByteArray(R"({"message":3})") << false;
        // A success status does not excuse an empty body: 204 without content fails just as 200
        // does.
        QTest::newRow("delete 204 empty") << true << 204 << QByteArray() << false;
        QTest::newRow("delete {}") << true << 200 << QByteArray("{}") << true;
    }
    void decodesMessageReplies() {
        QFETCH(bool, deletion);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, succeeds);
        m_transport->enqueue(status, body);
        const auto outcome = runTask(deletion ? m_api.deleteAccount() : m_api.logout());
        if (succeeds) {
            QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        } else {
            // Status 0 marks a reply that could not be decoded; the HTTP status of 200 or 204 is
            // not passed on.
            QCOMPARE(outcome.errorAs<CloudAPIError>(), CloudAPIError(0, QStringLiteral("Malformed server response")));
        }
        // Checked for the failing rows too, since the request has gone out before its reply is
        // decoded.
        const CloudRequest& request = m_transport->requests().at(0);
        QCOMPARE(request.method, deletion ? QByteArray("DELETE") : QByteArray("POST"));
        QCOMPARE(request.url.path(), deletion ? QStringLiteral("/api/v1/auth/account") : "/api/v1/auth/logout");
        QCOMPARE(request.body, QByteArray("{}"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer access-1"));
    }

    void malformedUserShowsStatusZero() {
        // Unlike kUser this object has no is_verified, and that alone makes the user undecodable.
        m_transport->enqueue(200, R"({"id":"6F1C2B3A-0000-4000-8000-00000000AAAA","email":"a@b.c"})");
        const auto error = runTask(m_api.currentUser()).errorAs<CloudAPIError>();
        QCOMPARE(error, CloudAPIError(0, QStringLiteral("Malformed server response")));
        QCOMPARE(QString::fromUtf8(error->what()), QStringLiteral("The server returned an error (0)."));
    }

    // The owner matches but the snapshot is number 4 while the provider holds 5, so the call ends
    // as cancelled before anything reaches the transport. No reply is queued for that reason.
    void boundCallsCheckTheirSession() {
        const AccessAPI bound = m_api.bound({4, kOwner, "access-0", "refresh-0"});
        const auto outcome = runTask(bound.currentUser());
        QVERIFY(outcome.errorAs<CancellationError>());
        QVERIFY(m_transport->requests().empty());
    }

    // Refreshing has to work when the session is out of date, so a snapshot with another number
    // and another owner still gets its request sent, and without an access token.
    void refreshIgnoresSessionAndToken() {
        const AccessAPI bound = m_api.bound({4, QUuid::createUuid(), "access-0", "refresh-0"});
        m_transport->enqueue(401, R"({"detail":"Refresh token refresh-9 is revoked"})");
        const auto outcome = runTask(bound.refreshTokens(QStringLiteral("refresh-9")));
        const auto error = outcome.errorAs<CloudAPIError>();
        QVERIFY2(error, outcome.errorText().c_str());
        QCOMPARE(error->status(), 401);
        // The service repeats the token in its message; the detail handed to the caller must not
        // contain it.
        QVERIFY(!error->detail()->contains(QStringLiteral("refresh-9")));
        // A 401 to the refresh call goes straight to the caller. Passing it to the unauthorized
        // handler would answer a failed refresh with another refresh.
        QCOMPARE(m_refreshes, 0);
        const CloudRequest& request = m_transport->requests().at(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.url.path(), QStringLiteral("/api/v1/auth/refresh"));
        QVERIFY(!request.header("Authorization"));
        QVERIFY(bodyOf(request) == nlohmann::json({{"refresh_token", "refresh-9"}}));
    }

    // Each body is released exactly once: a token shared with the caller keeps its other owner's count.
    void bodiesAreReleasedOnce_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << 200;
        QTest::newRow("refused") << 401;
    }
    // QString shares its buffer by reference count, and isDetached() turns true once a single
    // owner is left. One release too many during the first call would take the count from two to
    // one and show up here.
    void bodiesAreReleasedOnce() {
        QFETCH(int, status);
        // Joined at run time, giving "refresh-200" for the first row, because a plain literal has
        // no count and would never report itself as detached.
        const QString token = QStringLiteral("refresh-") + QString::number(status);
        const QString second = token; // two owners: the count must come back to two
        m_transport->enqueue(status, R"({"detail":"no"})");
        (void)runTask(m_api.refreshTokens(token));
        QVERIFY(!token.isDetached());

        SyncPushRequestWire push;
        ScriptWire script;
        script.clientID = QUuid::createUuid();
        script.title = token;
        push.scripts.push_back(script);
        m_transport->enqueue(status, "{}");
        (void)runTask(m_api.push(push));
        QVERIFY(!token.isDetached());

        // One string serves as all three arguments, so a single body holds the shared token three
        // times.
        m_transport->enqueue(status, "{}");
        (void)runTask(m_api.linkStartURL(token, token, token));
        QVERIFY(!token.isDetached());
        QCOMPARE(second, token);
    }

    void refreshDecodesTokens() {
        // The raw string stops after the "user" key; kUser supplies the value and the last piece
        // closes the outer object.
        m_transport->enqueue(200, R"({"access_token":"a2","refresh_token":"r2","token_type":"bearer","user":)" + kUser +
                                      "}");
        const auto outcome = runTask(m_api.refreshTokens(QStringLiteral("refresh-1")));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(outcome.value->accessToken, QStringLiteral("a2"));
        QCOMPARE(outcome.value->user.id, kOwner);
    }

    // Only text starting with a lower-case http or https scheme gives a link. A missing or null
    // url, or another scheme, counts as unavailable, while a wrong type or an unparsable address
    // counts as malformed.
    void linkStart_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("url");    // empty: fails
        QTest::addColumn<QString>("detail"); // of the failure
        const QString unavailable = QStringLiteral("Link is unavailable right now.");
        QTest::newRow("https") << urlReply("https://id.example.com/link?x=1") << "https://id.example.com/link?x=1"
                               << "";
        QTest::newRow("http") << urlReply("http://127.0.0.1:9/link") << "http://127.0.0.1:9/link"
                              << "";
        QTest::newRow("no url") << QByteArray("{}") << "" << unavailable;
        QTest::newRow("null url") << QByteArray(R"({"url":null})") << "" << unavailable;
        QTest::newRow("own scheme") << urlReply("raveririruvivaz://auth/callback") << "" << unavailable;
        // QUrl lower-cases schemes when parsing, so this row holds the check to the text as
        // received.
        QTest::newRow("upper-case scheme") << urlReply("HTTPS://id.example.com") << "" << unavailable;
        QTest::newRow("number") << QByteArray(R"({"url":7})") << ""
                                << "Malformed server response";
        // Passes the scheme check and fails only at parsing, because of the space in the host,
        // hence the other message.
        QTest::newRow("not a URL") << urlReply("https://exa mple.com") << ""
                                   << "Malformed server response";
    }
    void linkStart() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, url);
        QFETCH(QString, detail);
        m_transport->enqueue(200, reply);
        // Number and owner match the provider's session but the tokens do not. The call still goes
        // out, with the provider's access token in the header rather than "x".
        const auto outcome = runTask(
            m_api.bound({5, kOwner, "x", "y"})
                .linkStartURL(QStringLiteral("google"), QStringLiteral("challenge"), QStringLiteral("state-1")));
        if (url.isEmpty()) {
            QCOMPARE(outcome.errorAs<CloudAPIError>(), CloudAPIError(0, detail));
        } else {
            QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
            QCOMPARE(*outcome.value, QUrl(url));
        }
        const CloudRequest& request = m_transport->requests().at(0);
        QCOMPARE(request.url.path(), QStringLiteral("/api/v1/auth/connect/link/start"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer access-1"));
        // The caller passes three values; the redirect address and the challenge method are added
        // by the API. Comparing parsed JSON keeps key order out of the test.
        const nlohmann::json expected = {{"provider", "google"},
                                         {"redirect_uri", "raveririruvivaz://auth/callback"},
                                         {"code_challenge", "challenge"},
                                         {"code_challenge_method", "S256"},
                                         {"client_state", "state-1"}};
        QVERIFY(bodyOf(request) == expected);
    }

    void writesRequestBodies() {
        AccessAPI::LinkStartRequest link{"apple", AccessAPI::kCallbackURL, "c", "S256", std::nullopt};
        // Five fields are set up but four are written: an absent client state leaves its key out
        // instead of sending null.
        QCOMPARE(link.toJson().size(), 4u);
        QVERIFY(!link.toJson().contains("client_state"));
        const AccessAPI::ExchangeRequest exchange{"code-1", "verifier-1", AccessAPI::kCallbackURL};
        const nlohmann::json expected = {
            {"code", "code-1"}, {"code_verifier", "verifier-1"}, {"redirect_uri", "raveririruvivaz://auth/callback"}};
        QVERIFY(exchange.toJson() == expected);
    }
};

// Runs on QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestAccessAPI)
#include "tst_accessapi.moc"
