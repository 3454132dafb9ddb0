/*
 * Translates script records between JSON and ScriptWire in both directions, with JSONValue as the
 * step between. The rules sit in fromValue() and toValue(); fromJson() and toJson() only add the
 * conversion to and from the JSON library's type. Reading sorts the object's keys into typed
 * members and extraFields, and writing merges the two again. Only a value that isn't an object or
 * a client_id that isn't a UUID makes fromValue() itself reject a record.
 */
#include "sync/ScriptWire.h"

#include "sync/WireFields.h"

#include "json/CloudJSON.h"

namespace quillora {

namespace {
using wire::kClientID;
using wire::kUpdatedAt;
// A new key needs a place in knownKeys(), fromValue() and toValue(). If it is missing from
// knownKeys(), its value also lands in extraFields.
const QString kTitle = QStringLiteral("title");
const QString kContent = QStringLiteral("content");
const QString kFontSize = QStringLiteral("font_size");
const QString kTextColorName = QStringLiteral("text_color_name");
const QString kBackgroundColorName = QStringLiteral("background_color_name");
const QString kScrollSpeed = QStringLiteral("scroll_speed");
const QString kVersion = QStringLiteral("version");
const QString kDeletedAt = QStringLiteral("deleted_at");
} // namespace

const std::set<QString>& ScriptWire::knownKeys() {
    // Built on the first call from strings initialised at namespace scope, so it must not be
    // called while another file's statics are being initialised, when those strings may not be
    // ready.
    static const std::set<QString> keys{
        kClientID,    kTitle,   kContent,   kFontSize, kTextColorName, kBackgroundColorName,
        kScrollSpeed, kVersion, kUpdatedAt, kDeletedAt};
    return keys;
}

ScriptWire ScriptWire::fromValue(const JSONValue& value) {
    const auto& object = wire::requireObject(value, "Script must be a JSON object");
    ScriptWire script;
    // The one field without a default, since a record can't be matched to a script without its
    // identifier.
    const auto id = wire::uuid(wire::member(object, kClientID));
    if (!id) {
        wire::fail("client_id must be a UUID string");
    }
    script.clientID = *id;
    // Each known key stands alone: a value of the wrong kind gives that field's default, never a failure.
    script.title = wire::string(wire::member(object, kTitle)).value_or(script.title);
    script.content = wire::string(wire::member(object, kContent)).value_or(script.content);
    // The fallback is the member's own initial value, so the defaults live only in the struct: a
    // font_size holding text leaves 24.
    script.fontSize = wire::number(wire::member(object, kFontSize)).value_or(script.fontSize);
    script.textColorName = wire::string(wire::member(object, kTextColorName)).value_or(script.textColorName);
    script.backgroundColorName =
        wire::string(wire::member(object, kBackgroundColorName)).value_or(script.backgroundColorName);
    script.scrollSpeed = wire::number(wire::member(object, kScrollSpeed)).value_or(script.scrollSpeed);
    // The pointer is null when the key is absent, and a value that gives no integer also leaves
    // the version at 0.
    if (const auto* version = wire::member(object, kVersion)) {
        script.version = version->intValue().value_or(script.version);
    }
    script.updatedAt = wire::date(wire::member(object, kUpdatedAt)).value_or(script.updatedAt);
    // No default here: a missing or unreadable date leaves the member empty, and isDeletion() then
    // reports a live script.
    script.deletedAt = wire::date(wire::member(object, kDeletedAt));
    const auto& known = knownKeys();
    for (const auto& [key, field] : object) {
        // A known key with an unusable value isn't kept here either; its default takes its place.
        if (!known.contains(key)) {
            script.extraFields.emplace(key, field);
        }
    }
    return script;
}

ScriptWire ScriptWire::fromJson(const nlohmann::json& json) {
    return fromValue(JSONValue::fromJson(json));
}

JSONValue ScriptWire::toValue() const {
    // Known keys go on top of the extra fields, so an extra field can never stand in for one of them.
    JSONValue::Object object = extraFields;
    // Every known key is written, even one the received record lacked: a script read without
    // font_size goes out with 24.
    object[kClientID] = JSONValue::string(CloudJSON::text(clientID));
    object[kTitle] = JSONValue::string(title);
    object[kContent] = JSONValue::string(content);
    object[kFontSize] = JSONValue::number(fontSize);
    object[kTextColorName] = JSONValue::string(textColorName);
    object[kBackgroundColorName] = JSONValue::string(backgroundColorName);
    object[kScrollSpeed] = JSONValue::number(scrollSpeed);
    object[kVersion] = JSONValue::integer(version);
    object[kUpdatedAt] = wire::dateValue(updatedAt);
    object[kDeletedAt] = deletedAt ? wire::dateValue(*deletedAt) : JSONValue::null();
    return JSONValue::object(std::move(object));
}

nlohmann::json ScriptWire::toJson() const {
    return toValue().toJson();
}

// Texts are compared through canonicallyEqual and numbers exactly, while dates are equal when they
// mean the same moment. Extra fields count too, so records alike in all known keys still differ if
// only one carries an unknown key.
bool operator==(const ScriptWire& lhs, const ScriptWire& rhs) {
    return lhs.clientID == rhs.clientID && canonicallyEqual(lhs.title, rhs.title) &&
           canonicallyEqual(lhs.content, rhs.content) && lhs.fontSize == rhs.fontSize &&
           canonicallyEqual(lhs.textColorName, rhs.textColorName) &&
           canonicallyEqual(lhs.backgroundColorName, rhs.backgroundColorName) && lhs.scrollSpeed == rhs.scrollSpeed &&
           lhs.version == rhs.version && lhs.updatedAt == rhs.updatedAt && lhs.deletedAt == rhs.deletedAt &&
           lhs.extraFields == rhs.extraFields;
}

} // namespace quillora
