/*
 * Tests the path of JSON text into a JSONValue and back: a parser builds an nlohmann tree,
 * fromJson turns it into a value of one Kind, and toJson gives a tree that can be dumped again.
 * Along the way it pins down how numbers are classed, when a number counts as a whole one, what
 * makes two values equal and which values cannot be written. The nesting tests feed generated text
 * both to CloudJSON::parse and to fromJson, since each has to refuse excess depth by itself.
 */
#include "json/CloudJSON.h"
#include "json/JSONValue.h"

#include <QTest>

#include <cmath>

using quillora::JSONValue;
using Kind = JSONValue::Kind;
// Lets JSONValue be a column type in intValue_data and be fetched in intValue. The macro has to
// stand at global scope.
Q_DECLARE_METATYPE(JSONValue)

class TestJSONValue : public QObject {
    Q_OBJECT
private slots:
    void decodesEachKind_data();
    void decodesEachKind();
    void failingElementFailsTheWhole();
    void roundTripKeepsEveryMember();
    void intValue_data();
    void intValue();
    void equality();
    void nonFiniteDoubleCannotBeWritten();
    void nestingIsLimited_data();
    void nestingIsLimited();
    void deepestValueIsCopiedComparedAndWritten();
};

namespace {

// Arrays, or objects under the key "k", nested depth levels deep around a 1.
QByteArray nested(int depth, bool objects) {
    // For example nested(2, false) gives [[1]] and nested(2, true) gives {"k":{"k":1}}. The text
    // has no spaces, so it can be compared byte for byte with a compact dump.
    const QByteArray open = objects ? QByteArray(R"({"k":)") : QByteArray("[");
    const QByteArray close = objects ? QByteArray("}") : QByteArray("]");
    return open.repeated(depth) + "1" + close.repeated(depth);
}

} // namespace

void TestJSONValue::decodesEachKind_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind");
    QTest::newRow("int") << QByteArray("1") << int(Kind::Int);
    QTest::newRow("negative int") << QByteArray("-7") << int(Kind::Int);
    QTest::newRow("int64 max") << QByteArray("9223372036854775807") << int(Kind::Int);
    // One past 2^63 - 1. The parser still delivers this as an unsigned integer, while the next
    // row's number reaches fromJson as a double already; both must end as Double.
    QTest::newRow("beyond int64") << QByteArray("9223372036854775808") << int(Kind::Double);
    QTest::newRow("below int64") << QByteArray("-9223372036854775809") << int(Kind::Double);
    QTest::newRow("fraction") << QByteArray("1.5") << int(Kind::Double);
    QTest::newRow("true") << QByteArray("true") << int(Kind::Bool);
    QTest::newRow("null") << QByteArray("null") << int(Kind::Null);
    QTest::newRow("string") << QByteArray("\"x\"") << int(Kind::String);
    QTest::newRow("array") << QByteArray("[]") << int(Kind::Array);
    QTest::newRow("object") << QByteArray("{}") << int(Kind::Object);
}

void TestJSONValue::decodesEachKind() {
    QFETCH(QByteArray, text);
    // The kind travels as an int, so Kind needs no metatype of its own.
    QFETCH(int, kind);
    const auto value = JSONValue::fromJson(nlohmann::json::parse(text.toStdString()));
    QCOMPARE(int(value.kind()), kind);
}

void TestJSONValue::failingElementFailsTheWhole() {
    // A binary value is not JSON; nested anywhere it must fail the whole decode.
    nlohmann::json nested = {{"a", {1, 2, nlohmann::json::binary({1, 2})}}};
    QVERIFY_THROWS_EXCEPTION(quillora::JSONDecodeError, JSONValue::fromJson(nested));
    // Decoded a second time only to read the message. This block would pass silently if nothing
    // were thrown, so the check above has to come first.
    try {
        (void)JSONValue::fromJson(nested);
    } catch (const quillora::JSONDecodeError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unsupported JSON value"));
    }
}

void TestJSONValue::roundTripKeepsEveryMember() {
    const auto text = R"({"z":[1,2.5,"s",null,{"deep":[[true]]}],"a":{"b":-3},"m":"é"})";
    const auto value = JSONValue::fromJson(nlohmann::json::parse(text));
    const auto again = JSONValue::fromJson(nlohmann::json::parse(value.toJson().dump()));
    QVERIFY(value == again);
    // The comparison above would still hold if fromJson dropped the same member both times;
    // comparing with the source tree rules that out.
    QVERIFY(value.toJson() == nlohmann::json::parse(text));

    // A text that begins with a byte-order mark keeps it.
    const auto marked = JSONValue::fromJson(nlohmann::json::parse("\"\xEF\xBB\xBFx\""));
    // The mark stands inside the quotes and so belongs to the text; the parser skips one only at
    // the very start of its input.
    QCOMPARE(marked.toString(), QStringLiteral("\uFEFFx"));
}

void TestJSONValue::intValue_data() {
    QTest::addColumn<JSONValue>("value");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("int") << JSONValue::integer(42) << true << qint64(42);
    QTest::newRow("3.0") << JSONValue::number(3.0) << true << qint64(3);
    QTest::newRow("-12.0") << JSONValue::number(-12.0) << true << qint64(-12);
    QTest::newRow("-0.0") << JSONValue::number(-0.0) << true << qint64(0);
    // The bound is on the magnitude and is exclusive: 999999999999999.0 converts, while 1e15 and
    // -1e15 do not, although both are whole.
    QTest::newRow("just below 1e15") << JSONValue::number(999999999999999.0) << true << qint64(999999999999999);
    QTest::newRow("1e15") << JSONValue::number(1e15) << false << qint64(0);
    QTest::newRow("-1e15") << JSONValue::number(-1e15) << false << qint64(0);
    QTest::newRow("2.5") << JSONValue::number(2.5) << false << qint64(0);
    QTest::newRow("NaN") << JSONValue::number(std::nan("")) << false << qint64(0);
    // Only numbers convert; digits in a string and a bool are not coerced.
    QTest::newRow("digits in a string") << JSONValue::string(QStringLiteral("3")) << false << qint64(0);
    QTest::newRow("bool") << JSONValue::boolean(true) << false << qint64(0);
    QTest::newRow("null") << JSONValue::null() << false << qint64(0);
}

void TestJSONValue::intValue() {
    QFETCH(JSONValue, value);
    QFETCH(bool, hasValue);
    QFETCH(qint64, expected);
    const auto result = value.intValue();
    QCOMPARE(result.has_value(), hasValue);
    // In the refused rows the expected 0 is a filler, and the empty result must not be
    // dereferenced.
    if (hasValue) {
        QCOMPARE(*result, expected);
    }
}

void TestJSONValue::equality() {
    // Int and Double never compare equal here, even for the same number.
    QVERIFY(!(JSONValue::integer(1) == JSONValue::number(1.0)));
    QVERIFY(JSONValue::number(0.0) == JSONValue::number(-0.0));
    // Doubles follow IEEE rules: zero equals negative zero, and NaN does not equal itself.
    QVERIFY(!(JSONValue::number(std::nan("")) == JSONValue::number(std::nan(""))));
    QVERIFY(JSONValue::null() == JSONValue::null());
    QVERIFY(!(JSONValue::null() == JSONValue::boolean(false)));
    // "é" precomposed against e + combining acute accent.
    QVERIFY(JSONValue::string(QStringLiteral("caf\u00e9")) == JSONValue::string(QStringLiteral("cafe\u0301")));
    // Canonically equivalent spellings are equal, but accents are not ignored.
    QVERIFY(!(JSONValue::string(QStringLiteral("cafe")) == JSONValue::string(QStringLiteral("caf\u00e9"))));
    const auto a = JSONValue::fromJson(nlohmann::json::parse(R"({"x":1,"y":[1,2]})"));
    const auto b = JSONValue::fromJson(nlohmann::json::parse(R"({"y":[1,2],"x":1})"));
    const auto c = JSONValue::fromJson(nlohmann::json::parse(R"({"y":[2,1],"x":1})"));
    const auto d = JSONValue::fromJson(nlohmann::json::parse(R"({"y":[1,2]})"));
    // The order of members does not matter, the order of array elements does, and a missing member
    // makes objects unequal.
    QVERIFY(a == b);
    QVERIFY(!(a == c));
    QVERIFY(!(a == d));
}

void TestJSONValue::nonFiniteDoubleCannotBeWritten() {
    // JSON has no infinity, and nlohmann's dump would quietly write null for it, so toJson has to
    // throw, also when the number sits inside an array.
    const auto value = JSONValue::array({JSONValue::number(INFINITY)});
    QVERIFY_THROWS_EXCEPTION(std::domain_error, (void)value.toJson());
}

void TestJSONValue::nestingIsLimited_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("objects");
    QTest::addColumn<bool>("accepted");
    // Only containers count as levels: 512 brackets around the 1 are accepted, although the 1
    // itself lies inside the last.
    QTest::newRow("arrays at the limit") << 512 << false << true;
    QTest::newRow("arrays one past the limit") << 513 << false << false;
    QTest::newRow("objects at the limit") << 512 << true << true;
    QTest::newRow("objects one past the limit") << 513 << true << false;
    // Deep enough to exhaust the stack of any build if anything recursed on it.
    QTest::newRow("arrays 100,000 deep") << 100'000 << false << false;
    QTest::newRow("objects 100,000 deep") << 100'000 << true << false;
}

void TestJSONValue::nestingIsLimited() {
    QFETCH(int, depth);
    QFETCH(bool, objects);
    QFETCH(bool, accepted);
    const QByteArray text = nested(depth, objects);

    // A body from the service is refused while it is parsed, before any tree is built.
    if (accepted) {
        QVERIFY(JSONValue::fromJson(quillora::CloudJSON::parse(text)).kind() != Kind::Null);
    } else {
        QVERIFY_THROWS_EXCEPTION(quillora::JSONDecodeError, (void)quillora::CloudJSON::parse(text));
    }

    // A tree from anywhere else is refused when it is turned into a value.
    const auto tree = nlohmann::json::parse(text.cbegin(), text.cend());
    if (accepted) {
        QCOMPARE(int(JSONValue::fromJson(tree).kind()), int(objects ? Kind::Object : Kind::Array));
    } else {
        QVERIFY_THROWS_EXCEPTION(quillora::JSONDecodeError, (void)JSONValue::fromJson(tree));
        // objectFromJson is a second way in from a tree and must hold to the same limit; it is
        // tried with object trees only.
        if (objects) {
            QVERIFY_THROWS_EXCEPTION(quillora::JSONDecodeError, (void)quillora::objectFromJson(tree));
        }
    }
}

void TestJSONValue::deepestValueIsCopiedComparedAndWritten() {
    const QByteArray text = nested(JSONValue::kMaximumDepth, true);
    // Held on the heap so that the original can be destroyed below while the copy lives on.
    auto value = std::make_unique<JSONValue>(JSONValue::fromJson(quillora::CloudJSON::parse(text)));
    const JSONValue copy = *value;
    QVERIFY(copy == *value);
    QCOMPARE(QByteArray::fromStdString(copy.toJson().dump()), text);
    // The copy must own all it needs: its kind is read after the original is gone.
    value.reset();
    QCOMPARE(int(copy.kind()), int(Kind::Object));
}

QTEST_GUILESS_MAIN(TestJSONValue)
#include "tst_jsonvalue.moc"
