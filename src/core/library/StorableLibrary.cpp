// Writing a library file: its records, field by field, in the order the file holds them.
#include "library/StorableLibrary.h"

#include "library/LibraryJson.h"
#include "library/LibraryTextWriter.h"
#include "library/ScriptLibrary.h"
#include "library/StorableLibraryFields.h"

#include <QIODevice>

#include <stdexcept>
#include <string>

namespace quillora {

namespace storablelibrary {

using librarytext::PrettyWriter;

// An empty object prints as {} anyway, so the common case skips building a JSON tree.
std::string dumped(const JSONValue::Object& fields) {
    return fields.empty() ? std::string("{}") : quillora::toJson(fields).dump(2);
}

namespace {

// Must give the same texts as toRaw; views of literals spare a QString for each script written.
std::string_view rawSyncState(ScriptSyncState state) {
    switch (state) {
    case ScriptSyncState::LocalOnly:
        return "localOnly";
    case ScriptSyncState::Pending:
        return "pending";
    case ScriptSyncState::Synced:
        return "synced";
    case ScriptSyncState::Error:
        return "error";
    }
    return {};
}

// Declared ahead of putRecord: the template's ordinary lookup sees only the overloads declared
// above it, and this one is defined below because it calls putRecord itself.
void put(PrettyWriter& out, const ScriptAppearance& appearance);

void put(PrettyWriter& out, const QString& text) {
    out.string(text);
}
void put(PrettyWriter& out, double value) {
    out.number(value);
}
// A member of type int would be ambiguous between this overload and the double one, so integer
// fields need exactly this type.
void put(PrettyWriter& out, std::int64_t value) {
    out.integer(value);
}
void put(PrettyWriter& out, const QDateTime& value) {
    out.date(value);
}
void put(PrettyWriter& out, const QUuid& value) {
    out.uuid(value);
}
void put(PrettyWriter& out, ScriptSyncState state) {
    out.string(rawSyncState(state));
}
void put(PrettyWriter& out, const JSONValue::Object& fields) {
    out.nested(dumped(fields));
}

// The fields callable passes a key and a member pointer for each field, in file order; the
// member's type picks the put overload, so a QUuid member ends in out.uuid.
template <typename Record, typename Fields> void putRecord(PrettyWriter& out, const Record& record, Fields fields) {
    out.open('{');
    fields([&out, &record](const auto& key, auto member) {
        out.key(key);
        put(out, record.*member);
    });
    out.close('}');
}

void put(PrettyWriter& out, const ScriptAppearance& appearance) {
    putRecord(out, appearance, [](auto&& visit) { appearanceFields(visit); });
}

} // namespace

void writeScript(PrettyWriter& out, const ScriptDocument& script) {
    putRecord(out, script, [](auto&& visit) { scriptFields(visit); });
}

} // namespace storablelibrary

namespace {

using librarytext::PrettyWriter;

// The keys are sorted by hand to match the order ScriptTombstone::toJson gets from its sorted JSON
// object; a new field has to be added in both places, here at its alphabetical position.
void writeTombstone(PrettyWriter& out, const ScriptTombstone& tombstone) {
    out.open('{');
    out.key("deletedAt");
    out.date(tombstone.deletedAt);
    out.key("id");
    out.uuid(tombstone.id);
    out.key("lastKnownVersion");
    out.integer(tombstone.lastKnownVersion);
    out.key("pending");
    out.boolean(tombstone.pending);
    out.close('}');
}

// Runs write, turning what the JSON library or a server field throws into LibraryEncodingError.
template <typename Write> void encoding(Write&& write) {
    // Other exceptions pass through unchanged, among them EarlierLibraryFileError, which is a
    // runtime_error and so matches neither handler.
    try {
        write();
    } catch (const nlohmann::json::exception& error) {
        throw LibraryEncodingError(error.what());
    } catch (const std::domain_error& error) {
        // A server field holding a number that is not finite.
        throw LibraryEncodingError(error.what());
    }
}

// An estimate in UTF-16 units, not a limit: 640 for the other fields plus a tenth more than the
// text. A title of 20 and a content of 9980 give 640 + 11000 = 11640.
std::size_t expectedScriptSize(const ScriptDocument& script) {
    return 640 + static_cast<std::size_t>(script.title.size() + script.content.size()) * 11 / 10;
}

// Shared by the three encode overloads, so their layout cannot drift apart. The top-level keys are
// written in alphabetical order by hand, as toJson would sort them.
void writeLibrary(PrettyWriter& out, const StorableLibrary& library, std::vector<ScriptSpan>* spans = nullptr,
                  const EarlierLibraryFile* earlier = nullptr) {
    encoding([&] {
        out.open('{');
        out.key("scripts");
        out.open('[');
        storablelibrary::writeScripts(out, library.scripts, spans, earlier);
        out.close(']');
        // No selection leaves the key out altogether; the reader also accepts null for it.
        if (library.selectedID) {
            out.key("selectedID");
            out.uuid(*library.selectedID);
        }
        out.key("tombstones");
        out.open('[');
        for (const auto& tombstone : library.tombstones) {
            out.element();
            writeTombstone(out, tombstone);
        }
        out.close(']');
        // Written from the member, not from currentVersion: a library decoded as version 1 stays 1
        // unless the caller changes it.
        out.key("version");
        out.integer(library.version);
        out.close('}');
    });
}

} // namespace

// The order of assignment here does not matter, since the JSON object sorts its keys.
nlohmann::json StorableLibrary::toJson() const {
    auto json = nlohmann::json::object();
    json["version"] = version;
    auto scriptArray = nlohmann::json::array();
    // The JSON type has no reserve of its own, so the underlying array is reached directly.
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

QByteArray StorableLibrary::encode() const {
    // With two tombstones this starts at 256 + 320 = 576, before the scripts are added.
    std::size_t expectedSize = 256 + static_cast<std::size_t>(tombstones.size()) * 160;
    for (const auto& script : scripts) {
        expectedSize += expectedScriptSize(script);
    }
    PrettyWriter out(expectedSize);
    writeLibrary(out, *this);
    return out.take();
}

void StorableLibrary::encode(QIODevice& device) const {
    PrettyWriter out(device);
    writeLibrary(out, *this);
    // Hands over what the writer still holds. It is skipped when writing throws, so the device may
    // then be left with part of a file.
    out.flush();
}

void StorableLibrary::encode(QIODevice& device, std::vector<ScriptSpan>& spans,
                             const EarlierLibraryFile* earlier) const {
    // Clearing comes first, so earlier must not refer to this same vector: its spans would be gone
    // before they could be used for copying.
    spans.clear();
    spans.reserve(static_cast<std::size_t>(scripts.size()));
    PrettyWriter out(device);
    writeLibrary(out, *this, &spans, earlier);
    out.flush();
}

} // namespace quillora
