/*
 * Reads and writes the script list and the optional settings, and reads a required date, for
 * bodies that are taken whole or refused; failures are thrown and not caught here.
 */
#include "sync/WireLists.h"

#include "sync/WireFields.h"
#include "json/CloudJSON.h"

namespace quillora::wire {

std::vector<ScriptWire> scriptList(const JSONValue* value) {
    // The null test comes first because kind() is called through the pointer.
    if (value == nullptr || value->kind() != JSONValue::Kind::Array) {
        fail("scripts must be an array of script records");
    }
    std::vector<ScriptWire> scripts;
    scripts.reserve(value->toArray().size());
    for (const auto& element : value->toArray()) {
        // A throw here leaves the function and discards the scripts read so far, so a bad third
        // record also costs the first two.
        scripts.push_back(ScriptWire::fromValue(element));
    }
    return scripts;
}

JSONValue scriptListValue(const std::vector<ScriptWire>& scripts) {
    JSONValue::Array elements;
    elements.reserve(scripts.size());
    for (const auto& script : scripts) {
        elements.push_back(script.toValue());
    }
    return JSONValue::array(std::move(elements));
}

std::optional<SettingsWire> optionalSettings(const JSONValue* value) {
    if (value == nullptr || value->isNull()) {
        return std::nullopt;
    }
    return SettingsWire::fromValue(*value);
}

QDateTime requiredDate(const JSONValue& value) {
    return CloudJSON::decodeDate(value.toJson());
}

} // namespace quillora::wire
