/*
 * Checks how ScriptWire turns JSON into a script record and back. Reading insists on an object
 * with a valid client_id and is lenient about the rest: a known key with a missing or unusable
 * value falls back to its default. Unknown keys are kept in extraFields and written out again.
 * Writing gives ten known keys in a fixed form, and these win over extra fields of the same name.
 * The table tests take their rows from the matching _data() slot, and those for single values
 * build their records with recordWith().
 */
#include "sync/ScriptWire.h"

#include <QTest>

#include <cmath>
#include <functional>

using quillora::JSONValue;
using quillora::ScriptWire;

namespace {

// Upper case with hyphens and no braces, the form toJson() writes. Tests lower it to show that
// reading ignores case.
const QString kID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

JSONValue parse(const QByteArray& text) {
    return JSONValue::fromJson(nlohmann::json::parse(text.toStdString()));
}

// A script record holding a valid "client_id" and one more member given as JSON text.
JSONValue recordWith(const QByteArray& key, const QByteArray& valueText) {
    // The value goes in as raw JSON text, so a row picks the JSON type itself: 30 gives a number,
    // and "30" with its quotes a string. The key isn't escaped and must be plain.
    return parse("{\"client_id\":\"" + kID.toUtf8() + "\",\"" + key + "\":" + valueText + "}");
}

// The description of the decoding failure the call throws; empty when it does not throw.
QString failureOf(const std::function<void()>& call) {
    // Other exception types pass through and fail the test, so a wrong kind of error can't look
    // like a decoding failure.
    try {
        call();
    } catch (const quillora::JSONDecodeError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Text that doesn't parse gives an invalid QDateTime and no error, so callers must pass a full ISO
// date. A fraction such as .5 reads as 500 ms.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

} // namespace

class TestScriptWire : public QObject {
    Q_OBJECT
private slots:
    void rejectsRecordsWithoutObjectOrId_data();
    void rejectsRecordsWithoutObjectOrId();
    void onlyClientIDGivesDefaults();
    void numbersAndTexts_data();
    void numbersAndTexts();
    void version_data();
    void version();
    void dates_data();
    void dates();
    void unknownKeysSurviveARoundTrip();
    void knownKeysAreWrittenOverExtraFields();
    void writtenForm();
    void nonFiniteNumberCannotBeWritten();
    void equality();
};

void TestScriptWire::rejectsRecordsWithoutObjectOrId_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("failure");
    // The object check comes first: an array is reported as not an object, while an empty object
    // gets as far as the missing id.
    const QString notObject = QStringLiteral("Script must be a JSON object");
    const QString noId = QStringLiteral("client_id must be a UUID string");
    QTest::newRow("array") << QByteArray("[]") << notObject;
    QTest::newRow("string") << QByteArray("\"script\"") << notObject;
    QTest::newRow("null") << QByteArray("null") << notObject;
    QTest::newRow("number") << QByteArray("3") << notObject;
    QTest::newRow("empty object") << QByteArray("{}") << noId;
    QTest::newRow("null id") << QByteArray(R"({"client_id":null,"title":"t"})") << noId;
    QTest::newRow("number id") << QByteArray(R"({"client_id":42})") << noId;
    QTest::newRow("not a uuid") << QByteArray(R"({"client_id":"abc"})") << noId;
    // QUuid itself reads the braced form, so this refusal is a rule of the record format and not
    // of Qt's parser.
    QTest::newRow("braces") << QByteArray(R"({"client_id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}"})") << noId;
    QTest::newRow("no hyphens") << QByteArray(R"({"client_id":"0F8FAD5BD9CB469FA16570867728950E"})") << noId;
    QTest::newRow("bad digit") << QByteArray(R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950G"})") << noId;
    QTest::newRow("id in array") << QByteArray(R"({"client_id":["0F8FAD5B-D9CB-469F-A165-70867728950E"]})") << noId;
}

void TestScriptWire::rejectsRecordsWithoutObjectOrId() {
    QFETCH(QByteArray, text);
    QFETCH(QString, failure);
    const auto value = parse(text);
    QCOMPARE(failureOf([&] { (void)ScriptWire::fromValue(value); }), failure);
}

void TestScriptWire::onlyClientIDGivesDefaults() {
    // Lower-case hex reads as the same UUID; it is written back in upper case.
    const auto script = ScriptWire::fromValue(parse("{\"client_id\":\"" + kID.toLower().toUtf8() + "\"}"));
    QCOMPARE(script.clientID, QUuid::fromString(kID));
    QCOMPARE(script.title, QString());
    QCOMPARE(script.content, QString());
    QCOMPARE(script.fontSize, 24.0);
    QCOMPARE(script.textColorName, QStringLiteral("white"));
    QCOMPARE(script.backgroundColorName, QStringLiteral("black"));
    QCOMPARE(script.scrollSpeed, 1.0);
    QCOMPARE(script.version, qint64(0));
    // A missing date becomes the epoch and not an invalid QDateTime, so the field can be compared
    // and written like any other.
    QCOMPARE(script.updatedAt, utc("1970-01-01T00:00:00Z"));
    QVERIFY(!script.deletedAt.has_value());
    QVERIFY(!script.isDeletion());
    QVERIFY(script.extraFields.empty());
    QCOMPARE(QString::fromStdString(script.toJson()["client_id"].get<std::string>()), kID);
}

// Each row sets one key and lists the whole outcome: the field under test plus the defaults 24, 1,
// empty, white and black for the others. That also catches a value landing in the wrong field.
void TestScriptWire::numbersAndTexts_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("valueText");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<double>("scrollSpeed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("textColor");
    QTest::addColumn<QString>("background");
    const QString white = QStringLiteral("white");
    const QString black = QStringLiteral("black");
    QTest::newRow("font integer") << QByteArray("font_size") << QByteArray("30") << 30.0 << 1.0 << QString() << white
                                  << black;
    QTest::newRow("font fraction") << QByteArray("font_size") << QByteArray("30.5") << 30.5 << 1.0 << QString() << white
                                   << black;
    QTest::newRow("font as text") << QByteArray("font_size") << QByteArray("\"30\"") << 24.0 << 1.0 << QString()
                                  << white << black;
    QTest::newRow("font as bool") << QByteArray("font_size") << QByteArray("true") << 24.0 << 1.0 << QString() << white
                                  << black;
    QTest::newRow("font null") << QByteArray("font_size") << QByteArray("null") << 24.0 << 1.0 << QString() << white
                               << black;
    // 2^64 - 1, too large for a signed 64-bit integer, so a reader that only knew signed integers
    // would lose it. As a double it rounds to 2^64, and so does the expected literal.
    QTest::newRow("font huge") << QByteArray("font_size") << QByteArray("18446744073709551615")
                               << 18446744073709551615.0 << 1.0 << QString() << white << black;
    QTest::newRow("speed integer") << QByteArray("scroll_speed") << QByteArray("2") << 24.0 << 2.0 << QString() << white
                                   << black;
    // Reading doesn't clamp: 12 is kept as it came, so code that uses the speed has to allow for
    // such values.
    QTest::newRow("speed out of range is kept")
        << QByteArray("scroll_speed") << QByteArray("12") << 24.0 << 12.0 << QString() << white << black;
    QTest::newRow("speed as object") << QByteArray("scroll_speed") << QByteArray("{}") << 24.0 << 1.0 << QString()
                                     << white << black;
    QTest::newRow("title") << QByteArray("title") << QByteArray("\"Talk\"") << 24.0 << 1.0 << QStringLiteral("Talk")
                           << white << black;
    QTest::newRow("title as number") << QByteArray("title") << QByteArray("5") << 24.0 << 1.0 << QString() << white
                                     << black;
    QTest::newRow("title null") << QByteArray("title") << QByteArray("null") << 24.0 << 1.0 << QString() << white
                                << black;
    QTest::newRow("text colour") << QByteArray("text_color_name") << QByteArray("\"amber\"") << 24.0 << 1.0 << QString()
                                 << QStringLiteral("amber") << black;
    QTest::newRow("text colour as array")
        << QByteArray("text_color_name") << QByteArray("[\"amber\"]") << 24.0 << 1.0 << QString() << white << black;
    QTest::newRow("background") << QByteArray("background_color_name") << QByteArray("\"navy\"") << 24.0 << 1.0
                                << QString() << white << QStringLiteral("navy");
    QTest::newRow("background as bool") << QByteArray("background_color_name") << QByteArray("false") << 24.0 << 1.0
                                        << QString() << white << black;
}

void TestScriptWire::numbersAndTexts() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, valueText);
    QFETCH(double, fontSize);
    QFETCH(double, scrollSpeed);
    QFETCH(QString, title);
    QFETCH(QString, textColor);
    QFETCH(QString, background);
    const auto script = ScriptWire::fromValue(recordWith(key, valueText));
    QCOMPARE(script.fontSize, fontSize);
    QCOMPARE(script.scrollSpeed, scrollSpeed);
    QCOMPARE(script.title, title);
    QCOMPARE(script.textColorName, textColor);
    QCOMPARE(script.backgroundColorName, background);
    // A known key of the wrong kind is dropped, not carried as an extra field.
    QVERIFY(script.extraFields.empty());
}

// A version counts only as a whole number, whether written as an integer or as a double. Other
// values read as 0, the same as a missing version, so a caller can't tell the two apart.
void TestScriptWire::version_data() {
    QTest::addColumn<QByteArray>("valueText");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << QByteArray("7") << qint64(7);
    QTest::newRow("negative") << QByteArray("-2") << qint64(-2);
    // nlohmann parses 3.0 and 1e2 as doubles, so these rows go through the conversion from double.
    QTest::newRow("integral double") << QByteArray("3.0") << qint64(3);
    QTest::newRow("exponent") << QByteArray("1e2") << qint64(100);
    QTest::newRow("just below 1e15") << QByteArray("999999999999999.0") << qint64(999999999999999);
    // The limit for doubles is exclusive: 999999999999999.0 is taken and 1e15, one more, is not.
    // Doubles of that size still hold whole numbers exactly, so the conversion loses nothing.
    QTest::newRow("1e15 as double") << QByteArray("1e15") << qint64(0);
    QTest::newRow("fraction") << QByteArray("3.5") << qint64(0);
    QTest::newRow("text") << QByteArray("\"3\"") << qint64(0);
    QTest::newRow("bool") << QByteArray("true") << qint64(0);
    QTest::newRow("null") << QByteArray("null") << qint64(0);
}

void TestScriptWire::version() {
    QFETCH(QByteArray, valueText);
    QFETCH(qint64, expected);
    const auto script = ScriptWire::fromValue(recordWith("version", valueText));
    QCOMPARE(script.version, expected);
    const auto written = script.toJson()["version"];
    QVERIFY(written.is_number_integer());
    QCOMPARE(written.get<qint64>(), expected);
}

// Each row sets one of the two date keys; the other column shows its default, the epoch for
// updated_at and no value for deleted_at.
void TestScriptWire::dates_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("valueText");
    QTest::addColumn<QDateTime>("updatedAt");
    QTest::addColumn<QDateTime>("deletedAt"); // invalid: not a deletion
    const auto epoch = utc("1970-01-01T00:00:00Z");
    const auto whole = utc("2024-05-01T12:34:56Z");
    const auto fractional = utc("2024-05-01T12:34:56.789Z");
    QTest::newRow("updated whole") << QByteArray("updated_at") << QByteArray("\"2024-05-01T12:34:56Z\"") << whole
                                   << QDateTime();
    QTest::newRow("updated fractional") << QByteArray("updated_at") << QByteArray("\"2024-05-01T12:34:56.789Z\"")
                                        << fractional << QDateTime();
    QTest::newRow("updated no date") << QByteArray("updated_at") << QByteArray("\"yesterday\"") << epoch << QDateTime();
    QTest::newRow("updated date only") << QByteArray("updated_at") << QByteArray("\"2024-05-01\"") << epoch
                                       << QDateTime();
    // The same instant as the whole date above, given in seconds since 1970. It is still refused,
    // because only text counts as a date.
    QTest::newRow("updated number") << QByteArray("updated_at") << QByteArray("1714566896") << epoch << QDateTime();
    QTest::newRow("updated null") << QByteArray("updated_at") << QByteArray("null") << epoch << QDateTime();
    QTest::newRow("deleted whole") << QByteArray("deleted_at") << QByteArray("\"2024-05-01T12:34:56Z\"") << epoch
                                   << whole;
    QTest::newRow("deleted fractional") << QByteArray("deleted_at") << QByteArray("\"2024-05-01T12:34:56.789Z\"")
                                        << epoch << fractional;
    QTest::newRow("deleted null") << QByteArray("deleted_at") << QByteArray("null") << epoch << QDateTime();
    // An unreadable deletion date means not deleted, so a garbled value can't turn a live script
    // into a deletion.
    QTest::newRow("deleted no date") << QByteArray("deleted_at") << QByteArray("\"never\"") << epoch << QDateTime();
    QTest::newRow("deleted bool") << QByteArray("deleted_at") << QByteArray("true") << epoch << QDateTime();
}

void TestScriptWire::dates() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, valueText);
    QFETCH(QDateTime, updatedAt);
    QFETCH(QDateTime, deletedAt);
    const auto script = ScriptWire::fromValue(recordWith(key, valueText));
    QCOMPARE(script.updatedAt, updatedAt);
    QCOMPARE(script.deletedAt.has_value(), deletedAt.isValid());
    if (deletedAt.isValid()) {
        QCOMPARE(*script.deletedAt, deletedAt);
    }
    QVERIFY(script.extraFields.empty());
    // Written back in the service's form, and read back as the same instants.
    QVERIFY(ScriptWire::fromJson(script.toJson()) == script);
}

void TestScriptWire::unknownKeysSurviveARoundTrip() {
    // Title differs from title only in case and counts as unknown. big is 2^63, one more than the
    // largest qint64, so it survives only if values beyond the signed range are kept exactly.
    // revision_note must come back as null and not vanish.
    const auto text =
        "{\"client_id\":\"" + kID.toUtf8() + R"(","title":"T","version":4,)" +
        R"("tags":["a",1,{"deep":[null,true]}],"owner":{"name":"Ada","seats":2.5},"revision_note":null,)" +
        R"("Title":"other case","big":9223372036854775808})";
    const auto source = nlohmann::json::parse(text.toStdString());
    const auto script = ScriptWire::fromJson(source);
    QCOMPARE(script.extraFields.size(), std::size_t(5));
    QVERIFY(script.extraFields.at(QStringLiteral("revision_note")).isNull());

    const auto written = script.toJson();
    for (const char* key : {"tags", "owner", "revision_note", "Title", "big"}) {
        // Comes before written[key], since operator[] on a const nlohmann object must not be given
        // a missing key.
        QVERIFY2(written.contains(key), key);
        QVERIFY2(written[key] == source[key], key);
    }
    QCOMPARE(written.size(), std::size_t(15)); // ten known keys and the five others
    QVERIFY(written["deleted_at"].is_null());

    // Goes through dump() so that the actual text is tested, not just the JSON tree in memory.
    const auto again = ScriptWire::fromJson(nlohmann::json::parse(written.dump()));
    QVERIFY(again == script);
}

void TestScriptWire::knownKeysAreWrittenOverExtraFields() {
    ScriptWire script;
    script.clientID = QUuid::fromString(kID);
    script.title = QStringLiteral("Real");
    script.deletedAt = utc("2024-05-01T12:00:00Z");
    // Extra fields that clash with known keys. If they won, the title would be replaced and the
    // null deleted_at would turn the deletion back into a live script.
    script.extraFields = {{QStringLiteral("title"), JSONValue::string(QStringLiteral("Forged"))},
                          {QStringLiteral("deleted_at"), JSONValue::null()},
                          {QStringLiteral("keep"), JSONValue::integer(1)}};
    const auto written = script.toJson();
    QCOMPARE(written["title"].get<std::string>(), std::string("Real"));
    QCOMPARE(written["deleted_at"].get<std::string>(), std::string("2024-05-01T12:00:00.000Z"));
    QCOMPARE(written["keep"].get<int>(), 1);
}

void TestScriptWire::writtenForm() {
    ScriptWire script;
    script.clientID = QUuid::fromString(kID.toLower());
    script.title = QStringLiteral("Café");
    script.content = QStringLiteral("Line one\nLine two");
    // A whole number here must still be written as 40.0. nlohmann treats 40 and 40.0 as equal, so
    // the comparison with expected can't tell them apart and the type checks at the end are
    // needed.
    script.fontSize = 40;
    script.textColorName = QStringLiteral("yellow");
    script.backgroundColorName = QStringLiteral("navy");
    script.scrollSpeed = 1.5;
    script.version = 12;
    script.updatedAt = utc("2024-05-01T12:34:56.5Z");
    const auto written = script.toJson();
    const auto expected = nlohmann::json::parse(
        R"({"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"Café","content":"Line one\nLine two",
            "font_size":40.0,"text_color_name":"yellow","background_color_name":"navy","scroll_speed":1.5,
            "version":12,"updated_at":"2024-05-01T12:34:56.500Z","deleted_at":null})");
    QVERIFY2(written == expected, written.dump().c_str());
    QVERIFY(written["font_size"].is_number_float());
    QVERIFY(written["version"].is_number_integer());
}

// JSON has no infinity or NaN, and nlohmann would write them as null, which reads back as the
// default. Throwing keeps a bad value from being changed silently into 24 or 1.
void TestScriptWire::nonFiniteNumberCannotBeWritten() {
    ScriptWire script;
    script.clientID = QUuid::fromString(kID);
    script.fontSize = std::numeric_limits<double>::infinity();
    QVERIFY_THROWS_EXCEPTION(std::domain_error, (void)script.toJson());
    // Back to a finite value, so that the second throw can only come from scrollSpeed.
    script.fontSize = 24;
    script.scrollSpeed = std::nan("");
    QVERIFY_THROWS_EXCEPTION(std::domain_error, (void)script.toJson());
}

void TestScriptWire::equality() {
    ScriptWire a;
    a.clientID = QUuid::fromString(kID);
    // One code point for the accented letter; b spells it as e plus a combining accent. QString's
    // == compares code units and would call them different, so record equality can't rest on it.
    a.title = QStringLiteral("caf\u00e9");
    ScriptWire b = a;
    b.title = QStringLiteral("cafe\u0301"); // the same text, decomposed
    QVERIFY(a == b);
    b.deletedAt = a.updatedAt;
    QVERIFY(!(a == b));
    // Starting again from a leaves one field different at a time, so each check proves that this
    // field takes part in the comparison.
    b = a;
    b.extraFields.emplace(QStringLiteral("x"), JSONValue::integer(1));
    QVERIFY(!(a == b));
    b = a;
    b.version = 1;
    QVERIFY(!(a == b));
}

QTEST_GUILESS_MAIN(TestScriptWire)
#include "tst_scriptwire.moc"
