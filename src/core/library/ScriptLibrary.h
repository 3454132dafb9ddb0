#pragma once

#include "library/LibraryFiles.h"
#include "library/LibraryWriter.h"
#include "library/ScriptAppearance.h"
#include "library/ScriptDocument.h"
#include "library/ScriptTombstone.h"
#include "library/StorableLibrary.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quillora {

// A folder that could not be made, or a file that could not be read or written; what() is the system's
// description of the failure.
class LibraryStorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decoded library whose content is inconsistent (see ScriptLibrary::validate).
class LibraryCorruptError : public std::runtime_error {
public:
    LibraryCorruptError();
};

// The one observable store of scripts: the scripts, deletion records and selection of one scope at a time
// (the guest scope or one account), kept in that scope's "library.json". Main thread only.
// Its code: ScriptLibrary.cpp (scripts and selection), ScriptLibraryStore.cpp (the file per scope, loads,
// saves, recovery export) and ScriptLibrarySync.cpp (what sync reads and changes).
class ScriptLibrary : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<quillora::ScriptDocument> scripts READ scripts NOTIFY scriptsChanged)
    Q_PROPERTY(std::optional<QUuid> selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QList<quillora::ScriptTombstone> tombstones READ tombstones NOTIFY tombstonesChanged)
    Q_PROPERTY(qint64 localChangeCount READ localChangeCount NOTIFY localChangeCountChanged)

public:
    using StorableLibrary = quillora::StorableLibrary;
    using Clock = std::function<QDateTime()>;

    // The result of applying one server script or deletion.
    enum class RemoteApplyResult { Applied, Unchanged, KeptLocalChange };
    Q_ENUM(RemoteApplyResult)

    // The content of a save that failed, with the message shown for it.
    struct WriteRecovery {
        StorableLibrary payload;
        QString message;
    };

    // While one exists, the library holds back its announcements of scripts, deletion records and selection;
    // when the outermost one ends, each that changed is announced once, with its final value. For work that
    // changes many scripts in one step (a sync applying what it pulled), so that observers redraw once.
    class PublicationBatch {
    public:
        explicit PublicationBatch(ScriptLibrary& library);
        ~PublicationBatch();
        PublicationBatch(const PublicationBatch&) = delete;
        PublicationBatch& operator=(const PublicationBatch&) = delete;

    private:
        QPointer<ScriptLibrary> m_library;
    };

    static constexpr qint64 importByteLimit = 1'048'576;
    static constexpr qsizetype titleCharacterLimit = 500;
    // How long appearance changes rest before a background writer gets them.
    static constexpr std::chrono::milliseconds kAppearanceSettleTime{500};

    // Loads the guest scope from directory, or from the default folder when none is given.
    explicit ScriptLibrary(const std::optional<QString>& directory = std::nullopt, QObject* parent = nullptr);
    // As above with the clock that stamps creation, change and deletion times.
    ScriptLibrary(const std::optional<QString>& directory, Clock clock, QObject* parent = nullptr);
    // Loads the guest scope as above, its files written off this thread from the start (as writeInBackground()), so
    // that not even the first start's sample waits for the disk.
    [[nodiscard]] static std::unique_ptr<ScriptLibrary>
    writingInBackground(const std::optional<QString>& directory = std::nullopt,
                        LibraryWriter::WriteFile writeFile = {});
    // Waits for the writes asked for.
    ~ScriptLibrary() override;

    // Published state.
    [[nodiscard]] const QList<ScriptDocument>& scripts() const { return m_scripts; }
    [[nodiscard]] std::optional<QUuid> selectedID() const { return m_selectedID; }
    // Saves while the library is ready for changes, also when the value is the same.
    void setSelectedID(const std::optional<QUuid>& id);
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    [[nodiscard]] const QList<ScriptTombstone>& tombstones() const { return m_tombstones; }
    [[nodiscard]] qint64 localChangeCount() const { return m_localChangeCount; }

    // The current scope; none is the guest scope.
    [[nodiscard]] std::optional<QUuid> accountID() const { return m_accountID; }
    void useAccountScope(const std::optional<QUuid>& account);

    // Local changes: each saves, then raises localChangeCount by one.
    QUuid createScript(const QString& title, const QString& content);
    void updateScript(const QUuid& id, const QString& title, const QString& content);
    void deleteScript(const QUuid& id);
    // Throws ScriptImportError; on failure nothing changes.
    void importScript(const QString& filePath);
    // With a background writer its save waits until the changes have rested for kAppearanceSettleTime, or until
    // another save, a wait for the writes, stopSaving() or the end of the library.
    void updateAppearance(const QUuid& id, const ScriptAppearance& appearance);
    // Saves again; true when no problem is left in errorMessage.
    bool retryPersistence();
    [[nodiscard]] std::optional<ScriptDocument> selectedScript() const;

    // Guest scripts that an account scope does not hold or has not deleted yet, and, as recovered copies under
    // new ids, those it holds with another title or content, unless a script holds that text already.
    // Throws when the guest file cannot be read, decoded or validated.
    [[nodiscard]] QList<ScriptDocument> validGuestAdoptionCandidates() const;
    // As above, or empty when the guest file cannot be used.
    [[nodiscard]] QList<ScriptDocument> guestAdoptionCandidates() const;
    // Whether guestAdoptionCandidates() is not empty. Reads the guest file only when it changed since the last
    // call, so that a view may ask on every redraw.
    [[nodiscard]] bool hasGuestScripts() const;
    // Copies the candidates into the account scope as pending; returns how many were added.
    int adoptGuestScripts();

    // File store.
    // Writes the current scope's file unless saving is blocked; a failure is kept per scope and shown. With a
    // background writer the write happens after this returns, and its outcome is applied when it ends.
    void save();
    // From now on files are written by a writer of the library's own, off this thread (with writeFile instead
    // of the usual atomic write when given). Until then, each save writes before it returns.
    void writeInBackground(LibraryWriter::WriteFile writeFile = {});
    // Whether a write asked for has not ended (or its outcome has not been applied) yet.
    [[nodiscard]] bool hasPendingWrites() const { return m_writer && m_writer->isBusy(); }
    // Blocks until every write asked for has ended, and applies their outcomes. Changing scope, retrying a
    // failed write and blocking the store do this first. A wait longer than slowWriteDelay() says so with
    // writesStalled() first.
    void waitForWrites() const;
    // Blocks until every write asked for has ended or the deadline has passed, without applying anything; true
    // when they ended. For the process's last moments.
    [[nodiscard]] bool finishWrites(QDeadlineTimer deadline) const;
    // The program is ending: from now on save() writes nothing, and the writes asked for before still finish.
    void stopSaving();
    // How long a write may run before the user is told that saving goes on.
    [[nodiscard]] std::chrono::milliseconds slowWriteDelay() const { return m_slowWriteDelay; }
    void setSlowWriteDelay(std::chrono::milliseconds delay) { m_slowWriteDelay = delay; }
    // Writes a recovery copy to filePath; throws LibraryStorageError or LibraryEncodingError.
    void exportRecovery(const QString& filePath) const;
    [[nodiscard]] QString storageDirectory() const { return m_rootDirectory; }
    // Where the library lies when no folder is given: $XDG_DATA_HOME/quillora-rivuder.
    [[nodiscard]] static QString defaultDirectory();
    [[nodiscard]] QString directory(const std::optional<QUuid>& account) const;
    [[nodiscard]] std::optional<ScriptDocument> document(const QUuid& id) const;
    // Version 1 or 2, no shared script ids, no shared deletion ids, no id both; throws LibraryCorruptError.
    static void validate(const StorableLibrary& library);
    // "guest", or the account's UUID in upper case.
    [[nodiscard]] static QString scopeKey(const std::optional<QUuid>& account);
    [[nodiscard]] bool storeIsBlocked() const { return m_storeIsBlocked; }
    [[nodiscard]] bool isReadyForChanges() const { return m_isReadyForChanges; }
    [[nodiscard]] const std::map<QString, WriteRecovery>& writeRecoveries() const { return m_writeRecoveries; }
    [[nodiscard]] const std::map<QString, QByteArray>& blockedSourceBytes() const { return m_blockedSourceBytes; }

    // Sync operations: none raises localChangeCount; only markPushed and a selection change save.
    [[nodiscard]] QList<ScriptDocument> pendingScripts() const;
    [[nodiscard]] QList<ScriptTombstone> pendingTombstones() const;
    RemoteApplyResult applyServerScript(const ScriptDocument& server);
    RemoteApplyResult applyServerTombstone(const QUuid& id, const QDateTime& deletedAt);
    bool resolvePushConflict(const ScriptDocument& server, const QUuid& recoveredID);
    bool resolvePushDeletionConflict(const QUuid& id, const QDateTime& deletedAt, const QUuid& recoveredID);
    // The service holds a write this client sent for the script (its answer lost, or not seen yet): no
    // conflict. A pending copy with the same title, content and appearance becomes the service's copy, synced;
    // one edited since, or a pending deletion, is based on the service's version instead and stays pending.
    // True when the library changed.
    bool applyOwnWrite(const ScriptDocument& server);
    void markPushed(const QHash<QUuid, ScriptDocument>& sentScripts,
                    const QHash<QUuid, ScriptTombstone>& sentTombstones, const QSet<QUuid>& accepted);

signals:
    void scriptsChanged(const QList<quillora::ScriptDocument>& scripts);
    void selectedIDChanged(const std::optional<QUuid>& selectedID);
    void errorMessageChanged(const std::optional<QString>& errorMessage);
    void tombstonesChanged(const QList<quillora::ScriptTombstone>& tombstones);
    void localChangeCountChanged(qint64 localChangeCount);
    // A write was asked for while none was under way.
    void writesStarted();
    // Every write asked for has ended and its outcome is applied (errorMessage says whether the last failed).
    void writesFinished();
    // This thread has waited slowWriteDelay() for the writes and goes on waiting until they end. Receivers run
    // while it waits, with no event loop turning.
    void writesStalled();

private:
    ScriptLibrary(const std::optional<QString>& directory, Clock clock, QObject* parent,
                  std::optional<LibraryWriter::WriteFile> backgroundWrite);
    enum class ValidationProblem { UnsupportedVersion, DuplicateScriptIDs, DuplicateTombstoneIDs, DeletedScripts };
    [[nodiscard]] static std::optional<ValidationProblem> validationProblem(const StorableLibrary& library);

    // Store steps.
    void load();
    void blockStore(const QString& reason, const std::optional<QByteArray>& raw);
    void seedFirstRunSample();
    bool restoreWriteRecovery();
    void rememberFailedWrite(const QString& scope, StorableLibrary payload, const QString& description);
    // Applies the outcome of a write of scope's file.
    void finishWrite(const QString& scope, const StorableLibrary& payload, const std::optional<QString>& error);
    void upgradeSample();
    [[nodiscard]] QString scopeFile() const;
    [[nodiscard]] QString guestFile() const;
    // The guest file, decoded and validated; throws when it cannot be read, decoded or validated.
    [[nodiscard]] StorableLibrary readGuestLibrary() const;
    [[nodiscard]] StorableLibrary currentPayload() const;

    // Assignments of published state; each one notifies.
    void setScripts(QList<ScriptDocument> scripts);
    void setTombstones(QList<ScriptTombstone> tombstones);
    void setErrorMessage(const std::optional<QString>& message);
    void notifyScripts();
    void notifyTombstones();
    void notifySelection();
    void endPublicationBatch();

    void finishLocalChange();
    // Saves now what waits to settle, if anything does.
    void saveWhatSettles();
    void selectFirstScript();
    void appendRecoveredCopy(const ScriptDocument& local, const QUuid& recoveredID);
    // local as a recovered copy under id: pending, never synced, its title marked once.
    [[nodiscard]] static ScriptDocument recoveredCopy(const ScriptDocument& local, const QUuid& id);
    // Whether a script holds the title, content and appearance of edit, as they are or as its recovered copy.
    [[nodiscard]] bool holdsEdit(const ScriptDocument& edit) const;
    [[nodiscard]] QList<ScriptDocument> guestAdoptionCandidates(const QList<ScriptDocument>& guestScripts) const;
    [[nodiscard]] qsizetype scriptIndex(const QUuid& id) const;
    [[nodiscard]] qsizetype tombstoneIndex(const QUuid& id) const;
    [[nodiscard]] ScriptSyncState activeScopeState() const;
    [[nodiscard]] QDateTime now() const { return m_clock(); }

    Clock m_clock;
    QString m_rootDirectory;
    std::optional<QUuid> m_accountID;
    bool m_storeIsBlocked = false;
    bool m_savingStopped = false;
    std::chrono::milliseconds m_slowWriteDelay{1000};
    // A save of appearance changes waiting for them to settle; only with a background writer.
    QTimer* m_settlingSave = nullptr;
    bool m_isReadyForChanges = false;
    std::map<QString, WriteRecovery> m_writeRecoveries;
    std::map<QString, QByteArray> m_blockedSourceBytes;

    // None while saves write on the calling thread.
    std::unique_ptr<LibraryWriter> m_writer;

    QList<ScriptDocument> m_scripts;
    std::optional<QUuid> m_selectedID;
    std::optional<QString> m_errorMessage;
    QList<ScriptTombstone> m_tombstones;
    qint64 m_localChangeCount = 0;

    // The guest file's scripts as hasGuestScripts() last read them (none: the file could not be used), with the
    // file's stamp at the time.
    struct GuestFileSummary {
        libraryfiles::FileStamp stamp;
        std::optional<QList<ScriptDocument>> scripts;
    };
    mutable std::optional<GuestFileSummary> m_guestSummary;

    // Publication batches open now, and what they hold back.
    int m_batchDepth = 0;
    bool m_heldScripts = false;
    bool m_heldTombstones = false;
    bool m_heldSelection = false;
};

} // namespace quillora
