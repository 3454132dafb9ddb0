#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillora {

// Where a script stands with the account service; stored in the library file by its raw text.
enum class ScriptSyncState { LocalOnly, Pending, Synced, Error };

inline constexpr std::array<ScriptSyncState, 4> allScriptSyncStates{
    ScriptSyncState::LocalOnly, ScriptSyncState::Pending, ScriptSyncState::Synced, ScriptSyncState::Error};

[[nodiscard]] QString toRaw(ScriptSyncState state);
// None for any text other than the four raw texts.
[[nodiscard]] std::optional<ScriptSyncState> scriptSyncStateFromRaw(const QString& raw);

// A local change the service has not accepted yet ("error" is handled exactly like "pending").
[[nodiscard]] constexpr bool isUnconfirmed(ScriptSyncState state) {
    return state == ScriptSyncState::Pending || state == ScriptSyncState::Error;
}

} // namespace quillora
