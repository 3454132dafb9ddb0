/*
 * Converts between nlohmann JSON trees and a tagged value type, and defines when two such values
 * are equal. Reading recurses through fromJson() and membersFromJson(), which pass the depth along
 * so that nesting beyond kMaximumDepth is refused. Writing recurses through the member toJson()
 * and, for objects, the free function of the same name. Input that cannot be represented throws
 * JSONDecodeError, whereas a non-finite number is only refused on writing, with std::domain_error.
 */
#include "json/JSONValue.h"

#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace quillora {

// The factories name the alternative by index, so no implicit conversion between bool, integer and
// double can pick the wrong one. The indexes must follow the order of the alternatives in Storage.
JSONValue JSONValue::boolean(bool value) {
    return JSONValue(Storage{std::in_place_index<0>, value});
}
JSONValue JSONValue::integer(std::int64_t value) {
    return JSONValue(Storage{std::in_place_index<1>, value});
}
JSONValue JSONValue::number(double value) {
    return JSONValue(Storage{std::in_place_index<2>, value});
}
JSONValue JSONValue::string(QString value) {
    return JSONValue(Storage{std::in_place_index<3>, std::move(value)});
}
JSONValue JSONValue::array(Array value) {
    return JSONValue(Storage{std::in_place_index<4>, std::move(value)});
}
JSONValue JSONValue::object(Object value) {
    return JSONValue(Storage{std::in_place_index<5>, std::move(value)});
}

std::optional<std::int64_t> JSONValue::intValue() const {
    switch (kind()) {
    case Kind::Int:
        return toInt();
    case Kind::Double: {
        const double d = toDouble();
        // Only whole doubles below 1e15 in magnitude pass: 3.0 gives 3, while 2.5 and 1e15 give
        // none. The bound also keeps the cast below inside the 64-bit range, outside which it
        // would be undefined.
        if (!std::isfinite(d) || std::round(d) != d || std::fabs(d) >= 1e15) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    default:
        return std::nullopt;
    }
}

JSONValue JSONValue::fromJson(const nlohmann::json& json) {
    // The outermost value is level 1, so exactly kMaximumDepth nested containers are accepted.
    return fromJson(json, 1);
}

JSONValue JSONValue::fromJson(const nlohmann::json& json, int depth) {
    using T = nlohmann::json::value_t;
    // Only arrays and objects count towards the limit; a scalar inside the deepest allowed
    // container still reads. This also bounds the recursion.
    if (json.is_structured() && depth > kMaximumDepth) {
        throw JSONDecodeError("Unsupported JSON value");
    }
    switch (json.type()) {
    case T::null:
        return null();
    case T::boolean:
        return boolean(json.get<bool>());
    case T::number_integer:
        return integer(json.get<std::int64_t>());
    case T::number_unsigned: {
        // The parser reads every non-negative integer as unsigned; past the signed range it is a double.
        const auto value = json.get<std::uint64_t>();
        // 9223372036854775807 stays an integer; 9223372036854775808 is one too many and becomes a
        // double, which may lose low digits for such large values.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return integer(static_cast<std::int64_t>(value));
        }
        return number(static_cast<double>(value));
    }
    case T::number_float:
        return number(json.get<double>());
    case T::string: {
        const auto& text = json.get_ref<const std::string&>();
        // QString::fromUtf8 drops a leading byte-order mark, which belongs to the value here.
        if (text.starts_with("\xEF\xBB\xBF")) {
            // With this flag the decoder keeps the mark as the first character, U+FEFF, so the
            // text is written back with it.
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
            return string(decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
        }
        return string(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    case T::array: {
        Array elements;
        elements.reserve(json.size());
        for (const auto& element : json) {
            elements.push_back(fromJson(element, depth + 1));
        }
        return array(std::move(elements));
    }
    case T::object:
        return object(membersFromJson(json, depth));
    // Reached by nlohmann's binary and discarded values, which have no counterpart here.
    default:
        throw JSONDecodeError("Unsupported JSON value");
    }
}

nlohmann::json JSONValue::toJson() const {
    switch (kind()) {
    case Kind::Bool:
        return toBool();
    case Kind::Int:
        return toInt();
    case Kind::Double: {
        const double d = toDouble();
        // nlohmann would write NaN or infinity as null without complaint, so the value is stopped
        // here before it can change silently.
        if (!std::isfinite(d)) {
            throw std::domain_error("A JSON number must be finite");
        }
        return d;
    }
    case Kind::String:
        return toString().toStdString();
    case Kind::Array: {
        // Starting from an explicit array makes an empty one come out as [] and not as null.
        auto result = nlohmann::json::array();
        for (const auto& element : toArray()) {
            result.push_back(element.toJson());
        }
        return result;
    }
    case Kind::Object:
        // The qualified name is needed because the member toJson() hides the free function inside
        // this class.
        return quillora::toJson(toObject());
    case Kind::Null:
        break;
    }
    return nullptr;
}

bool operator==(const JSONValue& lhs, const JSONValue& rhs) {
    // Kinds are never converted for comparison, so integer(1) and number(1.0) differ.
    if (lhs.kind() != rhs.kind()) {
        return false;
    }
    switch (lhs.kind()) {
    case JSONValue::Kind::String:
        return canonicallyEqual(lhs.toString(), rhs.toString());
    case JSONValue::Kind::Object: {
        const auto& a = lhs.toObject();
        const auto& b = rhs.toObject();
        // The loop below tests only the first iterator, so equal sizes are what keep the second
        // from running past its end.
        if (a.size() != b.size()) {
            return false;
        }
        // Walking both in step relies on Object giving equal sets of keys in the same order. Keys
        // are compared with plain !=, while values go through this operator, so only text values
        // get the canonical comparison.
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (ia->first != ib->first || !(ia->second == ib->second)) {
                return false;
            }
        }
        return true;
    }
    default:
        // Arrays land here too and compare element by element with this same operator, so texts
        // inside them are also matched canonically.
        return lhs.m_value == rhs.m_value; // doubles compare numerically: 0.0 == -0.0, NaN never equal
    }
}

// Treats different Unicode spellings of the same text as equal: U+00E9 matches "e" followed by
// U+0301, since both normalise to the former. The exact comparison first spares identical texts
// the normalising.
bool canonicallyEqual(const QString& lhs, const QString& rhs) {
    if (lhs == rhs) {
        return true;
    }
    return lhs.normalized(QString::NormalizationForm_C) == rhs.normalized(QString::NormalizationForm_C);
}

nlohmann::json toJson(const JSONValue::Object& object) {
    // A default-constructed nlohmann value is null, so without this an empty object would not be
    // written as {}.
    auto result = nlohmann::json::object();
    for (const auto& [key, value] : object) {
        result[key.toStdString()] = value.toJson();
    }
    return result;
}

JSONValue::Object objectFromJson(const nlohmann::json& json) {
    if (!json.is_object()) {
        throw JSONDecodeError("Unsupported JSON value");
    }
    // The object itself is level 1, as in fromJson(), so both entry points allow the same nesting.
    return JSONValue::membersFromJson(json, 1);
}

JSONValue::Object JSONValue::membersFromJson(const nlohmann::json& json, int depth) {
    if (depth > kMaximumDepth) {
        throw JSONDecodeError("Unsupported JSON value");
    }
    Object members;
    for (const auto& [key, value] : json.items()) {
        // Members sit one level below their object: in {"a":{"b":1}} the outer object is level 1
        // and the inner one level 2.
        members.emplace(QString::fromStdString(key), fromJson(value, depth + 1));
    }
    return members;
}

} // namespace quillora
