/*
 * Exercises CloudHTTPRequester against an in-memory transport and a fake token provider, covering
 * URL building, headers, session checks, the refresh after a 401 and the mapping of replies to
 * errors. A test queues replies on the transport, may install a refresh hook, sends one call
 * through runTask, then inspects the outcome, the recorded requests and the sessions the hook
 * received. The fixture's fakes are rebuilt together before each test row, so nothing carries over
 * between rows. Replies and the hook must be in place before the call is sent, and after any
 * rebuild, because a rebuild replaces both the transport and the requester.
 */
#include "CancellationError.h"
#include "FakeTokenProvider.h"
#include "InMemoryCloudTransport.h"
#include "TaskRunner.h"
#include "cloud/CloudAPIError.h"
#include "cloud/CloudHTTPRequester.h"
#include "json/CloudJSON.h"
#include "json/JSONValue.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace quillora;
using quillora::test::FakeTokenProvider;
using quillora::test::InMemoryCloudTransport;
using quillora::test::runTask;

namespace {

const QUuid kOwner = QUuid::fromString(QStringLiteral("6F1C2B3A-0000-4000-8000-00000000AAAA"));
// Differs from kOwner in the last group only, so a session can be made to mismatch by owner while
// its generation and tokens stay equal.
const QUuid kOtherOwner = QUuid::fromString(QStringLiteral("6F1C2B3A-0000-4000-8000-00000000BBBB"));

// The defaults are the session makeRequester stores, so a plain signedIn() also serves as the
// expected value when a test checks which session the hook was given. Tests override one part at a
// time, such as the generation or the tokens.
CloudSessionSnapshot signedIn(std::int64_t generation = 3, QString access = QStringLiteral("access-1"),
                              QString refresh = QStringLiteral("refresh-1")) {
    return {generation, kOwner, std::move(access), std::move(refresh)};
}

struct Body {
    QString name;
    // toStdString converts to UTF-8, which is what nlohmann::json expects in its strings.
    [[nodiscard]] nlohmann::json toJson() const { return {{"name", name.toStdString()}}; }
};

// A body the encoder cannot write (a JSON number must be finite).
struct UnwritableBody {
    [[nodiscard]] nlohmann::json toJson() const {
        return JSONValue::number(std::numeric_limits<double>::quiet_NaN()).toJson();
    }
};

} // namespace

// QtTest runs each private slot as a test, apart from init, which runs before every row, and the
// _data slots, which supply the rows for the slot of the same name.
class TestCloudHTTPRequester : public QObject {
    Q_OBJECT

    std::shared_ptr<InMemoryCloudTransport> m_transport;
    // Shared with the requester, so a test that assigns to its snapshot changes the session the
    // next call reads.
    std::shared_ptr<FakeTokenProvider> m_tokens;
    std::shared_ptr<CloudHTTPRequester> m_requester;
    // Sessions handed to the hook, in call order. The size tells how often a refresh was asked
    // for, and the contents tell for which session.
    QList<CloudSessionSnapshot> m_hookCalls;

    // Builds both fakes first because the requester takes them in its constructor. The new
    // requester has no hook, so installHook has to come after this call.
    void makeRequester(const QUrl& base = QUrl(QStringLiteral("https://api.example.com"))) {
        m_transport = std::make_shared<InMemoryCloudTransport>();
        m_tokens = std::make_shared<FakeTokenProvider>(signedIn());
        m_requester = std::make_shared<CloudHTTPRequester>(base, m_transport, m_tokens);
        m_hookCalls.clear();
    }

    // The owner's refresh: records the session and answers `result`, storing `renewed` when refreshed.
    void installHook(CloudRefreshResult result, std::optional<CloudSessionSnapshot> renewed = std::nullopt) {
        // The lambda only forwards to the refresh coroutine instead of being one itself. A
        // coroutine lambda reads its captures from the closure object, which may be gone when it
        // resumes, whereas by-value parameters are copied into the coroutine frame.
        m_requester->setOnUnauthorized(
            [this, result, renewed](CloudSessionSnapshot session) { return refresh(session, result, renewed); });
    }

    QCoro::Task<CloudRefreshResult> refresh(CloudSessionSnapshot session, CloudRefreshResult result,
                                            std::optional<CloudSessionSnapshot> renewed) {
        m_hookCalls.append(session);
        // The new session is stored before the result is returned, so a retry that reads the store
        // finds the renewed tokens. Without a renewed session the store keeps what it had.
        if (renewed) {
            m_tokens->snapshot = *renewed;
        }
        co_return result;
    }

    // Sends a GET without a body and waits for its outcome. Leaving expected empty means the call
    // is not bound to a particular session.
    auto get(bool authenticated, CloudQuery query = {}, std::optional<CloudSessionSnapshot> expected = std::nullopt) {
        return runTask(m_requester->send(QStringLiteral("/api/v1/auth/me"), "GET", std::nullopt, authenticated,
                                         std::move(query), std::move(expected)));
    }

private slots:
    void init() { makeRequester(); }

    void buildsRequestURL_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        // A flat list lets a row give its pairs in a chosen order, which the test then turns into
        // a CloudQuery.
        QTest::addColumn<QStringList>("query"); // name, value, name, value…
        QTest::addColumn<QString>("expected");
        const QString me = QStringLiteral("/api/v1/auth/me");
        QTest::newRow("host only") << "https://api.example.com" << me << QStringList{}
                                   << "https://api.example.com/api/v1/auth/me";
        // The slash ending the base and the one starting the path must merge into one, not give
        // "//api".
        QTest::newRow("trailing slash") << "https://api.example.com/" << me << QStringList{}
                                        << "https://api.example.com/api/v1/auth/me";
        // The base's own path is kept in front. Resolving "/api/v1/auth/me" as a relative
        // reference would replace "/service" instead.
        QTest::newRow("base path") << "http://127.0.0.1:8080/service" << me << QStringList{}
                                   << "http://127.0.0.1:8080/service/api/v1/auth/me";
        QTest::newRow("base path with slash") << "https://api.example.com/service/" << me << QStringList{}
                                              << "https://api.example.com/service/api/v1/auth/me";
        // The pairs go in as b then a and must come out as a=1&b=2, so the URL does not depend on
        // the order in which the caller added them.
        QTest::newRow("sorted query") << "https://api.example.com"
                                      << "/api/v1/sync/pull" << QStringList{"b", "2", "a", "1"}
                                      << "https://api.example.com/api/v1/sync/pull?a=1&b=2";
        // Inside a value, "&", "=" and "+" must be percent-encoded or they would read as query
        // syntax. The space becomes %20 rather than "+", and é becomes its two UTF-8 bytes,
        // %C3%A9.
        QTest::newRow("encoded query") << "https://api.example.com"
                                       << "/p" << QStringList{"since", "a b&c=d+é"}
                                       << "https://api.example.com/p?since=a%20b%26c%3Dd%2B%C3%A9";
    }
    void buildsRequestURL() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QStringList, query);
        QFETCH(QString, expected);
        // Replaces the fixture built by init, so the reply has to be queued after this line to
        // land on the new transport.
        makeRequester(QUrl(base));
        CloudQuery items;
        // Steps over name and value pairs: for b, 2, a, 1 the index takes 0 and 2. The i + 1 bound
        // keeps the value lookup inside the list.
        for (qsizetype i = 0; i + 1 < query.size(); i += 2) {
            items[query[i]] = query[i + 1];
        }
        m_transport->enqueue(200, "{}");
        const auto outcome = runTask(m_requester->send(path, "GET", std::nullopt, false, items, std::nullopt));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(m_transport->requests().size(), 1u);
        // FullyEncoded compares the URL as it is sent. The default formatting would decode parts
        // such as %20 and hide a difference.
        QCOMPARE(m_transport->requests()[0].url.toString(QUrl::FullyEncoded), expected);
    }

    void refusesUnbuildableURL() {
        // A relative URL has neither scheme nor host, so no request can be built from it. The call
        // must fail with status 0, as no server answered, and must leave the transport untouched.
        makeRequester(QUrl(QStringLiteral("relative/only")));
        const auto outcome = get(false);
        QCOMPARE(outcome.errorAs<CloudAPIError>(), CloudAPIError(0, QStringLiteral("Bad request URL")));
        QVERIFY(m_transport->requests().empty());
    }

    void setsOnlyTheThreeHeaders_data() {
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("withBody");
        QTest::newRow("plain") << false << false;
        QTest::newRow("body") << false << true;
        QTest::newRow("authenticated") << true << false;
        QTest::newRow("authenticated with body") << true << true;
    }
    void setsOnlyTheThreeHeaders() {
        QFETCH(bool, authenticated);
        QFETCH(bool, withBody);
        m_transport->enqueue(200, "{}");
        std::optional<AnyEncodable> body;
        if (withBody) {
            body = Body{QStringLiteral("Zoë")};
        }
        // The last two empty arguments are an empty query and no expected session.
        const auto outcome = runTask(m_requester->send(QStringLiteral("/x"), "POST", body, authenticated, {}, {}));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        const CloudRequest& request = m_transport->requests().at(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.timeout, std::chrono::milliseconds(30000));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Content-Type").has_value(), withBody);
        // A missing header is turned into an empty value here, so the same comparison covers both
        // the authenticated and the plain rows.
        QCOMPARE(request.header("Authorization").value_or(QByteArray()),
                 authenticated ? QByteArray("Bearer access-1") : QByteArray());
        // The count catches any header beyond those checked by name: Accept alone gives 1, and an
        // authenticated call with a body gives 3.
        QCOMPARE(request.headers.size(), 1u + (withBody ? 1 : 0) + (authenticated ? 1 : 0));
        QCOMPARE(request.body.has_value(), withBody);
        if (withBody) {
            QCOMPARE(*request.body, QByteArray("{\"name\":\"Zo\xC3\xAB\"}"));
        }
    }

    void authenticatedCallNeedsAnAccessToken_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("absent") << std::optional<QString>();
        // The optional holds a value here, but an empty one, so a check for presence alone would
        // let it through and send a bare "Bearer ".
        QTest::newRow("empty") << std::optional<QString>(QString());
    }
    void authenticatedCallNeedsAnAccessToken() {
        QFETCH(std::optional<QString>, token);
        m_tokens->snapshot.accessToken = token;
        // The hook would report success if asked, so the empty m_hookCalls below shows that a 401
        // raised locally does not start a refresh.
        installHook(CloudRefreshResult::refreshed);
        // The token check comes before the body is written, so an unwritable body does not matter here.
        const auto outcome =
            runTask(m_requester->send(QStringLiteral("/x"), "POST", UnwritableBody{}, true, {}, std::nullopt));
        QCOMPARE(outcome.errorAs<CloudAPIError>(), CloudAPIError(401, QStringLiteral("You need to sign in again.")));
        QVERIFY(m_transport->requests().empty());
        QVERIFY(m_hookCalls.isEmpty());
    }

    void unauthenticatedCallNeedsNoSession() {
        m_tokens->snapshot = {};
        m_transport->enqueue(200, "{}");
        const auto outcome = get(false);
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QVERIFY(!m_transport->requests().at(0).header("Authorization"));
        // Even a call that sends no token reads the stored session, and does so exactly once.
        QCOMPARE(m_tokens->reads, 1);
    }

    void unwritableBodyFailsBeforeSending() {
        // The call is unauthenticated, so the token check cannot end it first and the encoder's
        // own error reaches the caller, unwrapped, as std::domain_error.
        const auto outcome =
            runTask(m_requester->send(QStringLiteral("/x"), "POST", UnwritableBody{}, false, {}, std::nullopt));
        QVERIFY(outcome.errorAs<std::domain_error>());
        QVERIFY(m_transport->requests().empty());
    }

    void checksExpectedSession_data() {
        QTest::addColumn<CloudSessionSnapshot>("expected");
        QTest::addColumn<bool>("sent");
        const auto current = signedIn();
        QTest::newRow("same session") << current << true;
        // Only generation and owner decide whether the session is still the same. Tokens may
        // change through a refresh within one sign-in, so they are left out of the comparison.
        QTest::newRow("tokens differ only") << signedIn(3, "old-access", "old-refresh") << true;
        QTest::newRow("other generation") << signedIn(2) << false;
        QTest::newRow("other owner") << CloudSessionSnapshot{3, kOtherOwner, "access-1", "refresh-1"} << false;
        // An expected session without an owner is a mismatch, not a wildcard that fits any owner.
        QTest::newRow("no owner") << CloudSessionSnapshot{3, std::nullopt, "access-1", "refresh-1"} << false;
    }
    void checksExpectedSession() {
        QFETCH(CloudSessionSnapshot, expected);
        QFETCH(bool, sent);
        // Queued for the refused rows too, so that they fail because of the session check and not
        // for want of a reply.
        m_transport->enqueue(200, "{}");
        const auto outcome = get(true, {}, expected);
        QCOMPARE(outcome.succeeded(), sent);
        QCOMPARE(m_transport->requests().size(), sent ? 1u : 0u);
        if (sent) {
            // The token stored when the call starts is sent, not the expected session's.
            QCOMPARE(m_transport->requests()[0].header("Authorization"), QByteArray("Bearer access-1"));
        } else {
            // A session that no longer matches ends the call as a cancellation, not as a
            // CloudAPIError with a status.
            QVERIFY(outcome.errorAs<CancellationError>());
        }
    }

    void retriesOnceAfterRefresh() {
        // The renewed session keeps generation 3, which is what allows the retry;
        // refreshUnderNewGenerationCancels covers a changed generation.
        installHook(CloudRefreshResult::refreshed, signedIn(3, "access-2", "refresh-2"));
        m_transport->enqueue(401, R"({"detail":"expired"})");
        m_transport->enqueue(200, R"({"ok":true})");
        const auto outcome = get(true);
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(outcome.value->data, QByteArray(R"({"ok":true})"));
        // The hook receives the session the refused request was sent with, before the new tokens
        // were stored.
        QCOMPARE(m_hookCalls, QList<CloudSessionSnapshot>{signedIn()});
        QCOMPARE(m_transport->requests().size(), 2u);
        QCOMPARE(m_transport->requests()[0].header("Authorization"), QByteArray("Bearer access-1"));
        // The retry must read the store again; reusing the first token would only repeat the 401.
        QCOMPARE(m_transport->requests()[1].header("Authorization"), QByteArray("Bearer access-2"));
    }

    void secondUnauthorizedEndsTheCall() {
        installHook(CloudRefreshResult::refreshed, signedIn(3, "access-2", "refresh-2"));
        m_transport->enqueue(401, R"({"detail":"expired"})");
        m_transport->enqueue(401, R"({"detail":"still expired"})");
        const auto outcome = get(true);
        // The error carries the detail of the second reply, not the "expired" of the first. One
        // hook call and two requests show that the retry is not itself refreshed, which is what
        // prevents an endless loop.
        QCOMPARE(outcome.errorAs<CloudAPIError>(), CloudAPIError(401, QStringLiteral("still expired")));
        QCOMPARE(m_hookCalls.size(), 1);
        QCOMPARE(m_transport->requests().size(), 2u);
    }

    void refreshOutcomes_data() {
        QTest::addColumn<CloudRefreshResult>("result");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("detail");
        // A rejected refresh reports the server's original 401 with its detail.
        QTest::newRow("rejected") << CloudRefreshResult::rejected << false << qint64(401) << "expired";
        // A transient failure must not look like a lost sign-in, so the 401 is replaced by a 503
        // with the requester's own text.
        QTest::newRow("transient") << CloudRefreshResult::transientFailure << false << qint64(503)
                                   << "Could not refresh the current sign-in.";
        // A stale result cancels the call, so this row's status and detail are never compared.
        QTest::newRow("stale") << CloudRefreshResult::stale << true << qint64(0) << "";
    }
    void refreshOutcomes() {
        QFETCH(CloudRefreshResult, result);
        QFETCH(bool, cancelled);
        QFETCH(qint64, status);
        QFETCH(QString, detail);
        installHook(result);
        m_transport->enqueue(401, R"({"detail":"expired"})");
        const auto outcome = get(true);
        QCOMPARE(m_transport->requests().size(), 1u);
        QCOMPARE(m_hookCalls.size(), 1);
        if (cancelled) {
            QVERIFY(outcome.errorAs<CancellationError>());
        } else {
            QCOMPARE(outcome.errorAs<CloudAPIError>(), CloudAPIError(status, detail));
        }
    }

    void refreshUnderNewGenerationCancels() {
        // The hook reports success, but the stored generation went from 3 to 4 during the refresh.
        // The request belonged to the earlier session, so it must not be repeated with access-2,
        // and a single request is expected.
        installHook(CloudRefreshResult::refreshed, signedIn(4, "access-2", "refresh-2"));
        m_transport->enqueue(401, "{}");
        const auto outcome = get(true);
        QVERIFY(outcome.errorAs<CancellationError>());
        QCOMPARE(m_transport->requests().size(), 1u);
    }

    void boundCallSurvivesTokenRefresh() {
        // The store refreshed the tokens since the caller took its session; the call still goes through and
        // its 401 hands the hook the current snapshot.
        const auto expected = signedIn(3, "stale-access", "stale-refresh");
        installHook(CloudRefreshResult::refreshed, signedIn(3, "access-2", "refresh-2"));
        m_transport->enqueue(401, "{}");
        m_transport->enqueue(200, "{}");
        const auto outcome = get(true, {}, expected);
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        // The hook is given the stored session with access-1, not the caller's copy with
        // stale-access.
        QCOMPARE(m_hookCalls, QList<CloudSessionSnapshot>{signedIn()});
    }

    void unauthorizedWithoutRefresh_data() {
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("hook");
        // The hook is installed and would succeed, yet a call that sent no token has nothing to
        // refresh, so its 401 goes straight to the caller.
        QTest::newRow("unauthenticated call") << false << true;
        QTest::newRow("no hook set") << true << false;
    }
    void unauthorizedWithoutRefresh() {
        QFETCH(bool, authenticated);
        QFETCH(bool, hook);
        if (hook) {
            installHook(CloudRefreshResult::refreshed, signedIn(3, "access-2", "refresh-2"));
        }
        m_transport->enqueue(401, R"({"detail":"bad code"})");
        const auto outcome = get(authenticated);
        QCOMPARE(outcome.errorAs<CloudAPIError>(), CloudAPIError(401, QStringLiteral("bad code")));
        QVERIFY(m_hookCalls.isEmpty());
        QCOMPARE(m_transport->requests().size(), 1u);
    }

    void failsOnStatusWithServerDetail_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Detail is what could be read from the body, while message is the text of what(). They
        // are checked separately because a detail may be kept without being shown.
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<QString>("message");
        // For a 500 the server's "boom" stays available through detail(), but the message is the
        // generic one.
        QTest::newRow("500 with detail") << 500 << QByteArray(R"({"detail":"boom"})") << std::optional<QString>("boom")
                                         << "The server returned an error (500).";
        // For a 404 the server's detail becomes the message; the next row shows the fallback when
        // the body has none.
        QTest::newRow("404 with detail") << 404 << QByteArray(R"({"detail":"No such script."})")
                                         << std::optional<QString>("No such script.") << "No such script.";
        QTest::newRow("404 empty body") << 404 << QByteArray() << std::optional<QString>()
                                        << "That item could not be found.";
        // A number is not converted to text, so 42 counts as no detail at all.
        QTest::newRow("detail not a string") << 400 << QByteArray(R"({"detail":42})") << std::optional<QString>()
                                             << "The server returned an error (400).";
        // Only a top-level object is searched, so a detail inside an array is ignored and the
        // message comes from the status alone.
        QTest::newRow("array body") << 409 << QByteArray(R"([{"detail":"x"}])") << std::optional<QString>()
                                    << "That sign-in identity already belongs to another account.";
        // A redirect status is reported as a failure like the others, and a body that is not JSON
        // only means there is no detail.
        QTest::newRow("not JSON") << 302 << QByteArray("<html>moved</html>") << std::optional<QString>()
                                  << "The server returned an error (302).";
        // Read like every other body: nested past the limit, it is not read at all.
        QTest::newRow("nested too deep") << 500
                                         << QByteArray(R"({"detail":"boom","x":)") + QByteArray("[").repeated(512) +
                                                QByteArray("]").repeated(512) + "}"
                                         << std::optional<QString>() << "The server returned an error (500).";
    }
    void failsOnStatusWithServerDetail() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, detail);
        QFETCH(QString, message);
        m_transport->enqueue(status, body);
        const auto error = get(false).errorAs<CloudAPIError>();
        QVERIFY(error);
        QCOMPARE(error->status(), status);
        QCOMPARE(error->detail(), detail);
        QCOMPARE(QString::fromUtf8(error->what()), message);
    }

    void cutsDetailToTwoHundredCharacters() {
        // Each family emoji is one user-perceived character made of seven code points.
        const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
                                                 "\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");
        QString longDetail;
        for (int i = 0; i < 250; ++i) {
            // Mixing the two makes other ways of counting give a different cut. The emoji takes 11
            // UTF-16 units and é takes one, so the 200 characters kept are 1200 units long, and
            // cutting at 200 units would end far too early.
            longDetail += (i % 2 == 0) ? family : QStringLiteral("é");
        }
        QString kept;
        for (int i = 0; i < 200; ++i) {
            kept += (i % 2 == 0) ? family : QStringLiteral("é");
        }
        QCOMPARE(CloudHTTPRequester::serverDetail(CloudJSON::serialize({{"detail", longDetail.toStdString()}})), kept);
        QCOMPARE(CloudHTTPRequester::serverDetail(R"({"detail":"short"})"), QStringLiteral("short"));
        // An empty detail is still a detail, whereas the unreadable body in the next check gives
        // none.
        QCOMPARE(CloudHTTPRequester::serverDetail(R"({"detail":""})"), QString());
        QCOMPARE(CloudHTTPRequester::serverDetail("not json"), std::nullopt);
    }

    void keepsTokensOutOfErrors() {
        // A service that echoes the tokens must not get them onto the screen, even cut in half at 200.
        m_tokens->snapshot = signedIn(3, QStringLiteral("A").repeated(150) + "SECRET-ACCESS", "SECRET-REFRESH");
        // The access token starts after 126 characters and is 163 long, so the limit of 200 falls
        // inside it. Cutting first would leave 74 letters that no longer match the whole token, so
        // redaction has to come before the cut.
        const QString echoed = QStringLiteral("x").repeated(120) + "token " + *m_tokens->snapshot.accessToken +
                               " and " + *m_tokens->snapshot.refreshToken;
        m_transport->enqueue(404, CloudJSON::serialize({{"detail", echoed.toStdString()}}));
        const auto error = get(true).errorAs<CloudAPIError>();
        QVERIFY(error);
        QVERIFY(error->detail());
        // Looks for a short run of the token's filler, since a leftover piece would not contain
        // the word SECRET at its end.
        QVERIFY(!error->detail()->contains(QStringLiteral("AAAAAAAAAA")));
        QVERIFY(!error->detail()->contains(QStringLiteral("SECRET")));
        // A 404 shows the server's detail as its message, so what() needs the same check as
        // detail().
        QVERIFY(!QString::fromUtf8(error->what()).contains(QStringLiteral("SECRET")));
        QVERIFY(error->detail()->contains(QStringLiteral("[redacted]")));
    }

    void returnsSuccessAndNonHttpUnchanged_data() {
        QTest::addColumn<std::optional<int>>("status");
        QTest::newRow("204") << std::optional<int>(204);
        // The upper end of the 2xx range, which must still count as success.
        QTest::newRow("299") << std::optional<int>(299);
        // A reply without any status is not treated as an error either, and it reaches the caller
        // with the status still absent.
        QTest::newRow("not HTTP") << std::optional<int>();
    }
    void returnsSuccessAndNonHttpUnchanged() {
        QFETCH(std::optional<int>, status);
        // The reply is built by a function here because the status may be absent, and the body is
        // deliberately not JSON to show that it is passed on without being parsed.
        m_transport->enqueue([status](const CloudRequest&) { return CloudResponse{"\x01 not json", status}; });
        const auto outcome = get(true);
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(outcome.value->data, QByteArray("\x01 not json"));
        QCOMPARE(outcome.value->httpStatus, status);
    }

    void passesTransportErrorsThrough() {
        // The hook would answer refreshed, so its staying unused shows that only an HTTP 401 leads
        // to a refresh, not a failure of the connection.
        installHook(CloudRefreshResult::refreshed);
        m_transport->enqueueFailure(QNetworkReply::TimeoutError, QStringLiteral("Socket operation timed out"));
        // The transport's error keeps its own type, code and text instead of being turned into a
        // CloudAPIError.
        const auto error = get(true).errorAs<CloudTransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), QNetworkReply::TimeoutError);
        QCOMPARE(QString::fromUtf8(error->what()), QStringLiteral("Socket operation timed out"));
        QVERIFY(m_hookCalls.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include that follows
// is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCloudHTTPRequester)
#include "tst_cloudhttprequester.moc"
