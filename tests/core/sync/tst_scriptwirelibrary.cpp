/*
 * Checks the conversions between ScriptWire records and the library's documents and tombstones.
 * JSON becomes a record and then a synced document; a pending document becomes a live record; a
 * tombstone becomes a deletion record, with or without the script it belongs to. The cases share
 * one fixed id, and those that start from the library share one fully filled pending script, so
 * that a value taken from the wrong source shows up as a mismatch. No state is carried between the
 * tests.
 */
#include "library/ScriptDocument.h"
#include "library/ScriptTombstone.h"
#include "sync/ScriptWire.h"

#include <QTest>

#include <cmath>

using quillora::JSONValue;
using quillora::ScriptAppearance;
using quillora::ScriptDocument;
using quillora::ScriptSyncState;
using quillora::ScriptTombstone;
using quillora::ScriptWire;

namespace {

// QUuid compares by value, so the lower-case spelling in the pulled record below matches it.
// Written JSON is compared as text, and there the upper-case form counts.
const QUuid kID = QUuid::fromString(QLatin1String("0F8FAD5B-D9CB-469F-A165-70867728950E"));

QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// The two dates lie a month apart, and version 7 differs from the 3 of the tombstones below, so a
// test can tell which source a value in the record came from.
ScriptDocument pendingScript() {
    ScriptDocument script;
    script.id = kID;
    script.title = QStringLiteral("Keynote");
    script.content = QStringLiteral("Good morning.");
    script.createdAt = utc("2024-04-01T08:00:00Z");
    script.modifiedAt = utc("2024-05-01T09:30:00Z");
    script.appearance = ScriptAppearance(44, QStringLiteral("amber"), QStringLiteral("navy"), 2.5);
    script.version = 7;
    script.syncState = ScriptSyncState::Pending;
    script.serverExtraFields.emplace(QStringLiteral("folder"), JSONValue::string(QStringLiteral("talks")));
    return script;
}

} // namespace

class TestScriptWireLibrary : public QObject {
    Q_OBJECT
private slots:
    void pulledRecordBecomesASyncedDocument();
    void pulledSpeedIsClamped_data();
    void pulledSpeedIsClamped();
    void pendingScriptBecomesALiveRecord();
    void deletionOfAScriptStillHeld();
    void bareDeletion();
};

void TestScriptWireLibrary::pulledRecordBecomesASyncedDocument() {
    const auto wire = ScriptWire::fromJson(nlohmann::json::parse(
        R"({"client_id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"T","content":"C","font_size":200,
            "text_color_name":"amber","background_color_name":"navy","scroll_speed":2,"version":9,
            "updated_at":"2024-05-01T12:34:56.789Z","deleted_at":null,"folder":"talks"})"));
    const auto document = wire.toDocument();
    QCOMPARE(document.id, kID);
    QCOMPARE(document.title, QStringLiteral("T"));
    QCOMPARE(document.content, QStringLiteral("C"));
    // The record has no creation time, so the document takes updated_at for both of its dates.
    QCOMPARE(document.createdAt, utc("2024-05-01T12:34:56.789Z"));
    QCOMPARE(document.modifiedAt, utc("2024-05-01T12:34:56.789Z"));
    QCOMPARE(document.appearance.fontPointSize, 200.0); // not limited here
    QCOMPARE(document.appearance.textColorName, QStringLiteral("amber"));
    QCOMPARE(document.appearance.backgroundColorName, QStringLiteral("navy"));
    QCOMPARE(document.appearance.speedMultiplier, 2.0);
    QCOMPARE(document.version, qint64(9));
    QCOMPARE(document.syncState, ScriptSyncState::Synced);
    // Keys the record knows stay out of the extra fields, even deleted_at with its null; "folder"
    // is the one left over.
    QCOMPARE(document.serverExtraFields.size(), std::size_t(1));
    QVERIFY(document.serverExtraFields.at(QStringLiteral("folder")) == JSONValue::string(QStringLiteral("talks")));
}

// Speeds that are not positive or not finite fall back to 1.0, so infinity gives 1.0 and not the
// upper limit. Other speeds are held between 0.1 and 5.0: 12 becomes 5 and 0.05 becomes 0.1.
void TestScriptWireLibrary::pulledSpeedIsClamped_data() {
    QTest::addColumn<double>("scrollSpeed");
    QTest::addColumn<double>("multiplier");
    QTest::newRow("zero") << 0.0 << 1.0;
    QTest::newRow("negative") << -3.0 << 1.0;
    QTest::newRow("too fast") << 12.0 << 5.0;
    QTest::newRow("too slow") << 0.05 << 0.1;
    QTest::newRow("in range") << 2.5 << 2.5;
    QTest::newRow("NaN") << std::nan("") << 1.0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0;
}

void TestScriptWireLibrary::pulledSpeedIsClamped() {
    QFETCH(double, scrollSpeed);
    QFETCH(double, multiplier);
    // The record is filled in directly, because JSON has no way to write NaN or infinity.
    ScriptWire wire;
    wire.clientID = kID;
    wire.scrollSpeed = scrollSpeed;
    QCOMPARE(wire.toDocument().appearance.speedMultiplier, multiplier);
}

void TestScriptWireLibrary::pendingScriptBecomesALiveRecord() {
    const auto script = pendingScript();
    const auto wire = ScriptWire::fromDocument(script);
    QCOMPARE(wire.clientID, kID);
    QCOMPARE(wire.title, script.title);
    QCOMPARE(wire.content, script.content);
    QCOMPARE(wire.fontSize, 44.0);
    QCOMPARE(wire.textColorName, QStringLiteral("amber"));
    QCOMPARE(wire.backgroundColorName, QStringLiteral("navy"));
    QCOMPARE(wire.scrollSpeed, 2.5); // the multiplier, not 125 points per second
    QCOMPARE(wire.version, qint64(7));
    QCOMPARE(wire.updatedAt, script.modifiedAt);
    QVERIFY(!wire.isDeletion());
    QVERIFY(wire.extraFields == script.serverExtraFields);

    // What the service echoes back comes home as the same script, now synced.
    auto expected = script;
    // The creation time is not sent, so 1 April comes back as the modification time, 1 May 09:30.
    expected.createdAt = script.modifiedAt;
    expected.syncState = ScriptSyncState::Synced;
    // Dumping and parsing again takes the record through real text, as on its way to the service
    // and back.
    QVERIFY(ScriptWire::fromJson(nlohmann::json::parse(wire.toJson().dump())).toDocument() == expected);
}

void TestScriptWireLibrary::deletionOfAScriptStillHeld() {
    const auto script = pendingScript();
    const ScriptTombstone tombstone{kID, utc("2024-05-02T10:00:00Z"), 3, true};
    const auto wire = ScriptWire::fromTombstone(tombstone, script);
    // A deletion of a script still held is its live record plus the deletion time; the content
    // goes along.
    auto expected = ScriptWire::fromDocument(script);
    expected.deletedAt = tombstone.deletedAt;
    QVERIFY(wire == expected);
    QCOMPARE(wire.version, qint64(7)); // the script's own version
    QCOMPARE(wire.updatedAt, script.modifiedAt);
}

// With no script at hand the texts are empty, the appearance takes default values, and the version
// and both dates come from the tombstone.
void TestScriptWireLibrary::bareDeletion() {
    const ScriptTombstone tombstone{kID, utc("2024-05-02T10:00:00Z"), 3, true};
    const auto wire = ScriptWire::fromTombstone(tombstone);
    const auto written = wire.toJson();
    const auto expected = nlohmann::json::parse(
        R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"","content":"","font_size":24.0,
            "text_color_name":"white","background_color_name":"black","scroll_speed":1.0,"version":3,
            "updated_at":"2024-05-02T10:00:00.000Z","deleted_at":"2024-05-02T10:00:00.000Z"})");
    // Compared as JSON values, so key order does not matter, but the id and the dates must match
    // character by character, including the ".000".
    QVERIFY2(written == expected, written.dump().c_str());
}

QTEST_GUILESS_MAIN(TestScriptWireLibrary)
#include "tst_scriptwirelibrary.moc"
