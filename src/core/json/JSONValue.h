#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace quillora {

// A JSON value that failed to decode; what() is "Unsupported JSON value".
class JSONDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Any one JSON value, kept as a plain value: used for the service's fields the client does not interpret.
// Integers and doubles stay apart (int 1 != double 1.0); strings compare by canonical equivalence.
class JSONValue {
public:
    enum class Kind { Bool, Int, Double, String, Array, Object, Null };
    // Arrays and objects nest at most this deep in a decoded value, the outermost counting as one. A value
    // is copied, compared, written and destroyed by recursion; the limit keeps that far from the stack's
    // end whatever a peer sends.
    static constexpr int kMaximumDepth = 512;
    using Array = std::vector<JSONValue>;
    using Object = std::map<QString, JSONValue>;

    JSONValue() = default; // null
    static JSONValue null() { return {}; }
    static JSONValue boolean(bool value);
    static JSONValue integer(std::int64_t value);
    static JSONValue number(double value);
    static JSONValue string(QString value);
    static JSONValue array(Array value);
    static JSONValue object(Object value);

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(m_value.index()); }
    [[nodiscard]] bool isNull() const { return kind() == Kind::Null; }

    // Typed access; each throws std::bad_variant_access when the value is of another kind.
    [[nodiscard]] bool toBool() const { return std::get<bool>(m_value); }
    [[nodiscard]] std::int64_t toInt() const { return std::get<std::int64_t>(m_value); }
    [[nodiscard]] double toDouble() const { return std::get<double>(m_value); }
    [[nodiscard]] const QString& toString() const { return std::get<QString>(m_value); }
    [[nodiscard]] const Array& toArray() const { return std::get<Array>(m_value); }
    [[nodiscard]] const Object& toObject() const { return std::get<Object>(m_value); }

    // The integer this value stands for: an int, or a double with no fraction below 1e15 in magnitude.
    [[nodiscard]] std::optional<std::int64_t> intValue() const;

    // Decodes one value: null, bool, 64-bit int, double, string, array, object, in that order. A value
    // nested deeper than kMaximumDepth fails like any other that cannot be decoded.
    static JSONValue fromJson(const nlohmann::json& json);
    // Encodes the value; a double that is not finite cannot be written and throws std::domain_error.
    [[nodiscard]] nlohmann::json toJson() const;

    friend bool operator==(const JSONValue& lhs, const JSONValue& rhs);

private:
    friend Object objectFromJson(const nlohmann::json& json);
    static JSONValue fromJson(const nlohmann::json& json, int depth);
    static Object membersFromJson(const nlohmann::json& json, int depth);

    using Storage = std::variant<bool, std::int64_t, double, QString, Array, Object, std::monostate>;
    explicit JSONValue(Storage value)
        : m_value(std::move(value)) {}
    Storage m_value{std::monostate{}};
};

// Two texts equal under canonical equivalence (NFC).
[[nodiscard]] bool canonicallyEqual(const QString& lhs, const QString& rhs);

// Object helpers shared by the record codecs.
[[nodiscard]] nlohmann::json toJson(const JSONValue::Object& object);
// The members of an object, which counts as the first level of nesting.
[[nodiscard]] JSONValue::Object objectFromJson(const nlohmann::json& json);

} // namespace quillora
