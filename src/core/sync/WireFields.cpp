/*
 * Looks up members of a JSON object and reads them as Qt and standard types. The pointer from the
 * lookup feeds the typed readers, which answer an empty optional for an absent member or a wrong
 * kind. The object check and the date range check throw instead.
 */
#include "sync/WireFields.h"

#include "json/CloudJSON.h"

namespace quillora::wire {

void fail(const char* description) {
    throw JSONDecodeError(description);
}

const JSONValue::Object& requireObject(const JSONValue& value, const char* description) {
    if (value.kind() != JSONValue::Kind::Object) {
        fail(description);
    }
    return value.toObject();
}

const JSONValue* member(const JSONValue::Object& object, const QString& key) {
    const auto found = object.find(key);
    // The pointer refers to the object's own element, so it holds only as long as that entry does.
    return found == object.end() ? nullptr : &found->second;
}

std::optional<QUuid> uuid(const JSONValue* value) {
    const auto text = string(value);
    return text ? CloudJSON::uuid(*text) : std::nullopt;
}

std::optional<QString> string(const JSONValue* value) {
    if (value == nullptr || value->kind() != JSONValue::Kind::String) {
        return std::nullopt;
    }
    return value->toString();
}

std::optional<double> number(const JSONValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    switch (value->kind()) {
    case JSONValue::Kind::Int:
        // Above 2^53 in magnitude an integer may be rounded here, as a double keeps 53 significant
        // bits.
        return static_cast<double>(value->toInt());
    case JSONValue::Kind::Double:
        return value->toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QDateTime> date(const JSONValue* value) {
    const auto text = string(value);
    auto parsed = text ? CloudJSON::date(*text) : std::nullopt;
    // Text that does not parse is already none and stays none; a caller must still expect an
    // exception for a parsed date out of range.
    if (parsed && !CloudJSON::isWritable(*parsed)) {
        fail("Date out of range");
    }
    return parsed;
}

JSONValue dateValue(const QDateTime& date) {
    return JSONValue::string(CloudJSON::text(date));
}

} // namespace quillora::wire
