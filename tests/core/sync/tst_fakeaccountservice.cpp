/*
 * Runs a listening fake account service and drives it through the real AccessAPI, requester and
 * network transport, so both ends of the sync protocol are checked together. A test changes the
 * account directly through the service, sends a pull or push with runTask(), then compares the
 * reply with what the service holds. init() sets up the service, the tokens and the clock m_now
 * anew. Time stands still unless a test assigns m_now, which keeps stamps exact. Faults are queued
 * per path before the request that is to meet them.
 */
#include "FakeAccountService.h"
#include "FakeTokenProvider.h"
#include "TaskRunner.h"
#include "cloud/AccessAPI.h"
#include "cloud/CloudAPIError.h"
#include "cloud/NetworkCloudTransport.h"
#include "sync/SyncPullResponseWire.h"
#include "sync/SyncPushRequestWire.h"
#include "sync/SyncPushResponseWire.h"

#include <QTest>
#include <QTimer>

using namespace quillora;
using namespace std::chrono_literals;
using quillora::test::FakeAccountService;
using quillora::test::FakeTokenProvider;
using quillora::test::runTask;

namespace {

// Fixed UTC origin for the service's clock. Expected stamps are offsets from it, so comparisons
// are exact and don't depend on when or where the tests run.
const QDateTime kStart(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

} // namespace

// The fake account service, driven through the real requester and network transport, as the sync tests use it.
class TestFakeAccountService : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeAccountService> m_service;
    // Shared with the requester inside m_api: writing to its snapshot changes the tokens that
    // later requests carry, without a new client.
    std::shared_ptr<FakeTokenProvider> m_tokens;
    AccessAPI m_api;
    CloudUser m_user;
    // The service reads this through the clock set in init(), so assigning it moves the service's
    // time at once.
    QDateTime m_now;

    // Replaces the provider and the API with a pair holding newly issued tokens for m_user; the
    // account's data stays in the service. Needs m_service and m_user set up. Calling it again
    // without a timeoutCap drops an earlier cap.
    void makeClient(std::optional<std::chrono::milliseconds> timeoutCap = std::nullopt) {
        const CloudTokenResponse tokens = m_service->issueTokens(m_user.id);
        m_tokens = std::make_shared<FakeTokenProvider>(
            CloudSessionSnapshot{1, m_user.id, tokens.accessToken, tokens.refreshToken});
        m_api = AccessAPI{std::make_shared<CloudHTTPRequester>(m_service->baseURL(),
                                                               m_service->clientTransport(timeoutCap), m_tokens),
                          std::nullopt};
    }

    // A failed push is logged and comes back as an empty response, so the caller's own checks fail
    // instead of an empty outcome being dereferenced.
    SyncPushResponseWire push(std::vector<ScriptWire> scripts) {
        const auto outcome = runTask(m_api.push({std::move(scripts), std::nullopt}));
        if (!outcome.succeeded()) {
            qWarning("%s", outcome.errorText().c_str());
            return {};
        }
        return *outcome.value;
    }

private slots:
    // Qt Test calls this before each test function and each data row, so request counts and
    // versions start afresh. The client comes last because it takes the service's base URL and the
    // user's id.
    void init() {
        m_service = std::make_unique<FakeAccountService>();
        QVERIFY(m_service->listen());
        m_now = kStart;
        m_service->setClock([this] { return m_now; });
        m_user = m_service->addUser(QStringLiteral("ada@example.com"));
        makeClient();
    }

    void pullsTheAccountAsStored() {
        auto outcome = runTask(m_api.pull());
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QVERIFY(outcome.value->scripts.empty());
        QVERIFY(!outcome.value->settings);
        QVERIFY(!outcome.value->serverTimestamp);

        const ScriptWire first = m_service->addScript(m_user.id, QStringLiteral("One"), QStringLiteral("Text"));
        m_now = kStart.addSecs(60);
        const ScriptWire second = m_service->addScript(m_user.id, QStringLiteral("Two"), QString());
        // Deleting keeps the record: the pull below still returns two scripts. Adding gave version
        // 1 and the deletion made it 2.
        m_service->deleteScript(m_user.id, second.clientID);
        m_service->setSettings(m_user.id, {{QStringLiteral("default_font_size"), JSONValue::integer(36)}});

        outcome = runTask(m_api.pull());
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(outcome.value->scripts.size(), 2u);
        QCOMPARE(outcome.value->scripts[0], first);
        QCOMPARE(outcome.value->scripts[0].version, 1);
        QCOMPARE(outcome.value->scripts[0].updatedAt, kStart);
        QCOMPARE(outcome.value->scripts[1].version, 2);
        QCOMPARE(outcome.value->scripts[1].deletedAt, kStart.addSecs(60));
        QVERIFY(outcome.value->settings);
        QVERIFY(outcome.value->settings->payload.at(QStringLiteral("default_font_size")) == JSONValue::integer(36));
        QCOMPARE(outcome.value->serverTimestamp, kStart.addSecs(60));
        QCOMPARE(m_service->requestCount(FakeAccountService::kPullPath), 2);
    }

    // The service's push rules for one record against what the service holds.
    void pushRules_data() {
        QTest::addColumn<QString>("server"); // "none", "live" (version 2) or "deleted" (version 3)
        QTest::addColumn<bool>("deletion");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("accepted");
        // With nothing stored the pushed version isn't checked: 0 and 7 here, and 4 for the
        // deletion further down, are all accepted.
        QTest::newRow("new live script") << "none" << false << 0 << true;
        QTest::newRow("new live script with any version") << "none" << false << 7 << true;
        QTest::newRow("live on current version") << "live" << false << 2 << true;
        // Against a stored version 2 only an equal version passes; 1 and 3 are both refused, so
        // being newer doesn't help.
        QTest::newRow("live on older version") << "live" << false << 1 << false;
        QTest::newRow("live on newer version") << "live" << false << 3 << false;
        QTest::newRow("live against a deletion") << "deleted" << false << 2 << false;
        QTest::newRow("deletion on current version") << "live" << true << 2 << true;
        QTest::newRow("deletion on older version") << "live" << true << 1 << false;
        QTest::newRow("deletion against a deletion") << "deleted" << true << 2 << false;
        QTest::newRow("deletion of an unknown script") << "none" << true << 4 << true;
    }
    // Brings the service to the row's state, pushes one record and checks the reply, the stored
    // record and the bytes sent.
    void pushRules() {
        QFETCH(QString, server);
        QFETCH(bool, deletion);
        QFETCH(int, version);
        QFETCH(bool, accepted);
        QUuid id = QUuid::createUuid();
        std::optional<ScriptWire> before;
        if (server != QLatin1String("none")) {
            id = m_service->addScript(m_user.id, QStringLiteral("Server"), QStringLiteral("v1")).clientID;
            // Adding gives version 1, this edit 2 and the deletion below 3, the numbers the rows
            // count on.
            before = m_service->editScript(m_user.id, id, [](ScriptWire& r) { r.content = QStringLiteral("v2"); });
            if (server == QLatin1String("deleted")) {
                before = m_service->deleteScript(m_user.id, id);
            }
        }
        // Three different times, 300 s here and 100 s and 200 s in the record, show whose clock
        // each stored date comes from.
        m_now = kStart.addSecs(300);
        ScriptWire record;
        record.clientID = id;
        record.title = QStringLiteral("Local");
        record.content = QStringLiteral("mine");
        record.version = version;
        record.updatedAt = kStart.addSecs(100);
        record.extraFields[QStringLiteral("x_extra")] = JSONValue::string(QStringLiteral("kept"));
        if (deletion) {
            record.deletedAt = kStart.addSecs(200);
        }

        const SyncPushResponseWire response = push({record});
        const auto stored = m_service->script(m_user.id, id);
        // Holds in each row: a refused push leaves the server's script in place, and an accepted
        // one is stored even when it deletes a script the service didn't know.
        QVERIFY(stored);
        if (accepted) {
            QCOMPARE(response.accepted, std::vector<QUuid>{id});
            QVERIFY(response.conflicts.empty());
            // The new version counts from the stored one, not from the pushed one: an unknown
            // script pushed with 7 becomes 1, a live one at 2 becomes 3.
            QCOMPARE(stored->version, (before ? before->version : 0) + 1);
            // The service puts its own time here and drops the client's, while deletedAt below is
            // kept as the client sent it.
            QCOMPARE(stored->updatedAt, m_now);
            QCOMPARE(stored->content, QStringLiteral("mine"));
            QCOMPARE(stored->deletedAt, record.deletedAt);
            QVERIFY(stored->extraFields == record.extraFields);
            QCOMPARE(m_service->account(m_user.id).cursor, m_now);
        } else {
            QVERIFY(response.accepted.empty());
            QCOMPARE(response.conflicts.size(), 1u);
            QCOMPARE(response.conflicts[0].clientID, id);
            QCOMPARE(response.conflicts[0].server, *before);
            QCOMPARE(*stored, *before);
        }
        // Index 0 is this row's only push, since init() made a new service. Comparing parsed JSON
        // ignores key order and spacing.
        const QByteArray sent = m_service->requests(FakeAccountService::kPushPath).at(0).body;
        QVERIFY(nlohmann::json::parse(sent.toStdString()) == SyncPushRequestWire({{record}, std::nullopt}).toJson());
    }

    void pushHandsBackSettingsAndTakesThemWhenSent() {
        m_service->setSettings(m_user.id, {{QStringLiteral("default_scroll_speed"), JSONValue::number(1.5)}});
        QVERIFY(push({}).settings);
        m_now = kStart.addSecs(5);
        SettingsWire settings{{{QStringLiteral("default_font_size"), JSONValue::integer(40)}}, kStart, {}};
        const auto outcome = runTask(m_api.push({{}, settings}));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        // Equal to the sent payload alone, so the scroll speed stored before is gone: sent
        // settings replace the old ones and aren't merged.
        QVERIFY(outcome.value->settings->payload == settings.payload);
        QCOMPARE(outcome.value->settings->updatedAt, m_now);
    }

    // Expired access, a refresh, reuse of the spent refresh token and revocation, in that order
    // because each step uses tokens left by the one before.
    void refusesStaleAccessAndRotatesRefreshTokens() {
        m_service->expireAccessTokens(m_user.id);
        QCOMPARE(runTask(m_api.pull()).errorAs<CloudAPIError>(),
                 CloudAPIError(401, QStringLiteral("Not authenticated")));

        const QString oldRefresh = *m_tokens->snapshot.refreshToken;
        auto refreshed = runTask(m_api.refreshTokens(oldRefresh));
        QVERIFY2(refreshed.succeeded(), refreshed.errorText().c_str());
        QCOMPARE(refreshed.value->user, m_user);
        QVERIFY(refreshed.value->refreshToken != oldRefresh);
        QVERIFY(!m_service->isRefreshTokenValid(oldRefresh));

        m_tokens->snapshot.accessToken = refreshed.value->accessToken;
        QVERIFY(runTask(m_api.pull()).succeeded());
        const auto me = runTask(m_api.currentUser());
        QCOMPARE(me.value, m_user);

        const auto reused = runTask(m_api.refreshTokens(oldRefresh)).errorAs<CloudAPIError>();
        QVERIFY(reused);
        QCOMPARE(reused->status(), 401);
        m_service->revokeRefreshTokens(m_user.id);
        QCOMPARE(runTask(m_api.refreshTokens(refreshed.value->refreshToken)).errorAs<CloudAPIError>()->status(), 401);
    }

    void keepsAccountsApart() {
        const CloudUser other = m_service->addUser(QStringLiteral("bo@example.com"));
        m_service->addScript(other.id, QStringLiteral("Theirs"), QString());
        const auto outcome = runTask(m_api.pull());
        QVERIFY(outcome.value->scripts.empty());
    }

    // The steps build on one another: record is refused first, then stored, and is the one script
    // the held pull returns. Each fault is queued for one path and used up by the next request to
    // it.
    void injectsFaults() {
        m_service->failNext(FakeAccountService::kPushPath, FakeAccountService::detail(503, QStringLiteral("busy")));
        ScriptWire record;
        record.clientID = QUuid::createUuid();
        QCOMPARE(runTask(m_api.push({{record}, std::nullopt})).errorAs<CloudAPIError>(),
                 CloudAPIError(503, QStringLiteral("busy")));
        QVERIFY(!m_service->script(m_user.id, record.clientID)); // not processed

        // A reply that comes too late: the push was stored all the same.
        makeClient(100ms);
        m_service->delayNext(FakeAccountService::kPushPath, 2s);
        const auto late = runTask(m_api.push({{record}, std::nullopt}));
        QVERIFY(late.errorAs<CloudTransportError>());
        // On a busy machine the client may give up before the request has even arrived.
        QTRY_VERIFY(m_service->script(m_user.id, record.clientID).has_value());
        QCOMPARE(m_service->script(m_user.id, record.clientID)->version, 1);

        // A held reply arrives once the gate opens.
        makeClient();
        const auto gate = m_service->holdNext(FakeAccountService::kPullPath);
        // Opened once the pull has arrived and is held, however long a busy machine takes to send it.
        QTimer opener;
        // Polls every 10 ms while runTask() waits for the pull. The count reaches 1 when this pull
        // arrives, because the test made no pull before; an earlier one would open the gate too
        // soon.
        opener.setInterval(10ms);
        connect(&opener, &QTimer::timeout, gate.get(), [this, gate, &opener] {
            if (m_service->requestCount(FakeAccountService::kPullPath) == 1) {
                opener.stop();
                gate->open();
            }
        });
        opener.start();
        const auto held = runTask(m_api.pull());
        QVERIFY2(held.succeeded(), held.errorText().c_str());
        QVERIFY(gate->isOpen());
        QCOMPARE(held.value->scripts.size(), 1u);
        // Faults apply once: the next pull is answered at once.
        QVERIFY(runTask(m_api.pull()).succeeded());

        // An answer lost on the way back: the push was stored, and the client has its time-out at once.
        makeClient();
        m_service->loseReplyNext(FakeAccountService::kPushPath);
        ScriptWire unanswered;
        unanswered.clientID = QUuid::createUuid();
        const auto lost = runTask(m_api.push({{unanswered}, std::nullopt}));
        QCOMPARE(lost.errorAs<CloudTransportError>()->code(), QNetworkReply::TimeoutError);
        QCOMPARE(m_service->script(m_user.id, unanswered.clientID)->version, 1);
        QVERIFY(runTask(m_api.pull()).succeeded()); // only that answer was lost

        // A push that reaches the service late: nothing stored until it is applied, and its answer lost.
        m_service->deferNext(FakeAccountService::kPushPath);
        // A queued fault waits here until a request takes it; the push then sits in the deferred
        // count until applyDeferred() stores it.
        QCOMPARE(m_service->queuedFaults(FakeAccountService::kPushPath), 1);
        ScriptWire fresh;
        fresh.clientID = QUuid::createUuid();
        fresh.content = QStringLiteral("Late words");
        QVERIFY(runTask(m_api.push({{fresh}, std::nullopt})).errorAs<CloudTransportError>());
        QCOMPARE(m_service->queuedFaults(FakeAccountService::kPushPath), 0);
        QCOMPARE(m_service->deferredCount(), 1);
        QVERIFY(!m_service->script(m_user.id, fresh.clientID));
        QCOMPARE(m_service->applyDeferred(), 1);
        QCOMPARE(m_service->script(m_user.id, fresh.clientID)->content, QStringLiteral("Late words"));
        QCOMPARE(m_service->deferredCount(), 0);
        QCOMPARE(m_service->applyDeferred(), 0);
    }

    void answersUnknownEndpointsAndAddedRoutes() {
        const QString path = QStringLiteral("/api/v1/elsewhere");
        // The captures live in the lambda object and not in the coroutine, so get has to outlast
        // each task it returns. As a named local it does.
        const auto get = [this, path]() -> QCoro::Task<int> {
            const auto client = m_api.http;
            const auto session = m_api.expectedSession;
            std::optional<AnyEncodable> body;
            const auto response = co_await client->send(path, "GET", std::move(body), true, {}, session);
            co_return response.httpStatus.value_or(0);
        };
        const auto missing = runTask(get()).errorAs<CloudAPIError>();
        QCOMPARE(missing, CloudAPIError(404, QStringLiteral("Not Found")));
        // The handler answers 200 only when authenticate() accepts the request, so success also
        // shows that a valid token was sent.
        m_service->setRoute("GET", path.toUtf8(), [this](const test::RecordedRequest& request) {
            return m_service->authenticate(request) ? FakeAccountService::json(200, nlohmann::json::object())
                                                    : FakeAccountService::unauthorized();
        });
        const auto found = runTask(get());
        QVERIFY2(found.succeeded(), found.errorText().c_str());
        QCOMPARE(*found.value, 200);
        QCOMPARE(m_service->requestCount(path.toUtf8()), 2);
    }
};

QTEST_GUILESS_MAIN(TestFakeAccountService)
#include "tst_fakeaccountservice.moc"
