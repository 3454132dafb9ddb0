#include "sync/SyncCoordinator.h"

#include "CancellationError.h"
#include "cloud/CloudAPIError.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncPullResponseWire.h"
#include "sync/SyncPushRequestWire.h"
#include "sync/SyncPushResponseWire.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

namespace quillora {

namespace {

// The service version a pending local change (an edit or a deletion) is based on; none without one.
std::optional<std::int64_t> pendingBaseVersion(const ScriptLibrary& library, const QUuid& id) {
    if (const auto script = library.document(id); script && isUnconfirmed(script->syncState)) {
        return script->version;
    }
    for (const auto& tombstone : library.tombstones()) {
        if (tombstone.id == id && tombstone.pending) {
            return tombstone.lastKnownVersion;
        }
    }
    return std::nullopt;
}

using WriteRecord = std::map<QUuid, std::vector<QByteArray>>;

// Whether the service's live copy of a script is one of the writes this client sent of it and has not seen
// settled.
bool isSentWrite(const WriteRecord& writes, const ScriptDocument& server) {
    const auto sent = writes.find(server.id);
    return sent != writes.end() && std::find(sent->second.cbegin(), sent->second.cend(),
                                             SyncCoordinator::editedFieldsDigest(server)) != sent->second.cend();
}

// Whether the service's live copy of a script is this client's own write rather than another device's: one it
// pushed and has not seen settled, or exactly the change it still holds pending. Such a copy reaches the client
// when the service applied a push whose answer was lost, or whose pull afterwards failed, or answered it while
// the user changed the script again.
bool isOwnWrite(const WriteRecord& writes, const ScriptLibrary& library, const ScriptDocument& server) {
    if (isSentWrite(writes, server)) {
        return true;
    }
    const auto local = library.document(server.id);
    return local && isUnconfirmed(local->syncState) && sameEditedFields(*local, server);
}

// The service holds that write. Every write on record went out before the client learned the version the
// service gave it, so each was based on an older version than the one it holds now: none of them can still be
// applied, and a later copy that equals none of them is another device's.
void settleOwnWrite(WriteRecord& writes, const ScriptDocument& server) {
    writes.erase(server.id);
}

// Only a pull settles what was sent: once it has shown the service's copy, a script with nothing pending needs
// no record.
void forgetSettled(WriteRecord& writes, const ScriptLibrary& library) {
    std::erase_if(writes, [&](const auto& entry) { return !pendingBaseVersion(library, entry.first); });
}

} // namespace

SyncCoordinator::SyncCoordinator(AccessAPI api, ScriptLibrary* library, AccountEpoch epoch, QString stateDirectory,
                                 IsCurrent isCurrent, ApplyRemoteSettings applyRemoteSettings, Clock clock,
                                 QObject* parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_library(library)
    , m_stateDirectory(std::move(stateDirectory))
    , m_epoch(std::move(epoch))
    , m_isCurrent(std::move(isCurrent))
    , m_applyRemoteSettings(std::move(applyRemoteSettings))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {}

QCoro::Task<SyncOutcome> SyncCoordinator::sync() {
    if (m_activeSync) {
        // Join the sync under way rather than start a second one.
        const auto running = *m_activeSync;
        SyncOutcome outcome = co_await running.result();
        co_return outcome;
    }
    const QPointer<SyncCoordinator> self(this);
    const SharedTask<SyncOutcome> started(performSync(self));
    m_activeSync = started;
    std::exception_ptr error;
    SyncOutcome outcome = SyncOutcome::upToDate;
    try {
        outcome = co_await started.result();
    } catch (...) {
        error = std::current_exception();
    }
    // Only this sync's own entry is cleared; the coordinator may be gone by now.
    if (self && self->m_activeSync && self->m_activeSync->isSameWork(started)) {
        self->m_activeSync.reset();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    co_return outcome;
}

void SyncCoordinator::requireCurrent(const QPointer<SyncCoordinator>& self, const QPointer<ScriptLibrary>& library) {
    if (!self || !library || library->accountID() != self->m_epoch.userID || !self->m_isCurrent()) {
        throw CancellationError();
    }
}

QCoro::Task<SyncOutcome> SyncCoordinator::performSync(QPointer<SyncCoordinator> self) {
    if (!self) {
        throw CancellationError();
    }
    const QPointer<ScriptLibrary> library = self->m_library;
    if (!library) {
        co_return SyncOutcome::upToDate;
    }
    const AccessAPI api = self->m_api;

    requireCurrent(self, library);
    const SyncPullResponseWire first = co_await api.pull();
    requireCurrent(self, library);
    const SyncOutcome firstOutcome = self->apply(first, *library);
    requireCurrent(self, library);

    const bool pushed = co_await push(self, library);
    requireCurrent(self, library);

    if (pushed) {
        const SyncPullResponseWire second = co_await api.pull();
        requireCurrent(self, library);
        const SyncOutcome secondOutcome = self->apply(second, *library);
        requireCurrent(self, library);
        self->recordSyncEnd(second.serverTimestamp);
        const bool kept = firstOutcome == SyncOutcome::conflict || secondOutcome == SyncOutcome::conflict;
        co_return kept ? SyncOutcome::conflict : SyncOutcome::pushed;
    }
    requireCurrent(self, library);
    self->recordSyncEnd(first.serverTimestamp);
    co_return firstOutcome;
}

SyncOutcome SyncCoordinator::apply(const SyncPullResponseWire& response, ScriptLibrary& library) {
    const SyncState stored = readState();
    auto conflicts = stored.pendingConflicts;
    auto writes = stored.unconfirmedWrites;
    SyncOutcome outcome = SyncOutcome::upToDate;
    bool changed = false;
    // Observers hear of the pulled changes once, when all of them are in.
    std::optional<ScriptLibrary::PublicationBatch> batch(std::in_place, library);
    for (const auto& record : response.scripts) {
        // The user's own earlier write is no conflict with what she changed since.
        if (!record.deletedAt) {
            const ScriptDocument server = record.toDocument();
            if (isOwnWrite(writes, library, server) && library.applyOwnWrite(server)) {
                settleOwnWrite(writes, server);
                conflicts.erase(record.clientID);
                if (outcome != SyncOutcome::conflict) {
                    outcome = SyncOutcome::pulled;
                }
                changed = true;
                continue;
            }
        }
        // A pull carries every script, also the ones with a local change waiting to be pushed. When the service
        // still holds the very version that change started from, keeping it is no conflict: the push will
        // simply be accepted.
        const auto base = pendingBaseVersion(library, record.clientID);
        const bool serverMovedOn = record.deletedAt || !base || *base != record.version;
        const auto result = record.deletedAt ? library.applyServerTombstone(record.clientID, *record.deletedAt)
                                             : library.applyServerScript(record.toDocument());
        switch (result) {
        case ScriptLibrary::RemoteApplyResult::Unchanged:
            break;
        case ScriptLibrary::RemoteApplyResult::Applied:
            conflicts.erase(record.clientID);
            if (outcome != SyncOutcome::conflict) {
                outcome = SyncOutcome::pulled;
            }
            changed = true;
            break;
        case ScriptLibrary::RemoteApplyResult::KeptLocalChange:
            if (!serverMovedOn) {
                break;
            }
            conflicts.insert_or_assign(record.clientID, record.updatedAt);
            outcome = SyncOutcome::conflict;
            break;
        }
    }
    batch.reset();
    if (response.settings && response.settings != m_lastKnownSettings) {
        m_lastKnownSettings = response.settings;
        if (m_applyRemoteSettings) {
            m_applyRemoteSettings(*response.settings);
        }
    }
    if (changed) {
        library.save();
    }
    forgetSettled(writes, library);
    updateState([&](SyncState& state) {
        state.pendingConflicts = conflicts;
        state.unconfirmedWrites = writes;
    });
    return outcome;
}

QCoro::Task<bool> SyncCoordinator::push(QPointer<SyncCoordinator> self, QPointer<ScriptLibrary> library) {
    const QList<ScriptDocument> pending = library->pendingScripts();
    const QList<ScriptTombstone> deletions = library->pendingTombstones();
    if (pending.isEmpty() && deletions.isEmpty()) {
        co_return false;
    }

    QHash<QUuid, ScriptDocument> sentScripts;
    QHash<QUuid, ScriptTombstone> sentTombstones;
    SyncPushRequestWire request;
    request.scripts.reserve(static_cast<std::size_t>(pending.size() + deletions.size()));
    for (const auto& script : pending) {
        sentScripts.insert(script.id, script);
        request.scripts.push_back(ScriptWire::fromDocument(script));
    }
    for (const auto& tombstone : deletions) {
        sentTombstones.insert(tombstone.id, tombstone);
        const auto script = library->document(tombstone.id);
        request.scripts.push_back(script ? ScriptWire::fromTombstone(tombstone, *script)
                                         : ScriptWire::fromTombstone(tombstone));
    }

    // On record as sent before it goes out: should the answer or the pull after it be lost, the next sync still
    // knows these writes as its own, beside the earlier ones the service may apply only now. Sent is not
    // delivered: only a copy from the service equal to one of them settles it. Those put on record by this push
    // alone leave it again should the service answer that the push failed: it applied none of them, and they
    // would crowd out a write it may have applied.
    std::vector<std::pair<QUuid, QByteArray>> firstSent;
    self->updateState([&](SyncState& state) {
        for (const auto& script : pending) {
            const QByteArray digest = editedFieldsDigest(script);
            if (!state.hasUnconfirmedWrite(script.id, digest)) {
                firstSent.emplace_back(script.id, digest);
            }
            state.addUnconfirmedWrite(script.id, digest);
        }
    });

    const AccessAPI api = self->m_api;
    std::optional<SyncPushResponseWire> answer;
    try {
        answer = co_await api.push(std::move(request));
    } catch (const CloudAPIError&) {
        // Only an answer says the push failed; a lost one may have been applied.
        if (self && !firstSent.empty()) {
            self->updateState([&](SyncState& state) {
                for (const auto& [id, digest] : firstSent) {
                    state.removeUnconfirmedWrite(id, digest);
                }
            });
        }
        throw;
    }
    const SyncPushResponseWire& response = *answer;
    requireCurrent(self, library);

    const QSet<QUuid> accepted(response.accepted.cbegin(), response.accepted.cend());
    const SyncState stored = self->readState();
    auto conflicts = stored.pendingConflicts;
    auto writes = stored.unconfirmedWrites;
    std::optional<ScriptLibrary::PublicationBatch> batch(std::in_place, *library);
    for (const auto& conflict : response.conflicts) {
        const QUuid recoveredID = QUuid::createUuid();
        const ScriptWire& server = conflict.server;
        if (server.deletedAt) {
            if (library->resolvePushDeletionConflict(conflict.clientID, *server.deletedAt, recoveredID)) {
                conflicts.insert_or_assign(conflict.clientID, *server.deletedAt);
            }
            continue;
        }
        const ScriptDocument copy = server.toDocument();
        if (isOwnWrite(writes, *library, copy) && library->applyOwnWrite(copy)) {
            settleOwnWrite(writes, copy);
        } else if (library->resolvePushConflict(copy, recoveredID)) {
            conflicts.insert_or_assign(conflict.clientID, server.updatedAt);
        }
    }
    // An accepted write stays on record as the client's own until a pull brings the service's copy of it: the
    // script's version is the one it had until then.
    library->markPushed(sentScripts, sentTombstones, accepted);
    batch.reset();
    for (const auto& conflict : response.conflicts) {
        if (accepted.contains(conflict.clientID)) {
            conflicts.erase(conflict.clientID);
        }
    }

    requireCurrent(self, library);
    self->updateState([&](SyncState& state) {
        state.pendingConflicts = conflicts;
        state.unconfirmedWrites = writes;
    });
    library->save();
    co_return !response.accepted.empty() || !response.conflicts.empty();
}

} // namespace quillora
