/*
 * Converts UUIDs, dates and numbers between memory and the fixed text forms of the library file.
 * Writing fills a caller's buffer directly, and the functions that return strings wrap those
 * writers. Parsing checks length and punctuation before it builds a Qt value and answers bad text
 * with none. The JSON readers check the element's type first, run the same parsers and turn every
 * refusal into a LibraryFormatError, while values that cannot be written raise
 * LibraryEncodingError instead.
 */
#include "library/LibraryJson.h"

#include "json/CloudJSON.h"

#include <QStringDecoder>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace quillora::libraryjson {

namespace {

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value 0 to 15 of a hex digit in either case, or -1 for any other character; parseUuid()
// relies on the negative result to refuse it.
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads count digits at text[at...] into value; false when any is not a digit.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "00" to "99", so that two digits are one copy.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The value must be below 100, or the copy reads past the table: 47 takes the two characters at
// index 94, "47".
void putTwoDigits(char* out, std::uint32_t value) {
    std::memcpy(out, &kDigitPairs[2 * value], 2);
}

// Being noreturn lets a reader end in this call without returning a value, as readInt64() does.
[[noreturn]] void fail(const char* what) {
    throw LibraryFormatError(what);
}

} // namespace

// Qt gives the digits in lower case, so they are raised to match what writeUuid() produces.
QString uuidText(const QUuid& id) {
    return QString::fromLatin1(id.toByteArray(QUuid::WithoutBraces).toUpper());
}

std::string uuidString(const QUuid& id) {
    std::string text(36, ' ');
    writeUuid(text.data(), id);
    return text;
}

void writeUuid(char* out, const QUuid& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Fills a group from its last digit backwards, so leading zeros are kept: 0x0A1B with count 4
    // gives "0A1B". It then moves out past the group.
    const auto put = [&out](std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            out[i] = digits[value & 0xF];
            value >>= 4;
        }
        out += count;
    };
    put(id.data1, 8);
    *out++ = '-';
    put(id.data2, 4);
    *out++ = '-';
    put(id.data3, 4);
    *out++ = '-';
    put((std::uint64_t(id.data4[0]) << 8) | id.data4[1], 4);
    *out++ = '-';
    // The last six bytes are joined, first byte highest, into one 48-bit number, so that they
    // print as a single group of 12 digits.
    std::uint64_t node = 0;
    for (int i = 2; i < 8; ++i) {
        node = (node << 8) | id.data4[i];
    }
    put(node, 12);
}

std::optional<QUuid> parseUuid(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    // Checked here because QUuid::fromString also takes other spellings, such as braces, and
    // reports malformed text only by a null UUID, which could not be told from a real one.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : hexValue(text[i]) < 0) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
}

std::string dateString(const QDateTime& date) {
    std::string text(20, ' ');
    writeDate(text.data(), date);
    return text;
}

void writeDate(char* out, const QDateTime& date) {
    if (!date.isValid()) {
        throw LibraryEncodingError("A date could not be written because it is not valid");
    }
    // Straight from the instant: going through QDate and QTime costs more than the rest of a script's fields.
    // Only the years 1 to 9999 fit the text; within them everything below is counted from 0000-03-01, where the
    // civil-date formula's years start, so that it needs no signed division (proleptic Gregorian calendar).
    constexpr qint64 kFirst = -62135596800000;          // 0001-01-01T00:00:00Z
    constexpr qint64 kEnd = 253402300800000;            // 10000-01-01T00:00:00Z
    constexpr std::uint64_t kFirstSecond = 306 * 86400; // 0001-01-01 is day 306 from 0000-03-01
    // Counted in UTC whatever the time zone of date, so the "Z" written below holds.
    const qint64 milliseconds = date.toMSecsSinceEpoch();
    if (milliseconds < kFirst || milliseconds >= kEnd) {
        throw LibraryEncodingError("A date could not be written because its year is out of range");
    }
    // Subtracting kFirst first makes the number non-negative, so the division rounds towards the
    // past: one millisecond before 1970 is written as 1969-12-31T23:59:59Z, not as 1970.
    const std::uint64_t seconds = static_cast<std::uint64_t>(milliseconds - kFirst) / 1000 + kFirstSecond;
    const auto days = static_cast<std::uint32_t>(seconds / 86400);
    const auto secondOfDay = static_cast<std::uint32_t>(seconds % 86400);
    // The calendar repeats every 400 years, which are 146097 days. 2025-03-01 is day 739616, so
    // era 5 and day 9131 within it.
    const std::uint32_t era = days / 146097;
    const std::uint32_t dayOfEra = days - era * 146097;
    // Leap days are taken out before dividing by 365, those that centuries skip are put back, and
    // the last term keeps the era's final day in year 399. Day 9131 gives (9131 - 6) / 365 = 25.
    const std::uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counted from March, five months in a row always have 153 days, and the leap day comes last,
    // so no table of month lengths is needed. Day 306 gives index 10, which is 1 January.
    const std::uint32_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::uint32_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::uint32_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February end a year that began in March, so they belong to the next calendar
    // year.
    const std::uint32_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Puts the punctuation in place; the digits are then written over the zeros. Nothing has
    // touched out before this, so a throw above leaves it as it was.
    std::memcpy(out, "0000-00-00T00:00:00Z", 20);
    putTwoDigits(out, year / 100);
    putTwoDigits(out + 2, year % 100);
    putTwoDigits(out + 5, month);
    putTwoDigits(out + 8, day);
    putTwoDigits(out + 11, secondOfDay / 3600);
    putTwoDigits(out + 14, secondOfDay / 60 % 60);
    putTwoDigits(out + 17, secondOfDay % 60);
}

std::optional<QDateTime> parseDate(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS is 19 characters, then "Z" (20) or an offset "+HH:MM" (25).
    if (text.size() != 20 && text.size() != 25) {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 0, 4, year) || text[4] != '-' || !readDigits(text, 5, 2, month) || text[7] != '-' ||
        !readDigits(text, 8, 2, day) || text[10] != 'T' || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
        !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') {
            return std::nullopt;
        }
    } else {
        int offsetHours = 0, offsetMinutes = 0;
        if ((text[19] != '+' && text[19] != '-') || !readDigits(text, 20, 2, offsetHours) || text[22] != ':' ||
            !readDigits(text, 23, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // Subtracted later to reach UTC: 2025-03-01T00:30:00+01:00 has an offset of 3600 and
        // becomes 2025-02-28T23:30:00Z.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (text[19] == '-' ? -1 : 1);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Digits alone do not make a date: 30 February, hour 24 and second 60 are refused here.
    if (year < 1 || !date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // An offset can move the first or last day of the range past its end, where the writer cannot go.
    auto instant = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!CloudJSON::isWritable(instant)) {
        return std::nullopt;
    }
    return instant;
}

void requireObject(const nlohmann::json& json) {
    if (!json.is_object()) {
        fail("expected an object");
    }
}

// A key holding null gives a pointer to that null, not nullptr. The pointer leads into object and
// lasts no longer than the element there.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (value == nullptr) {
        fail("a required key is missing");
    }
    return *value;
}

QString readString(const nlohmann::json& json) {
    if (!json.is_string()) {
        fail("expected a string");
    }
    const auto& text = json.get_ref<const std::string&>();
    // QString::fromUtf8 drops a leading byte-order mark, which is part of the text here.
    if (text.starts_with("\xEF\xBB\xBF")) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Integers are accepted too, so 3 reads as 3.0.
double readDouble(const nlohmann::json& json) {
    if (!json.is_number()) {
        fail("expected a number");
    }
    return json.get<double>();
}

std::int64_t readInt64(const nlohmann::json& json) {
    // For nlohmann an unsigned number is an integer too, and its parser stores non-negative ones
    // as unsigned; those go to the range check below, since 9223372036854775808 would otherwise
    // wrap to a negative value. Fractions, even 5.0, match neither branch.
    if (json.is_number_integer() && !json.is_number_unsigned()) {
        return json.get<std::int64_t>();
    }
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(value);
        }
    }
    fail("expected a 64-bit integer");
}

bool readBool(const nlohmann::json& json) {
    if (!json.is_boolean()) {
        fail("expected a Boolean");
    }
    return json.get<bool>();
}

QUuid readUuid(const nlohmann::json& json) {
    if (!json.is_string()) {
        fail("expected a UUID");
    }
    const auto id = parseUuid(json.get_ref<const std::string&>());
    if (!id) {
        fail("expected a UUID");
    }
    return *id;
}

QDateTime readDate(const nlohmann::json& json) {
    if (!json.is_string()) {
        fail("expected a date");
    }
    const auto date = parseDate(json.get_ref<const std::string&>());
    if (!date) {
        fail("expected an ISO-8601 date with whole seconds");
    }
    return *date;
}

// JSON has no form for NaN or infinity, and PrettyWriter::number() passes each value through here
// before formatting it.
double finiteNumber(double value) {
    if (!std::isfinite(value)) {
        throw LibraryEncodingError("A number could not be written because it is not finite");
    }
    return value;
}

} // namespace quillora::libraryjson
