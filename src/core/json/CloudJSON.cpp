/*
 * Turns bytes into a JSON tree, reads typed fields out of it, and writes trees, dates and UUIDs
 * back as text. Data enters through parse(), which limits nesting; the field readers then pass the
 * record through requireObject() and check a value's type before taking it. Decoding failures
 * throw JSONDecodeError, while date() and uuid() return none and leave the error to decodeDate()
 * and requiredUUID(). The only state shared between calls is constants built on first use.
 */
#include "json/CloudJSON.h"

#include "json/JSONValue.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace quillora {

namespace {

// RFC 3339 internet date-time; the fraction is optional here and checked by the caller.
const QRegularExpression& dateTimePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})$)"));
    return pattern;
}

std::optional<QDateTime> parseDate(const QString& text, bool fractional) {
    const auto match = dateTimePattern().match(text);
    // The fraction must be present exactly when the caller asked for one, so "12:00:00Z" fails the
    // fractional pass and "12:00:00.5Z" the whole-second pass.
    if (!match.hasMatch() || match.hasCaptured(7) != fractional) {
        return std::nullopt;
    }
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int milliseconds = 0;
    // Padding on the right keeps the place value: ".5" becomes "500", so 500 ms and not 5, while
    // ".1239" is cut to 123 ms.
    if (fractional) {
        // Precision beyond milliseconds is dropped.
        milliseconds = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    }
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), milliseconds);
    // The pattern only counts digits, so impossible values such as 30 February, hour 24 or second
    // 60 are caught here.
    if (!day.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    const QString zone = match.captured(8);
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        // "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds, so 12:00 at that offset becomes 06:30
        // UTC below.
        offsetSeconds = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(day, time, QTimeZone(offsetSeconds)).toUTC();
}

const QRegularExpression& uuidPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return pattern;
}

} // namespace

std::optional<QDateTime> CloudJSON::date(const QString& text) {
    if (auto fractional = parseDate(text, true)) {
        return fractional;
    }
    return parseDate(text, false);
}

QString CloudJSON::text(const QDateTime& date) {
    // The conversion to UTC is what makes the text end in "Z"; Qt writes a local time in this
    // format without any offset.
    return date.toUTC().toString(Qt::ISODateWithMs);
}

bool CloudJSON::isWritable(const QDateTime& date) {
    // Both bounds are inclusive and compared as UTC instants, so 0001-01-01T00:00:00+01:00 is
    // refused: it falls an hour before the first one.
    static const qint64 first = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    static const qint64 last = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();
    // An invalid date has no defined instant, so this test has to come before toMSecsSinceEpoch().
    if (!date.isValid()) {
        return false;
    }
    const qint64 instant = date.toMSecsSinceEpoch();
    return instant >= first && instant <= last;
}

QDateTime CloudJSON::decodeDate(const nlohmann::json& value) {
    if (!value.is_string()) {
        throw JSONDecodeError("Expected a date text");
    }
    auto parsed = date(toQString(value));
    if (!parsed || !isWritable(*parsed)) {
        throw JSONDecodeError("Unrecognized ISO-8601 timestamp");
    }
    return *parsed;
}

nlohmann::json CloudJSON::encodeDate(const QDateTime& date) {
    return toJson(text(date));
}

nlohmann::json CloudJSON::parse(const QByteArray& bytes) {
    // Refused as soon as the parser opens one level too many: a deep body is not even built.
    struct TooDeep {};
    // The outermost container opens at depth 0, so one opening at depth kMaximumDepth would be
    // level kMaximumDepth + 1. JSONValue::fromJson() counts from 1 and compares with ">", which
    // gives the same limit; change the two together.
    const auto limitDepth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json& /*parsed*/) {
        // depth counts the levels around the one being opened.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= JSONValue::kMaximumDepth) {
            throw TooDeep();
        }
        // Returning false would make the parser silently drop the value, so whatever is within the
        // limit is kept.
        return true;
    };
    nlohmann::json value;
    try {
        // The final false turns off the parser's own exceptions: malformed or empty input comes
        // back as a discarded value, tested below, and only the callback's TooDeep is thrown.
        value = nlohmann::json::parse(bytes.begin(), bytes.end(), limitDepth, false);
    } catch (const TooDeep&) {
        throw JSONDecodeError("The data is nested too deeply");
    }
    if (value.is_discarded()) {
        throw JSONDecodeError("The data is not valid JSON");
    }
    return value;
}

QByteArray CloudJSON::serialize(const nlohmann::json& value) {
    // dump() throws nlohmann's own type_error when a string in the tree is not UTF-8, so callers
    // must not expect only JSONDecodeError.
    const std::string text = value.dump();
    return {text.data(), static_cast<qsizetype>(text.size())};
}

const nlohmann::json& CloudJSON::requireObject(const nlohmann::json& value) {
    if (!value.is_object()) {
        throw JSONDecodeError("Expected a JSON object");
    }
    return value;
}

QString CloudJSON::requiredString(const nlohmann::json& object, const char* key) {
    // requireObject() returns the very object it was given, so the iterator may be compared with
    // object.end().
    const auto it = requireObject(object).find(key);
    // A null counts as mistyped here, unlike in optionalString(); an empty text is accepted.
    if (it == object.end() || !it->is_string()) {
        throw JSONDecodeError(std::string("Missing or mistyped text \"") + key + "\"");
    }
    return toQString(*it);
}

std::optional<QString> CloudJSON::optionalString(const nlohmann::json& object, const char* key) {
    const auto it = requireObject(object).find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw JSONDecodeError(std::string("Mistyped text \"") + key + "\"");
    }
    return toQString(*it);
}

bool CloudJSON::requiredBool(const nlohmann::json& object, const char* key) {
    const auto it = requireObject(object).find(key);
    // There is no coercion: 0, 1 and "true" are all refused.
    if (it == object.end() || !it->is_boolean()) {
        throw JSONDecodeError(std::string("Missing or mistyped Boolean \"") + key + "\"");
    }
    return it->get<bool>();
}

QUuid CloudJSON::requiredUUID(const nlohmann::json& object, const char* key) {
    // A missing or non-text key already throws in requiredString(), so the error below means the
    // text was there but is not a UUID.
    auto id = uuid(requiredString(object, key));
    if (!id) {
        throw JSONDecodeError(std::string("Invalid UUID \"") + key + "\"");
    }
    return *id;
}

std::optional<QUuid> CloudJSON::uuid(const QString& text) {
    // QUuid::fromString() also takes braces and reports bad text as a null UUID, so the pattern
    // decides first.
    if (!uuidPattern().match(text).hasMatch()) {
        return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString CloudJSON::text(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString CloudJSON::toQString(const nlohmann::json& string) {
    // get_ref throws nlohmann's type_error on anything but a string, so callers check is_string()
    // first. Passing the length keeps text after an embedded NUL.
    const auto& text = string.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace quillora
