// The sync-state file "quillora-sync.json": a compact JSON object with sorted keys, dates in whole seconds,
// and the pending conflicts as one array alternating script id and date.
#include "sync/SyncCoordinator.h"

#include "library/LibraryFiles.h"
#include "library/LibraryJson.h"

#include <QDir>

namespace quillora {

namespace {

constexpr const char* kLastSyncAt = "lastSyncAt";
constexpr const char* kPendingConflicts = "pendingConflicts";
constexpr const char* kServerTimestamp = "serverTimestamp";

// Absent and null both read as none.
std::optional<QDateTime> optionalDate(const nlohmann::json& object, const char* key) {
    const auto* value = libraryjson::member(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return libraryjson::readDate(*value);
}

} // namespace

QByteArray SyncCoordinator::SyncState::encode() const {
    // nlohmann's object keeps its keys sorted.
    nlohmann::json object = nlohmann::json::object();
    if (lastSyncAt) {
        object[kLastSyncAt] = libraryjson::dateString(*lastSyncAt);
    }
    if (serverTimestamp) {
        object[kServerTimestamp] = libraryjson::dateString(*serverTimestamp);
    }
    auto pairs = nlohmann::json::array();
    for (const auto& [id, date] : pendingConflicts) {
        pairs.push_back(libraryjson::uuidString(id));
        pairs.push_back(libraryjson::dateString(date));
    }
    object[kPendingConflicts] = std::move(pairs);
    return QByteArray::fromStdString(object.dump());
}

std::optional<SyncCoordinator::SyncState> SyncCoordinator::SyncState::decode(const QByteArray& bytes) {
    try {
        const auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
        libraryjson::requireObject(json);
        SyncState state;
        state.lastSyncAt = optionalDate(json, kLastSyncAt);
        state.serverTimestamp = optionalDate(json, kServerTimestamp);
        const auto& pairs = libraryjson::requiredMember(json, kPendingConflicts);
        if (!pairs.is_array() || pairs.size() % 2 != 0) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < pairs.size(); i += 2) {
            state.pendingConflicts.insert_or_assign(libraryjson::readUuid(pairs[i]),
                                                    libraryjson::readDate(pairs[i + 1]));
        }
        return state;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString SyncCoordinator::stateFilePath() const {
    return QDir(m_stateDirectory).filePath(kStateFileName);
}

SyncCoordinator::SyncState SyncCoordinator::readState() const {
    const auto bytes = libraryfiles::readBytes(stateFilePath());
    if (!bytes) {
        return {};
    }
    return SyncState::decode(*bytes).value_or(SyncState{});
}

void SyncCoordinator::saveState(const SyncState& state) const {
    const QByteArray bytes = state.encode();
    libraryfiles::makeFolder(m_stateDirectory);
    libraryfiles::writePrivateFile(stateFilePath(), bytes);
}

void SyncCoordinator::updateState(const std::function<void(SyncState&)>& change) const {
    SyncState state = readState();
    change(state);
    try {
        saveState(state);
    } catch (const std::exception& error) {
        // The state is a record only; a sync that could not write it still succeeded.
        qWarning("Could not write the sync state: %s", error.what());
    }
}

void SyncCoordinator::recordSyncEnd(const std::optional<QDateTime>& serverTimestamp) const {
    const QDateTime now = m_clock();
    updateState([&](SyncState& state) { state.lastSyncAt = now; });
    updateState([&](SyncState& state) { state.serverTimestamp = serverTimestamp; });
}

} // namespace quillora
