
/*
 * Checks how scripts, appearances, tombstones and whole libraries are read from JSON, compared and
 * written back, along with date and UUID text, import error sentences and cutting text by
 * characters. Qt Test runs a slot that has a _data partner once per row of that partner's table,
 * and the slot fetches the row's columns by name. The rejection tables start from a minimal valid
 * object and change one key, so a refusal can be traced to that key. The encoding tests compare
 * the bytes from StorableLibrary::encode with nlohmann's dump of the same library's toJson tree,
 * then decode them again. Tests share constants and fixture functions but no changing state, so
 * they can run alone or in another order.
 */
#include "library/CharacterText.h"
#include "library/LibraryJson.h"
#include "library/ScriptDocument.h"
#include "library/ScriptImportError.h"
#include "library/ScriptLibrary.h"
#include "library/ScriptTombstone.h"
#include "library/StorableLibrary.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace quillora;
using nlohmann::json;

namespace {

// NaN compares unequal to everything, itself included, so a range check built from comparisons
// alone can let it through. That is why the tables give it rows of its own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Holds the five keys a script cannot be read without; documentRejects removes them one at a time.
// The two dates differ by half an hour, so a reader that mixed them up would be noticed.
json minimalScript() {
    return json::parse(R"({"id": "0F6E3B1C-3A53-4F3A-9E0B-2B8E5E0C9D11", "title": "T", "content": "C",
                           "createdAt": "2025-03-01T09:30:00Z", "modifiedAt": "2025-03-01T10:00:00Z"})");
}

// Holds the three required keys. The pending key is left out so that tombstoneReading can see its
// default.
json minimalTombstone() {
    return json::parse(R"({"id": "0F6E3B1C-3A53-4F3A-9E0B-2B8E5E0C9D11", "deletedAt": "2025-03-01T09:30:00Z",
                           "lastKnownVersion": 4})");
}

// Builds expected dates with Qt's own ISO parser rather than libraryjson::parseDate, so the
// expected side does not rest on the code under test. Mistyped text gives an invalid QDateTime,
// not an error.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// Applies "key": value (value given as JSON text) to a copy of base; an empty value text removes the key.
json edited(json base, const char* key, const char* value) {
    // Empty text is not valid JSON, so it is free to mean removal. A null value is passed as the
    // text null, which keeps a missing key and a null key apart.
    if (*value == '\0') {
        base.erase(key);
    } else {
        // The quotes of a JSON string must be part of the value text: 7 gives a number, while "2"
        // with its quotes gives a string. A key that base lacks, such as version in a minimal
        // script, is added.
        base[key] = json::parse(value);
    }
    return base;
}

} // namespace

// Qt Test finds the tests through the private slots, so a new test must be declared here to run. A
// slot whose name ends in _data is not a test itself: it fills the table for the slot of the same
// name without that ending, and the two names must keep matching.
class TestScriptRecords : public QObject {
    Q_OBJECT
private slots:
    void appearanceClampsOnConstruction_data();
    void appearanceClampsOnConstruction();
    void multiplierForPointsPerSecond_data();
    void multiplierForPointsPerSecond();
    void appearanceReading_data();
    void appearanceReading();
    void documentWithOnlyRequiredKeysTakesDefaults();
    void documentRejects_data();
    void documentRejects();
    void documentAcceptsOtherwiseValidForms();
    void documentRoundTripKeepsEveryField();
    void tombstoneReading();
    void tombstoneRejects_data();
    void tombstoneRejects();
    void dateText_data();
    void dateText();
    void dateWritingDropsSubSeconds();
    void equality();
    void textEquality_data();
    void textEquality();
    void uuidAndDateTextMatchQt();
    void libraryEncodingMatchesTheJsonTree();
    void textEncodingMatchesTheJsonTree_data();
    void textEncodingMatchesTheJsonTree();
    void numberEncodingMatchesTheJsonTree_data();
    void numberEncodingMatchesTheJsonTree();
    void libraryEncodingRefusesWhatCannotBeRead();
    void syncStateRawTexts();
    void importErrorSentences();
    void firstCharacters_data();
    void firstCharacters();
};

// Two rules meet here. Values that are not finite or not above zero fall back to 1.0, while
// positive finite ones are pulled into the range 0.1 to 5. So 0 gives 1.0 rather than 0.1, and
// +infinity gives 1.0 rather than 5.
void TestScriptRecords::appearanceClampsOnConstruction_data() {
    QTest::addColumn<double>("given");
    QTest::addColumn<double>("stored");
    QTest::newRow("zero") << 0.0 << 1.0;
    QTest::newRow("negative") << -2.0 << 1.0;
    QTest::newRow("NaN") << kNaN << 1.0;
    QTest::newRow("+infinity") << kInfinity << 1.0;
    QTest::newRow("-infinity") << -kInfinity << 1.0;
    QTest::newRow("below range") << 0.05 << 0.1;
    QTest::newRow("above range") << 7.0 << 5.0;
    QTest::newRow("inside") << 2.5 << 2.5;
    QTest::newRow("upper bound") << 5.0 << 5.0;
}

void TestScriptRecords::appearanceClampsOnConstruction() {
    QFETCH(double, given);
    QFETCH(double, stored);
    const ScriptAppearance appearance(32, QStringLiteral("white"), QStringLiteral("black"), given);
    QCOMPARE(appearance.speedMultiplier, stored);
    // A multiplier of 1 means 50 points per second, so the row storing 2.5 expects 125. QCOMPARE
    // allows doubles a tiny relative difference, so rounding in the product does not matter.
    QCOMPARE(appearance.pointsPerSecond(), stored * 50);
    // Assigning the field keeps the value as given.
    ScriptAppearance assigned;
    // Code that sets the field directly has to clamp for itself, as
    // libraryEncodingMatchesTheJsonTree does with clampedMultiplier. Otherwise the value can
    // change on the next read.
    assigned.speedMultiplier = 9;
    QCOMPARE(assigned.speedMultiplier, 9.0);
}

// The inverse of pointsPerSecond: the speed is divided by 50 and then follows the same rules as
// the constructor. 75 gives 1.5, 300 gives 6 and is cut to 5, 4 gives 0.08 and is raised to 0.1,
// and 0 falls back to 1.0.
void TestScriptRecords::multiplierForPointsPerSecond_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("multiplier");
    QTest::newRow("50") << 50.0 << 1.0;
    QTest::newRow("250") << 250.0 << 5.0;
    QTest::newRow("300") << 300.0 << 5.0;
    QTest::newRow("4") << 4.0 << 0.1;
    QTest::newRow("0") << 0.0 << 1.0;
    QTest::newRow("negative") << -50.0 << 1.0;
    QTest::newRow("NaN") << kNaN << 1.0;
    QTest::newRow("infinity") << kInfinity << 1.0;
    QTest::newRow("75") << 75.0 << 1.5;
}

void TestScriptRecords::multiplierForPointsPerSecond() {
    QFETCH(double, speed);
    QFETCH(double, multiplier);
    QCOMPARE(ScriptAppearance::multiplier(speed), multiplier);
}

// Reading applies the constructor's rules to the multiplier, so an out-of-range value in a file is
// corrected instead of refused. The font size has no such range and passes through as it is.
void TestScriptRecords::appearanceReading_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("fontPointSize");
    QTest::addColumn<double>("speedMultiplier");
    QTest::addColumn<QString>("textColor");
    QTest::newRow("empty object") << QByteArray("{}") << 32.0 << 1.0 << "white";
    QTest::newRow("multiplier 9 reads as 5") << QByteArray(R"({"speed_multiplier": 9})") << 32.0 << 5.0 << "white";
    QTest::newRow("multiplier 0 reads as 1") << QByteArray(R"({"speed_multiplier": 0})") << 32.0 << 1.0 << "white";
    QTest::newRow("font size not clamped") << QByteArray(R"({"font_point_size": 500})") << 500.0 << 1.0 << "white";
    QTest::newRow("unknown keys ignored")
        << QByteArray(R"({"text_color_name": "amber", "glow": true, "speed_multiplier": 1.5})") << 32.0 << 1.5
        << "amber";
}

void TestScriptRecords::appearanceReading() {
    QFETCH(QByteArray, text);
    QFETCH(double, fontPointSize);
    QFETCH(double, speedMultiplier);
    QFETCH(QString, textColor);
    const auto appearance = ScriptAppearance::fromJson(json::parse(text.toStdString()));
    QCOMPARE(appearance.fontPointSize, fontPointSize);
    QCOMPARE(appearance.speedMultiplier, speedMultiplier);
    QCOMPARE(appearance.textColorName, textColor);
    // No row supplies a background colour, so the default is expected every time, also when other
    // keys are present.
    QCOMPARE(appearance.backgroundColorName, QStringLiteral("black"));
}

void TestScriptRecords::documentWithOnlyRequiredKeysTakesDefaults() {
    const auto document = ScriptDocument::fromJson(minimalScript());
    QCOMPARE(document.id, QUuid::fromString(QStringLiteral("0F6E3B1C-3A53-4F3A-9E0B-2B8E5E0C9D11")));
    QCOMPARE(document.createdAt, utc("2025-03-01T09:30:00Z"));
    QCOMPARE(document.modifiedAt, utc("2025-03-01T10:00:00Z"));
    // Compares with a default-built appearance, so the defaults used for a missing key and those
    // of the type cannot drift apart.
    QVERIFY(document.appearance == ScriptAppearance());
    QCOMPARE(document.version, 0);
    QCOMPARE(document.syncState, ScriptSyncState::LocalOnly);
    QVERIFY(document.serverExtraFields.empty());

    const json written = document.toJson();
    // The writer puts out all nine keys: the five from the input and the four that took defaults,
    // which are appearance, version, syncState and server_extra_fields.
    QCOMPARE(written.size(), std::size_t(9));
    QVERIFY(written.at("server_extra_fields") == json::object());
    QVERIFY(written.at("syncState") == "localOnly");
    QVERIFY(written.at("version") == 0);
    // The written id is upper case and has no braces, whatever the case it was read in.
    QVERIFY(written.at("id") == "0F6E3B1C-3A53-4F3A-9E0B-2B8E5E0C9D11");
    QVERIFY(written.at("appearance") == json::parse(R"({"font_point_size": 32.0, "text_color_name": "white",
                                                       "background_color_name": "black", "speed_multiplier": 1.0})"));
}

void TestScriptRecords::documentRejects_data() {
    QTest::addColumn<QByteArray>("text");
    // Makes one edit to a valid script and stores the result as text, since a table column needs a
    // type known to Qt's meta-object system. The slot parses the text again.
    const auto row = [](const char* name, const char* key, const char* value) {
        QTest::newRow(name) << QByteArray::fromStdString(edited(minimalScript(), key, value).dump());
    };
    row("id missing", "id", "");
    row("title missing", "title", "");
    row("content missing", "content", "");
    row("createdAt missing", "createdAt", "");
    row("modifiedAt missing", "modifiedAt", "");
    row("id not a UUID", "id", R"("not-a-uuid")");
    // QUuid::fromString accepts braces, so the reader has to be stricter than Qt to refuse this
    // row.
    row("id with braces", "id", R"("{0F6E3B1C-3A53-4F3A-9E0B-2B8E5E0C9D11}")");
    row("id as number", "id", "7");
    row("title as number", "title", "1");
    row("content null", "content", "null");
    // Being optional does not make a key nullable. Without version the default 0 is used, but a
    // null version is refused, and the same goes for syncState, appearance and server_extra_fields
    // below.
    row("version null", "version", "null");
    row("version as text", "version", R"("2")");
    row("version with fraction", "version", "1.5");
    // This is 2^64 - 1, which nlohmann parses as an unsigned 64-bit integer. It does not fit the
    // signed version field, where a plain cast would turn it into -1.
    row("version beyond 64 bits", "version", "18446744073709551615");
    row("syncState unknown", "syncState", R"("deleted")");
    row("syncState wrong case", "syncState", R"("Pending")");
    row("syncState null", "syncState", "null");
    row("appearance null", "appearance", "null");
    row("appearance array", "appearance", "[]");
    row("font size as text", "appearance", R"({"font_point_size": "32"})");
    row("colour null", "appearance", R"({"text_color_name": null})");
    row("multiplier null", "appearance", R"({"speed_multiplier": null})");
    row("multiplier as Boolean", "appearance", R"({"speed_multiplier": true})");
    row("extra fields null", "server_extra_fields", "null");
    row("extra fields array", "server_extra_fields", "[]");
    row("date with fraction", "createdAt", R"("2025-03-01T09:30:00.123Z")");
    row("date with one fraction digit", "modifiedAt", R"("2025-03-01T09:30:00.5Z")");
    // Text without a zone names no single instant: its meaning would depend on the time zone of
    // the machine that reads it.
    row("date without zone", "createdAt", R"("2025-03-01T09:30:00")");
    row("date only", "createdAt", R"("2025-03-01")");
    row("date lower-case z", "createdAt", R"("2025-03-01T09:30:00z")");
    row("date impossible day", "createdAt", R"("2025-02-30T09:30:00Z")");
    row("date as number", "createdAt", "1740821400");
    // Added without the helper, because edited() works on the keys of an object and this row
    // replaces the whole object.
    QTest::newRow("not an object") << QByteArray("[]");
    // Nesting this deep would exhaust the stack of a recursive reader; the element is refused instead.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // The nesting is spliced into finished text because nlohmann's dump() calls itself for every
    // level and would run out of stack here. The search text relies on dump() without an indent
    // writing no spaces. If it stopped matching, the row would hold a valid script and the test
    // would fail.
    QTest::newRow("server fields nested too deeply")
        << QByteArray::fromStdString(edited(minimalScript(), "server_extra_fields", "{}").dump())
               .replace("\"server_extra_fields\":{}", "\"server_extra_fields\":{\"x\":" + deep + "}");
}

void TestScriptRecords::documentRejects() {
    QFETCH(QByteArray, text);
    // The parse stands inside the macro too, but text that is not JSON throws nlohmann's own
    // exception type and fails the row. A pass therefore means that the text parsed and fromJson
    // refused it.
    QVERIFY_THROWS_EXCEPTION(LibraryFormatError, ScriptDocument::fromJson(json::parse(text.toStdString())));
}

void TestScriptRecords::documentAcceptsOtherwiseValidForms() {
    json object = minimalScript();
    // The same id as in the fixture, in lower case: reading ignores the case, unlike for the sync
    // state.
    object["id"] = "0f6e3b1c-3a53-4f3a-9e0b-2b8e5e0c9d11";
    // 10:30 at one hour ahead of UTC is 09:30 UTC, the fixture's own creation time. The written
    // form below is that UTC time, so the original offset is not kept.
    object["createdAt"] = "2025-03-01T10:30:00+01:00";
    object["favourite"] = true; // unknown keys are ignored
    object["syncState"] = "error";
    object["version"] = 12;
    object["server_extra_fields"] = json::parse(R"({"tags": ["a", 1, 2.5, null, {"x": false}], "n": -3})");
    // 500 levels are accepted here, while documentRejects expects 100000 to be refused, so the
    // nesting limit has to stay between the two.
    object["server_extra_fields"]["deep"] = json::parse(std::string(500, '[') + std::string(500, ']'));
    const auto document = ScriptDocument::fromJson(object);
    QCOMPARE(document.id, QUuid::fromString(QStringLiteral("0F6E3B1C-3A53-4F3A-9E0B-2B8E5E0C9D11")));
    QCOMPARE(document.createdAt, utc("2025-03-01T09:30:00Z"));
    QCOMPARE(document.syncState, ScriptSyncState::Error);
    QCOMPARE(document.version, 12);
    // The three keys are tags, n and deep.
    QCOMPARE(document.serverExtraFields.size(), std::size_t(3));
    QVERIFY(document.serverExtraFields.at(QStringLiteral("n")) == JSONValue::integer(-3));
    const json written = document.toJson();
    // Unknown keys at the top level are dropped on writing, whereas everything inside
    // server_extra_fields comes back unchanged.
    QVERIFY(!written.contains("favourite"));
    QVERIFY(written.at("createdAt") == "2025-03-01T09:30:00Z");
    QVERIFY(written.at("server_extra_fields") == object["server_extra_fields"]);
}

void TestScriptRecords::documentRoundTripKeepsEveryField() {
    ScriptDocument document;
    document.id = QUuid::createUuid();
    // Covers text that JSON must escape, a letter outside ASCII and an emoji that takes two UTF-16
    // units.
    document.title = QStringLiteral("Caf\u00e9 \"quoted\" \\ \U0001F600");
    document.content = QStringLiteral("line\r\nnext\ttab\u0001");
    // Whole seconds on purpose: writing drops the fraction, so a date with milliseconds would not
    // compare equal after the round trip.
    document.createdAt = utc("2001-01-01T00:00:00Z");
    document.modifiedAt = utc("2030-12-31T23:59:59Z");
    // The multiplier 0.25 lies inside the range, so neither the constructor nor the reader changes
    // it.
    document.appearance = ScriptAppearance(18.5, QStringLiteral("yellow"), QStringLiteral("navy"), 0.25);
    // The largest 64-bit value is far above 2^53, where doubles stop holding every integer. A
    // version that passed through a double on the way would come back changed.
    document.version = std::numeric_limits<std::int64_t>::max();
    document.syncState = ScriptSyncState::Synced;
    document.serverExtraFields = {{QStringLiteral("big"), JSONValue::number(1e300)},
                                  {QStringLiteral("nested"), JSONValue::object({{QStringLiteral("k"), {}}})}};
    const auto text = document.toJson().dump(2);
    QVERIFY(ScriptDocument::fromJson(json::parse(text)) == document);
}

void TestScriptRecords::tombstoneReading() {
    const auto tombstone = ScriptTombstone::fromJson(minimalTombstone());
    // The fixture has no pending key, so a tombstone counts as pending until the JSON says
    // otherwise.
    QVERIFY(tombstone.pending);
    QCOMPARE(tombstone.lastKnownVersion, 4);
    QCOMPARE(tombstone.deletedAt, utc("2025-03-01T09:30:00Z"));
    auto confirmed = minimalTombstone();
    confirmed["pending"] = false;
    confirmed["note"] = "ignored";
    QVERIFY(!ScriptTombstone::fromJson(confirmed).pending);
    const json written = tombstone.toJson();
    // The pending flag is written even though the input left it out, so the default becomes
    // explicit on the first write.
    QVERIFY(written == json::parse(R"({"id": "0F6E3B1C-3A53-4F3A-9E0B-2B8E5E0C9D11",
                                       "deletedAt": "2025-03-01T09:30:00Z", "lastKnownVersion": 4, "pending": true})"));
}

void TestScriptRecords::tombstoneRejects_data() {
    QTest::addColumn<QByteArray>("text");
    const auto row = [](const char* name, const char* key, const char* value) {
        QTest::newRow(name) << QByteArray::fromStdString(edited(minimalTombstone(), key, value).dump());
    };
    row("id missing", "id", "");
    row("deletedAt missing", "deletedAt", "");
    row("lastKnownVersion missing", "lastKnownVersion", "");
    // nlohmann parses 4.0 as a floating-point number and dumps it as 4.0 again, so the row keeps
    // its kind. It is refused although its value is integral.
    row("lastKnownVersion as double", "lastKnownVersion", "4.0");
    row("pending null", "pending", "null");
    row("pending as number", "pending", "1");
    // Even a fraction of zero is refused: the form of the text counts, not whether any precision
    // would be lost.
    row("deletedAt with fraction", "deletedAt", R"("2025-03-01T09:30:00.000Z")");
}

void TestScriptRecords::tombstoneRejects() {
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(LibraryFormatError, ScriptTombstone::fromJson(json::parse(text.toStdString())));
}

// The accepted form is one narrow slice of ISO 8601: date, T, time with seconds, then Z or an
// offset with a colon. Rows whose second column has text also check that the date is written back
// in UTC with Z.
void TestScriptRecords::dateText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utcText"); // empty: refused
    QTest::newRow("Z") << "2025-03-01T09:30:00Z"
                       << "2025-03-01T09:30:00Z";
    // A positive offset is subtracted to reach UTC: 09:30 less 2:30 is 07:00.
    QTest::newRow("positive offset") << "2025-03-01T09:30:00+02:30"
                                     << "2025-03-01T07:00:00Z";
    // Adding the hour passes midnight, so the day has to change as well: 1 March 23:30 becomes 2
    // March 00:30.
    QTest::newRow("negative offset") << "2025-03-01T23:30:00-01:00"
                                     << "2025-03-02T00:30:00Z";
    QTest::newRow("leap day") << "2024-02-29T00:00:00Z"
                              << "2024-02-29T00:00:00Z";
    QTest::newRow("fraction") << "2025-03-01T09:30:00.000Z"
                              << "";
    QTest::newRow("fraction with offset") << "2025-03-01T09:30:00.1+01:00"
                                          << "";
    QTest::newRow("no seconds") << "2025-03-01T09:30Z"
                                << "";
    QTest::newRow("space separator") << "2025-03-01 09:30:00Z"
                                     << "";
    // ISO 8601 has used 24:00 for midnight at the end of a day; here the hour must stay below 24.
    QTest::newRow("hour 24") << "2025-03-01T24:00:00Z"
                             << "";
    QTest::newRow("not a leap year") << "2025-02-29T00:00:00Z"
                                     << "";
    QTest::newRow("offset without colon") << "2025-03-01T09:30:00+0100"
                                          << "";
    QTest::newRow("trailing text") << "2025-03-01T09:30:00Zx"
                                   << "";
    QTest::newRow("year zero") << "0000-03-01T09:30:00Z"
                               << "";
    // Only what the writer can write back: the years 1 to 9999 in UTC.
    QTest::newRow("first instant") << "0001-01-01T00:00:00Z"
                                   << "0001-01-01T00:00:00Z";
    // The year range is judged after the offset is applied. 01:00 less one hour is exactly the
    // first instant and passes, while the next row's 00:00 less one hour falls into the year
    // before and is refused.
    QTest::newRow("first instant with an offset") << "0001-01-01T01:00:00+01:00"
                                                  << "0001-01-01T00:00:00Z";
    QTest::newRow("before year 1 once in UTC") << "0001-01-01T00:00:00+01:00"
                                               << "";
    QTest::newRow("last instant") << "9999-12-31T23:59:59Z"
                                  << "9999-12-31T23:59:59Z";
    // The local year is still 9999, but 23:30 plus one hour is 00:30 on 1 January 10000 in UTC.
    QTest::newRow("after year 9999 once in UTC") << "9999-12-31T23:30:00-01:00"
                                                 << "";
}

void TestScriptRecords::dateText() {
    QFETCH(QString, text);
    QFETCH(QString, utcText);
    // parseDate reports bad text with an empty optional instead of throwing; the record readers
    // are what turn a bad date into a LibraryFormatError.
    const auto date = libraryjson::parseDate(text.toStdString());
    if (utcText.isEmpty()) {
        QVERIFY(!date.has_value());
        return;
    }
    QVERIFY(date.has_value());
    // Comparing through dateString checks parser and writer together. It also makes the expected
    // value plain text that does not depend on Qt's date parsing.
    QCOMPARE(QString::fromStdString(libraryjson::dateString(*date)), utcText);
}

void TestScriptRecords::dateWritingDropsSubSeconds() {
    // 789 milliseconds would round up to 09:30:01, so this tells cutting off from rounding.
    const QDateTime withMilliseconds = utc("2025-03-01T09:30:00Z").addMSecs(789);
    QCOMPARE(libraryjson::dateString(withMilliseconds), std::string("2025-03-01T09:30:00Z"));
    // The offset is 3600 seconds, so noon there is 11:00 UTC. The writer converts to UTC itself
    // and callers need not do it first.
    const QDateTime local = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    QCOMPARE(libraryjson::dateString(local), std::string("2025-03-01T11:00:00Z"));
    // A default-built QDateTime is invalid and has no text form, so writing throws instead of
    // producing text that parseDate would refuse.
    QVERIFY_THROWS_EXCEPTION(LibraryEncodingError, (void)libraryjson::dateString(QDateTime()));
}

void TestScriptRecords::equality() {
    const auto base = ScriptDocument::fromJson(minimalScript());
    auto pending = base;
    pending.syncState = ScriptSyncState::Pending;
    auto synced = base;
    synced.syncState = ScriptSyncState::Synced;
    QVERIFY(!(pending == synced));

    auto decomposed = base;
    // An e followed by a combining acute accent, against the single accented letter below. They
    // are canonically equivalent in Unicode, so the titles count as equal although their units
    // differ.
    decomposed.title = QStringLiteral("Cafe\u0301");
    auto composed = base;
    composed.title = QStringLiteral("Caf\u00e9");
    QVERIFY(decomposed == composed);

    auto withInt = base;
    // JSONValue keeps integers and floating-point numbers apart, so 1 and 1.0 differ here.
    // nlohmann's own comparison treats them as equal.
    withInt.serverExtraFields[QStringLiteral("n")] = JSONValue::integer(1);
    auto withDouble = base;
    withDouble.serverExtraFields[QStringLiteral("n")] = JSONValue::number(1.0);
    QVERIFY(!(withInt == withDouble));

    auto later = base;
    // Dates compare to the millisecond although writing keeps whole seconds. A document with
    // milliseconds in a date is therefore unequal to its own copy read back from JSON.
    later.modifiedAt = base.modifiedAt.addMSecs(1);
    QVERIFY(!(later == base));

    ScriptAppearance nanA;
    // Assigned rather than passed to the constructor, which would turn NaN into 1.0. Fields
    // compare as plain doubles, so an appearance holding NaN does not even equal its copy.
    nanA.speedMultiplier = kNaN;
    const ScriptAppearance nanB = nanA;
    QVERIFY(!(nanA == nanB));
    QVERIFY(ScriptAppearance() == ScriptAppearance(32, QStringLiteral("white"), QStringLiteral("black"), 1.0));

    const auto tombstone = ScriptTombstone::fromJson(minimalTombstone());
    auto confirmed = tombstone;
    confirmed.pending = false;
    QVERIFY(!(tombstone == confirmed));
}

void TestScriptRecords::syncStateRawTexts() {
    QStringList raws;
    // Going through the full list of states checks that toRaw and scriptSyncStateFromRaw undo each
    // other for every state in it.
    for (const auto state : allScriptSyncStates) {
        raws << toRaw(state);
        QCOMPARE(scriptSyncStateFromRaw(toRaw(state)), std::optional(state));
    }
    // Pins both the spellings and the order of the list. The spellings are what toJson writes, so
    // changing one would make JSON written earlier unreadable.
    QCOMPARE(raws, QStringList({"localOnly", "pending", "synced", "error"}));
    QVERIFY(!scriptSyncStateFromRaw(QStringLiteral("LOCALONLY")).has_value());
    // No text gives no state, not a default one. LocalOnly is the default for a missing key, which
    // the document reader handles separately.
    QVERIFY(!scriptSyncStateFromRaw(QString()).has_value());
}

void TestScriptRecords::importErrorSentences() {
    QCOMPARE(ScriptImportError::unsupportedFormat(QStringLiteral("rtf")).message(),
             QStringLiteral("Unsupported file type \"rtf\". Only .txt and .md files can be imported."));
    QCOMPARE(ScriptImportError::unsupportedFormat(QString()).message(),
             QStringLiteral("Unsupported file type \"\". Only .txt and .md files can be imported."));
    // The limit is given in bytes and shown in units of 1024: 1048576 / 1024 is 1024.
    QCOMPARE(ScriptImportError::tooLarge(1048576).message(),
             QStringLiteral("The file is larger than the 1024 KB import limit."));
    // The division drops the remainder: 1500 / 1024 is about 1.46 and is shown as 1.
    QCOMPARE(ScriptImportError::tooLarge(1500).message(),
             QStringLiteral("The file is larger than the 1 KB import limit."));
    QCOMPARE(ScriptImportError::unreadable().message(), QStringLiteral("The file could not be read as UTF-8 text."));
    QVERIFY(ScriptImportError::unsupportedFormat("pdf") == ScriptImportError::unsupportedFormat("pdf"));
    QVERIFY(!(ScriptImportError::unsupportedFormat("pdf") == ScriptImportError::unsupportedFormat("rtf")));
    QVERIFY(!(ScriptImportError::tooLarge(1) == ScriptImportError::tooLarge(2)));
    // The kind of error must be compared as well as its details, since a limit of 0 could look the
    // same as a limit that was never set.
    QVERIFY(!(ScriptImportError::unreadable() == ScriptImportError::tooLarge(0)));
}

void TestScriptRecords::firstCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    // Three emoji of two UTF-16 units each and two joiners: eight units that count as one
    // character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    const QString accented = QStringLiteral("e\u0301");                                  // one character
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");                         // one character
    QTest::newRow("shorter") << "abc" << 5 << "abc";
    QTest::newRow("exact") << "abcde" << 5 << "abcde";
    QTest::newRow("longer") << "abcdef" << 5 << "abcde";
    QTest::newRow("emoji sequences kept whole") << QString(family + family + family) << 2 << QString(family + family);
    QTest::newRow("accents kept with letters") << QString(accented.repeated(4)) << 3 << QString(accented.repeated(3));
    // A flag is two regional indicator symbols, so four symbols in a row have to be paired from
    // the first one. Two characters here are the letter and the first whole flag.
    QTest::newRow("flags") << QString("a" + flag + flag) << 2 << QString("a" + flag);
    QTest::newRow("long ASCII") << QString(600, QLatin1Char('x')) << 500 << QString(500, QLatin1Char('x'));
    // Eighty units but ten characters. A length check in units would see more than ten and cut the
    // text, yet the whole of it must come back.
    QTest::newRow("many units, few characters") << QString(family.repeated(10)) << 10 << QString(family.repeated(10));
}

void TestScriptRecords::firstCharacters() {
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(quillora::firstCharacters(text, count), expected);
}

void TestScriptRecords::textEquality_data() {
    QTest::addColumn<QString>("lhs");
    QTest::addColumn<QString>("rhs");
    QTest::addColumn<bool>("equal");
    // The repeated line has 21 units, which makes 84000 in total and all of it Latin-1. Texts that
    // differ after it can be told apart only by comparing right to the end.
    const QString longText = QStringLiteral("Take a breath, caf\u00e9.\n").repeated(4000);
    // Qt strings share their data when copied, so both sides can point at the same buffer here.
    QTest::newRow("same") << longText << QString(longText) << true;
    QTest::newRow("Latin texts that differ at the end")
        << longText + QLatin1Char('a') << longText + QLatin1Char('b') << false;
    // The two sides are canonically equal but differ in length by one unit, so unequal lengths
    // alone must not settle the comparison.
    QTest::newRow("composed and decomposed")
        << longText + QStringLiteral("\u00e9") << longText + QStringLiteral("e\u0301") << true;
    QTest::newRow("decomposed and composed") << QStringLiteral("A\u030A") << QStringLiteral("\u00c5") << true;
    // Both are single units with different codes, and neither contains a combining mark. Unicode
    // normalization maps U+212B to U+00C5.
    QTest::newRow("Angstrom sign and A with ring") << QStringLiteral("\u212B") << QStringLiteral("\u00c5") << true;
    // One text is the start of the other, but the mark makes a different character.
    QTest::newRow("letter and another with a mark") << QStringLiteral("e") << QStringLiteral("e\u0301") << false;
    QTest::newRow("Greek texts that differ")
        << QStringLiteral("\u03b1\u03b2") << QStringLiteral("\u03b1\u03b3") << false;
}

void TestScriptRecords::textEquality() {
    QFETCH(QString, lhs);
    QFETCH(QString, rhs);
    QFETCH(bool, equal);
    auto left = ScriptDocument::fromJson(minimalScript());
    auto right = left;
    left.content = lhs;
    right.content = rhs;
    // Compared in both directions, because equality must not depend on which side needs
    // normalizing.
    QCOMPARE(left == right, equal);
    QCOMPARE(right == left, equal);
}

void TestScriptRecords::uuidAndDateTextMatchQt() {
    // The fixed seed repeats the same instants on every run. The ids come from createUuid and
    // differ from run to run.
    QRandomGenerator random(7);
    for (int i = 0; i < 2000; ++i) {
        const QUuid id = QUuid::createUuid();
        QCOMPARE(QString::fromStdString(libraryjson::uuidString(id)), id.toString(QUuid::WithoutBraces).toUpper());
        // Instants from year 1 to 9999, before and after 1970, with milliseconds.
        const qint64 first = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        const qint64 last = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();
        // bounded(1.0) gives a value from 0 up to but not including 1, so the instant stays inside
        // the range. The range is about 3.2e14 milliseconds, which a double holds exactly.
        const qint64 instant = first + static_cast<qint64>(random.bounded(1.0) * double(last - first));
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC);
        const std::string text = libraryjson::dateString(date);
        QCOMPARE(QString::fromStdString(text), date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        // The text has no milliseconds, so the expected date is the original with its own
        // millisecond part taken off. That also moves dates before 1970 towards the past.
        QCOMPARE(libraryjson::parseDate(text), std::optional(date.addMSecs(-date.time().msec())));
    }
    // One millisecond before 1970 belongs to the last second of 1969. Dividing with truncation
    // towards zero would give 1970-01-01T00:00:00Z instead.
    QCOMPARE(libraryjson::dateString(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)), "1969-12-31T23:59:59Z");
    QVERIFY_THROWS_EXCEPTION(LibraryEncodingError,
                             (void)libraryjson::dateString(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)));
    // The last millisecond that fits, and the one before the first.
    QCOMPARE(libraryjson::dateString(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)),
             "9999-12-31T23:59:59Z");
    QVERIFY_THROWS_EXCEPTION(LibraryEncodingError, (void)libraryjson::dateString(
                                                       QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(-1)));
}

void TestScriptRecords::libraryEncodingMatchesTheJsonTree() {
    StorableLibrary library;
    QString controls;
    // All characters below U+0020, the null character included. JSON requires every one of them to
    // be escaped.
    for (char16_t c = 0; c < 0x20; ++c) {
        controls += QChar(c);
    }
    const QStringList texts{QString(),
                            controls,
                            QStringLiteral("\"quoted\" and \\ back\\slash / slash"),
                            QStringLiteral("caf\u00e9 \U0001F468\u200D\U0001F469 \u2014 \uFFFF"),
                            QStringLiteral("1234567\"") + QString(50, QLatin1Char('x')) +
                                QStringLiteral("\n12345678\\"),
                            QString(4096, QLatin1Char('a')) + QStringLiteral("\t")};
    const QList<double> numbers{32, 0.1, 1.0 / 3, 1e-7, 1e21, -0.0, 123456789.125, 5};
    // Twelve rounds over six texts. The shifts by one and two put every text into the title, the
    // content and the text colour, while the eight numbers all reach the font size.
    for (int i = 0; i < texts.size() * 2; ++i) {
        ScriptDocument script;
        script.id = QUuid::createUuid();
        script.title = texts[i % texts.size()];
        script.content = texts[(i + 1) % texts.size()];
        // With i at most 11, every part stays valid: day 12, 11:22:33 as the latest time, and
        // years 1950 to 1961, which lie before 1970. The seconds are whole, so the dates survive
        // writing.
        script.createdAt = QDateTime(QDate(1950 + i, 1 + i % 12, 1 + i), QTime(i, 2 * i, 3 * i), Qt::UTC);
        script.modifiedAt = script.createdAt.addDays(i);
        script.appearance.fontPointSize = numbers[i % numbers.size()];
        // Reading clamps the multiplier, so only values inside the range come back unchanged.
        script.appearance.speedMultiplier = ScriptAppearance::clampedMultiplier(numbers[(i + 3) % numbers.size()]);
        script.appearance.textColorName = texts[(i + 2) % texts.size()];
        // Alternates between zero or small negative versions and ones just below the 64-bit
        // maximum, which would be rounded if they passed through a double.
        script.version = i % 2 == 0 ? -i : std::numeric_limits<std::int64_t>::max() - i;
        script.syncState = allScriptSyncStates[static_cast<std::size_t>(i) % allScriptSyncStates.size()];
        if (i % 3 == 0) {
            script.serverExtraFields = {
                {QStringLiteral("nested"),
                 JSONValue::object(
                     {{QStringLiteral("list"), JSONValue::array({JSONValue::integer(1),
                                                                 JSONValue::number(2.0),
                                                                 {},
                                                                 JSONValue::string(QStringLiteral("a\nb"))})},
                      {QStringLiteral("empty"), JSONValue::object({})}})},
                {QStringLiteral("flag"), JSONValue::boolean(true)}};
        }
        library.scripts.append(script);
        library.tombstones.append(ScriptTombstone{QUuid::createUuid(), script.modifiedAt, i, i % 2 == 0});
    }
    library.selectedID = library.scripts[3].id;

    const QByteArray bytes = library.encode();
    // nlohmann compares integers and floating-point numbers by value, so this check alone would
    // not notice 2.0 written as 2. The comparison after decoding does, since JSONValue tells the
    // kinds apart.
    QVERIFY(json::parse(bytes.toStdString()) == library.toJson());
    QVERIFY(StorableLibrary::decode(bytes) == library);
    // Integral doubles stay doubles, so the server's fields keep their kinds.
    QVERIFY(bytes.contains("2.0"));

    // The layout is nlohmann's own pretty print, numbers included.
    QCOMPARE(bytes, QByteArray::fromStdString(library.toJson().dump(2)));
    StorableLibrary plain;
    // Script 1 has no server fields and script 3 has them, so both an empty and a nested object
    // are laid out. This library also has no tombstones and no selection.
    plain.scripts.append(library.scripts[1]);
    plain.scripts.last().appearance = ScriptAppearance();
    plain.scripts.append(library.scripts[3]);
    plain.scripts.last().appearance = ScriptAppearance();
    QCOMPARE(plain.encode(), QByteArray::fromStdString(plain.toJson().dump(2)));
    StorableLibrary empty;
    // Written out by hand, so the layout is pinned without relying on nlohmann. Empty lists stay
    // on one line, the keys are in alphabetical order, and no key is written for a missing
    // selection.
    QCOMPARE(empty.encode(), QByteArray("{\n  \"scripts\": [],\n  \"tombstones\": [],\n  \"version\": 2\n}"));
    // Unpaired surrogates, at the start, amid other text and at the end, are written as the replacement
    // character.
    StorableLibrary unpaired;
    unpaired.scripts.append(plain.scripts.first());
    const QChar replacement(QChar::ReplacementCharacter);
    // The high surrogate before the microphone emoji is the delicate one: the unit after it is
    // another high surrogate, which starts a valid pair. The lone unit has to be replaced without
    // losing that pair.
    unpaired.scripts.first().title = QString(QChar(0xD800)) + QStringLiteral("ab") + QChar(0xDC00) +
                                     QStringLiteral("\u00e9") + QChar(0xD83D) + QStringLiteral("\U0001F3A4") +
                                     QChar(0xDFFF) + QStringLiteral("12345678") + QChar(0xD83D);
    StorableLibrary replaced = unpaired;
    replaced.scripts.first().title = QString(replacement) + QStringLiteral("ab") + replacement +
                                     QStringLiteral("\u00e9") + replacement + QStringLiteral("\U0001F3A4") +
                                     replacement + QStringLiteral("12345678") + replacement;
    QCOMPARE(unpaired.encode(), replaced.encode());
    QCOMPARE(replaced.encode(), QByteArray::fromStdString(replaced.toJson().dump(2)));
}

void TestScriptRecords::textEncodingMatchesTheJsonTree_data() {
    // The text, and the text that reads back: the same but for unpaired surrogates, which become the replacement
    // character. Text is written eight units at a time, so the rows put escapes and longer characters at a
    // block's first and last unit, across two blocks and in the tail after the last whole block.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    // For texts without unpaired surrogates, which must read back exactly as they were.
    const auto same = [](const char* name, const QString& text) {
        QTest::newRow(name) << text << text;
    };
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    const QString pair = high + low;
    const QString replacement(QChar(QChar::ReplacementCharacter));

    // Sixteen units, exactly two blocks and no tail. The escapes are units 1 and 9, the first of
    // each block.
    same("escape at a block's first unit", QStringLiteral("\"bcdefgh\\jklmnop"));
    same("escape at a block's last unit", QStringLiteral("abcdefg\"ijklmno\n"));
    same("escapes in the tail", QStringLiteral("abcdefghij\"k\tl"));
    same("shorter than a block", QStringLiteral("a\"\n"));
    // Twenty-six units that all need escaping: three full blocks, the third mixing both
    // characters, and a tail of two.
    same("escapes only", QString(17, QLatin1Char('"')) + QString(9, QLatin1Char('\\')));
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c) {
        controls += QChar(c);
    }
    // JSON does not require delete, U+007F, to be escaped, so unlike the characters before it, it
    // is written as it is.
    same("control characters and delete", controls + QChar(0x7F));
    // The first eight units fill a block with the values where UTF-8 grows from one to two and
    // from two to three bytes, and with the neighbours of the surrogate range. The rest puts such
    // values at the end of a block and in the tail.
    same("edges of the UTF-8 lengths", QString::fromUtf16(u"\u007f\u0080\u07ff\u0800\ud7ff\ue000\ufffd\uffff") +
                                           QStringLiteral("abcdefg") + QChar(0x80) + QChar(0xFFFF));
    same("escapes and letters in one block", QString::fromUtf16(u"\u00e9\"a\n\u00df\\\u20ac\u0001x\u0800\t\""));
    // The high half is unit 8 and the low half unit 9. A block cannot be finished without looking
    // at the next one, or both halves would be taken for unpaired.
    same("pair across two blocks", QStringLiteral("abcdefg") + pair + QStringLiteral("ijklmnop"));
    same("pair at a block's start", QStringLiteral("abcdefgh") + pair + QStringLiteral("\"klmnop"));
    same("pair at the end", QStringLiteral("abcdefghij") + pair);
    QTest::newRow("unpaired high at a block's last unit")
        << QStringLiteral("abcdefg") + high + QStringLiteral("ijklmnop")
        << QStringLiteral("abcdefg") + replacement + QStringLiteral("ijklmnop");
    QTest::newRow("unpaired low at a block's first unit")
        << QStringLiteral("abcdefgh") + low + QStringLiteral("\njklmno")
        << QStringLiteral("abcdefgh") + replacement + QStringLiteral("\njklmno");
    // No unit follows the high surrogate, so a look ahead for its partner has to stop at the end
    // of the text.
    QTest::newRow("unpaired high at the end")
        << QStringLiteral("abcdefghijk") + high << QStringLiteral("abcdefghijk") + replacement;
    // The low half is unit 7 and the high half unit 8, right before a valid pair that opens the
    // second block. Each unpaired unit gives one replacement character, and the pair must stay
    // whole.
    QTest::newRow("run of surrogates across blocks")
        << QStringLiteral("abcdef") + low + high + pair + high + QStringLiteral("\"lmnopqrs")
        << QStringLiteral("abcdef") + replacement + replacement + pair + replacement + QStringLiteral("\"lmnopqrs");

    // Long texts are written a piece of 32768 units at a time.
    const QString piece(32767, QLatin1Char('a'));
    // The high half ends the first piece and the low half starts the second. Cutting strictly at
    // 32768 units would split the pair into two unpaired halves.
    same("pair across two pieces", piece + pair + QStringLiteral("tail"));
    // The b and the second run of letters fill the second piece exactly, so the newline is the
    // first unit of the third.
    same("escape at a piece's last unit", piece + QStringLiteral("\"b") + piece + QStringLiteral("\n"));
    // 80000 units that alternate between two and three bytes, 200000 bytes in all, so the output
    // is much longer than the count of units.
    same("letters across pieces", QString::fromUtf16(u"\u00e9\u20ac").repeated(40000));
    QTest::newRow("unpaired high at a piece's last unit")
        << piece + high + QStringLiteral("b") << piece + replacement + QStringLiteral("b");
    // The unpaired half is unit 32767 and the pair covers units 32768 and 32769. The pair
    // therefore crosses the boundary right after a unit that needs replacing.
    QTest::newRow("unpaired high before a pair across pieces")
        << piece.left(32766) + high + pair + QStringLiteral("c")
        << piece.left(32766) + replacement + pair + QStringLiteral("c");

    // Many blocks of every kind in every order.
    const QString alphabet = QString::fromUtf16(u"abc d\"\\\n\t\u0001\u007f\u00e9\u07ff\u20ac\uffff") + pair;
    QRandomGenerator random(11);
    QString mixed;
    while (mixed.size() < 4000) {
        const int at = random.bounded(static_cast<int>(alphabet.size()));
        // A pair goes whole, and plain letters in runs, as they come in text.
        if (at >= alphabet.size() - 2) {
            mixed += pair;
        } else if (at < 3) {
            // The first three entries are the letters a, b and c. A run has 0 to 19 units, so
            // blocks of plain letters come up among the mixed ones at shifting positions.
            mixed += QString(random.bounded(20), alphabet[at]);
        } else {
            mixed += alphabet[at];
        }
    }
    same("long mixed text", mixed);
}

void TestScriptRecords::textEncodingMatchesTheJsonTree() {
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    StorableLibrary library;
    library.scripts.append(ScriptDocument::fromJson(minimalScript()));
    library.scripts.first().title = text;
    library.scripts.first().content = text;
    StorableLibrary expected = library;
    expected.scripts.first().title = readBack;
    expected.scripts.first().content = readBack;

    const QByteArray bytes = library.encode();
    // The expected bytes come from the text as it reads back, in which unpaired surrogates are
    // already replacement characters.
    QCOMPARE(bytes, QByteArray::fromStdString(expected.toJson().dump(2)));
    QCOMPARE(StorableLibrary::decode(bytes).scripts.first().content, readBack);
    // Written to a device as a save writes it, a chunk at a time: the same bytes.
    QByteArray streamed;
    // QBuffer writes straight into the byte array, so the result can be compared without closing
    // the device. Both forms of encode have to agree to the byte.
    QBuffer device(&streamed);
    QVERIFY(device.open(QIODevice::WriteOnly));
    library.encode(device);
    QCOMPARE(streamed, bytes);
}

void TestScriptRecords::numberEncodingMatchesTheJsonTree_data() {
    // The number, and how nlohmann writes it: plain up to fifteen digits before the point and four zeros after
    // it, with an exponent of at least two digits beyond.
    QTest::addColumn<double>("number");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("integral") << 32.0 << QByteArray("32.0");
    QTest::newRow("fraction") << 1.25 << QByteArray("1.25");
    // The writer uses the shortest digits that read back as the same double. For this sum that
    // takes seventeen digits, not a rounded 0.3.
    QTest::newRow("shortest of a sum") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    QTest::newRow("hundred thousand") << 100000.0 << QByteArray("100000.0");
    QTest::newRow("fifteen digits") << 123456789012345.0 << QByteArray("123456789012345.0");
    QTest::newRow("sixteen digits") << 1234567890123456.0 << QByteArray("1.234567890123456e+15");
    // 1e15 has sixteen digits before the point and so takes the exponent form, while 1e14 in the
    // next row has fifteen and stays plain.
    QTest::newRow("power of ten at the edge") << 1e15 << QByteArray("1e+15");
    QTest::newRow("below the edge") << 1e14 << QByteArray("100000000000000.0");
    QTest::newRow("ten thousandth") << 0.0001 << QByteArray("0.0001");
    QTest::newRow("hundred thousandth") << 0.00001 << QByteArray("1e-05");
    QTest::newRow("small with digits") << 0.000123 << QByteArray("0.000123");
    QTest::newRow("negative") << -2500000.5 << QByteArray("-2500000.5");
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    QTest::newRow("three-digit exponent") << 1e300 << QByteArray("1e+300");
    QTest::newRow("largest") << std::numeric_limits<double>::max() << QByteArray("1.7976931348623157e+308");
    QTest::newRow("smallest normal") << std::numeric_limits<double>::min() << QByteArray("2.2250738585072014e-308");
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << QByteArray("5e-324");
}

void TestScriptRecords::numberEncodingMatchesTheJsonTree() {
    QFETCH(double, number);
    QFETCH(QByteArray, text);
    StorableLibrary library;
    library.scripts.append(ScriptDocument::fromJson(minimalScript()));
    library.scripts.first().appearance.fontPointSize = number;
    // Assigned directly, so the number is not clamped and is written as it stands. Decoding would
    // clamp it, which is why the check at the end reads back the font size and not the multiplier.
    library.scripts.first().appearance.speedMultiplier = number;

    const QByteArray bytes = library.encode();
    QCOMPARE(bytes, QByteArray::fromStdString(library.toJson().dump(2)));
    // The comma and line break mark the end of the number, so extra digits after the expected text
    // would not match. They are there because the colour of the text comes after both keys in
    // alphabetical order.
    QVERIFY(bytes.contains("\"font_point_size\": " + text + ",\n"));
    QVERIFY(bytes.contains("\"speed_multiplier\": " + text + ",\n"));
    // What is written reads back as the same double, the sign of zero included.
    const double readBack = StorableLibrary::decode(bytes).scripts.first().appearance.fontPointSize;
    // Compares bits, because -0.0 == 0.0 holds and QCOMPARE allows doubles a small difference.
    // Neither would show a lost sign or a wrong last digit.
    QCOMPARE(std::bit_cast<std::uint64_t>(readBack), std::bit_cast<std::uint64_t>(number));
}

// JSON has no form for NaN or infinity, and nlohmann's dump would write null for them. Encoding
// throws instead. Each case puts the previous change back first, so every refusal has a single
// cause.
void TestScriptRecords::libraryEncodingRefusesWhatCannotBeRead() {
    StorableLibrary library;
    library.scripts.append(ScriptDocument::fromJson(minimalScript()));
    library.scripts.first().appearance.fontPointSize = kNaN;
    QVERIFY_THROWS_EXCEPTION(LibraryEncodingError, (void)library.encode());
    library.scripts.first().appearance.fontPointSize = 32;
    // Numbers inside the server's fields are checked too, not just those of the appearance.
    library.scripts.first().serverExtraFields[QStringLiteral("x")] = JSONValue::number(kInfinity);
    QVERIFY_THROWS_EXCEPTION(LibraryEncodingError, (void)library.encode());
    library.scripts.first().serverExtraFields.clear();
    // The encoder meets the same refusal here that dateString gives for an invalid date.
    library.scripts.first().modifiedAt = QDateTime();
    QVERIFY_THROWS_EXCEPTION(LibraryEncodingError, (void)library.encode());
}

// Supplies a main function with a QCoreApplication and no GUI, so the tests run without a display.
// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestScriptRecords)
#include "tst_scriptrecords.moc"
