/*
 * Turns the JSON body of a pull response into a typed value and back. Reading hands the members to
 * the shared strict readers and lets their decoding failures pass straight out, so a caller gets a
 * complete response or an exception. The nlohmann versions convert to or from JSONValue and leave
 * the work to the other pair.
 */
#include "sync/SyncPullResponseWire.h"

#include "sync/WireFields.h"
#include "sync/WireLists.h"

namespace quillora {

namespace {
using wire::kScripts;
using wire::kSettings;
const QString kCursor = QStringLiteral("cursor");
} // namespace

SyncPullResponseWire SyncPullResponseWire::fromValue(const JSONValue& value) {
    const auto& object = wire::requireObject(value, "Pull response must be a JSON object");
    SyncPullResponseWire response;
    response.scripts = wire::scriptList(wire::member(object, kScripts));
    response.settings = wire::optionalSettings(wire::member(object, kSettings));
    const auto* cursor = wire::member(object, kCursor);
    // An absent or null cursor leaves serverTimestamp empty; a cursor of another kind, such as the
    // number 5, reaches requiredDate and throws.
    if (cursor && !cursor->isNull()) {
        response.serverTimestamp = wire::requiredDate(*cursor);
    }
    return response;
}

SyncPullResponseWire SyncPullResponseWire::fromJson(const nlohmann::json& json) {
    return fromValue(JSONValue::fromJson(json));
}

JSONValue SyncPullResponseWire::toValue() const {
    JSONValue::Object object;
    object[kScripts] = wire::scriptListValue(scripts);
    if (settings) {
        object[kSettings] = settings->toValue();
    }
    if (serverTimestamp) {
        object[kCursor] = wire::dateValue(*serverTimestamp);
    }
    return JSONValue::object(std::move(object));
}

nlohmann::json SyncPullResponseWire::toJson() const {
    return toValue().toJson();
}

} // namespace quillora
