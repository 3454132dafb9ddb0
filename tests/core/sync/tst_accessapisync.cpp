/*
 * Runs the pull and push sync calls against an in-memory transport and checks both directions: the
 * request that goes out and how the reply is decoded. A test queues a reply, runs the call to its
 * end with runTask, then looks at the outcome and the recorded requests. The reply has to be
 * queued before the call that consumes it. Malformed replies, failed calls and a changed session
 * must each come back as their own kind of error.
 */
#include "CancellationError.h"
#include "FakeTokenProvider.h"
#include "InMemoryCloudTransport.h"
#include "TaskRunner.h"
#include "cloud/AccessAPI.h"
#include "sync/SyncPullResponseWire.h"
#include "sync/SyncPushRequestWire.h"
#include "sync/SyncPushResponseWire.h"

#include <QTest>

using namespace quillora;
using quillora::test::FakeTokenProvider;
using quillora::test::InMemoryCloudTransport;
using quillora::test::runTask;

namespace {

const QUuid kOwner = QUuid::fromString(QStringLiteral("6F1C2B3A-0000-4000-8000-00000000AAAA"));
// QUuid compares by value, so this matches the id in a reply whether it is written in upper or
// lower case.
const QUuid kScript = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
// The token provider and the API both start from this snapshot. The last test changes the
// provider's generation so that the two disagree.
const CloudSessionSnapshot kSession{5, kOwner, "access-1", "refresh-1"};

} // namespace

class TestAccessAPISync : public QObject {
    Q_OBJECT

    std::shared_ptr<InMemoryCloudTransport> m_transport;
    // Kept by the fixture as well as by the requester, so a test can change the session after the
    // API has been built.
    std::shared_ptr<FakeTokenProvider> m_tokens;
    AccessAPI m_api;

private slots:
    // Qt Test calls this before each test function and each data row. The reply queue and request
    // log start empty, which is what lets the tests read their request at index 0.
    void init() {
        m_transport = std::make_shared<InMemoryCloudTransport>();
        m_tokens = std::make_shared<FakeTokenProvider>(kSession);
        auto http = std::make_shared<CloudHTTPRequester>(QUrl(QStringLiteral("https://api.example.com")), m_transport,
                                                         m_tokens);
        m_api = AccessAPI{http, kSession};
    }

    void pullSendsOnlyTheCall() {
        m_transport->enqueue(200, R"({"scripts":[{"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"A"}],)"
                                  R"("cursor":"2024-05-01T12:00:00.250Z"})");
        const auto outcome = runTask(m_api.pull());
        // Stops the test with the error text if the call failed. The lines below dereference the
        // value and need it to exist.
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(outcome.value->scripts.size(), std::size_t(1));
        QCOMPARE(outcome.value->scripts[0].clientID, kScript);
        // The reply's "cursor" is what ends up in serverTimestamp.
        QVERIFY(outcome.value->serverTimestamp.has_value());

        QCOMPARE(m_transport->requests().size(), std::size_t(1));
        const CloudRequest& request = m_transport->requests().at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.url.toString(), QStringLiteral("https://api.example.com/api/v1/sync/pull"));
        // A pull carries its meaning in the method and URL alone, so neither a body nor a content
        // type may be sent with it.
        QVERIFY(!request.body.has_value());
        QVERIFY(!request.header("Content-Type").has_value());
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer access-1"));
    }

    void pushSendsTheRequestAndReadsLeniently() {
        // The reply mixes one usable id with a string that is no id and a number, and its conflict
        // record holds nothing but a client_id.
        m_transport->enqueue(200, R"({"accepted":["0f8fad5b-d9cb-469f-a165-70867728950e","nope",3],)"
                                  R"("conflicts":[{"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E"}]})");
        SyncPushRequestWire pushed;
        ScriptWire script;
        script.clientID = kScript;
        script.title = QStringLiteral("Draft");
        // A field the wire type does not know is written beside the known ones, not nested under a
        // key of its own, as the last check of this test shows.
        script.extraFields.emplace(QStringLiteral("folder"), JSONValue::string(QStringLiteral("talks")));
        pushed.scripts.push_back(script);
        const auto outcome = runTask(m_api.push(pushed));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        // Unusable entries are dropped one by one while the call still succeeds. Pull is stricter:
        // a single bad client_id fails the whole reply.
        QVERIFY(outcome.value->accepted == std::vector<QUuid>{kScript});
        QVERIFY(outcome.value->conflicts.empty());

        const CloudRequest& request = m_transport->requests().at(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.url.toString(), QStringLiteral("https://api.example.com/api/v1/sync/push"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // A missing body is parsed as JSON null, so it fails the comparison below instead of
        // throwing. Comparing parsed values also leaves the order of keys out of it.
        const auto body = nlohmann::json::parse(request.body.value_or("null").toStdString());
        QVERIFY2(body == pushed.toJson(), body.dump().c_str());
        QCOMPARE(body.size(), std::size_t(1)); // no settings: "scripts" alone
        QCOMPARE(body["scripts"][0]["folder"].get<std::string>(), std::string("talks"));
    }

    void unreadableBodiesAreMalformed_data() {
        // Selects the call that receives the body, since push and pull decode different shapes but
        // must report the same error.
        QTest::addColumn<bool>("push");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("pull without scripts") << false << QByteArray(R"({"cursor":null})");
        QTest::newRow("pull bad client_id") << false << QByteArray(R"({"scripts":[{"client_id":"x"}]})");
        QTest::newRow("pull bad cursor") << false << QByteArray(R"({"scripts":[],"cursor":"soon"})");
        QTest::newRow("pull settings not an object") << false << QByteArray(R"({"scripts":[],"settings":5})");
        QTest::newRow("pull not JSON") << false << QByteArray("<html>");
        QTest::newRow("pull empty body") << false << QByteArray();
        QTest::newRow("push array") << true << QByteArray(R"([{"accepted":[]}])");
        QTest::newRow("push not JSON") << true << QByteArray("{");
        // One level past the limit, counting the body's own object as the first.
        const QByteArray record = R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","deep":)";
        // The body object, the scripts array and the record make three levels, and 510 arrays
        // bring it to 513 against a limit of 512.
        QTest::newRow("pull nested one level too deep")
            << false
            << QByteArray(R"({"scripts":[)") + record + QByteArray("[").repeated(510) + "1" +
                   QByteArray("]").repeated(510) + "}]}";
        // Far past the limit, this must end in an ordinary error. Handling it with one stack frame
        // per level could exhaust the stack.
        QTest::newRow("pull nested 100,000 deep")
            << false
            << QByteArray(R"({"scripts":[)") + record + QByteArray("[").repeated(100'000) +
                   QByteArray("]").repeated(100'000) + "}]}";
        // Push skips bad entries in "accepted", but that leniency does not extend to depth: the
        // whole reply is refused.
        QTest::newRow("push nested 100,000 deep") << true
                                                  << QByteArray(R"({"accepted":)") + QByteArray("[").repeated(100'000) +
                                                         QByteArray("]").repeated(100'000) + "}";
        // Dates that read, but that an offset moves out of the years 1 to 9999.
        QTest::newRow("pull updated before year 1")
            << false
            << QByteArray(R"({"scripts":[{"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                          R"("updated_at":"0001-01-01T00:00:00+01:00"}]})");
        // 23:30 at offset -01:00 is 00:30 UTC on the first day of year 10000.
        QTest::newRow("pull deleted after year 9999")
            << false
            << QByteArray(R"({"scripts":[{"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                          R"("deleted_at":"9999-12-31T23:30:00.000-01:00"}]})");
        QTest::newRow("pull settings after year 9999")
            << false << QByteArray(R"({"scripts":[],"settings":{"updated_at":"9999-12-31T23:30:00-01:00"}})");
        // Taking off the hour leaves 23:59:59.999 on the day before year 1 begins, a single
        // millisecond out of range.
        QTest::newRow("pull cursor before year 1")
            << false << QByteArray(R"({"scripts":[],"cursor":"0001-01-01T00:59:59.999+01:00"})");
    }

    void bodiesAtTheEdgesAreRead() {
        // Nested to the limit exactly, with dates at both ends of the years that can be written.
        m_transport->enqueue(200, QByteArray(R"({"scripts":[{"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                                             R"("updated_at":"0001-01-01T00:00:00Z",)"
                                             R"("deleted_at":"9999-12-31T23:59:59.999Z","deep":)") +
                                      QByteArray("[").repeated(509) + QByteArray("]").repeated(509) +
                                      R"(}],"cursor":"9999-12-31T22:59:59-01:00"})");
        // The three outer levels and 509 arrays make exactly 512, the deepest reply that is still
        // read.
        const auto outcome = runTask(m_api.pull());
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        const ScriptWire& script = outcome.value->scripts.at(0);
        QCOMPARE(script.updatedAt, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(script.deletedAt, std::optional(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)));
        // 22:59:59 at offset -01:00 becomes 23:59:59 UTC, still within year 9999. The range
        // applies to the converted time, not the written one.
        QCOMPARE(outcome.value->serverTimestamp,
                 std::optional(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC)));
        // The unknown "deep" key is kept, while the id and the two dates go to their own members
        // and are not repeated among the extra fields.
        QCOMPARE(script.extraFields.size(), std::size_t(1));
    }

    void unreadableBodiesAreMalformed() {
        QFETCH(bool, push);
        QFETCH(QByteArray, body);
        // The status is 200 on purpose, so the error can come from nothing but reading the body.
        m_transport->enqueue(200, body);
        const auto error =
            push ? runTask(m_api.push({})).errorAs<CloudAPIError>() : runTask(m_api.pull()).errorAs<CloudAPIError>();
        QVERIFY(error.has_value());
        // A malformed reply reports status 0 and not the 200 it arrived with, which sets it apart
        // from a failure the server reported.
        QCOMPARE(error->status(), 0);
        QCOMPARE(error->detail(), std::optional(CloudAPIError::kMalformedResponse));
    }

    void failuresOfTheCallPassThrough() {
        m_transport->enqueue(500, R"({"detail":"Sync is down"})");
        const auto failed = runTask(m_api.pull()).errorAs<CloudAPIError>();
        QVERIFY(failed.has_value());
        // For a failed call the server's own status and detail text reach the caller unchanged.
        QCOMPARE(failed->status(), 500);
        QCOMPARE(failed->detail(), std::optional(QStringLiteral("Sync is down")));

        // A session that moved on ends the call before anything is sent.
        m_tokens->snapshot.generation = 6;
        // The failed pull above is already in the log, so the check is that the count stays the
        // same, not that it is zero.
        const auto requestsBefore = m_transport->requests().size();
        // No reply is queued for this push. It must end as a cancellation, not as a CloudAPIError,
        // so callers can tell a changed session from a failed request.
        QVERIFY(runTask(m_api.push({})).errorAs<CancellationError>().has_value());
        QCOMPARE(m_transport->requests().size(), requestsBefore);
    }
};

QTEST_GUILESS_MAIN(TestAccessAPISync)
#include "tst_accessapisync.moc"
