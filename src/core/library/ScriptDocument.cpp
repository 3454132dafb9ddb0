/*
 * Turns a script into its JSON object and back, and compares scripts either whole or by their
 * edited fields. toJson() writes all nine members, while fromJson() insists on only five of them
 * and lets the rest fall back to the struct's defaults. The key spellings in the two functions
 * must stay in step, or a written value is refused or lost on reading.
 */
#include "library/ScriptDocument.h"

#include "library/LibraryJson.h"

namespace quillora {

nlohmann::json ScriptDocument::toJson() const {
    using namespace libraryjson;
    auto json = nlohmann::json::object();
    json["id"] = uuidString(id);
    json["title"] = title.toStdString();
    json["content"] = content.toStdString();
    json["createdAt"] = dateString(createdAt);
    json["modifiedAt"] = dateString(modifiedAt);
    json["appearance"] = appearance.toJson();
    json["version"] = version;
    json["syncState"] = toRaw(syncState).toStdString();
    // Qualified because the plain name would find this class's own toJson(), which takes no
    // argument.
    json["server_extra_fields"] = quillora::toJson(serverExtraFields);
    return json;
}

ScriptDocument ScriptDocument::fromJson(const nlohmann::json& json) {
    using namespace libraryjson;
    requireObject(json);
    ScriptDocument document;
    // These five have no usable default.
    document.id = readUuid(requiredMember(json, "id"));
    document.title = readString(requiredMember(json, "title"));
    document.content = readString(requiredMember(json, "content"));
    document.createdAt = readDate(requiredMember(json, "createdAt"));
    document.modifiedAt = readDate(requiredMember(json, "modifiedAt"));
    // Without the members below, a script reads as the default look, version 0, LocalOnly and no
    // server fields.
    if (const auto* value = member(json, "appearance")) {
        document.appearance = ScriptAppearance::fromJson(*value);
    }
    if (const auto* value = member(json, "version")) {
        document.version = readInt64(*value);
    }
    if (const auto* value = member(json, "syncState")) {
        const auto state = scriptSyncStateFromRaw(readString(*value));
        if (!state) {
            // An unrecognised state fails the reading instead of passing for LocalOnly.
            throw LibraryFormatError("unknown sync state");
        }
        document.syncState = *state;
    }
    if (const auto* value = member(json, "server_extra_fields")) {
        if (!value->is_object()) {
            throw LibraryFormatError("expected an object of server fields");
        }
        // Fields nested deeper than a value may be are refused here as on the wire, so whatever a pull
        // accepts, the file can hold.
        try {
            document.serverExtraFields = objectFromJson(*value);
        } catch (const JSONDecodeError& error) {
            // Rethrown as the error type that fromJson() promises, keeping the message.
            throw LibraryFormatError(error.what());
        }
    }
    return document;
}

bool operator==(const ScriptDocument& lhs, const ScriptDocument& rhs) {
    // The short fields come first, so differing scripts are often told apart before their texts
    // are compared.
    return lhs.id == rhs.id && lhs.version == rhs.version && lhs.syncState == rhs.syncState &&
           lhs.createdAt == rhs.createdAt && lhs.modifiedAt == rhs.modifiedAt && lhs.appearance == rhs.appearance &&
           canonicallyEqual(lhs.title, rhs.title) && canonicallyEqual(lhs.content, rhs.content) &&
           lhs.serverExtraFields == rhs.serverExtraFields;
}

bool sameEditedFields(const ScriptDocument& lhs, const ScriptDocument& rhs) {
    return lhs.appearance == rhs.appearance && canonicallyEqual(lhs.title, rhs.title) &&
           canonicallyEqual(lhs.content, rhs.content);
}

} // namespace quillora
