/*
 * Checks how ScriptLibrary merges server data with local edits: applying server scripts and
 * deletions, settling conflicts after a refused push, and marking accepted pushes. Most tests
 * build a StorableLibrary, let Fixture write it to disk and load it, run an operation, and then
 * compare the lists, the selection, the change count or the file. Pending and Error scripts and
 * pending tombstones count as local changes, which an incoming server copy must not silently
 * overwrite. The last test covers the order and number of the signals sent while such operations
 * run inside a batch.
 */
#include "TestSupport.h"
#include "library/LibraryJson.h"
#include "library/ScriptLibrary.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace quillora;
using test::readFile;
using test::TempFolder;
using Result = ScriptLibrary::RemoteApplyResult;

namespace {

const QUuid kAccount = QUuid::fromString(QStringLiteral("5B9E8D7C-6A5B-4C3D-8E2F-1A0B9C8D7E6F"));
// Every date here is an offset from this moment: scripts are modified at +600 s, tombstones
// deleted at +300 s, the library clock stands at +3600 s and the service dates in applyOwnWrite at
// +7200 s. The gaps keep the sources distinguishable when a comparison fails.
const QDateTime kBase(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);

// Fills the appearance and a server-only extra field as well, so that comparing whole documents
// also notices an operation that drops or resets one of them. Each call creates a new id; a test
// that needs two copies of one script copies the object instead of calling this twice.
ScriptDocument makeScript(const QString& title, ScriptSyncState state, std::int64_t version = 4) {
    ScriptDocument script;
    script.id = QUuid::createUuid();
    script.title = title;
    script.content = title + QStringLiteral(" content");
    script.createdAt = kBase;
    script.modifiedAt = kBase.addSecs(600);
    script.appearance = ScriptAppearance(36, QStringLiteral("white"), QStringLiteral("black"), 1.25);
    script.version = version;
    script.syncState = state;
    script.serverExtraFields = {{QStringLiteral("folder"), JSONValue::string(QStringLiteral("Talks"))}};
    return script;
}

// The default version 2 differs from the 4 of makeScript, so a version taken from the wrong kind
// of entry shows up in a comparison.
ScriptTombstone makeTombstone(bool pending, std::int64_t version = 2) {
    return ScriptTombstone{QUuid::createUuid(), kBase.addSecs(300), version, pending};
}

// An account-scope library loaded from the given content; the folder lives as long as the fixture.
struct Fixture {
    // Declared before the library because members are destroyed in reverse order: the library goes
    // first, while its folder still exists.
    TempFolder root;
    std::unique_ptr<ScriptLibrary> library;

    // The file has to be in place before useAccountScope runs, since that call is what loads it.
    // The path written here must match the one that directory() gives for the account, or the
    // library would not find the content.
    explicit Fixture(const StorableLibrary& content) {
        root.write(QStringLiteral("accounts/") + libraryjson::uuidText(kAccount) + QStringLiteral("/library.json"),
                   content.encode());
        // Whole seconds, so that what the file keeps equals what the library holds.
        library = std::make_unique<ScriptLibrary>(root.path(), [] { return kBase.addSecs(3600); });
        library->useAccountScope(kAccount);
    }
    [[nodiscard]] QString file() const { return library->directory(kAccount) + QStringLiteral("/library.json"); }
    [[nodiscard]] QByteArray bytes() const { return readFile(file()); }
};

} // namespace

// Qt Test runs the private slots as test functions, and calls a slot ending in _data first to
// supply the rows for the slot of the same name without that ending. Each row runs the whole
// function again with a new fixture, so no state passes between rows.
class TestScriptLibrarySync : public QObject {
    Q_OBJECT
private slots:
    void pendingLists();
    void applyServerScript_data();
    void applyServerScript();
    void applyServerScriptAppendsUnknown();
    void applyServerTombstone_data();
    void applyServerTombstone();
    void applyServerTombstoneOfSelectedScript();
    void resolvePushConflictOnEditedScript();
    void resolvePushConflictOnPendingDeletion_data();
    void resolvePushConflictOnPendingDeletion();
    void resolvePushConflictWithoutLocalChange_data();
    void resolvePushConflictWithoutLocalChange();
    void resolvePushDeletionConflict();
    void resolvePushDeletionConflictWithoutLocalChange();
    void markPushed();
    void markPushedWithNothingToMark();
    void applyOwnWrite_data();
    void applyOwnWrite();
    void publicationBatchAnnouncesOnceWithTheFinalState();
};

// An Error script is still waiting to be pushed, so it is listed beside the Pending one, while
// LocalOnly and Synced are left out. Both lists keep the order of the library.
void TestScriptLibrarySync::pendingLists() {
    const auto a = makeScript(QStringLiteral("A"), ScriptSyncState::Pending);
    const auto b = makeScript(QStringLiteral("B"), ScriptSyncState::Synced);
    const auto c = makeScript(QStringLiteral("C"), ScriptSyncState::Error);
    const auto d = makeScript(QStringLiteral("D"), ScriptSyncState::LocalOnly);
    const auto t1 = makeTombstone(false);
    const auto t2 = makeTombstone(true);
    Fixture fixture(StorableLibrary{2, {a, b, c, d}, {t1, t2}, {}});
    QCOMPARE(fixture.library->pendingScripts(), (QList<ScriptDocument>{a, c}));
    QCOMPARE(fixture.library->pendingTombstones(), QList<ScriptTombstone>{t2});
}

// The rows follow the order of the decision: a local deletion or unsent edit is looked at first,
// then the version, and the date only when the versions are equal.
void TestScriptLibrarySync::applyServerScript_data() {
    QTest::addColumn<int>("localState");    // a ScriptSyncState; -1: a tombstone instead of a script
    QTest::addColumn<bool>("pendingTomb");  // with localState -1
    QTest::addColumn<int>("versionDelta");  // server version - local version
    QTest::addColumn<int>("modifiedDelta"); // server modifiedAt - local modifiedAt, in seconds
    QTest::addColumn<bool>("sameContent");  // the server copy carries the local fields (else another title)
    QTest::addColumn<int>("result");
    const int pending = int(ScriptSyncState::Pending);
    const int error = int(ScriptSyncState::Error);
    const int synced = int(ScriptSyncState::Synced);
    const int localOnly = int(ScriptSyncState::LocalOnly);
    const int applied = int(Result::Applied);
    const int unchanged = int(Result::Unchanged);
    const int kept = int(Result::KeptLocalChange);
    QTest::newRow("pending tombstone") << -1 << true << 1 << 0 << false << kept;
    // The server copy has the higher version here, 5 against 4, and still does not bring back a
    // script whose deletion is confirmed.
    QTest::newRow("confirmed tombstone") << -1 << false << 1 << 0 << false << unchanged;
    QTest::newRow("pending script, newer server copy") << pending << false << 5 << 60 << false << kept;
    QTest::newRow("error script, newer server copy") << error << false << 5 << 60 << false << kept;
    // Full equality, state included, gives Unchanged and not KeptLocalChange, although the local
    // copy is pending.
    QTest::newRow("pending script, equal in every field") << pending << false << 0 << 0 << true << unchanged;
    // Version 3 against 4 loses even though its date is ten minutes later; the row with the higher
    // version and an earlier date shows the reverse.
    QTest::newRow("synced, lower version, later date") << synced << false << -1 << 600 << false << unchanged;
    QTest::newRow("synced, same version, earlier date") << synced << false << 0 << -1 << false << unchanged;
    // With version and date both equal, the server wins as soon as any field differs.
    QTest::newRow("synced, same version and date, other title") << synced << false << 0 << 0 << false << applied;
    QTest::newRow("synced, identical") << synced << false << 0 << 0 << true << unchanged;
    QTest::newRow("synced, higher version, earlier date") << synced << false << 1 << -600 << false << applied;
    QTest::newRow("local-only, higher version") << localOnly << false << 1 << 0 << false << applied;
    // Every field matches, but the state has to move from LocalOnly to Synced, and that alone
    // makes the result Applied.
    QTest::newRow("local-only, identical but for the state") << localOnly << false << 0 << 0 << true << applied;
}

// Another script stands first and holds the selection, which shows that the operation replaces the
// right entry in place and leaves the selection alone.
void TestScriptLibrarySync::applyServerScript() {
    QFETCH(int, localState);
    QFETCH(bool, pendingTomb);
    QFETCH(int, versionDelta);
    QFETCH(int, modifiedDelta);
    QFETCH(bool, sameContent);
    QFETCH(int, result);

    const auto other = makeScript(QStringLiteral("Other"), ScriptSyncState::Synced);
    StorableLibrary content{2, {other}, {}, other.id};
    // The -1 that stands for a tombstone is no valid state, so it is raised to 0 before the cast.
    // In that case the script is not stored; it only lends its id to the tombstone and its fields
    // to the server copy.
    ScriptDocument local = makeScript(QStringLiteral("Local"), ScriptSyncState(std::max(localState, 0)));
    if (localState < 0) {
        auto tombstone = makeTombstone(pendingTomb);
        tombstone.id = local.id;
        content.tombstones.append(tombstone);
    } else {
        content.scripts.append(local);
    }
    Fixture fixture(content);
    const QByteArray before = fixture.bytes();

    // Starting from the local copy means that only the deltas of the row differ. With a local
    // version of 4, a versionDelta of -1 gives a server version of 3.
    ScriptDocument server = local;
    server.version += versionDelta;
    server.modifiedAt = server.modifiedAt.addSecs(modifiedDelta);
    if (!sameContent) {
        server.title = QStringLiteral("Server title");
    }
    // The coordinator hands over copies marked synced; an equal pending copy is the exception tested here.
    if (!(localState == int(ScriptSyncState::Pending) && sameContent)) {
        server.syncState = ScriptSyncState::Synced;
    }

    QCOMPARE(int(fixture.library->applyServerScript(server)), result);
    const auto scripts = fixture.library->scripts();
    if (result == int(Result::Applied)) {
        // The stored copy must be Synced and stand at the position of the local one, after the
        // other script.
        auto expected = server;
        expected.syncState = ScriptSyncState::Synced;
        QCOMPARE(scripts, (QList<ScriptDocument>{other, expected}));
    } else {
        QCOMPARE(scripts, content.scripts);
        QCOMPARE(fixture.library->tombstones(), content.tombstones);
    }
    // Merging server data is no user edit, so the count must stay at 0, whatever the result.
    QCOMPARE(fixture.library->localChangeCount(), 0);
    QCOMPARE(fixture.library->selectedID(), std::optional(other.id));
    QCOMPARE(fixture.bytes(), before); // the coordinator saves, not the operation
}

// A script with an unknown id goes to the end of the list and is stored as Synced even when the
// copy handed in says Pending. With nothing selected before, the new script does not become the
// selection.
void TestScriptLibrarySync::applyServerScriptAppendsUnknown() {
    const auto first = makeScript(QStringLiteral("First"), ScriptSyncState::Pending);
    Fixture fixture(StorableLibrary{2, {first}, {}, std::nullopt});
    auto server = makeScript(QStringLiteral("New on the server"), ScriptSyncState::Pending);
    QCOMPARE(fixture.library->applyServerScript(server), Result::Applied);
    server.syncState = ScriptSyncState::Synced;
    QCOMPARE(fixture.library->scripts(), (QList<ScriptDocument>{first, server}));
    QVERIFY(!fixture.library->selectedID().has_value());
}

// A pending deletion is confirmed by the server's own, whichever date is later. Unsent edits win
// over the deletion, and an id the library has never held still leaves a tombstone.
void TestScriptLibrarySync::applyServerTombstone_data() {
    QTest::addColumn<QString>("local"); // "pending tombstone", "confirmed tombstone", a sync state, or "none"
    QTest::addColumn<int>("serverDelta");
    QTest::addColumn<int>("result");
    QTest::newRow("pending tombstone, later server date") << "pending tombstone" << 60 << int(Result::Applied);
    QTest::newRow("pending tombstone, earlier server date") << "pending tombstone" << -60 << int(Result::Applied);
    QTest::newRow("confirmed tombstone") << "confirmed tombstone" << 60 << int(Result::Unchanged);
    QTest::newRow("pending script") << "pending" << 0 << int(Result::KeptLocalChange);
    QTest::newRow("error script") << "error" << 0 << int(Result::KeptLocalChange);
    QTest::newRow("synced script") << "synced" << 0 << int(Result::Applied);
    QTest::newRow("local-only script") << "localOnly" << 0 << int(Result::Applied);
    QTest::newRow("never seen") << "none" << 0 << int(Result::Applied);
}

void TestScriptLibrarySync::applyServerTombstone() {
    QFETCH(QString, local);
    QFETCH(int, serverDelta);
    QFETCH(int, result);
    const auto keep = makeScript(QStringLiteral("Keep"), ScriptSyncState::Synced);
    StorableLibrary content{2, {keep}, {}, keep.id};
    QUuid id = QUuid::createUuid();
    // Stays 0 for the row "none": a tombstone for an unknown script has no local version to
    // record.
    std::int64_t localVersion = 0;
    QDateTime localDate;
    if (local.endsWith(QLatin1String("tombstone"))) {
        const auto tombstone = makeTombstone(local.startsWith(QLatin1String("pending")));
        id = tombstone.id;
        localDate = tombstone.deletedAt;
        localVersion = tombstone.lastKnownVersion;
        content.tombstones.append(tombstone);
    } else if (local != QLatin1String("none")) {
        // The optional is dereferenced unchecked, so every script row must use a raw name that
        // scriptSyncStateFromRaw understands. Version 7 differs from both helper defaults, which
        // proves that the tombstone takes its version from the removed script.
        const auto script = makeScript(QStringLiteral("Local"), *scriptSyncStateFromRaw(local), 7);
        id = script.id;
        localVersion = script.version;
        content.scripts.append(script);
    }
    Fixture fixture(content);
    // The delta counts from the local deletion date if there is one, otherwise from kBase.
    const QDateTime serverDate = (localDate.isValid() ? localDate : kBase).addSecs(serverDelta);

    QCOMPARE(int(fixture.library->applyServerTombstone(id, serverDate)), result);
    QCOMPARE(fixture.library->localChangeCount(), 0);
    QCOMPARE(fixture.library->selectedID(), std::optional(keep.id));
    if (result == int(Result::KeptLocalChange) || result == int(Result::Unchanged)) {
        QCOMPARE(fixture.library->scripts(), content.scripts);
        QCOMPARE(fixture.library->tombstones(), content.tombstones);
        return;
    }
    QCOMPARE(fixture.library->scripts(), QList<ScriptDocument>{keep});
    QCOMPARE(fixture.library->tombstones().size(), 1);
    const auto tombstone = fixture.library->tombstones().first();
    QCOMPARE(tombstone.id, id);
    QVERIFY(!tombstone.pending);
    QCOMPARE(tombstone.lastKnownVersion, localVersion);
    // The later of the two dates is kept. The local deletion is at +300 s: a server date of +360 s
    // replaces it, while one of +240 s leaves +300 s in place.
    QCOMPARE(tombstone.deletedAt, localDate.isValid() ? std::max(localDate, serverDate) : serverDate);
}

// Removing the selected script moves the selection to the first remaining one, or clears it when
// the list becomes empty. Unlike the cases where the selection stays, this writes the file.
void TestScriptLibrarySync::applyServerTombstoneOfSelectedScript() {
    const auto first = makeScript(QStringLiteral("First"), ScriptSyncState::Synced);
    const auto selected = makeScript(QStringLiteral("Selected"), ScriptSyncState::Synced, 9);
    Fixture fixture(StorableLibrary{2, {first, selected}, {}, selected.id});
    QCOMPARE(fixture.library->applyServerTombstone(selected.id, kBase), Result::Applied);
    QCOMPARE(fixture.library->scripts(), QList<ScriptDocument>{first});
    // The 9 is the version of the removed script, kept as the last known one; the date is the
    // server's.
    QCOMPARE(fixture.library->tombstones(), (QList<ScriptTombstone>{{selected.id, kBase, 9, false}}));
    QCOMPARE(fixture.library->selectedID(), std::optional(first.id));
    // The selection change saved the library.
    const auto saved = StorableLibrary::decode(fixture.bytes());
    QCOMPARE(saved.selectedID, std::optional(first.id));
    QCOMPARE(saved.tombstones, fixture.library->tombstones());

    QCOMPARE(fixture.library->applyServerTombstone(first.id, kBase), Result::Applied);
    QVERIFY(!fixture.library->selectedID().has_value());
}

// The server copy takes the place of the edited script, and the local edit survives as a new
// script at the end under the given recovery id. The selection stays on the old id, which now
// shows the server copy.
void TestScriptLibrarySync::resolvePushConflictOnEditedScript() {
    const auto first = makeScript(QStringLiteral("First"), ScriptSyncState::Synced);
    // At 490 characters the title leaves too little room for the recovery suffix, which forces it
    // to be shortened.
    auto edited = makeScript(QString(490, QLatin1Char('e')), ScriptSyncState::Pending, 5);
    const auto last = makeScript(QStringLiteral("Last"), ScriptSyncState::Synced);
    Fixture fixture(StorableLibrary{2, {first, edited, last}, {}, edited.id});
    const QByteArray before = fixture.bytes();

    auto server = edited;
    server.title = QStringLiteral("Server version");
    server.content = QStringLiteral("Server text");
    server.version = 8;
    server.syncState = ScriptSyncState::Synced;
    const QUuid recoveredID = QUuid::createUuid();
    QVERIFY(fixture.library->resolvePushConflict(server, recoveredID));

    auto recovered = edited;
    recovered.id = recoveredID;
    // The suffix has 23 characters, so the title is cut to 477 to come out at exactly 500. The
    // title is what gives way, so the suffix stays whole.
    recovered.title = QString(477, QLatin1Char('e')) + QStringLiteral(" (Recovered local edit)");
    // Under its new id the copy does not exist on the server yet, so it starts at version 0 and
    // Pending, to be pushed as a new script.
    recovered.version = 0;
    recovered.syncState = ScriptSyncState::Pending;
    QCOMPARE(recovered.title.size(), 500);
    QCOMPARE(fixture.library->scripts(), (QList<ScriptDocument>{first, server, last, recovered}));
    QCOMPARE(fixture.library->selectedID(), std::optional(edited.id));
    QCOMPARE(fixture.library->localChangeCount(), 0);
    QCOMPARE(fixture.bytes(), before);

    // Edited again and refused again under the same recovery id: the server copy is taken, no second copy made.
    fixture.library->updateScript(edited.id, QStringLiteral("Edited again"), edited.content);
    QVERIFY(fixture.library->resolvePushConflict(server, recoveredID));
    QCOMPARE(fixture.library->scripts(), (QList<ScriptDocument>{first, server, last, recovered}));
}

void TestScriptLibrarySync::resolvePushConflictOnPendingDeletion_data() {
    QTest::addColumn<bool>("somethingSelected");
    QTest::newRow("nothing selected") << false;
    QTest::newRow("another script selected") << true;
}

// The server copy wins over a deletion that was not accepted: the tombstone goes away and the
// script returns at the end of the list. No text was edited, so no recovery copy appears. The
// returned script is selected only if nothing else was.
void TestScriptLibrarySync::resolvePushConflictOnPendingDeletion() {
    QFETCH(bool, somethingSelected);
    const auto other = makeScript(QStringLiteral("Other"), ScriptSyncState::Synced);
    const auto tombstone = makeTombstone(true);
    Fixture fixture(
        StorableLibrary{2, {other}, {tombstone}, somethingSelected ? std::optional(other.id) : std::nullopt});
    auto server = makeScript(QStringLiteral("Back"), ScriptSyncState::Synced, 6);
    server.id = tombstone.id;
    QVERIFY(fixture.library->resolvePushConflict(server, QUuid::createUuid()));
    QCOMPARE(fixture.library->scripts(), (QList<ScriptDocument>{other, server}));
    QVERIFY(fixture.library->tombstones().isEmpty());
    QCOMPARE(fixture.library->selectedID(), std::optional(somethingSelected ? other.id : server.id));
    QCOMPARE(fixture.library->localChangeCount(), 0);
}

void TestScriptLibrarySync::resolvePushConflictWithoutLocalChange_data() {
    QTest::addColumn<QString>("local");
    QTest::newRow("synced script") << "synced";
    QTest::newRow("local-only script") << "localOnly";
    QTest::newRow("confirmed tombstone") << "confirmed tombstone";
    QTest::newRow("nothing") << "none";
}

// Without an unsent edit or deletion there is no conflict to settle, so the call returns false and
// leaves the library as it was, even where the server copy has another title or the script is
// missing.
void TestScriptLibrarySync::resolvePushConflictWithoutLocalChange() {
    QFETCH(QString, local);
    StorableLibrary content;
    auto server = makeScript(QStringLiteral("Server"), ScriptSyncState::Synced);
    if (local == QLatin1String("confirmed tombstone")) {
        auto tombstone = makeTombstone(false);
        tombstone.id = server.id;
        content.tombstones.append(tombstone);
    } else if (local != QLatin1String("none")) {
        auto script = server;
        script.title = QStringLiteral("Local");
        script.syncState = *scriptSyncStateFromRaw(local);
        content.scripts.append(script);
    }
    Fixture fixture(content);
    QVERIFY(!fixture.library->resolvePushConflict(server, QUuid::createUuid()));
    QCOMPARE(fixture.library->scripts(), content.scripts);
    QCOMPARE(fixture.library->tombstones(), content.tombstones);
}

// The script was edited here but deleted on the server. The original leaves the list for a
// confirmed tombstone with the server's date and the local version 12, and the edit is appended as
// a recovered script.
void TestScriptLibrarySync::resolvePushDeletionConflict() {
    const auto first = makeScript(QStringLiteral("First"), ScriptSyncState::Synced);
    const auto edited = makeScript(QStringLiteral("Edited"), ScriptSyncState::Error, 12);
    Fixture fixture(StorableLibrary{2, {edited, first}, {}, edited.id});
    const QUuid recoveredID = QUuid::createUuid();
    const QDateTime deletedAt = kBase.addDays(1);
    QVERIFY(fixture.library->resolvePushDeletionConflict(edited.id, deletedAt, recoveredID));

    auto recovered = edited;
    recovered.id = recoveredID;
    recovered.title = QStringLiteral("Edited (Recovered local edit)");
    recovered.version = 0;
    recovered.syncState = ScriptSyncState::Pending;
    QCOMPARE(fixture.library->scripts(), (QList<ScriptDocument>{first, recovered}));
    QCOMPARE(fixture.library->tombstones(), (QList<ScriptTombstone>{{edited.id, deletedAt, 12, false}}));
    // The selection goes to the first script left in the list, not to the recovered copy of the
    // one that was selected.
    QCOMPARE(fixture.library->selectedID(), std::optional(first.id));
    QCOMPARE(fixture.library->localChangeCount(), 0);
}

// Neither a synced script nor an unknown id has an edit to rescue. The unknown id leaves no
// tombstone either, in contrast to applyServerTombstone, which records one.
void TestScriptLibrarySync::resolvePushDeletionConflictWithoutLocalChange() {
    const auto synced = makeScript(QStringLiteral("Synced"), ScriptSyncState::Synced);
    Fixture fixture(StorableLibrary{2, {synced}, {}, synced.id});
    QVERIFY(!fixture.library->resolvePushDeletionConflict(synced.id, kBase, QUuid::createUuid()));
    QVERIFY(!fixture.library->resolvePushDeletionConflict(QUuid::createUuid(), kBase, QUuid::createUuid()));
    QCOMPARE(fixture.library->scripts(), QList<ScriptDocument>{synced});
    QVERIFY(fixture.library->tombstones().isEmpty());
}

// An entry becomes synced only if the server accepted its id and it still equals the copy that was
// sent. The maps therefore have to be filled before the edit below; taken afterwards, they would
// match the edited script and its new text would be marked as pushed.
void TestScriptLibrarySync::markPushed() {
    const auto sentUnchanged = makeScript(QStringLiteral("Sent"), ScriptSyncState::Pending);
    const auto sentThenEdited = makeScript(QStringLiteral("Edited later"), ScriptSyncState::Pending);
    const auto notAccepted = makeScript(QStringLiteral("Refused"), ScriptSyncState::Error);
    const auto deletion = makeTombstone(true);
    const auto deletionNotAccepted = makeTombstone(true);
    Fixture fixture(StorableLibrary{
        2, {sentUnchanged, sentThenEdited, notAccepted}, {deletion, deletionNotAccepted}, sentUnchanged.id});
    ScriptLibrary& library = *fixture.library;

    QHash<QUuid, ScriptDocument> sentScripts;
    for (const auto& script : library.pendingScripts()) {
        sentScripts.insert(script.id, script);
    }
    QHash<QUuid, ScriptTombstone> sentTombstones;
    for (const auto& tombstone : library.pendingTombstones()) {
        sentTombstones.insert(tombstone.id, tombstone);
    }
    // An edit while the push was under way.
    library.updateScript(sentThenEdited.id, QStringLiteral("Edited during the push"), sentThenEdited.content);
    // Read after the edit, so that the later comparison isolates markPushed, which must not count
    // as a local change.
    const qint64 count = library.localChangeCount();

    library.markPushed(sentScripts, sentTombstones, {sentUnchanged.id, sentThenEdited.id, deletion.id});
    QCOMPARE(library.document(sentUnchanged.id)->syncState, ScriptSyncState::Synced);
    // Only the state changes; the version stays at 4, because the call is not told a new one.
    QCOMPARE(library.document(sentUnchanged.id)->version, sentUnchanged.version);
    QCOMPARE(library.document(sentThenEdited.id)->syncState, ScriptSyncState::Pending);
    // This script was sent too, but its id is not among the accepted ones, so its Error state
    // remains.
    QCOMPARE(library.document(notAccepted.id)->syncState, ScriptSyncState::Error);
    QVERIFY(!library.tombstones()[0].pending);
    QVERIFY(library.tombstones()[1].pending);
    QCOMPARE(library.localChangeCount(), count);
    // Unlike the apply operations that leave saving to the coordinator, markPushed writes the file
    // itself.
    const auto saved = StorableLibrary::decode(fixture.bytes());
    QCOMPARE(saved.scripts, library.scripts());
    QCOMPARE(saved.tombstones, library.tombstones());
}

void TestScriptLibrarySync::markPushedWithNothingToMark() {
    const auto pending = makeScript(QStringLiteral("Pending"), ScriptSyncState::Pending);
    const auto synced = makeScript(QStringLiteral("Synced"), ScriptSyncState::Synced);
    Fixture fixture(StorableLibrary{2, {pending, synced}, {}, {}});
    // With the file gone, any save would create it again. This also catches a write of identical
    // content, which comparing bytes would miss.
    QVERIFY(QFile::remove(fixture.file()));
    // Accepted but not sent, sent but not accepted, and already synced: nothing changes, nothing is written.
    fixture.library->markPushed({{synced.id, synced}}, {}, {pending.id, synced.id});
    fixture.library->markPushed({{pending.id, pending}}, {}, {});
    QCOMPARE(fixture.library->scripts(), (QList<ScriptDocument>{pending, synced}));
    QVERIFY(!QFileInfo::exists(fixture.file()));
}

// A version above the local one is needed to rebase. A copy that still matches what was sent is
// also taken at the same version, but not at a lower one.
void TestScriptLibrarySync::applyOwnWrite_data() {
    QTest::addColumn<QString>("local");    // "pending", "synced", "pending tombstone", "confirmed tombstone", "none"
    QTest::addColumn<bool>("editedSince"); // the local copy differs from the service's in its title
    QTest::addColumn<int>("versionDelta"); // service version - local version
    QTest::addColumn<QString>("expected"); // "synced copy", "rebased", "unchanged"
    QTest::newRow("pending, as sent, newer") << "pending" << false << 1 << "synced copy";
    QTest::newRow("pending, as sent, same version") << "pending" << false << 0 << "synced copy";
    QTest::newRow("pending, as sent, older") << "pending" << false << -1 << "unchanged";
    QTest::newRow("pending, edited since, newer") << "pending" << true << 2 << "rebased";
    QTest::newRow("pending, edited since, same version") << "pending" << true << 0 << "unchanged";
    QTest::newRow("synced") << "synced" << false << 1 << "unchanged";
    QTest::newRow("pending deletion, newer") << "pending tombstone" << false << 1 << "rebased";
    QTest::newRow("pending deletion, same version") << "pending tombstone" << false << 0 << "unchanged";
    QTest::newRow("confirmed deletion") << "confirmed tombstone" << false << 1 << "unchanged";
    QTest::newRow("unknown script") << "none" << false << 1 << "unchanged";
}

// The service returns a script this client wrote. If the local copy has not been edited since, it
// becomes the synced service copy; if it has, only its base version moves forward and it stays
// pending. The return value tells whether anything changed.
void TestScriptLibrarySync::applyOwnWrite() {
    QFETCH(QString, local);
    QFETCH(bool, editedSince);
    QFETCH(int, versionDelta);
    QFETCH(QString, expected);

    const auto other = makeScript(QStringLiteral("Other"), ScriptSyncState::Pending);
    auto script = makeScript(QStringLiteral("Mine"),
                             local == QLatin1String("synced") ? ScriptSyncState::Synced : ScriptSyncState::Pending);
    StorableLibrary content{2, {other}, {}, other.id};
    if (local.endsWith(QLatin1String("tombstone"))) {
        content.tombstones.append(
            ScriptTombstone{script.id, kBase, script.version, local == QLatin1String("pending tombstone")});
    } else if (local != QLatin1String("none")) {
        content.scripts.append(script);
    }
    Fixture fixture(content);
    const QByteArray before = fixture.bytes();

    // The service's copy as a pull builds it: its own dates and fields, state synced.
    ScriptDocument server = script;
    server.version += versionDelta;
    // The dates and the folder differ from the local ones in every row, yet the rows "as sent"
    // must still match. They therefore cannot count as signs of a later edit.
    server.createdAt = server.modifiedAt = kBase.addSecs(7200);
    server.serverExtraFields = {{QStringLiteral("folder"), JSONValue::string(QStringLiteral("Moved"))}};
    server.syncState = ScriptSyncState::Synced;
    if (editedSince) {
        server.title = QStringLiteral("What was sent");
    }

    QCOMPARE(fixture.library->applyOwnWrite(server), expected != QLatin1String("unchanged"));
    if (expected == QLatin1String("synced copy")) {
        QCOMPARE(fixture.library->scripts(), (QList<ScriptDocument>{other, server}));
    } else if (expected == QLatin1String("rebased") && content.tombstones.isEmpty()) {
        // The local title, dates and extra fields all stay. With versionDelta 2 the version goes
        // from 4 to 6 and nothing else moves.
        auto rebased = script;
        rebased.version = server.version;
        QCOMPARE(fixture.library->scripts(), (QList<ScriptDocument>{other, rebased}));
    } else if (expected == QLatin1String("rebased")) {
        // A pending deletion is rebased in the same way: the last known version rises from 4 to 5,
        // while its date and pending flag stay.
        auto rebased = content.tombstones[0];
        rebased.lastKnownVersion = server.version;
        QCOMPARE(fixture.library->tombstones(), QList<ScriptTombstone>{rebased});
    } else {
        QCOMPARE(fixture.library->scripts(), content.scripts);
        QCOMPARE(fixture.library->tombstones(), content.tombstones);
    }
    QCOMPARE(fixture.library->localChangeCount(), 0);
    QCOMPARE(fixture.bytes(), before); // the coordinator saves
}

// Records each signal as a line of text, so that one list comparison checks number, order and
// values together.
void TestScriptLibrarySync::publicationBatchAnnouncesOnceWithTheFinalState() {
    const auto kept = makeScript(QStringLiteral("Kept"), ScriptSyncState::Synced);
    const auto selected = makeScript(QStringLiteral("Selected"), ScriptSyncState::Synced);
    Fixture fixture(StorableLibrary{2, {kept, selected}, {}, selected.id});
    ScriptLibrary& library = *fixture.library;
    QStringList heard;
    // Declared after the list of heard signals and so destroyed before it, which cuts the
    // connections while that list is still alive. The library outlives both.
    QObject context;
    QObject::connect(&library, &ScriptLibrary::scriptsChanged, &context, [&heard](const QList<ScriptDocument>& list) {
        QStringList titles;
        for (const auto& script : list) {
            titles.append(script.title);
        }
        heard.append(QStringLiteral("scripts ") + titles.join(QLatin1Char(',')));
    });
    QObject::connect(&library, &ScriptLibrary::tombstonesChanged, &context,
                     [&heard](const QList<ScriptTombstone>& list) {
                         heard.append(QStringLiteral("tombstones %1").arg(list.size()));
                     });
    QObject::connect(&library, &ScriptLibrary::selectedIDChanged, &context,
                     [&heard, &kept](const std::optional<QUuid>& id) {
                         heard.append(id == kept.id ? QStringLiteral("selection Kept") : QStringLiteral("selection ?"));
                     });

    auto changed = kept;
    changed.title = QStringLiteral("Changed");
    // The higher version, 5 against 4, is what gets the copy applied, since its date is the same.
    changed.version += 1;
    const auto added = makeScript(QStringLiteral("Added"), ScriptSyncState::Synced);
    {
        // The destructor at the closing brace ends the batch and sends the signals, so the block
        // decides when they arrive.
        ScriptLibrary::PublicationBatch outer(library);
        QCOMPARE(library.applyServerScript(changed), Result::Applied);
        {
            ScriptLibrary::PublicationBatch inner(library);
            QCOMPARE(library.applyServerScript(added), Result::Applied);
        }
        // The deletion of the selected script moves the selection to the first script.
        QCOMPARE(library.applyServerTombstone(selected.id, kBase.addSecs(900)), Result::Applied);
        // Nothing is announced while a batch is open, not even when an inner one ends; the library already
        // holds the new state.
        QVERIFY(heard.isEmpty());
        QCOMPARE(library.selectedID(), std::optional(kept.id));
    }
    // Each once, in the order a single change announces them, with the final values.
    QCOMPARE(heard, (QStringList{QStringLiteral("scripts Changed,Added"), QStringLiteral("tombstones 1"),
                                 QStringLiteral("selection Kept")}));

    // A batch in which nothing changes announces nothing.
    heard.clear();
    {
        ScriptLibrary::PublicationBatch idle(library);
        QCOMPARE(library.applyServerScript(added), Result::Unchanged);
    }
    QVERIFY(heard.isEmpty());
    // Without a batch every change is announced at once.
    QCOMPARE(library.applyServerTombstone(QUuid::createUuid(), kBase), Result::Applied);
    QCOMPARE(heard, QStringList{QStringLiteral("tombstones 2")});
}

// The tests need no windows, so the main function is the one that runs without a GUI application.
// The moc output is included below because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TestScriptLibrarySync)
#include "tst_scriptlibrarysync.moc"
