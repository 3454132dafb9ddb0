#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillora {

// A library file element that does not have the expected form; the whole file is then unreadable.
class LibraryFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that cannot be written into a library file (a number that is not finite, a date out of range).
class LibraryEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text forms of the library file, shared with the sync-state file.
namespace libraryjson {

// Upper case, hyphenated, no braces.
[[nodiscard]] QString uuidText(const QUuid& id);
[[nodiscard]] std::string uuidString(const QUuid& id);
// The 36-character hyphenated form in either case; none for anything else.
[[nodiscard]] std::optional<QUuid> parseUuid(std::string_view text);

// UTC with whole seconds and "Z", e.g. 2025-03-01T09:30:00Z; sub-second parts are dropped.
// Throws LibraryEncodingError for an invalid date or a year outside 1...9999.
[[nodiscard]] std::string dateString(const QDateTime& date);
// The same 20 characters written to out, which must have room for them.
void writeDate(char* out, const QDateTime& date);
// The 36 characters of uuidString() written to out, which must have room for them.
void writeUuid(char* out, const QUuid& id);
// Exactly YYYY-MM-DDTHH:MM:SS followed by "Z" or a "+HH:MM"/"-HH:MM" offset; a fraction of a second is
// refused, and so is a date outside the years 1 through 9999 once in UTC. The result is in UTC.
[[nodiscard]] std::optional<QDateTime> parseDate(std::string_view text);

// Strict readers: each throws LibraryFormatError for a value of another type (null included).
void requireObject(const nlohmann::json& json);
// The member under key, or nullptr when the key is missing.
[[nodiscard]] const nlohmann::json* member(const nlohmann::json& object, const char* key);
[[nodiscard]] const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key);
[[nodiscard]] QString readString(const nlohmann::json& json);
[[nodiscard]] double readDouble(const nlohmann::json& json);
[[nodiscard]] std::int64_t readInt64(const nlohmann::json& json);
[[nodiscard]] bool readBool(const nlohmann::json& json);
[[nodiscard]] QUuid readUuid(const nlohmann::json& json);
[[nodiscard]] QDateTime readDate(const nlohmann::json& json);

// A number for writing; throws LibraryEncodingError when it is not finite.
[[nodiscard]] double finiteNumber(double value);

} // namespace libraryjson
} // namespace quillora
