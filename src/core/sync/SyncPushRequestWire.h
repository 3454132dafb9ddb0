#pragma once

#include "sync/ScriptWire.h"
#include "sync/SettingsWire.h"

#include <optional>
#include <vector>

namespace quillora {

// The body of a push request: pending scripts and deletions, and settings (this client sends none).
struct SyncPushRequestWire {
    std::vector<ScriptWire> scripts;
    std::optional<SettingsWire> settings;

    // Strict like the pull response: "scripts" is required and every record must read.
    [[nodiscard]] static SyncPushRequestWire fromValue(const JSONValue& value);
    [[nodiscard]] static SyncPushRequestWire fromJson(const nlohmann::json& json);

    // "scripts" always; "settings" only when there are settings.
    [[nodiscard]] JSONValue toValue() const;
    [[nodiscard]] nlohmann::json toJson() const;

    friend bool operator==(const SyncPushRequestWire&, const SyncPushRequestWire&) = default;
};

} // namespace quillora
