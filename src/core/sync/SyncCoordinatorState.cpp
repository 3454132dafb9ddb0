// The sync-state file "quillora-sync.json": a compact JSON object with sorted keys, dates in whole seconds,
// the pending conflicts as one array alternating script id and date, and the unconfirmed writes as one array
// alternating script id and digest.
#include "sync/SyncCoordinator.h"

#include "library/JsonEventReader.h"
#include "library/LibraryFiles.h"
#include "library/LibraryJson.h"
#include "library/ScriptDocument.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLoggingCategory>

#include <algorithm>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcSyncState, "org.quillora.rivuder.sync")

constexpr const char* kLastSent = "lastSent";
constexpr const char* kLastSyncAt = "lastSyncAt";
constexpr const char* kPendingConflicts = "pendingConflicts";
constexpr const char* kServerTimestamp = "serverTimestamp";

// Nothing in the file nests deeper than its object and a list in it. A file nested far deeper is refused before
// a tree of it is built: its depth would cost time and memory on the thread that reads it.
constexpr std::size_t kMaximumDepth = 8;

// Accepts every event: only the form and the depth of the text are checked.
struct FormCheck {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(nlohmann::json::number_integer_t) { return true; }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
    bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

std::optional<QDateTime> readDate(const nlohmann::json& value) {
    try {
        return libraryjson::readDate(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Absent and null both read as none; so does a date that cannot be read, with a log line.
std::optional<QDateTime> optionalDate(const nlohmann::json& object, const char* key) {
    const auto* value = libraryjson::member(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    auto date = readDate(*value);
    if (!date) {
        qCWarning(lcSyncState) << "The sync record's" << key << "cannot be read and is left out";
    }
    return date;
}

// A digest as written, or none. Upper-case hex is the same digest.
std::optional<QByteArray> readDigest(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QByteArray digest = QByteArray::fromStdString(value.get<std::string>()).toLower();
    const bool hex = std::all_of(digest.cbegin(), digest.cend(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (digest.size() != 64 || !hex) {
        return std::nullopt;
    }
    return digest;
}

std::optional<QUuid> readID(const nlohmann::json& value) {
    try {
        return libraryjson::readUuid(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads the record of sent writes pair by pair: an entry that is not part of an id and digest pair is left out
// with a log line, and the reading goes on with the next entry, so that one stray entry does not shift every
// later pair. Ids and digests never look alike, so no pair is made up. Each pair kept spares a false conflict.
void readSentWrites(const nlohmann::json& sent, SyncCoordinator::SyncState& state) {
    if (!sent.is_array()) {
        qCWarning(lcSyncState) << "The record of sent writes is not a list and is left out";
        return;
    }
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < sent.size();) {
        const auto id = readID(sent[i]);
        const auto digest = id && i + 1 < sent.size() ? readDigest(sent[i + 1]) : std::nullopt;
        if (!digest) {
            ++skipped;
            ++i;
            continue;
        }
        state.addUnconfirmedWrite(*id, *digest);
        i += 2;
    }
    if (skipped > 0) {
        qCWarning(lcSyncState) << "Left out" << skipped << "unreadable entries of the record of sent writes";
    }
}

// Reads the pending conflicts pair by pair, as the record of sent writes: an entry that is not part of an id and
// date pair is left out with a log line, and the reading goes on with the next entry.
void readPendingConflicts(const nlohmann::json* pairs, SyncCoordinator::SyncState& state) {
    if (!pairs || !pairs->is_array()) {
        qCWarning(lcSyncState) << "The pending conflicts are not a list and are left out";
        return;
    }
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < pairs->size();) {
        const auto id = readID((*pairs)[i]);
        const auto date = id && i + 1 < pairs->size() ? readDate((*pairs)[i + 1]) : std::nullopt;
        if (!date) {
            ++skipped;
            ++i;
            continue;
        }
        state.pendingConflicts.insert_or_assign(*id, *date);
        i += 2;
    }
    if (skipped > 0) {
        qCWarning(lcSyncState) << "Left out" << skipped << "unreadable entries of the pending conflicts";
    }
}

std::string canonicalText(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace

QByteArray SyncCoordinator::editedFieldsDigest(const ScriptDocument& script) {
    // A JSON array keeps the fields apart and writes each number as the shortest text that reads back as it.
    const auto fields = nlohmann::json::array(
        {canonicalText(script.title), canonicalText(script.content), script.appearance.fontPointSize,
         canonicalText(script.appearance.textColorName), canonicalText(script.appearance.backgroundColorName),
         script.appearance.speedMultiplier});
    return QCryptographicHash::hash(QByteArray::fromStdString(fields.dump()), QCryptographicHash::Sha256).toHex();
}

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
    if (!unconfirmedWrites.empty()) {
        auto sent = nlohmann::json::array();
        for (const auto& [id, digests] : unconfirmedWrites) {
            for (const auto& digest : digests) {
                sent.push_back(libraryjson::uuidString(id));
                sent.push_back(digest.toStdString());
            }
        }
        object[kLastSent] = std::move(sent);
    }
    return QByteArray::fromStdString(object.dump());
}

std::optional<SyncCoordinator::SyncState> SyncCoordinator::SyncState::decode(const QByteArray& bytes) {
    try {
        jsonevents::BufferSource source(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        FormCheck check;
        if (!jsonevents::readEvents(source, check, kMaximumDepth)) {
            return std::nullopt;
        }
        const auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
        if (!json.is_object()) {
            return std::nullopt;
        }
        // Each member is read on its own: one that cannot be read is left out, and the others still spare the
        // false conflicts they are kept for.
        SyncState state;
        state.lastSyncAt = optionalDate(json, kLastSyncAt);
        state.serverTimestamp = optionalDate(json, kServerTimestamp);
        readPendingConflicts(libraryjson::member(json, kPendingConflicts), state);
        // Files from before this record have no such key.
        if (const auto* sent = libraryjson::member(json, kLastSent)) {
            readSentWrites(*sent, state);
        }
        return state;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SyncCoordinator::SyncState::addUnconfirmedWrite(const QUuid& id, const QByteArray& digest) {
    auto& digests = unconfirmedWrites[id];
    std::erase(digests, digest);
    digests.push_back(digest);
    // While no answer comes back, each write goes out on the same service version, and the service applies only
    // the first of them to arrive: the first sent, unless the network reordered the requests. That one stays,
    // beside the newest. A push the service answered with a failure takes its writes off the record, so the first
    // here is the first that may have been applied.
    if (digests.size() > kMaxUnconfirmedWrites + 1) {
        digests.erase(digests.begin() + 1, digests.end() - static_cast<std::ptrdiff_t>(kMaxUnconfirmedWrites));
    }
}

bool SyncCoordinator::SyncState::hasUnconfirmedWrite(const QUuid& id, const QByteArray& digest) const {
    const auto found = unconfirmedWrites.find(id);
    return found != unconfirmedWrites.end() &&
           std::find(found->second.cbegin(), found->second.cend(), digest) != found->second.cend();
}

void SyncCoordinator::SyncState::removeUnconfirmedWrite(const QUuid& id, const QByteArray& digest) {
    const auto found = unconfirmedWrites.find(id);
    if (found == unconfirmedWrites.end()) {
        return;
    }
    std::erase(found->second, digest);
    if (found->second.empty()) {
        unconfirmedWrites.erase(found);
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
