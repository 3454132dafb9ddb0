// The file store of ScriptLibrary: one "library.json" per scope, loaded with the checks that block saving,
// written atomically, with failed writes kept per scope and the recovery export.
#include "library/LibraryFiles.h"
#include "library/LibraryJson.h"
#include "library/SampleScript.h"
#include "library/ScriptLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcLibraryFile, "org.quillora.rivuder.library")

const QString kLibraryFileName = QStringLiteral("library.json");
// Begins with a comma because it finishes a sentence: the blocking messages built in load() end
// with it.
const QString kBlockedEnding =
    QStringLiteral(", then relaunch Quillora Rivuder \u2014 saving stays blocked until then.");

} // namespace

LibraryCorruptError::LibraryCorruptError()
    : std::runtime_error("The file couldn\u2019t be opened because it isn\u2019t in the correct format.") {}

// Guest files lie in the root folder itself, an account's in accounts/ and its UUID below it.
QString ScriptLibrary::directory(const std::optional<QUuid>& account) const {
    if (!account) {
        return m_rootDirectory;
    }
    return m_rootDirectory + QStringLiteral("/accounts/") + libraryjson::uuidText(*account);
}

QString ScriptLibrary::scopeFile() const {
    return directory(m_accountID) + QLatin1Char('/') + kLibraryFileName;
}

// Stays on the guest scope's file while an account is current, unlike scopeFile().
QString ScriptLibrary::guestFile() const {
    return directory(std::nullopt) + QLatin1Char('/') + kLibraryFileName;
}

// The key under which failed writes and the bytes of blocked files are kept, and the owner named
// in each write job. "guest" cannot collide with the text of a UUID.
QString ScriptLibrary::scopeKey(const std::optional<QUuid>& account) {
    return account ? libraryjson::uuidText(*account) : QStringLiteral("guest");
}

// Returns a copy, which stays valid when the list changes later.
std::optional<ScriptDocument> ScriptLibrary::document(const QUuid& id) const {
    const auto index = scriptIndex(id);
    if (index < 0) {
        return std::nullopt;
    }
    return m_scripts[index];
}

// The lists are implicitly shared, so taking a payload is cheap; the first change made to a list
// while a payload still holds it copies that list.
StorableLibrary ScriptLibrary::currentPayload() const {
    return StorableLibrary{StorableLibrary::currentVersion, m_scripts, m_tombstones, m_selectedID};
}

// Reports the first problem found, the version before the ids. It returns the kind instead of
// throwing, so that load() can word a message for each.
std::optional<ScriptLibrary::ValidationProblem> ScriptLibrary::validationProblem(const StorableLibrary& library) {
    if (library.version != 1 && library.version != 2) {
        return ValidationProblem::UnsupportedVersion;
    }
    QSet<QUuid> scriptIDs;
    scriptIDs.reserve(library.scripts.size());
    for (const auto& script : library.scripts) {
        if (scriptIDs.contains(script.id)) {
            return ValidationProblem::DuplicateScriptIDs;
        }
        scriptIDs.insert(script.id);
    }
    QSet<QUuid> tombstoneIDs;
    for (const auto& tombstone : library.tombstones) {
        if (tombstoneIDs.contains(tombstone.id)) {
            return ValidationProblem::DuplicateTombstoneIDs;
        }
        tombstoneIDs.insert(tombstone.id);
    }
    // Each list may be free of duplicates and still clash with the other: a script X beside a
    // deletion record for X ends here.
    if (scriptIDs.intersects(tombstoneIDs)) {
        return ValidationProblem::DeletedScripts;
    }
    return std::nullopt;
}

void ScriptLibrary::validate(const StorableLibrary& library) {
    if (validationProblem(library)) {
        throw LibraryCorruptError();
    }
}

// Fills the current scope from a kept failed write, from its file or, for a new guest library,
// with the sample. Whatever cannot be used blocks the store instead, which leaves the file as it
// is.
void ScriptLibrary::load() {
    const QString folder = directory(m_accountID);
    const QString file = scopeFile();
    // What a failed write left in memory is newer than the file, so the file is not read at all.
    if (restoreWriteRecovery()) {
        return;
    }
    try {
        libraryfiles::makeFolder(folder);
    } catch (const LibraryStorageError& error) {
        blockStore(QStringLiteral("Could not open the script storage folder: ") + QString::fromStdString(error.what()) +
                       QStringLiteral(". Fix the permissions on ") + folder + kBlockedEnding,
                   std::nullopt);
        return;
    }
    // No file means a scope not saved before: the guest gets the sample, while an account stays
    // empty and its file appears with the first save.
    if (!QFileInfo::exists(file)) {
        if (!m_accountID) {
            seedFirstRunSample();
        }
        return;
    }

    // Decoded as it is read: the file's bytes are read once more only when the store is blocked for them.
    std::optional<StorableLibrary> stored;
    // A file that cannot be opened leaves stored empty, just as one that cannot be decoded, so
    // both end in the same block below.
    if (QFile input(file); input.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        try {
            stored = StorableLibrary::decode(input);
        } catch (const LibraryFormatError& error) {
            // Shown below with the file's path: the parser's own words mean nothing to the user, but they and the
            // byte they stopped at tell a developer why. They never quote the file.
            qCWarning(lcLibraryFile).noquote() << "The library file" << file << "could not be read:" << error.what();
        }
    }
    if (!stored) {
        blockStore(QStringLiteral("Saved scripts could not be read and were left untouched at ") + file +
                       QStringLiteral(". Move or repair the file") + kBlockedEnding,
                   libraryfiles::readBytes(file));
        return;
    }

    if (const auto problem = validationProblem(*stored)) {
        const QString moveOrRepair = QStringLiteral(". Move or repair the file") + kBlockedEnding;
        QString reason;
        switch (*problem) {
        case ValidationProblem::UnsupportedVersion:
            // The three values go into one arg() call, which replaces all markers in a single
            // pass: a "%1" within the file's path stays as it is.
            reason =
                QStringLiteral("The saved library uses schema version %1, which this build (version %2) cannot "
                               "read. The file was left untouched at %3. Update the app, or move or repair the "
                               "file")
                    .arg(QString::number(stored->version), QString::number(StorableLibrary::currentVersion), file) +
                kBlockedEnding;
            break;
        case ValidationProblem::DuplicateScriptIDs:
            reason = QStringLiteral("The saved library contains duplicate script IDs and was left untouched at ") +
                     file + moveOrRepair;
            break;
        case ValidationProblem::DuplicateTombstoneIDs:
            reason =
                QStringLiteral("The saved library contains duplicate deletion records and was left untouched at ") +
                file + moveOrRepair;
            break;
        case ValidationProblem::DeletedScripts:
            reason = QStringLiteral("The saved library contains scripts that are also marked deleted and was left "
                                    "untouched at ") +
                     file + moveOrRepair;
            break;
        }
        // The raw bytes are kept so that exportRecovery() can hand out the unreadable library
        // unchanged.
        blockStore(reason, libraryfiles::readBytes(file));
        return;
    }

    // A selection that names no stored script falls back to the first: scripts A and B with C
    // selected give A, and no scripts give none. A library saved without a selection keeps none.
    std::optional<QUuid> selection = stored->selectedID;
    if (selection) {
        const bool named = std::any_of(stored->scripts.cbegin(), stored->scripts.cend(),
                                       [&](const ScriptDocument& script) { return script.id == *selection; });
        if (!named) {
            selection = stored->scripts.isEmpty() ? std::nullopt : std::optional<QUuid>(stored->scripts.first().id);
        }
    }
    setScripts(std::move(stored->scripts));
    setTombstones(std::move(stored->tombstones));
    // While m_isReadyForChanges is down this does not save, so loading does not rewrite the file.
    setSelectedID(selection);
    if (!m_accountID) {
        upgradeSample();
    }
}

// Without raw bytes, as when the folder could not be made, any bytes kept earlier for this scope
// stay.
void ScriptLibrary::blockStore(const QString& reason, const std::optional<QByteArray>& raw) {
    if (raw) {
        m_blockedSourceBytes[scopeKey(m_accountID)] = *raw;
    }
    // Nothing of this scope is still being written, and nothing reaches the file from now on: blocked before
    // the selection is cleared.
    waitForWrites();
    m_storeIsBlocked = true;
    setScripts({});
    setTombstones({});
    setSelectedID(std::nullopt);
    // Set last: the wait above applies outcomes of writes, which may clear or replace the message.
    setErrorMessage(reason);
}

void ScriptLibrary::seedFirstRunSample() {
    // One time for both stamps: upgradeSample() takes equal stamps as a sign that the sample was
    // not edited.
    const QDateTime created = now();
    ScriptDocument sample;
    sample.id = QUuid::createUuid();
    sample.title = samplescript::title();
    sample.content = samplescript::content();
    sample.createdAt = created;
    sample.modifiedAt = created;
    setScripts({sample});
    setSelectedID(sample.id);
    // Saved explicitly, since the selection above does not save while the library is still
    // loading.
    save();
}

// Brings an untouched sample up to the current text. Title, a known older text, equal stamps and a
// local-only state must all match, so a sample the user has edited or synced is left alone.
void ScriptLibrary::upgradeSample() {
    const auto& olderTexts = samplescript::olderContents();
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        const auto& script = m_scripts[i];
        if (script.title == samplescript::title() && olderTexts.contains(script.content) &&
            script.createdAt == script.modifiedAt && script.syncState == ScriptSyncState::LocalOnly) {
            // Just the content changes. The id stays, so the selection still fits, and modifiedAt
            // stays, so a later text can replace this one in the same way.
            m_scripts[i].content = samplescript::content();
            notifyScripts();
            save();
            return;
        }
    }
}

// The entry stays in the map after it is restored; finishWrite() drops it once a write of this
// scope succeeds.
bool ScriptLibrary::restoreWriteRecovery() {
    const auto found = m_writeRecoveries.find(scopeKey(m_accountID));
    if (found == m_writeRecoveries.end()) {
        return false;
    }
    // Copied first: the assignments below notify observers, which may save and so touch the map.
    const WriteRecovery recovery = found->second;
    setScripts(recovery.payload.scripts);
    setTombstones(recovery.payload.tombstones);
    setSelectedID(recovery.payload.selectedID);
    setErrorMessage(recovery.message);
    return true;
}

// Does nothing while the store is blocked, which protects the file that could not be read, or
// after stopSaving().
void ScriptLibrary::save() {
    // This save holds whatever waited to settle.
    if (m_settlingSave != nullptr) {
        m_settlingSave->stop();
    }
    if (m_storeIsBlocked || m_savingStopped) {
        return;
    }
    // The job carries its own scope key, paths and content, so a change of scope or of the lists
    // after this line does not alter what is written or where.
    LibraryWriter::Job job{scopeKey(m_accountID), directory(m_accountID), scopeFile(), currentPayload()};
    if (m_writer) {
        // Asked before write(), which makes the writer busy. A save made while another write is
        // still running therefore emits no second writesStarted().
        const bool wasBusy = m_writer->isBusy();
        m_writer->write(std::move(job));
        if (!wasBusy) {
            emit writesStarted();
        }
        return;
    }
    std::optional<QString> error;
    try {
        LibraryWriter::writeLibraryFile(job);
    } catch (const std::runtime_error& failure) {
        error = QString::fromStdString(failure.what());
    }
    // Without a writer the outcome is applied before save() returns, so errorMessage is already up
    // to date for the caller.
    finishWrite(job.owner, job.payload, error);
}

void ScriptLibrary::writeInBackground(LibraryWriter::WriteFile writeFile) {
    // Outcomes of a writer set earlier are applied before it is replaced.
    waitForWrites();
    m_writer = std::make_unique<LibraryWriter>(std::move(writeFile));
    connect(m_writer.get(), &LibraryWriter::written, this,
            [this](const LibraryWriter::Job& job, const std::optional<QString>& error) {
                // The outcome goes to the scope named in the job, not to the one current when it
                // arrives.
                finishWrite(job.owner, job.payload, error);
            });
    connect(m_writer.get(), &LibraryWriter::idle, this, &ScriptLibrary::writesFinished);
}

void ScriptLibrary::waitForWrites() const {
    if (!m_writer) {
        return;
    }
    // First turns a settling appearance change into a write, so that it is among those waited for.
    const_cast<ScriptLibrary*>(this)->saveWhatSettles();
    // The window cannot answer while this thread waits: a wait the user would notice is said before it goes on.
    if (m_writer->isBusy() && !m_writer->finishWrites(QDeadlineTimer(m_slowWriteDelay))) {
        qCInfo(lcLibraryFile) << "The window waits for a library write to finish";
        emit const_cast<ScriptLibrary*>(this)->writesStalled();
    }
    // Needed even when the writes ended in time, because finishWrites() does not apply their
    // outcomes.
    m_writer->waitForIdle();
}

// True at once without a writer, as each save has then ended before returning. A change still
// settling is not covered here; stopSaving() turns it into a write beforehand.
bool ScriptLibrary::finishWrites(QDeadlineTimer deadline) const {
    return !m_writer || m_writer->finishWrites(deadline);
}

void ScriptLibrary::finishWrite(const QString& scope, const StorableLibrary& payload,
                                const std::optional<QString>& error) {
    if (error) {
        rememberFailedWrite(scope, payload, *error);
        return;
    }
    // Content kept from an earlier failure is dropped, as the file now holds a later save of the
    // scope.
    m_writeRecoveries.erase(scope);
    // The guest file has just been replaced, so hasGuestScripts() has to read it again.
    if (scope == scopeKey(std::nullopt)) {
        m_guestSummary.reset();
    }
    // The message belongs to the current scope, so a late success of another scope must not clear
    // it.
    if (scope == scopeKey(m_accountID)) {
        setErrorMessage(std::nullopt);
    }
}

void ScriptLibrary::rememberFailedWrite(const QString& scope, StorableLibrary payload, const QString& description) {
    const QString message = QStringLiteral("Could not save scripts: ") + description +
                            QStringLiteral(". Your latest changes remain available in this window; export a "
                                           "recovery copy before quitting.");
    // A newer failure replaces the older content of the same scope. For a scope that is not
    // current the message is kept silently and shown when restoreWriteRecovery() brings that scope
    // back.
    m_writeRecoveries.insert_or_assign(scope, WriteRecovery{std::move(payload), message});
    if (scope == scopeKey(m_accountID)) {
        setErrorMessage(message);
    }
}

// Picks one of three sources: the bytes of a blocked file, the content of a failed write, or the
// current state.
void ScriptLibrary::exportRecovery(const QString& filePath) const {
    // The failed write kept for this scope holds the newest content only once every write asked for has ended
    // (their outcomes are applied on the way).
    waitForWrites();
    const QString key = scopeKey(m_accountID);
    // Scripts can still be created in memory while the store is blocked. Once the lists hold
    // something, that is exported instead of the old bytes.
    if (m_storeIsBlocked && m_scripts.isEmpty() && m_tombstones.isEmpty()) {
        if (const auto raw = m_blockedSourceBytes.find(key); raw != m_blockedSourceBytes.end()) {
            libraryfiles::writeAtomically(filePath, raw->second);
            return;
        }
    }
    const auto recovery = m_writeRecoveries.find(key);
    const StorableLibrary payload = recovery != m_writeRecoveries.end() ? recovery->second.payload : currentPayload();
    libraryfiles::writeAtomically(filePath, payload.encode());
}

} // namespace quillora
