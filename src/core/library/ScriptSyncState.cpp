/*
 * Converts a sync state to its stored text and back; reading compares the text with what toRaw
 * gives for each listed state, so the two directions cannot disagree.
 */
#include "library/ScriptSyncState.h"

namespace quillora {

QString toRaw(ScriptSyncState state) {
    switch (state) {
    case ScriptSyncState::LocalOnly:
        return QStringLiteral("localOnly");
    case ScriptSyncState::Pending:
        return QStringLiteral("pending");
    case ScriptSyncState::Synced:
        return QStringLiteral("synced");
    case ScriptSyncState::Error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumeration, which gets a null QString.
    return {};
}

std::optional<ScriptSyncState> scriptSyncStateFromRaw(const QString& raw) {
    for (const auto state : allScriptSyncStates) {
        if (toRaw(state) == raw) {
            return state;
        }
    }
    return std::nullopt;
}

} // namespace quillora
