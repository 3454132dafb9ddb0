#pragma once

#include "json/JSONValue.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// Field readers and writers shared by the sync body codecs. Every reader takes the member as found in
// its object (nullptr when the key is absent) and answers none for a value of the wrong kind, so each
// record decides for itself between a default and a failure.
namespace quillora::wire {

// Keys that more than one body uses.
inline const QString kClientID = QStringLiteral("client_id");
inline const QString kUpdatedAt = QStringLiteral("updated_at");
inline const QString kScripts = QStringLiteral("scripts");
inline const QString kSettings = QStringLiteral("settings");

// A data-corrupted decoding failure whose what() is the given description.
[[noreturn]] void fail(const char* description);

// Throws the decoding failure unless the value is an object; returns its members.
const JSONValue::Object& requireObject(const JSONValue& value, const char* description);

// The member under key, or nullptr when the object has no such key.
[[nodiscard]] const JSONValue* member(const JSONValue::Object& object, const QString& key);

// The UUID held by a string in the 36-character hyphenated form, hex digits in either case.
[[nodiscard]] std::optional<QUuid> uuid(const JSONValue* value);

[[nodiscard]] std::optional<QString> string(const JSONValue* value);
// An integer (taken as a double) or a double; never a string or a boolean.
[[nodiscard]] std::optional<double> number(const JSONValue* value);
// A string that reads as a date of the service (fractional seconds first, then whole seconds). A date that
// reads but lies outside the years 1 through 9999 fails the record: it could never be written back.
[[nodiscard]] std::optional<QDateTime> date(const JSONValue* value);
// The service's written date form: UTC, three fractional digits and "Z".
[[nodiscard]] JSONValue dateValue(const QDateTime& date);

} // namespace quillora::wire
