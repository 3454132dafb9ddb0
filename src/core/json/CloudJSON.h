#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

namespace quillora {

// The account service's JSON rules: dates are RFC 3339 texts, written in UTC with three fractional digits
// and "Z", read with or without fractional seconds; keys are the records' own snake_case names.
// Decoding failures throw JSONDecodeError (from JSONValue.h).
class CloudJSON {
public:
    CloudJSON() = delete;

    // A date from its text: with fractional seconds first, then whole seconds; none when neither reads.
    [[nodiscard]] static std::optional<QDateTime> date(const QString& text);
    // The wire text of a date: UTC, three fractional digits, "Z".
    [[nodiscard]] static QString text(const QDateTime& date);
    // Whether the instant lies in the years 1 through 9999 in UTC: only those can be written, on the wire
    // and in the library's files. A reader refuses any other date (an offset can carry a date that reads
    // well past either end), so that nothing it accepts fails a later save.
    [[nodiscard]] static bool isWritable(const QDateTime& date);

    // Reads one date value; fails with "Unrecognized ISO-8601 timestamp" when it is no such text, and when
    // it is not writable.
    [[nodiscard]] static QDateTime decodeDate(const nlohmann::json& value);
    [[nodiscard]] static nlohmann::json encodeDate(const QDateTime& date);

    // Parses a whole body; bytes that are not one JSON text (or not UTF-8), or that nest arrays and objects
    // deeper than JSONValue::kMaximumDepth, fail.
    [[nodiscard]] static nlohmann::json parse(const QByteArray& bytes);
    // Writes compact JSON.
    [[nodiscard]] static QByteArray serialize(const nlohmann::json& value);

    // Strict field access for the records: a missing or mistyped required key fails decoding; an optional
    // key may be absent or null, but when present must have the right type.
    [[nodiscard]] static const nlohmann::json& requireObject(const nlohmann::json& value);
    [[nodiscard]] static QString requiredString(const nlohmann::json& object, const char* key);
    [[nodiscard]] static std::optional<QString> optionalString(const nlohmann::json& object, const char* key);
    [[nodiscard]] static bool requiredBool(const nlohmann::json& object, const char* key);
    [[nodiscard]] static QUuid requiredUUID(const nlohmann::json& object, const char* key);

    // A UUID from its 36-character text (either letter case, no braces); none otherwise.
    [[nodiscard]] static std::optional<QUuid> uuid(const QString& text);
    // The UUID's text as the service and the files use it: upper-case, hyphens, no braces.
    [[nodiscard]] static QString text(const QUuid& id);

    [[nodiscard]] static QString toQString(const nlohmann::json& string);
    [[nodiscard]] static nlohmann::json toJson(const QString& text) { return text.toStdString(); }
};

} // namespace quillora
