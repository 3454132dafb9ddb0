#pragma once

#include "sync/ScriptWire.h"
#include "sync/SettingsWire.h"

#include <optional>
#include <vector>

// Strict readers of the members that the pull response and the push request share.
namespace quillora::wire {

// A required array of script records; absent, null, another kind or one unreadable record throws.
[[nodiscard]] std::vector<ScriptWire> scriptList(const JSONValue* value);
[[nodiscard]] JSONValue scriptListValue(const std::vector<ScriptWire>& scripts);

// Absent or null gives none; anything else must read as a settings record.
[[nodiscard]] std::optional<SettingsWire> optionalSettings(const JSONValue* value);

// A date string by the service's rule; anything else throws.
[[nodiscard]] QDateTime requiredDate(const JSONValue& value);

} // namespace quillora::wire
