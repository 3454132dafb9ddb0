/*
 * Checks how a pull response is decoded from JSON and written back, without a service or a store.
 * Each test sends text through read(), which parses it and hands the value to fromJson. The two
 * sample scripts, one live and one deleted, are shared by the whole-response, failure and
 * round-trip tests. Optional members may be missing or null, but one that is present and malformed
 * must fail the whole response with JSONDecodeError.
 */
#include "sync/SyncPullResponseWire.h"

#include <QTest>

using quillora::JSONValue;
using quillora::SyncPullResponseWire;

namespace {

const QByteArray kScriptA = R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"A","version":2})";
// Carries neither title nor version, so reading it also shows that a deletion needs only its id
// and date.
const QByteArray kScriptB =
    R"({"client_id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","deleted_at":"2024-05-01T10:00:00Z"})";

// Takes text with or without a fraction of a second. A mistyped literal gives an invalid
// QDateTime, which optionalMembers would take to mean that no cursor is expected.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// Text that is not JSON at all throws nlohmann's own parse error before fromJson runs, so the
// failing rows must be well-formed JSON.
SyncPullResponseWire read(const QByteArray& text) {
    return SyncPullResponseWire::fromJson(nlohmann::json::parse(text.toStdString()));
}

} // namespace

class TestSyncPullResponseWire : public QObject {
    Q_OBJECT
private slots:
    void readsAWholeResponse();
    void optionalMembers_data();
    void optionalMembers();
    void anyBadPartFailsTheWhole_data();
    void anyBadPartFailsTheWhole();
    void roundTrip();
};

void TestSyncPullResponseWire::readsAWholeResponse() {
    // The members next_page and server are checked by nothing below; they are here to show that
    // extra members do not make decoding fail.
    const auto response =
        read(R"({"scripts":[)" + kScriptA + "," + kScriptB +
             R"(],"settings":{"payload":{"default_font_size":36},"updated_at":"2024-05-01T09:00:00Z"},)"
             R"("cursor":"2024-05-01T12:00:00.250Z","next_page":null,"server":"v2"})");
    QCOMPARE(response.scripts.size(), std::size_t(2));
    QCOMPARE(response.scripts[0].title, QStringLiteral("A"));
    QCOMPARE(response.scripts[0].version, qint64(2));
    QVERIFY(!response.scripts[0].isDeletion());
    QVERIFY(response.scripts[1].isDeletion());
    QCOMPARE(*response.scripts[1].deletedAt, utc("2024-05-01T10:00:00Z"));
    QVERIFY(response.settings.has_value());
    QVERIFY(response.settings->payload.at(QStringLiteral("default_font_size")) == JSONValue::integer(36));
    QCOMPARE(response.settings->updatedAt, utc("2024-05-01T09:00:00Z"));
    // The cursor member is read into serverTimestamp, and its 250 milliseconds must survive.
    QCOMPARE(response.serverTimestamp, std::optional(utc("2024-05-01T12:00:00.250Z")));
}

void TestSyncPullResponseWire::optionalMembers_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("hasSettings");
    QTest::addColumn<QDateTime>("cursor"); // invalid: none
    QTest::newRow("only scripts") << QByteArray(R"({"scripts":[]})") << false << QDateTime();
    QTest::newRow("nulls") << QByteArray(R"({"scripts":[],"settings":null,"cursor":null})") << false << QDateTime();
    QTest::newRow("whole-second cursor") << QByteArray(R"({"scripts":[],"cursor":"2024-05-01T12:00:00Z"})") << false
                                         << utc("2024-05-01T12:00:00Z");
    // An empty object still counts as settings being present, unlike the null in the row above.
    QTest::newRow("empty settings") << QByteArray(R"({"scripts":[],"settings":{}})") << true << QDateTime();
}

void TestSyncPullResponseWire::optionalMembers() {
    QFETCH(QByteArray, text);
    QFETCH(bool, hasSettings);
    QFETCH(QDateTime, cursor);
    const auto response = read(text);
    QVERIFY(response.scripts.empty());
    QCOMPARE(response.settings.has_value(), hasSettings);
    QCOMPARE(response.serverTimestamp.has_value(), cursor.isValid());
    if (cursor.isValid()) {
        QCOMPARE(*response.serverTimestamp, cursor);
    }
}

void TestSyncPullResponseWire::anyBadPartFailsTheWhole_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not an object") << QByteArray("[" + kScriptA + "]");
    QTest::newRow("no scripts") << QByteArray(R"({"cursor":"2024-05-01T12:00:00Z"})");
    QTest::newRow("scripts null") << QByteArray(R"({"scripts":null})");
    QTest::newRow("scripts an object") << QByteArray("{\"scripts\":" + kScriptA + "}");
    // A good script comes first, so this row fails if the reader skips the bad one and returns the
    // rest.
    QTest::newRow("bad client_id") << QByteArray("{\"scripts\":[" + kScriptA + R"(,{"client_id":"nope"}]})");
    QTest::newRow("script not an object") << QByteArray("{\"scripts\":[" + kScriptA + ",3]}");
    QTest::newRow("settings an array") << QByteArray(R"({"scripts":[],"settings":[]})");
    QTest::newRow("settings a string") << QByteArray(R"({"scripts":[],"settings":"dark"})");
    QTest::newRow("cursor no date") << QByteArray(R"({"scripts":[],"cursor":"later"})");
    // Qt's ISO parser would accept a bare date as midnight, so the refusal has to come from a
    // stricter check.
    QTest::newRow("cursor date only") << QByteArray(R"({"scripts":[],"cursor":"2024-05-01"})");
    // Read as epoch seconds this is 2024-05-01T12:00:00Z, a valid moment, yet only the text form
    // is accepted.
    QTest::newRow("cursor a number") << QByteArray(R"({"scripts":[],"cursor":1714564800})");
    QTest::newRow("cursor an object") << QByteArray(R"({"scripts":[],"cursor":{}})");
}

void TestSyncPullResponseWire::anyBadPartFailsTheWhole() {
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(quillora::JSONDecodeError, (void)read(text));
}

void TestSyncPullResponseWire::roundTrip() {
    const auto response = read(R"({"scripts":[)" + kScriptA + "," + kScriptB +
                               R"(],"settings":{"payload":{},"updated_at":"2024-05-01T09:00:00Z","x":1},)"
                               R"("cursor":"2024-05-01T12:00:00.250Z"})");
    const auto written = response.toJson();
    QVERIFY(written.contains("scripts") && written.contains("settings") && written.contains("cursor"));
    // Compares the text itself, since the equality below would also hold if the cursor were
    // written in another form that reads back the same.
    QCOMPARE(written["cursor"].get<std::string>(), std::string("2024-05-01T12:00:00.250Z"));
    QVERIFY(read(QByteArray::fromStdString(written.dump())) == response);

    // With nothing set, settings and cursor are left out rather than written as null, while
    // scripts stays as an empty array because reading requires it.
    SyncPullResponseWire bare;
    QVERIFY(bare.toJson() == nlohmann::json::parse(R"({"scripts":[]})"));
}

QTEST_GUILESS_MAIN(TestSyncPullResponseWire)
#include "tst_syncpullresponsewire.moc"
