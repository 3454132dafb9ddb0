#include "library/LibraryJson.h"

#include "cloud/CloudJSON.h"

#include <QStringDecoder>

#include <cmath>
#include <cstring>
#include <limits>

namespace quillora::libraryjson {

namespace {

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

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

void putDigits(char* out, int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

[[noreturn]] void fail(const char* what) {
    throw LibraryFormatError(what);
}

} // namespace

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
    const qint64 milliseconds = date.toMSecsSinceEpoch();
    qint64 seconds = milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
    qint64 days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const auto secondOfDay = static_cast<int>(seconds - days * 86400);
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<int>(days - era * 146097);
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999) {
        throw LibraryEncodingError("A date could not be written because its year is out of range");
    }
    std::memcpy(out, "0000-00-00T00:00:00Z", 20);
    putDigits(out, static_cast<int>(year), 4);
    putDigits(out + 5, month, 2);
    putDigits(out + 8, day, 2);
    putDigits(out + 11, secondOfDay / 3600, 2);
    putDigits(out + 14, secondOfDay / 60 % 60, 2);
    putDigits(out + 17, secondOfDay % 60, 2);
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
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (text[19] == '-' ? -1 : 1);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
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

double readDouble(const nlohmann::json& json) {
    if (!json.is_number()) {
        fail("expected a number");
    }
    return json.get<double>();
}

std::int64_t readInt64(const nlohmann::json& json) {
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

double finiteNumber(double value) {
    if (!std::isfinite(value)) {
        throw LibraryEncodingError("A number could not be written because it is not finite");
    }
    return value;
}

} // namespace quillora::libraryjson
