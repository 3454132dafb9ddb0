// The library file's JSON reader against nlohmann's SAX parser, which it replaces for speed: the same inputs
// accepted, the same events with the same values, whether the input comes whole or in pieces cut anywhere.
#include "JsonEventLog.h"

#include <QTest>

#include <string>

using namespace quillora;

namespace {

// Copies by length, so the NUL bytes inside some inputs survive.
std::string bytes(const QByteArray& data) {
    return data.toStdString();
}

} // namespace

// Each run turns an input into a list of events, or into no list when the input is refused.
// nlohmannEvents supplies the expected list, and readerEvents runs the reader under test,
// optionally with a piece size and a nesting limit. The last two tests do without that comparison
// and check fixed positions, messages and values.
class TestJsonEventReader : public QObject {
    Q_OBJECT
private slots:
    // The rows up to "deep nesting" must be accepted, those from "empty" on refused. The accepted
    // column is checked against nlohmann itself, so a wrong expectation in a row fails too.
    void agreesWithNlohmann_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("library-like") << QByteArray("{\n"
                                                    "  \"scripts\": [\n"
                                                    "    {\"content\": \"Line one\\n\\n\\\"Quoted\\\" caf\\u00e9 \\\\ "
                                                    "/ \\/ \\b\\f\\r\\t\", \"title\": \"T\", \"version\": 3}\n"
                                                    "  ],\n"
                                                    "  \"selectedID\": null, \"tombstones\": [], \"version\": 2\n"
                                                    "}")
                                      << true;
        QTest::newRow("empty containers") << QByteArray("[{}, [], [[]], {\"a\": {}}]") << true;
        QTest::newRow("scalars at the top") << QByteArray(" \t\r\n\"text\" \n") << true;
        QTest::newRow("literals") << QByteArray("[true, false, null]") << true;
        // Events are reported as they are read, so both members appear and neither replaces the
        // other.
        QTest::newRow("equal keys") << QByteArray("{\"a\": 1, \"a\": 2}") << true;
        // The lowest and highest characters for each sequence length, and the two neighbours of
        // the surrogate range: U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10000 and
        // U+10FFFF.
        QTest::newRow("raw UTF-8 of every length")
            << QByteArray("[\"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 "
                          "\xF4\x8F\xBF\xBF\"]")
            << true;
        // An escaped U+0000 is allowed, whereas a raw NUL in a text is not. D83D and DE00 are a
        // surrogate pair and form one character, U+1F600.
        QTest::newRow("escaped characters")
            << QByteArray("[\"\\u0000 \\u001f \\u00e9 \\u20AC \\uD83D\\uDE00 \\uFFFF\"]") << true;
        // The largest and smallest signed 64-bit integers, then the largest unsigned one.
        QTest::newRow("integers at the limits")
            << QByteArray("[0, -0, 9223372036854775807, -9223372036854775808, 18446744073709551615]") << true;
        // One step past either limit is no error; the number becomes a double, as reportsValues
        // shows for 2^64.
        QTest::newRow("integers past the limits") << QByteArray("[-9223372036854775809, 18446744073709551616]") << true;
        // 1e-400 is too small for a double and is accepted as zero, while 1e400 further down is
        // too large and refused.
        QTest::newRow("fractions and exponents")
            << QByteArray("[0.5, -0.0, 1e3, 1E+3, 1e-3, 2.5E-2, 1e-400, 1.7976931348623157e308, 0.1]") << true;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << true;
        // A NUL after the finished value ends the input, and what follows it is ignored. The
        // length 11 is given because the constructor would otherwise stop at the NUL.
        QTest::newRow("NUL after the value") << QByteArray("{}\0trailing", 11) << true;
        // The escape at the far end shows that a long plain run is kept whole when an escape
        // follows it.
        QTest::newRow("long text") << (QByteArray("[\"") + QByteArray(70000, 'x') + "\\n\"]") << true;
        QTest::newRow("deep nesting") << (QByteArray(5000, '[') + QByteArray(5000, ']')) << true;

        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("only space") << QByteArray(" \n") << false;
        QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF") << false;
        // Two of the mark's three bytes are not skipped as a shorter mark; the input is refused.
        QTest::newRow("broken byte-order mark") << QByteArray("\xEF\xBB{}") << false;
        QTest::newRow("two values") << QByteArray("{} {}") << false;
        QTest::newRow("trailing comma in an array") << QByteArray("[1,]") << false;
        QTest::newRow("trailing comma in an object") << QByteArray("{\"a\": 1,}") << false;
        QTest::newRow("missing colon") << QByteArray("{\"a\" 1}") << false;
        QTest::newRow("name that is no text") << QByteArray("{1: 2}") << false;
        QTest::newRow("unclosed array") << QByteArray("[1, 2") << false;
        QTest::newRow("unclosed text") << QByteArray("[\"abc") << false;
        QTest::newRow("mismatched brackets") << QByteArray("[}") << false;
        QTest::newRow("control character in a text") << QByteArray("[\"a\tb\"]") << false;
        QTest::newRow("DEL is fine, NUL is not") << QByteArray("[\"\x7f\", \"\0\"]", 11) << false;
        QTest::newRow("unknown escape") << QByteArray("[\"\\x\"]") << false;
        QTest::newRow("short \\u") << QByteArray("[\"\\u12\"]") << false;
        QTest::newRow("lone high surrogate") << QByteArray("[\"\\uD800\"]") << false;
        // A high surrogate has to be followed at once by an escaped low one; 0041 is a valid
        // escape but not a low surrogate.
        QTest::newRow("high surrogate then a letter") << QByteArray("[\"\\uD800\\u0041\"]") << false;
        QTest::newRow("lone low surrogate") << QByteArray("[\"\\uDC00\"]") << false;
        // Overlong forms spend more bytes than the character needs: C0 AF would be "/" in two
        // bytes, and E0 9F BF in the next row would be U+07FF in three.
        QTest::newRow("overlong UTF-8") << QByteArray("[\"\xC0\xAF\"]") << false;
        QTest::newRow("overlong three bytes") << QByteArray("[\"\xE0\x9F\xBF\"]") << false;
        // ED A0 80 would be U+D800, one past the accepted ED 9F BF; likewise F4 90 80 80 below
        // would be U+110000, one past the last character.
        QTest::newRow("encoded surrogate") << QByteArray("[\"\xED\xA0\x80\"]") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("[\"\xF4\x90\x80\x80\"]") << false;
        QTest::newRow("lone continuation byte") << QByteArray("[\"\x80\"]") << false;
        // The closing quote arrives where the third byte of the sequence is due.
        QTest::newRow("cut sequence") << QByteArray("[\"\xE2\x82\"]") << false;
        QTest::newRow("byte F5") << QByteArray("[\"\xF5\x80\x80\x80\"]") << false;
        QTest::newRow("leading zero") << QByteArray("[01]") << false;
        QTest::newRow("bare minus") << QByteArray("[-]") << false;
        QTest::newRow("fraction without digits") << QByteArray("[1.]") << false;
        QTest::newRow("exponent without digits") << QByteArray("[1e+]") << false;
        QTest::newRow("plus sign") << QByteArray("[+1]") << false;
        QTest::newRow("number too large for a double") << QByteArray("[1e400]") << false;
        // A 1 with 400 zeros has no fraction or exponent, yet it falls back to a double like other
        // large integers and overflows there.
        QTest::newRow("integer too large for a double") << (QByteArray("[1") + QByteArray(400, '0') + "]") << false;
        QTest::newRow("misspelt literal") << QByteArray("[tru]") << false;
        QTest::newRow("literal run on") << QByteArray("[nulll]") << false;
        QTest::newRow("comment") << QByteArray("[1 /* no */]") << false;
        // A NUL ends the input only once the value is complete; here the array is still open.
        QTest::newRow("NUL inside an array") << QByteArray("[1\0]", 4) << false;
        QTest::newRow("single quotes") << QByteArray("['a']") << false;
    }
    void agreesWithNlohmann() {
        QFETCH(QByteArray, input);
        QFETCH(bool, accepted);
        const std::string text = bytes(input);
        const auto expected = test::nlohmannEvents(text);
        QCOMPARE(expected.has_value(), accepted);
        // Both sides are empty for a refused input, so events reported before the error are not
        // compared.
        QVERIFY(test::readerEvents(text) == expected);
        // Cut into pieces of every small size: each border falls inside a text, an escape, a UTF-8 sequence, a
        // number and a literal somewhere.
        for (const std::size_t piece : {1, 2, 3, 5, 7, 16, 17}) {
            QVERIFY2(test::readerEvents(text, piece) == expected,
                     qPrintable(QStringLiteral("pieces of %1").arg(piece)));
        }
    }

    void refusesNestingPastItsLimit_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("accepted");
        // The limit is three levels here; where refused, reading stops just after the bracket that opens the
        // fourth.
        QTest::newRow("arrays at the limit") << QByteArray("[[[1]], [[]]]") << true;
        QTest::newRow("objects at the limit") << QByteArray(R"({"a": {"b": {"c": 1}}, "d": {}})") << true;
        QTest::newRow("arrays past it") << QByteArray("[[[[1]]]]") << false;
        // The opening bracket alone exceeds the limit; nothing needs to be inside it.
        QTest::newRow("empty array past it") << QByteArray("[[[[]]]]") << false;
        // Objects and arrays share one count: object, array, object, and the empty object is the
        // fourth level.
        QTest::newRow("empty object past it") << QByteArray(R"({"a": [{"b": {}}]})") << false;
        QTest::newRow("past it in a later member") << QByteArray(R"({"a": 1, "b": [[[2]]]})") << false;
        QTest::newRow("deep after shallow siblings") << QByteArray(R"([[1], [2], [[{}]]])") << false;
    }
    void refusesNestingPastItsLimit() {
        QFETCH(QByteArray, input);
        QFETCH(bool, accepted);
        const std::string text = bytes(input);
        for (const std::size_t piece : {0, 1, 3}) {
            // The last argument is the limit of three levels. nlohmannEvents gets no limit, so its
            // list serves for comparison only where the input is accepted.
            const auto events = test::readerEvents(text, piece, 3);
            QCOMPARE(events.has_value(), accepted);
            if (accepted) {
                // Within the limit nothing changes.
                QVERIFY(events == test::nlohmannEvents(text));
            }
        }
    }

    void refusalTellsWhereItStopped() {
        // A handler with the member functions nlohmann's SAX interface asks for. Returning true
        // lets reading go on, so only the reader itself can end it; parse_error notes the place
        // and the message, then returns false.
        struct Refusal {
            std::size_t position = 0;
            std::string what;
            bool null() { return true; }
            bool boolean(bool) { return true; }
            bool number_integer(std::int64_t) { return true; }
            bool number_unsigned(std::uint64_t) { return true; }
            bool number_float(double, const std::string&) { return true; }
            bool string(std::string&) { return true; }
            bool binary(nlohmann::json::binary_t&) { return true; }
            bool start_object(std::size_t) { return true; }
            bool key(std::string&) { return true; }
            bool end_object() { return true; }
            bool start_array(std::size_t) { return true; }
            bool end_array() { return true; }
            bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception& error) {
                position = at;
                what = error.what();
                return false;
            }
        } refusal;
        const std::string text = R"({"a": [1, {"b": [[]]}]})";
        jsonevents::BufferSource source(text.data(), text.size());
        // With a limit of 4, the outer object, the array, the inner object and the first bracket
        // after "b" use up the levels. The next bracket is the fifth and the 18th byte of the
        // text, so the position counts the offending byte as read.
        QVERIFY(!jsonevents::readEvents(source, refusal, 4));
        QCOMPARE(refusal.position, std::size_t(18));
        // The wording follows nlohmann's own parse error 101 and repeats the same byte position.
        QCOMPARE(refusal.what,
                 std::string("[json.exception.parse_error.101] parse error at byte 18: nested too deeply"));
    }

    // What the values are, told without the oracle.
    void reportsValues() {
        const auto events = test::readerEvents("{\"n\": [-0, 18446744073709551615, 18446744073709551616, "
                                               "-9223372036854775808, 1e-400], \"t\": \"a\\u00e9\\uD83D\\uDE00\"}");
        // Has to come before the list is dereferenced below, since a refused input gives none.
        QVERIFY(events);
        // Doubles are logged as the decimal value of their bit pattern, so equality is exact:
        // 0x43F0000000000000 is 2^64, and 1e-400 gives the bits of positive zero. The integer -0
        // is logged as plain 0, and the escapes in the text come out as UTF-8 bytes.
        const std::vector<std::string> expected{"{",
                                                "key n",
                                                "[",
                                                "int 0",
                                                "unsigned 18446744073709551615",
                                                "double " + std::to_string(0x43F0000000000000ULL),
                                                "int -9223372036854775808",
                                                "double 0",
                                                "]",
                                                "key t",
                                                "string a\xC3\xA9\xF0\x9F\x98\x80",
                                                "}"};
        QCOMPARE(*events, expected);
    }
};

// Supplies a main without a GUI application. The include after it brings in the moc output, which
// is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestJsonEventReader)
#include "tst_jsoneventreader.moc"
