/*
 * Converts a push request body between JSON and its typed form with the same strict list and
 * settings readers as the pull response, so the first unreadable record throws and no partial
 * request is returned.
 */
#include "sync/SyncPushRequestWire.h"

#include "sync/WireFields.h"
#include "sync/WireLists.h"

namespace quillora {

namespace {
using wire::kScripts;
using wire::kSettings;
} // namespace

SyncPushRequestWire SyncPushRequestWire::fromValue(const JSONValue& value) {
    const auto& object = wire::requireObject(value, "Push request must be a JSON object");
    SyncPushRequestWire request;
    request.scripts = wire::scriptList(wire::member(object, kScripts));
    request.settings = wire::optionalSettings(wire::member(object, kSettings));
    return request;
}

SyncPushRequestWire SyncPushRequestWire::fromJson(const nlohmann::json& json) {
    return fromValue(JSONValue::fromJson(json));
}

JSONValue SyncPushRequestWire::toValue() const {
    JSONValue::Object object;
    object[kScripts] = wire::scriptListValue(scripts);
    // Without settings the key is left out rather than written as null; fromValue reads both forms
    // as none.
    if (settings) {
        object[kSettings] = settings->toValue();
    }
    return JSONValue::object(std::move(object));
}

nlohmann::json SyncPushRequestWire::toJson() const {
    return toValue().toJson();
}

} // namespace quillora
