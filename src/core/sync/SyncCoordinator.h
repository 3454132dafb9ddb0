#pragma once

#include "SharedTask.h"
#include "cloud/AccessAPI.h"
#include "sync/SettingsWire.h"
#include "sync/SyncOutcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quillora {

class ScriptLibrary;
struct ScriptDocument;
struct SyncPullResponseWire;

// Synchronises one signed-in account's library with the account service: pulls, applies, pushes the pending
// changes and deletions, turns push conflicts into recovered copies, pulls again after an answered push,
// and keeps "quillora-sync.json" in the account's folder. One coordinator serves one account epoch; after
// every wait and every apply it checks that the epoch is still current, so a sign-out or an account switch
// during a sync stops the sync instead of writing into the wrong library. Main thread only.
// Its code: SyncCoordinator.cpp (pull, push, conflicts) and SyncCoordinatorState.cpp (the sync-state file).
class SyncCoordinator : public QObject {
    Q_OBJECT
public:
    // The account and session a coordinator works for.
    struct AccountEpoch {
        QUuid userID;
        std::int64_t generation = 0;

        friend bool operator==(const AccountEpoch&, const AccountEpoch&) = default;
    };

    // The content of the sync-state file. Apart from unconfirmedWrites, a record of what happened: no step
    // decides anything by it.
    struct SyncState {
        // The most writes of one script remembered as sent and not yet settled, beside the first of them.
        static constexpr std::size_t kMaxUnconfirmedWrites = 8;

        std::optional<QDateTime> lastSyncAt;
        std::optional<QDateTime> serverTimestamp;
        // Scripts with a local change kept against the service or recovered after a push conflict, with the
        // service's time for each.
        std::map<QUuid, QDateTime> pendingConflicts;
        // What this client pushed of each script (editedFieldsDigest(), oldest first) and no pull has shown
        // settled yet: while the script has a change pending, or its push was accepted and no pull has brought
        // the service's copy since. So the client tells its own writes from another device's when answers or
        // pulls were lost.
        std::map<QUuid, std::vector<QByteArray>> unconfirmedWrites;

        // Records one more write of a script: the last of its list, an equal earlier one dropped; beyond the first
        // and the newest kMaxUnconfirmedWrites, the oldest of the others dropped.
        void addUnconfirmedWrite(const QUuid& id, const QByteArray& digest);
        [[nodiscard]] bool hasUnconfirmedWrite(const QUuid& id, const QByteArray& digest) const;
        // Takes a write off the record, and the script with it once none of its writes is left.
        void removeUnconfirmedWrite(const QUuid& id, const QByteArray& digest);

        // Compact JSON, keys sorted, "pendingConflicts" alternating id and date; dates in whole seconds;
        // "lastSent" (id and digest pairs, a script's oldest first) only when it holds something, so a file
        // without it is as older versions wrote it, and older versions read the newest write of each script.
        // Throws LibraryEncodingError for a date that cannot be written.
        [[nodiscard]] QByteArray encode() const;
        // None for a text that is no JSON object, or one nested deeper than that form ever is. Each member is
        // read on its own: a date that cannot be read (a fractional second, a number) is none, and
        // "pendingConflicts" and "lastSent" are read pair by pair, an entry that is no part of an id and date
        // (or digest) pair left out with a log line; upper-case digests are read as lower-case, and either list
        // missing or no list counts as empty.
        [[nodiscard]] static std::optional<SyncState> decode(const QByteArray& bytes);

        friend bool operator==(const SyncState&, const SyncState&) = default;
    };

    using IsCurrent = std::function<bool()>;
    using ApplyRemoteSettings = std::function<void(const SettingsWire&)>;
    using Clock = std::function<QDateTime()>;

    static inline const QString kStateFileName = QStringLiteral("quillora-sync.json");

    // api is bound to the session snapshot of the moment the coordinator is made; the library is held
    // without owning it. The clock stamps lastSyncAt (the current UTC time when none is given).
    SyncCoordinator(AccessAPI api, ScriptLibrary* library, AccountEpoch epoch, QString stateDirectory,
                    IsCurrent isCurrent, ApplyRemoteSettings applyRemoteSettings, Clock clock = {},
                    QObject* parent = nullptr);

    [[nodiscard]] const AccountEpoch& epoch() const { return m_epoch; }
    [[nodiscard]] const QString& stateDirectory() const { return m_stateDirectory; }
    [[nodiscard]] QString stateFilePath() const;
    [[nodiscard]] const std::optional<SettingsWire>& lastKnownSettings() const { return m_lastKnownSettings; }
    [[nodiscard]] bool isSyncing() const { return m_activeSync.has_value(); }

    // Runs one sync, or joins the one under way and shares its outcome or error. Throws CloudAPIError, the
    // transport's errors and CancellationError.
    [[nodiscard]] QCoro::Task<SyncOutcome> sync();

    // The state as stored; an absent or unreadable file gives the empty state.
    [[nodiscard]] SyncState readState() const;

    // SHA-256 (64 lower-case hex digits) of what the user edits in a script: its title, content and
    // appearance, texts compared by canonical equivalence.
    [[nodiscard]] static QByteArray editedFieldsDigest(const ScriptDocument& script);

private:
    static QCoro::Task<SyncOutcome> performSync(QPointer<SyncCoordinator> self);
    static QCoro::Task<bool> push(QPointer<SyncCoordinator> self, QPointer<ScriptLibrary> library);
    // Throws CancellationError unless the coordinator and the library still exist, the library shows this
    // epoch's account and the account store still holds this epoch.
    static void requireCurrent(const QPointer<SyncCoordinator>& self, const QPointer<ScriptLibrary>& library);

    SyncOutcome apply(const SyncPullResponseWire& response, ScriptLibrary& library);
    // Writes the whole state; throws LibraryStorageError or LibraryEncodingError.
    void saveState(const SyncState& state) const;
    // Reads the file afresh, changes one part and writes it back; a failed write is ignored.
    void updateState(const std::function<void(SyncState&)>& change) const;
    void recordSyncEnd(const std::optional<QDateTime>& serverTimestamp) const;

    AccessAPI m_api;
    QPointer<ScriptLibrary> m_library;
    QString m_stateDirectory;
    AccountEpoch m_epoch;
    IsCurrent m_isCurrent;
    ApplyRemoteSettings m_applyRemoteSettings;
    Clock m_clock;
    std::optional<SettingsWire> m_lastKnownSettings;
    std::optional<SharedTask<SyncOutcome>> m_activeSync;
};

} // namespace quillora
