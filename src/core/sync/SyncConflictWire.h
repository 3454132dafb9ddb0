#pragma once

#include "sync/ScriptWire.h"

namespace quillora {

// One conflict a push reports: the script the client sent and the service's current record of it
// (a live copy or a deletion).
struct SyncConflictWire {
    QUuid clientID;
    ScriptWire server;

    // Both keys are required; other keys are ignored. Throws JSONDecodeError.
    [[nodiscard]] static SyncConflictWire fromValue(const JSONValue& value);
    [[nodiscard]] static SyncConflictWire fromJson(const nlohmann::json& json);

    [[nodiscard]] JSONValue toValue() const;
    [[nodiscard]] nlohmann::json toJson() const;

    friend bool operator==(const SyncConflictWire&, const SyncConflictWire&) = default;
};

} // namespace quillora
