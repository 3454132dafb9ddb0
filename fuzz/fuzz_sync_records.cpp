// The sync readers: a body from the service, read as any of the sync records, ends in a record or a
// decoding failure; a record that reads can be written back, and what a pull takes the library file and
// the sync-state file can hold and read back.
#include "FuzzCheck.h"

#include "library/LibraryJson.h"
#include "library/StorableLibrary.h"
#include "sync/SyncConflictWire.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncPullResponseWire.h"
#include "sync/SyncPushRequestWire.h"
#include "sync/SyncPushResponseWire.h"
#include "json/CloudJSON.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

using namespace quillora;

namespace {

// Reads a record of type T; none when the body is not one.
template <class T> std::optional<T> read(const nlohmann::json& json) {
    try {
        return T::fromJson(json);
    } catch (const JSONDecodeError&) {
        return std::nullopt;
    }
}

// A record written the way a push writes it reads back the same.
template <class T> void writesBack(const T& record) {
    nlohmann::json written;
    try {
        written = record.toJson();
    } catch (const std::domain_error&) {
        fuzz::require(false, "a record that reads can be written");
    }
    const auto again = read<T>(CloudJSON::parse(CloudJSON::serialize(written)));
    fuzz::require(again.has_value(), "a written record reads back");
    fuzz::require(*again == record, "a written record reads back unchanged");
}

void keptByTheLibrary(const SyncPullResponseWire& pull) {
    StorableLibrary library;
    for (const auto& script : pull.scripts) {
        library.scripts.append(script.toDocument());
        if (script.deletedAt) {
            library.tombstones.append(ScriptTombstone{script.clientID, *script.deletedAt, script.version, false});
        }
    }
    QByteArray file;
    try {
        file = library.encode();
    } catch (const LibraryEncodingError&) {
        fuzz::require(false, "what a pull takes, the library file can hold");
    }
    try {
        const StorableLibrary stored = StorableLibrary::decode(file);
        fuzz::require(stored.scripts.size() == library.scripts.size(), "every pulled script is read back");
        for (qsizetype i = 0; i < stored.scripts.size(); ++i) {
            fuzz::require(stored.scripts[i].serverExtraFields == library.scripts[i].serverExtraFields,
                          "a pulled script's server fields are read back unchanged");
        }
    } catch (const LibraryFormatError&) {
        fuzz::require(false, "what a pull takes, the library file reads back");
    }

    SyncCoordinator::SyncState state;
    state.serverTimestamp = pull.serverTimestamp;
    for (const auto& script : pull.scripts) {
        state.pendingConflicts.insert_or_assign(script.clientID, script.updatedAt);
    }
    try {
        fuzz::require(SyncCoordinator::SyncState::decode(state.encode()).has_value(),
                      "what a pull takes, the sync state reads back");
    } catch (const LibraryEncodingError&) {
        fuzz::require(false, "what a pull takes, the sync state can hold");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // The sync-state file, read the way the coordinator reads it.
    if (const auto state = SyncCoordinator::SyncState::decode(bytes)) {
        const auto again = SyncCoordinator::SyncState::decode(state->encode());
        fuzz::require(again && *again == *state, "a sync state that reads is written back unchanged");
    }

    nlohmann::json json;
    try {
        json = CloudJSON::parse(bytes);
    } catch (const JSONDecodeError&) {
        return 0;
    }
    if (const auto pull = read<SyncPullResponseWire>(json)) {
        writesBack(*pull);
        keptByTheLibrary(*pull);
    }
    if (const auto push = read<SyncPushResponseWire>(json)) {
        writesBack(*push);
    }
    if (const auto request = read<SyncPushRequestWire>(json)) {
        writesBack(*request);
    }
    if (const auto script = read<ScriptWire>(json)) {
        writesBack(*script);
    }
    if (const auto conflict = read<SyncConflictWire>(json)) {
        writesBack(*conflict);
    }
    if (const auto settings = read<SettingsWire>(json)) {
        writesBack(*settings);
    }
    return 0;
}
