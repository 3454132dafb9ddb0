/*
 * Reads and writes one push conflict as a script id with the service's record, leaving the
 * record's own form to ScriptWire.
 */
#include "sync/SyncConflictWire.h"

#include "sync/WireFields.h"

#include "json/CloudJSON.h"

namespace quillora {

namespace {
using wire::kClientID;
const QString kServer = QStringLiteral("server");
} // namespace

SyncConflictWire SyncConflictWire::fromValue(const JSONValue& value) {
    const auto& object = wire::requireObject(value, "Conflict must be a JSON object");
    const auto id = wire::uuid(wire::member(object, kClientID));
    // This check and the next rely on wire::fail() not returning, since id and server are
    // dereferenced below without another test.
    if (!id) {
        wire::fail("client_id must be a UUID string");
    }
    const auto* server = wire::member(object, kServer);
    if (server == nullptr) {
        wire::fail("Conflict must carry the server's script");
    }
    return {*id, ScriptWire::fromValue(*server)};
}

SyncConflictWire SyncConflictWire::fromJson(const nlohmann::json& json) {
    return fromValue(JSONValue::fromJson(json));
}

JSONValue SyncConflictWire::toValue() const {
    // Built from the two fields alone, so other keys beside them in a parsed conflict are lost on
    // writing.
    return JSONValue::object({{kClientID, JSONValue::string(CloudJSON::text(clientID))}, {kServer, server.toValue()}});
}

nlohmann::json SyncConflictWire::toJson() const {
    return toValue().toJson();
}

} // namespace quillora
