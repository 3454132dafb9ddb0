#pragma once

#include "sync/ScriptWire.h"
#include "sync/SettingsWire.h"

#include <optional>
#include <vector>

namespace quillora {

// The body of a pull response. Read strictly: one unreadable script record, settings record or cursor
// fails the whole response, so a pull is applied whole or not at all.
struct SyncPullResponseWire {
    std::vector<ScriptWire> scripts;
    std::optional<SettingsWire> settings;
    std::optional<QDateTime> serverTimestamp; // key "cursor"

    // Throws JSONDecodeError; other top-level keys are ignored.
    [[nodiscard]] static SyncPullResponseWire fromValue(const JSONValue& value);
    [[nodiscard]] static SyncPullResponseWire fromJson(const nlohmann::json& json);

    // "scripts", and "settings" and "cursor" when present.
    [[nodiscard]] JSONValue toValue() const;
    [[nodiscard]] nlohmann::json toJson() const;

    friend bool operator==(const SyncPullResponseWire&, const SyncPullResponseWire&) = default;
};

} // namespace quillora
