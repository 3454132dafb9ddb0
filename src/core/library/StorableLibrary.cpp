#include "library/StorableLibrary.h"

#include "library/LibraryJson.h"

namespace quillora {

nlohmann::json StorableLibrary::toJson() const {
    auto json = nlohmann::json::object();
    json["version"] = version;
    auto scriptArray = nlohmann::json::array();
    scriptArray.get_ref<nlohmann::json::array_t&>().reserve(static_cast<std::size_t>(scripts.size()));
    for (const auto& script : scripts) {
        scriptArray.push_back(script.toJson());
    }
    json["scripts"] = std::move(scriptArray);
    auto tombstoneArray = nlohmann::json::array();
    for (const auto& tombstone : tombstones) {
        tombstoneArray.push_back(tombstone.toJson());
    }
    json["tombstones"] = std::move(tombstoneArray);
    if (selectedID) {
        json["selectedID"] = libraryjson::uuidString(*selectedID);
    }
    return json;
}

StorableLibrary StorableLibrary::fromJson(const nlohmann::json& json) {
    using namespace libraryjson;
    requireObject(json);
    StorableLibrary library;
    library.version = readInt64(requiredMember(json, "version"));
    const auto& scriptArray = requiredMember(json, "scripts");
    if (!scriptArray.is_array()) {
        throw LibraryFormatError("expected an array of scripts");
    }
    library.scripts.reserve(static_cast<qsizetype>(scriptArray.size()));
    for (const auto& element : scriptArray) {
        library.scripts.append(ScriptDocument::fromJson(element));
    }
    if (const auto* tombstoneArray = member(json, "tombstones")) {
        if (!tombstoneArray->is_array()) {
            throw LibraryFormatError("expected an array of deletion records");
        }
        for (const auto& element : *tombstoneArray) {
            library.tombstones.append(ScriptTombstone::fromJson(element));
        }
    }
    // Null here means no selection, unlike everywhere else in the file.
    if (const auto* selected = member(json, "selectedID"); selected != nullptr && !selected->is_null()) {
        library.selectedID = readUuid(*selected);
    }
    return library;
}

QByteArray StorableLibrary::encode() const {
    try {
        const std::string text = toJson().dump(2);
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    } catch (const nlohmann::json::exception& error) {
        throw LibraryEncodingError(error.what());
    } catch (const std::domain_error& error) {
        // A server field holding a number that is not finite.
        throw LibraryEncodingError(error.what());
    }
}

StorableLibrary StorableLibrary::decode(const QByteArray& bytes) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(bytes.cbegin(), bytes.cend());
    } catch (const nlohmann::json::exception& error) {
        throw LibraryFormatError(error.what());
    }
    return fromJson(json);
}

} // namespace quillora
