/*
 * Turns a deletion record into a JSON object and back, both sides using the same four member
 * names; the reader takes id, deletedAt and lastKnownVersion as required and pending as optional.
 */
#include "library/ScriptTombstone.h"

#include "library/LibraryJson.h"

namespace quillora {

nlohmann::json ScriptTombstone::toJson() const {
    using namespace libraryjson;
    auto json = nlohmann::json::object();
    json["id"] = uuidString(id);
    json["deletedAt"] = dateString(deletedAt);
    json["lastKnownVersion"] = lastKnownVersion;
    json["pending"] = pending;
    return json;
}

ScriptTombstone ScriptTombstone::fromJson(const nlohmann::json& json) {
    using namespace libraryjson;
    requireObject(json);
    ScriptTombstone tombstone;
    tombstone.id = readUuid(requiredMember(json, "id"));
    tombstone.deletedAt = readDate(requiredMember(json, "deletedAt"));
    tombstone.lastKnownVersion = readInt64(requiredMember(json, "lastKnownVersion"));
    // Without this member the default, true, stays, so the deletion still counts as unsent.
    if (const auto* value = member(json, "pending")) {
        tombstone.pending = readBool(*value);
    }
    return tombstone;
}

} // namespace quillora
