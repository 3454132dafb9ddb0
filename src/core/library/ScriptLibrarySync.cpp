// The operations through which sync reads and changes the library. A local change the service has not
// accepted yet is never overwritten by a pull; none of these raises localChangeCount.
#include "library/CharacterText.h"
#include "library/ScriptLibrary.h"

#include <algorithm>

namespace quillora {

namespace {

const QString kRecoveredSuffix = QStringLiteral(" (Recovered local edit)");
constexpr qsizetype kRecoveredTitleCharacters = 477;

} // namespace

QList<ScriptDocument> ScriptLibrary::pendingScripts() const {
    QList<ScriptDocument> pending;
    std::copy_if(m_scripts.cbegin(), m_scripts.cend(), std::back_inserter(pending),
                 [](const ScriptDocument& script) { return isUnconfirmed(script.syncState); });
    return pending;
}

QList<ScriptTombstone> ScriptLibrary::pendingTombstones() const {
    QList<ScriptTombstone> pending;
    std::copy_if(m_tombstones.cbegin(), m_tombstones.cend(), std::back_inserter(pending),
                 [](const ScriptTombstone& tombstone) { return tombstone.pending; });
    return pending;
}

ScriptLibrary::RemoteApplyResult ScriptLibrary::applyServerScript(const ScriptDocument& server) {
    // A deletion made here is not undone by a pull.
    if (const auto t = tombstoneIndex(server.id); t >= 0) {
        return m_tombstones[t].pending ? RemoteApplyResult::KeptLocalChange : RemoteApplyResult::Unchanged;
    }
    ScriptDocument copy = server;
    copy.syncState = ScriptSyncState::Synced;
    if (const auto s = scriptIndex(server.id); s >= 0) {
        const auto& local = m_scripts[s];
        if (isUnconfirmed(local.syncState)) {
            return local == server ? RemoteApplyResult::Unchanged : RemoteApplyResult::KeptLocalChange;
        }
        if (server.version < local.version ||
            (server.version == local.version && server.modifiedAt < local.modifiedAt)) {
            return RemoteApplyResult::Unchanged;
        }
        if (copy == local) {
            return RemoteApplyResult::Unchanged;
        }
        m_scripts[s] = std::move(copy);
        notifyScripts();
        return RemoteApplyResult::Applied;
    }
    m_scripts.append(std::move(copy));
    notifyScripts();
    return RemoteApplyResult::Applied;
}

ScriptLibrary::RemoteApplyResult ScriptLibrary::applyServerTombstone(const QUuid& id, const QDateTime& deletedAt) {
    if (const auto t = tombstoneIndex(id); t >= 0) {
        auto& tombstone = m_tombstones[t];
        if (!tombstone.pending) {
            return RemoteApplyResult::Unchanged;
        }
        tombstone.pending = false;
        tombstone.deletedAt = std::max(tombstone.deletedAt, deletedAt);
        notifyTombstones();
        return RemoteApplyResult::Applied;
    }
    if (const auto s = scriptIndex(id); s >= 0) {
        if (isUnconfirmed(m_scripts[s].syncState)) {
            return RemoteApplyResult::KeptLocalChange;
        }
        const ScriptDocument removed = m_scripts.takeAt(s);
        notifyScripts();
        m_tombstones.append(ScriptTombstone{id, deletedAt, removed.version, false});
        notifyTombstones();
        if (m_selectedID == id) {
            selectFirstScript();
        }
        return RemoteApplyResult::Applied;
    }
    // Remembers deletions of scripts this library never had.
    m_tombstones.append(ScriptTombstone{id, deletedAt, 0, false});
    notifyTombstones();
    return RemoteApplyResult::Applied;
}

bool ScriptLibrary::resolvePushConflict(const ScriptDocument& server, const QUuid& recoveredID) {
    ScriptDocument copy = server;
    copy.syncState = ScriptSyncState::Synced;
    if (const auto t = tombstoneIndex(server.id); t >= 0 && m_tombstones[t].pending) {
        // The service refused the local deletion: its live copy comes back.
        m_tombstones.removeAt(t);
        notifyTombstones();
        m_scripts.append(std::move(copy));
        notifyScripts();
        if (!m_selectedID) {
            setSelectedID(server.id);
        }
        return true;
    }
    const auto s = scriptIndex(server.id);
    if (s < 0 || !isUnconfirmed(m_scripts[s].syncState)) {
        return false;
    }
    const ScriptDocument local = m_scripts[s];
    m_scripts[s] = std::move(copy);
    appendRecoveredCopy(local, recoveredID);
    notifyScripts();
    return true;
}

bool ScriptLibrary::resolvePushDeletionConflict(const QUuid& id, const QDateTime& deletedAt, const QUuid& recoveredID) {
    const auto s = scriptIndex(id);
    if (s < 0 || !isUnconfirmed(m_scripts[s].syncState)) {
        return false;
    }
    const ScriptDocument removed = m_scripts.takeAt(s);
    notifyScripts();
    if (const auto t = tombstoneIndex(id); t >= 0) {
        auto& tombstone = m_tombstones[t];
        tombstone.pending = false;
        tombstone.deletedAt = std::max(tombstone.deletedAt, deletedAt);
    } else {
        m_tombstones.append(ScriptTombstone{id, deletedAt, removed.version, false});
    }
    notifyTombstones();
    if (m_selectedID == id) {
        selectFirstScript();
    }
    appendRecoveredCopy(removed, recoveredID);
    notifyScripts();
    return true;
}

bool ScriptLibrary::applyOwnWrite(const ScriptDocument& server) {
    if (const auto t = tombstoneIndex(server.id); t >= 0) {
        auto& tombstone = m_tombstones[t];
        // The deletion made after that write goes out on top of it.
        if (!tombstone.pending || server.version <= tombstone.lastKnownVersion) {
            return false;
        }
        tombstone.lastKnownVersion = server.version;
        notifyTombstones();
        return true;
    }
    const auto s = scriptIndex(server.id);
    if (s < 0 || !isUnconfirmed(m_scripts[s].syncState)) {
        return false;
    }
    auto& local = m_scripts[s];
    if (sameEditedFields(local, server) && server.version >= local.version) {
        // Nothing of this change is left to send.
        local = server;
        local.syncState = ScriptSyncState::Synced;
    } else if (server.version > local.version) {
        // Changed again since it was sent: still to send, as an update of what the service holds.
        local.version = server.version;
    } else {
        return false;
    }
    notifyScripts();
    return true;
}

ScriptDocument ScriptLibrary::recoveredCopy(const ScriptDocument& local, const QUuid& id) {
    ScriptDocument recovered = local;
    recovered.id = id;
    // A copy of a copy keeps the one mark.
    if (!local.title.endsWith(kRecoveredSuffix)) {
        recovered.title = firstCharacters(local.title, kRecoveredTitleCharacters) + kRecoveredSuffix;
    }
    recovered.version = 0;
    recovered.syncState = ScriptSyncState::Pending;
    return recovered;
}

bool ScriptLibrary::holdsEdit(const ScriptDocument& edit) const {
    const ScriptDocument copy = recoveredCopy(edit, edit.id);
    return std::any_of(m_scripts.cbegin(), m_scripts.cend(), [&](const ScriptDocument& script) {
        return sameEditedFields(script, edit) || sameEditedFields(script, copy);
    });
}

void ScriptLibrary::appendRecoveredCopy(const ScriptDocument& local, const QUuid& recoveredID) {
    // A recovery id already in use (as a script or a deletion) would break the one-id-one-record rule.
    if (scriptIndex(recoveredID) >= 0 || tombstoneIndex(recoveredID) >= 0) {
        return;
    }
    // One copy of a text is enough: the library holds it already.
    if (holdsEdit(local)) {
        return;
    }
    m_scripts.append(recoveredCopy(local, recoveredID));
}

void ScriptLibrary::markPushed(const QHash<QUuid, ScriptDocument>& sentScripts,
                               const QHash<QUuid, ScriptTombstone>& sentTombstones, const QSet<QUuid>& accepted) {
    bool scriptsChanged = false;
    for (auto& script : m_scripts) {
        if (!accepted.contains(script.id) || !isUnconfirmed(script.syncState)) {
            continue;
        }
        // A script edited after it was sent no longer equals the sent copy and is pushed again.
        if (const auto sent = sentScripts.constFind(script.id); sent != sentScripts.cend() && *sent == script) {
            script.syncState = ScriptSyncState::Synced;
            scriptsChanged = true;
        }
    }
    bool tombstonesChanged = false;
    for (auto& tombstone : m_tombstones) {
        if (!accepted.contains(tombstone.id) || !tombstone.pending) {
            continue;
        }
        if (const auto sent = sentTombstones.constFind(tombstone.id);
            sent != sentTombstones.cend() && *sent == tombstone) {
            tombstone.pending = false;
            tombstonesChanged = true;
        }
    }
    if (scriptsChanged) {
        notifyScripts();
    }
    if (tombstonesChanged) {
        notifyTombstones();
    }
    if (scriptsChanged || tombstonesChanged) {
        save();
    }
}

} // namespace quillora
