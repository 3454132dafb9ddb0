/*
 * Converts the settings record to and from JSON. The nlohmann::json functions only wrap the
 * JSONValue ones, so the handling of missing and unknown keys sits in fromValue() and toValue().
 */
#include "sync/SettingsWire.h"

#include "sync/WireFields.h"

namespace quillora {

namespace {
using wire::kUpdatedAt;
const QString kPayload = QStringLiteral("payload");
} // namespace

SettingsWire SettingsWire::fromValue(const JSONValue& value, const QDateTime& now) {
    const auto& object = wire::requireObject(value, "Settings must be a JSON object");
    SettingsWire settings;
    // A payload that is missing or no object is not an error: it stays empty and goes out again as
    // {}.
    if (const auto* payload = wire::member(object, kPayload); payload && payload->kind() == JSONValue::Kind::Object) {
        settings.payload = payload->toObject();
    }
    settings.updatedAt = wire::date(wire::member(object, kUpdatedAt)).value_or(now);
    settings.extraFields = object;
    settings.extraFields.erase(kPayload);
    settings.extraFields.erase(kUpdatedAt);
    return settings;
}

SettingsWire SettingsWire::fromJson(const nlohmann::json& json) {
    return fromValue(JSONValue::fromJson(json));
}

JSONValue SettingsWire::toValue() const {
    JSONValue::Object object = extraFields;
    // Set after copying the extras, so the fields win should extraFields hold either key.
    object[kPayload] = JSONValue::object(payload);
    object[kUpdatedAt] = wire::dateValue(updatedAt);
    return JSONValue::object(std::move(object));
}

nlohmann::json SettingsWire::toJson() const {
    return toValue().toJson();
}

} // namespace quillora
