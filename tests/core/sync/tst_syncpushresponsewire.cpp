/*
 * Puts JSON text through the readers of a push response and of a single conflict, and checks what
 * is kept, what is dropped quietly and what makes the read fail. Text goes through parse, then
 * through read for a whole response or failureOf for one conflict, which turns a decoding error
 * into a string that a table row can name. A conflict read alone is strict, while the same bad
 * conflict inside a response is left out and the rest still reads. The last test writes a response
 * out and reads it back.
 */
#include "sync/SyncPushResponseWire.h"

#include <QTest>

using quillora::JSONValue;
using quillora::SyncConflictWire;
using quillora::SyncPushResponseWire;

namespace {

// QUuid compares by value, so a lowercase spelling of the same id in an input still equals these
// constants.
const QUuid kA = QUuid::fromString(QLatin1String("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid kB = QUuid::fromString(QLatin1String("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
// Spliced as text into larger documents below. Its client_id is the same id as kA, so a conflict
// built from it names the script it carries.
const QByteArray kServerA = R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"Server","version":5})";

// Malformed text makes nlohmann throw its own parse error here, before a wire type sees the value.
// The inputs below must therefore be valid JSON, even those that are meant to be refused.
JSONValue parse(const QByteArray& text) {
    return JSONValue::fromJson(nlohmann::json::parse(text.toStdString()));
}

SyncPushResponseWire read(const QByteArray& text) {
    return SyncPushResponseWire::fromValue(parse(text));
}

// An empty string means that the conflict was read. Just JSONDecodeError is turned into text;
// another exception leaves this function and fails the test.
QString failureOf(const JSONValue& value) {
    try {
        (void)SyncConflictWire::fromValue(value);
    } catch (const quillora::JSONDecodeError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

using UuidList = std::vector<QUuid>;
// The table columns go through Qt's meta type system, which checks that the type fetched in a test
// is the one its data function declared.
Q_DECLARE_METATYPE(UuidList)

class TestSyncPushResponseWire : public QObject {
    Q_OBJECT
private slots:
    void conflictReadsBothKeys();
    // Qt Test finds the rows for a slot by adding _data to its name, so the two must be renamed
    // together.
    void conflictRejects_data();
    void conflictRejects();
    void acceptedSkipsWhatIsNoUUID_data();
    void acceptedSkipsWhatIsNoUUID();
    void conflictsSkipUnreadableEntries();
    void settings_data();
    void settings();
    void notAnObjectFails_data();
    void notAnObjectFails();
    void roundTrip();
};

void TestSyncPushResponseWire::conflictReadsBothKeys() {
    // The id is lowercase and there is an extra reason key, so this one input covers both the
    // reading of ids and the dropping of unknown keys.
    const auto conflict = SyncConflictWire::fromValue(
        parse(R"({"client_id":"0f8fad5b-d9cb-469f-a165-70867728950e","reason":"stale","server":)" + kServerA + "}"));
    QCOMPARE(conflict.clientID, kA);
    QCOMPARE(conflict.server.title, QStringLiteral("Server"));
    QCOMPARE(conflict.server.version, qint64(5));
    const auto written = conflict.toJson();
    QCOMPARE(written.size(), std::size_t(2)); // other keys of a conflict are not kept
    // The id came in lowercase and is written in uppercase.
    QCOMPARE(written["client_id"].get<std::string>(), std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    QVERIFY(SyncConflictWire::fromJson(written) == conflict);
}

void TestSyncPushResponseWire::conflictRejects_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("failure"); // empty: any decoding failure
    QTest::newRow("array") << QByteArray("[]") << QString();
    QTest::newRow("no client_id") << QByteArray("{\"server\":" + kServerA + "}")
                                  << QStringLiteral("client_id must be a UUID string");
    QTest::newRow("client_id a number") << QByteArray("{\"client_id\":1,\"server\":" + kServerA + "}")
                                        << QStringLiteral("client_id must be a UUID string");
    QTest::newRow("no server") << QByteArray(R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})") << QString();
    // The expected message is about the script and not the conflict: a null server is handed to
    // the script reader, which refuses it.
    QTest::newRow("server null") << QByteArray(R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","server":null})")
                                 << QStringLiteral("Script must be a JSON object");
    // The conflict's own id is good here, so this message comes from the server object inside it.
    QTest::newRow("server without id")
        << QByteArray(R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","server":{"title":"x"}})")
        << QStringLiteral("client_id must be a UUID string");
}

void TestSyncPushResponseWire::conflictRejects() {
    QFETCH(QByteArray, text);
    QFETCH(QString, failure);
    const auto description = failureOf(parse(text));
    // Checked before the text, because for a row without an expected message a description that is
    // not empty is the sole proof that the read failed.
    QVERIFY2(!description.isEmpty(), "the conflict must not read");
    if (!failure.isEmpty()) {
        QCOMPARE(description, failure);
    }
}

void TestSyncPushResponseWire::acceptedSkipsWhatIsNoUUID_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<UuidList>("accepted");
    // A string that is no UUID, a number and a null are dropped one by one. The lowercase id
    // between them is read, so four entries give one.
    QTest::newRow("mixed entries") << QByteArray(
                                          R"({"accepted":["nope",7,"7c9e6679-7425-40de-944b-e07fc1f90ae7",null]})")
                                   << UuidList{kB};
    // The list is neither sorted nor freed of duplicates: B, A, B gives three entries in that
    // order.
    QTest::newRow("order and repeats kept")
        << QByteArray(R"({"accepted":["7C9E6679-7425-40DE-944B-E07FC1F90AE7","0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                      R"("7C9E6679-7425-40DE-944B-E07FC1F90AE7"]})")
        << UuidList{kB, kA, kB};
    // A good id outside an array is not taken as a list of one. A value of the wrong type reads
    // like an absent key.
    QTest::newRow("a string") << QByteArray(R"({"accepted":"0F8FAD5B-D9CB-469F-A165-70867728950E"})") << UuidList{};
    QTest::newRow("an object") << QByteArray(R"({"accepted":{}})") << UuidList{};
    QTest::newRow("absent") << QByteArray("{}") << UuidList{};
}

void TestSyncPushResponseWire::acceptedSkipsWhatIsNoUUID() {
    QFETCH(QByteArray, text);
    QFETCH(UuidList, accepted);
    const auto response = read(text);
    QVERIFY(response.accepted == accepted);
    // No row has conflicts or settings, so this also checks what absent keys give: an empty list
    // and no value.
    QVERIFY(response.conflicts.empty());
    QVERIFY(!response.settings.has_value());
}

void TestSyncPushResponseWire::conflictsSkipUnreadableEntries() {
    // The first entry has no server and the second is no object. The third is complete, so it ends
    // up at index 0.
    const auto response = read(R"({"accepted":[],"conflicts":[)"
                               R"({"client_id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7"},)"
                               R"("junk",)"
                               R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","server":)" +
                               kServerA + "}]}");
    QCOMPARE(response.conflicts.size(), std::size_t(1));
    QCOMPARE(response.conflicts[0].clientID, kA);
    QCOMPARE(response.conflicts[0].server.title, QStringLiteral("Server"));

    // A single conflict in place of the array is not read as a list of one either.
    QVERIFY(read(R"({"conflicts":{"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E"}})").conflicts.empty());
}

void TestSyncPushResponseWire::settings_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("hasSettings");
    QTest::newRow("absent") << QByteArray(R"({"accepted":[]})") << false;
    // Both null and a value of the wrong type read as no settings, without failing the response.
    QTest::newRow("null") << QByteArray(R"({"settings":null})") << false;
    QTest::newRow("not an object") << QByteArray(R"({"settings":[1]})") << false;
    QTest::newRow("an object") << QByteArray(R"({"settings":{"payload":{"default_font_size":30}}})") << true;
}

void TestSyncPushResponseWire::settings() {
    QFETCH(QByteArray, text);
    QFETCH(bool, hasSettings);
    const auto response = read(text);
    QCOMPARE(response.settings.has_value(), hasSettings);
    // QCOMPARE leaves the test on a mismatch, so the settings are not dereferenced when they are
    // absent.
    if (hasSettings) {
        QVERIFY(response.settings->payload.at(QStringLiteral("default_font_size")) == JSONValue::integer(30));
    }
}

void TestSyncPushResponseWire::notAnObjectFails_data() {
    QTest::addColumn<QByteArray>("text");
    // The array holds a valid response, which must not be unwrapped.
    QTest::newRow("array") << QByteArray(R"([{"accepted":[]}])");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("string") << QByteArray("\"ok\"");
}

void TestSyncPushResponseWire::notAnObjectFails() {
    QFETCH(QByteArray, text);
    try {
        (void)read(text);
        QFAIL("a push response that is not an object must not read");
    } catch (const quillora::JSONDecodeError& error) {
        // The exact text shows that the check on the outermost value refused the input.
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Push response must be a JSON object"));
    }
}

void TestSyncPushResponseWire::roundTrip() {
    const auto response = read(R"({"accepted":["7C9E6679-7425-40DE-944B-E07FC1F90AE7"],"conflicts":[)"
                               R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","server":)" +
                               kServerA + R"(}],"settings":{"payload":{},"updated_at":"2024-05-01T09:00:00Z"}})");
    const auto written = response.toJson();
    QCOMPARE(written["accepted"][0].get<std::string>(), std::string("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
    // Going through dump and parse compares what survives as text, not just the JSON object in
    // memory.
    QVERIFY(SyncPushResponseWire::fromJson(nlohmann::json::parse(written.dump())) == response);

    // With nothing set, both lists are still written as empty arrays, while the settings key is
    // left out.
    SyncPushResponseWire bare;
    QVERIFY(bare.toJson() == nlohmann::json::parse(R"({"accepted":[],"conflicts":[]})"));
}

QTEST_GUILESS_MAIN(TestSyncPushResponseWire)
#include "tst_syncpushresponsewire.moc"
