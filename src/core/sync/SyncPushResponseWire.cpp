/*
 * Reads and writes the service's answer to a push. The reader insists on a JSON object and from
 * there on collects what it can: unreadable ids, conflicts or settings are dropped one by one. A
 * result with empty lists can therefore mean an empty answer or an unreadable one. Writing gives
 * both lists even when they are empty.
 */
#include "sync/SyncPushResponseWire.h"

#include "sync/WireFields.h"

#include "json/CloudJSON.h"

namespace quillora {

namespace {
using wire::kSettings;
const QString kAccepted = QStringLiteral("accepted");
const QString kConflicts = QStringLiteral("conflicts");

// An absent key and a value of another kind both give nullptr, so fromValue treats an "accepted"
// that holds a string like an empty list. The pointer leads into the given object and must not
// outlive it.
const JSONValue::Array* arrayMember(const JSONValue::Object& object, const QString& key) {
    const auto* value = wire::member(object, key);
    return value && value->kind() == JSONValue::Kind::Array ? &value->toArray() : nullptr;
}
} // namespace

SyncPushResponseWire SyncPushResponseWire::fromValue(const JSONValue& value) {
    const auto& object = wire::requireObject(value, "Push response must be a JSON object");
    SyncPushResponseWire response;
    if (const auto* accepted = arrayMember(object, kAccepted)) {
        for (const auto& element : *accepted) {
            // uuid answers none for a malformed element instead of throwing, so a list of one good
            // id and the number 7 gives one id.
            if (const auto id = wire::uuid(&element)) {
                response.accepted.push_back(*id);
            }
        }
    }
    if (const auto* conflicts = arrayMember(object, kConflicts)) {
        for (const auto& element : *conflicts) {
            try {
                // The record is read before push_back runs, so a throw leaves the list as it was.
                response.conflicts.push_back(SyncConflictWire::fromValue(element));
            } catch (const JSONDecodeError&) {
                // An unreadable entry is skipped; the others still count.
            }
        }
    }
    if (const auto* settings = wire::member(object, kSettings); settings && !settings->isNull()) {
        try {
            response.settings = SettingsWire::fromValue(*settings);
        } catch (const JSONDecodeError&) {
            // Settings the client cannot read are left out; the push itself still stands.
        }
    }
    return response;
}

SyncPushResponseWire SyncPushResponseWire::fromJson(const nlohmann::json& json) {
    return fromValue(JSONValue::fromJson(json));
}

JSONValue SyncPushResponseWire::toValue() const {
    JSONValue::Array ids;
    ids.reserve(accepted.size());
    for (const auto& id : accepted) {
        ids.push_back(JSONValue::string(CloudJSON::text(id)));
    }
    JSONValue::Array entries;
    entries.reserve(conflicts.size());
    for (const auto& conflict : conflicts) {
        entries.push_back(conflict.toValue());
    }
    JSONValue::Object object{{kAccepted, JSONValue::array(std::move(ids))},
                             {kConflicts, JSONValue::array(std::move(entries))}};
    if (settings) {
        object[kSettings] = settings->toValue();
    }
    return JSONValue::object(std::move(object));
}

nlohmann::json SyncPushResponseWire::toJson() const {
    return toValue().toJson();
}

} // namespace quillora
