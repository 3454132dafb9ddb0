/*
 * Checks how a settings record is read from JSON, written back and compared. Reading is strict
 * about the record itself, which must be an object, and lenient about its members: an unusable
 * payload becomes an empty one and an unusable date becomes the moment of reading. Keys it does
 * not know are kept apart and written out again beside the payload and the date. The tables give
 * input and expected values as JSON text, and both sides go through the same parse() helper.
 */
#include "sync/SettingsWire.h"

#include <QTest>

using quillora::JSONValue;
using quillora::SettingsWire;

namespace {

// The text has to be well-formed JSON: on anything else nlohmann::json throws its own parse error,
// which is not the JSONDecodeError the rejection test catches.
JSONValue parse(const QByteArray& text) {
    return JSONValue::fromJson(nlohmann::json::parse(text.toStdString()));
}

QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

} // namespace

class TestSettingsWire : public QObject {
    Q_OBJECT
private slots:
    void rejectsAnythingButAnObject_data();
    void rejectsAnythingButAnObject();
    void readsMembers_data();
    void readsMembers();
    void missingDateIsTheMomentOfReading();
    void roundTripKeepsPayloadAndUnknownKeys();
    void writtenForm();
    void equality();
};

void TestSettingsWire::rejectsAnythingButAnObject_data() {
    QTest::addColumn<QByteArray>("text");
    // The array holds an object, so the reader must not look inside a list for a record.
    QTest::newRow("array") << QByteArray("[{}]");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("string") << QByteArray("\"settings\"");
    QTest::newRow("number") << QByteArray("1");
}

void TestSettingsWire::rejectsAnythingButAnObject() {
    QFETCH(QByteArray, text);
    const auto value = parse(text);
    try {
        (void)SettingsWire::fromValue(value);
        QFAIL("a settings record that is not an object must not read");
    } catch (const quillora::JSONDecodeError& error) {
        // The message is compared word for word, so a new wording in the reader has to be made
        // here too.
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Settings must be a JSON object"));
    }
}

void TestSettingsWire::readsMembers_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("payload");  // as JSON text
    QTest::addColumn<QDateTime>("updatedAt"); // invalid: the moment of reading
    QTest::addColumn<QByteArray>("extra");    // as JSON text
    QTest::newRow("empty object") << QByteArray("{}") << QByteArray("{}") << QDateTime() << QByteArray("{}");
    QTest::newRow("all members")
        << QByteArray(
               R"({"payload":{"default_font_size":40,"default_scroll_speed":1.5},"updated_at":"2024-05-01T12:34:56.789Z"})")
        << QByteArray(R"({"default_font_size":40,"default_scroll_speed":1.5})") << utc("2024-05-01T12:34:56.789Z")
        << QByteArray("{}");
    QTest::newRow("whole-second date") << QByteArray(R"({"updated_at":"2024-05-01T12:34:56Z"})") << QByteArray("{}")
                                       << utc("2024-05-01T12:34:56Z") << QByteArray("{}");
    // A payload of the wrong type is dropped, not kept as an unknown key, which is why the last
    // column stays empty.
    QTest::newRow("payload array") << QByteArray(R"({"payload":[1,2]})") << QByteArray("{}") << QDateTime()
                                   << QByteArray("{}");
    QTest::newRow("payload null") << QByteArray(R"({"payload":null})") << QByteArray("{}") << QDateTime()
                                  << QByteArray("{}");
    // A text that is no date and a value that is no text end the same way, with the moment of
    // reading.
    QTest::newRow("date not a date") << QByteArray(R"({"updated_at":"soon"})") << QByteArray("{}") << QDateTime()
                                     << QByteArray("{}");
    QTest::newRow("date number") << QByteArray(R"({"updated_at":5})") << QByteArray("{}") << QDateTime()
                                 << QByteArray("{}");
    // The null date is a known key and stays out of the extra fields, while the nested null inside
    // "rev" has to survive.
    QTest::newRow("unknown keys") << QByteArray(R"({"scope":"account","rev":[1,{"a":null}],"updated_at":null})")
                                  << QByteArray("{}") << QDateTime()
                                  << QByteArray(R"({"scope":"account","rev":[1,{"a":null}]})");
}

void TestSettingsWire::readsMembers() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, payload);
    QFETCH(QDateTime, updatedAt);
    QFETCH(QByteArray, extra);
    // Passing the moment of reading in makes the rows without a date exact. It differs from the
    // dates in the table, so the fallback cannot be mistaken for a value that was read.
    const auto now = utc("2030-01-02T03:04:05.006Z");
    const auto settings = SettingsWire::fromValue(parse(text), now);
    QVERIFY(JSONValue::object(settings.payload) == parse(payload));
    QCOMPARE(settings.updatedAt, updatedAt.isValid() ? updatedAt : now);
    QVERIFY(JSONValue::object(settings.extraFields) == parse(extra));
}

// Without a second argument the reader asks the clock itself, so the result can only be bracketed.
// The bounds are inclusive because all three readings may fall in the same millisecond.
void TestSettingsWire::missingDateIsTheMomentOfReading() {
    const auto before = QDateTime::currentDateTimeUtc();
    const auto settings = SettingsWire::fromJson(nlohmann::json::parse(R"({"payload":{}})"));
    const auto after = QDateTime::currentDateTimeUtc();
    QVERIFY(settings.updatedAt >= before);
    QVERIFY(settings.updatedAt <= after);
}

void TestSettingsWire::roundTripKeepsPayloadAndUnknownKeys() {
    const auto source = nlohmann::json::parse(
        R"({"payload":{"default_font_size":40,"theme":{"x":[true,null]}},"updated_at":"2024-05-01T12:34:56.789Z",
            "device":"laptop","limits":{"max":3}})");
    const auto settings = SettingsWire::fromJson(source);
    const auto written = settings.toJson();
    // This holds because the source date already has three digits of milliseconds, the form in
    // which dates are written.
    QVERIFY2(written == source, written.dump().c_str());
    QVERIFY(SettingsWire::fromJson(nlohmann::json::parse(written.dump())) == settings);
}

// An extra field called "payload" must not replace the record's own payload, so the written object
// has the empty payload and not the text. The whole-second date gains ".000".
void TestSettingsWire::writtenForm() {
    SettingsWire settings;
    settings.updatedAt = utc("2024-05-01T12:34:56Z");
    settings.extraFields.emplace(QStringLiteral("payload"), JSONValue::string(QStringLiteral("forged")));
    const auto written = settings.toJson();
    QVERIFY2(written == nlohmann::json::parse(R"({"payload":{},"updated_at":"2024-05-01T12:34:56.000Z"})"),
             written.dump().c_str());
}

// Each step starts again from a copy of a and changes one part: the payload, the date by one
// millisecond, or the extra fields. An extra key holding null still counts as a difference.
void TestSettingsWire::equality() {
    SettingsWire a;
    a.updatedAt = utc("2024-05-01T12:34:56Z");
    a.payload.emplace(QStringLiteral("default_font_size"), JSONValue::integer(40));
    SettingsWire b = a;
    QVERIFY(a == b);
    b.payload[QStringLiteral("default_font_size")] = JSONValue::number(40.0);
    QVERIFY(!(a == b)); // an int and a double are different values
    b = a;
    b.updatedAt = b.updatedAt.addMSecs(1);
    QVERIFY(!(a == b));
    b = a;
    b.extraFields.emplace(QStringLiteral("x"), JSONValue::null());
    QVERIFY(!(a == b));
}

QTEST_GUILESS_MAIN(TestSettingsWire)
#include "tst_settingswire.moc"
