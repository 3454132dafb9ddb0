/*
 * Keeps the scripts, deletion records and selection of one scope in memory and turns user actions
 * into changes of them. A change edits the lists, announces them, then usually goes through
 * finishLocalChange(), which saves and raises the local change counter. Open publication batches
 * hold back the announcements of these three, but not the saves. m_isReadyForChanges is down
 * during a load, so that setting the selection does not write back what was just read. Guest
 * scripts are read from their own file and copied into an account scope on request.
 */
#include "library/ScriptLibrary.h"

#include "library/CharacterText.h"
#include "library/LibraryJson.h"
#include "library/ScriptImportError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>

#include <utility>

namespace quillora {

namespace {

QDateTime currentTime() {
    return QDateTime::currentDateTimeUtc();
}

// Strict UTF-8: an invalid or cut-off sequence fails; a byte-order mark is kept as a character.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder would
    // hold it back and wait for more bytes.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // The QString type is needed here: decode() returns a lazy object, and hasError() knows the
    // outcome only once that is converted.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// By default ~/.local/share/quillora-rivuder.
QString ScriptLibrary::defaultDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/quillora-rivuder");
}

ScriptLibrary::ScriptLibrary(const std::optional<QString>& directory, QObject* parent)
    : ScriptLibrary(directory, Clock{}, parent) {}

ScriptLibrary::ScriptLibrary(const std::optional<QString>& directory, Clock clock, QObject* parent)
    : ScriptLibrary(directory, std::move(clock), parent, std::nullopt) {}

// Even an empty writeFile arrives as a filled optional, so the private constructor still sets up
// the background writer. The result has no QObject parent, since the unique_ptr owns it.
std::unique_ptr<ScriptLibrary> ScriptLibrary::writingInBackground(const std::optional<QString>& directory,
                                                                  LibraryWriter::WriteFile writeFile) {
    return std::unique_ptr<ScriptLibrary>(new ScriptLibrary(directory, Clock{}, nullptr, std::move(writeFile)));
}

// An empty clock is replaced by the UTC system clock, so now() can be called during the load. The
// root is made absolute once, so a later change of the working directory does not move the store.
ScriptLibrary::ScriptLibrary(const std::optional<QString>& directory, Clock clock, QObject* parent,
                             std::optional<LibraryWriter::WriteFile> backgroundWrite)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock(currentTime))
    , m_rootDirectory(QDir::cleanPath(QFileInfo(directory ? *directory : defaultDirectory()).absoluteFilePath())) {
    // The writer has to exist before load(), which may already save the first run's sample.
    if (backgroundWrite) {
        writeInBackground(std::move(*backgroundWrite));
    }
    load();
    m_isReadyForChanges = true;
}

ScriptLibrary::~ScriptLibrary() {
    saveWhatSettles();
}

// Receivers hear of the selection before it is saved. An open batch delays the signal, not the
// save.
void ScriptLibrary::setSelectedID(const std::optional<QUuid>& id) {
    m_selectedID = id;
    notifySelection();
    if (m_isReadyForChanges) {
        save();
    }
}

// Inside a batch just a flag is kept, not the value: ten changes end in one signal with the list
// as it is then.
void ScriptLibrary::notifyScripts() {
    if (m_batchDepth > 0) {
        m_heldScripts = true;
        return;
    }
    emit scriptsChanged(m_scripts);
}

void ScriptLibrary::notifyTombstones() {
    if (m_batchDepth > 0) {
        m_heldTombstones = true;
        return;
    }
    emit tombstonesChanged(m_tombstones);
}

void ScriptLibrary::notifySelection() {
    if (m_batchDepth > 0) {
        m_heldSelection = true;
        return;
    }
    emit selectedIDChanged(m_selectedID);
}

ScriptLibrary::PublicationBatch::PublicationBatch(ScriptLibrary& library)
    : m_library(&library) {
    ++library.m_batchDepth;
}

// The QPointer turns null when the library is destroyed first, so a batch that outlives it does
// nothing.
ScriptLibrary::PublicationBatch::~PublicationBatch() {
    if (m_library) {
        m_library->endPublicationBatch();
    }
}

// Of two nested batches, the inner end takes the depth from 2 to 1 and returns; the outer one
// takes it to 0 and announces. Each flag is cleared before its signal, so a receiver that opens
// and ends a batch of its own does not announce the same change again.
void ScriptLibrary::endPublicationBatch() {
    if (--m_batchDepth > 0) {
        return;
    }
    // In the order a single change announces them.
    if (std::exchange(m_heldScripts, false)) {
        emit scriptsChanged(m_scripts);
    }
    if (std::exchange(m_heldTombstones, false)) {
        emit tombstonesChanged(m_tombstones);
    }
    if (std::exchange(m_heldSelection, false)) {
        emit selectedIDChanged(m_selectedID);
    }
}

void ScriptLibrary::setScripts(QList<ScriptDocument> scripts) {
    m_scripts = std::move(scripts);
    notifyScripts();
}

void ScriptLibrary::setTombstones(QList<ScriptTombstone> tombstones) {
    m_tombstones = std::move(tombstones);
    notifyTombstones();
}

// Not held back by a batch: a failure is announced at once.
void ScriptLibrary::setErrorMessage(const std::optional<QString>& message) {
    m_errorMessage = message;
    emit errorMessageChanged(m_errorMessage);
}

// The save comes first, so whoever reacts to the counter finds it already written or handed to the
// writer.
void ScriptLibrary::finishLocalChange() {
    save();
    ++m_localChangeCount;
    emit localChangeCountChanged(m_localChangeCount);
}

void ScriptLibrary::selectFirstScript() {
    setSelectedID(m_scripts.isEmpty() ? std::nullopt : std::optional<QUuid>(m_scripts.first().id));
}

// Returns -1 for an unknown id. The index holds until the list changes, so callers look it up
// again for each operation.
qsizetype ScriptLibrary::scriptIndex(const QUuid& id) const {
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        if (m_scripts[i].id == id) {
            return i;
        }
    }
    return -1;
}

qsizetype ScriptLibrary::tombstoneIndex(const QUuid& id) const {
    for (qsizetype i = 0; i < m_tombstones.size(); ++i) {
        if (m_tombstones[i].id == id) {
            return i;
        }
    }
    return -1;
}

ScriptSyncState ScriptLibrary::activeScopeState() const {
    return m_accountID ? ScriptSyncState::Pending : ScriptSyncState::LocalOnly;
}

// Moves the library to another scope. Asking for the current one changes nothing, so its unsaved
// state and messages stay.
void ScriptLibrary::useAccountScope(const std::optional<QUuid>& account) {
    if (account == m_accountID) {
        return;
    }
    if (!m_storeIsBlocked) {
        save();
    }
    // The old scope's writes end, and their outcomes are kept under its key, before another scope is read.
    waitForWrites();
    m_accountID = account;
    m_guestSummary.reset();
    m_storeIsBlocked = false;
    setErrorMessage(std::nullopt);
    const bool wasReady = m_isReadyForChanges;
    // Down while the lists are swapped: with it up, clearing the selection below would save an
    // empty library over the new scope's file.
    m_isReadyForChanges = false;
    // Content whose write failed earlier in this scope is newer than its file and wins over it.
    // Otherwise the lists are cleared first, because load() leaves them as they are when an
    // account has no file yet.
    if (!restoreWriteRecovery()) {
        setScripts({});
        setTombstones({});
        setSelectedID(std::nullopt);
        load();
    }
    m_isReadyForChanges = wasReady;
}

QUuid ScriptLibrary::createScript(const QString& title, const QString& content) {
    const QDateTime created = now();
    ScriptDocument script;
    script.id = QUuid::createUuid();
    script.title = firstCharacters(title, titleCharacterLimit);
    script.content = content;
    script.createdAt = created;
    script.modifiedAt = created;
    script.syncState = activeScopeState();
    // Added before it is selected, so that a receiver of the selection change finds it through
    // selectedScript().
    m_scripts.append(script);
    notifyScripts();
    setSelectedID(script.id);
    finishLocalChange();
    return script.id;
}

void ScriptLibrary::updateScript(const QUuid& id, const QString& title, const QString& content) {
    const auto index = scriptIndex(id);
    if (index < 0) {
        return;
    }
    // Cut before the comparison: a title of 600 characters is stored as 500, and passing the same
    // 600 again must count as no change rather than stamp a new modifiedAt.
    const QString cutTitle = firstCharacters(title, titleCharacterLimit);
    const auto& stored = m_scripts[index];
    if (canonicallyEqual(cutTitle, stored.title) && canonicallyEqual(content, stored.content)) {
        return;
    }
    auto& script = m_scripts[index];
    script.title = cutTitle;
    script.content = content;
    script.modifiedAt = now();
    if (m_accountID) {
        script.syncState = ScriptSyncState::Pending;
    }
    notifyScripts();
    finishLocalChange();
}

// A running timer is the mark of an appearance change not yet saved; save() stops it, so the
// change is not saved a second time.
void ScriptLibrary::saveWhatSettles() {
    if (m_settlingSave != nullptr && m_settlingSave->isActive()) {
        save();
    }
}

// The settling change is saved before the flag goes up, because save() returns at once afterwards.
void ScriptLibrary::stopSaving() {
    saveWhatSettles();
    m_savingStopped = true;
}

void ScriptLibrary::deleteScript(const QUuid& id) {
    const auto index = scriptIndex(id);
    if (index < 0) {
        return;
    }
    // The script leaves the list before its deletion record is added, since validate() rejects a
    // library that has one id in both. The copy keeps the version for that record.
    const ScriptDocument removed = m_scripts.takeAt(index);
    notifyScripts();
    m_tombstones.append(ScriptTombstone{id, now(), removed.version, true});
    notifyTombstones();
    // With A, B and C held and B selected, deleting B selects A; deleting the last script left
    // clears the selection. Deleting an unselected script leaves the selection alone.
    if (m_selectedID == id) {
        selectFirstScript();
    }
    finishLocalChange();
}

// Every check that can throw runs before the list is touched, which is what keeps the library
// unchanged on failure.
void ScriptLibrary::importScript(const QString& filePath) {
    const QFileInfo info(filePath);
    const QString extension = info.suffix().toLower();
    if (extension != QLatin1String("txt") && extension != QLatin1String("md")) {
        throw ScriptImportError::unsupportedFormat(extension);
    }
    // A size that cannot be read is no reason to stop: the read below decides.
    if (info.exists() && info.size() > importByteLimit) {
        throw ScriptImportError::tooLarge(importByteLimit);
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ScriptImportError::unreadable();
    }
    // One byte past the limit is enough to tell a file that grew after the size check.
    const QByteArray bytes = file.read(importByteLimit + 1);
    // An empty result could also come from an empty file, so the error state decides whether the
    // read failed.
    if (file.error() != QFileDevice::NoError) {
        throw ScriptImportError::unreadable();
    }
    // A file of exactly 1,048,576 bytes passes; one more byte is refused.
    if (bytes.size() > importByteLimit) {
        throw ScriptImportError::tooLarge(importByteLimit);
    }
    const auto text = decodeUtf8(bytes);
    if (!text) {
        throw ScriptImportError::unreadable();
    }

    const QDateTime created = now();
    ScriptDocument script;
    script.id = QUuid::createUuid();
    // Drops just the last ending: "talk.v2.md" becomes "talk.v2".
    script.title = info.completeBaseName();
    script.content = *text;
    script.createdAt = created;
    script.modifiedAt = created;
    script.syncState = activeScopeState();
    m_scripts.append(script);
    notifyScripts();
    setSelectedID(script.id);
    finishLocalChange();
}

// Unlike the other local changes, this one may be counted before it is saved. An equal appearance
// is ignored, so it neither stamps the script nor restarts the timer.
void ScriptLibrary::updateAppearance(const QUuid& id, const ScriptAppearance& appearance) {
    const auto index = scriptIndex(id);
    if (index < 0 || m_scripts[index].appearance == appearance) {
        return;
    }
    auto& script = m_scripts[index];
    script.appearance = appearance;
    script.modifiedAt = now();
    if (m_accountID) {
        script.syncState = ScriptSyncState::Pending;
    }
    notifyScripts();
    if (!m_writer) {
        finishLocalChange();
        return;
    }
    // A slider drag sends a change per step. Saved at once, each step would copy the whole script list on the next
    // one, since the write still waiting holds it; saved once the drag rests, no step does.
    if (m_settlingSave == nullptr) {
        m_settlingSave = new QTimer(this);
        m_settlingSave->setSingleShot(true);
        m_settlingSave->setInterval(kAppearanceSettleTime);
        connect(m_settlingSave, &QTimer::timeout, this, &ScriptLibrary::save);
    }
    // Starting a running timer begins its interval anew: steps at 0, 200 and 400 ms lead to one
    // save at about 900 ms.
    m_settlingSave->start();
    ++m_localChangeCount;
    emit localChangeCountChanged(m_localChangeCount);
}

// The wait is needed because a background write reports its outcome later. A successful write
// clears the message; while the store is blocked nothing is written, so its message stays and the
// result is false.
bool ScriptLibrary::retryPersistence() {
    save();
    waitForWrites();
    return !m_errorMessage.has_value();
}

std::optional<ScriptDocument> ScriptLibrary::selectedScript() const {
    if (!m_selectedID) {
        return std::nullopt;
    }
    return document(*m_selectedID);
}

// Reads the guest file from disk whichever scope is current. Its failures are caught as
// std::runtime_error by the callers that must not throw.
StorableLibrary ScriptLibrary::readGuestLibrary() const {
    QFile file(guestFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw LibraryStorageError(file.errorString().toStdString());
    }
    StorableLibrary guest = StorableLibrary::decode(file);
    validate(guest);
    return guest;
}

// Sorts each guest script into one of three cases: deleted in this account, left out; id not held,
// offered as it is; id held, offered as a copy if its text is new here.
QList<ScriptDocument> ScriptLibrary::guestAdoptionCandidates(const QList<ScriptDocument>& guestScripts) const {
    QSet<QUuid> held;
    held.reserve(m_scripts.size());
    for (const auto& script : m_scripts) {
        held.insert(script.id);
    }
    QSet<QUuid> deleted;
    for (const auto& tombstone : m_tombstones) {
        deleted.insert(tombstone.id);
    }
    // Only the texts count: the service may hand back an appearance other than the one sent (a speed clamped).
    const auto sameText = [](const ScriptDocument& lhs, const ScriptDocument& rhs) {
        return canonicallyEqual(lhs.title, rhs.title) && canonicallyEqual(lhs.content, rhs.content);
    };
    QList<ScriptDocument> candidates;
    for (const auto& script : guestScripts) {
        if (deleted.contains(script.id)) {
            continue;
        }
        if (!held.contains(script.id)) {
            candidates.append(script);
            continue;
        }
        // Changed as a guest after the account got its copy (a guest library copied to another computer and
        // edited there): the guest's text comes in beside the account's, as a recovered copy, once. Its title is
        // compared as adding it would cut it.
        ScriptDocument added = script;
        added.title = firstCharacters(script.title, titleCharacterLimit);
        // If the account holds "Talk" with text A and the guest has the same id with text B, a
        // copy with B is offered. Its id is new on each call, so later calls recognise an adopted
        // copy by its text, not its id.
        const ScriptDocument copy = recoveredCopy(added, QUuid::createUuid());
        const bool kept = std::any_of(m_scripts.cbegin(), m_scripts.cend(), [&](const ScriptDocument& each) {
            return sameText(each, added) || sameText(each, copy);
        });
        if (!kept) {
            candidates.append(copy);
        }
    }
    return candidates;
}

// A missing guest file is no error and gives an empty list; one that exists but cannot be used
// throws.
QList<ScriptDocument> ScriptLibrary::validGuestAdoptionCandidates() const {
    if (!m_accountID || !QFileInfo::exists(guestFile())) {
        return {};
    }
    return guestAdoptionCandidates(readGuestLibrary().scripts);
}

QList<ScriptDocument> ScriptLibrary::guestAdoptionCandidates() const {
    try {
        return validGuestAdoptionCandidates();
    } catch (const std::runtime_error&) {
        // An unusable guest file simply offers nothing; adoptGuestScripts() reports it.
        return {};
    }
}

bool ScriptLibrary::hasGuestScripts() const {
    if (!m_accountID) {
        return false;
    }
    const auto stamp = libraryfiles::fileStamp(guestFile());
    if (!stamp) {
        return false;
    }
    // An unusable file is remembered too, as a summary without scripts, and is not read again
    // while its stamp stays the same.
    if (!m_guestSummary || m_guestSummary->stamp != *stamp) {
        std::optional<QList<ScriptDocument>> scripts;
        try {
            scripts = readGuestLibrary().scripts;
        } catch (const std::runtime_error&) {
            // An unusable guest file offers nothing; adoptGuestScripts() reports it.
        }
        m_guestSummary = GuestFileSummary{*stamp, std::move(scripts)};
    }
    // The candidates are worked out anew on each call, since the account's own scripts and
    // deletions can change while the guest file does not.
    const auto& scripts = m_guestSummary->scripts;
    return scripts && !scripts->isEmpty() && !guestAdoptionCandidates(*scripts).isEmpty();
}

int ScriptLibrary::adoptGuestScripts() {
    if (!m_accountID || !m_isReadyForChanges) {
        return 0;
    }
    QList<ScriptDocument> candidates;
    try {
        candidates = validGuestAdoptionCandidates();
    } catch (const std::runtime_error&) {
        setErrorMessage(QStringLiteral("Guest scripts could not be read and were left untouched. Repair the guest "
                                       "library before adopting it."));
        return 0;
    }
    if (candidates.isEmpty()) {
        return 0;
    }
    // Scripts the account did not hold keep their guest ids, which is how later calls know them as
    // held. The guest file is not written, as the save goes to the account's scope.
    for (auto& script : candidates) {
        script.title = firstCharacters(script.title, titleCharacterLimit);
        script.syncState = ScriptSyncState::Pending;
        m_scripts.append(script);
    }
    notifyScripts();
    // One save and one step of the counter cover all adopted scripts.
    finishLocalChange();
    return static_cast<int>(candidates.size());
}

} // namespace quillora
