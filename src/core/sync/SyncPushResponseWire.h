#pragma once

#include "sync/SettingsWire.h"
#include "sync/SyncConflictWire.h"

#include <optional>
#include <vector>

namespace quillora {

// The body of a push response. Read leniently: an entry that cannot be read is skipped, so one bad
// entry never hides the ids the service did accept.
struct SyncPushResponseWire {
    std::vector<QUuid> accepted; // in the service's order, repeats kept
    std::vector<SyncConflictWire> conflicts;
    std::optional<SettingsWire> settings;

    // Throws JSONDecodeError with "Push response must be a JSON object" only.
    [[nodiscard]] static SyncPushResponseWire fromValue(const JSONValue& value);
    [[nodiscard]] static SyncPushResponseWire fromJson(const nlohmann::json& json);

    // "accepted", "conflicts", and "settings" when present.
    [[nodiscard]] JSONValue toValue() const;
    [[nodiscard]] nlohmann::json toJson() const;

    friend bool operator==(const SyncPushResponseWire&, const SyncPushResponseWire&) = default;
};

} // namespace quillora
