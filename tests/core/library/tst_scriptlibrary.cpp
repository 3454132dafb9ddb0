/*
 * Tests the script library as its user meets it: creating, editing, deleting and importing
 * scripts, choosing one, and moving between the guest scope and an account. The library writes in
 * the same call here, so a test can read the scope's file straight after a change and compare it
 * with what is in memory. Several tests remove that file first, so that its return shows a save,
 * or put a folder in its place, so that a save fails. The later tests take scripts from the guest
 * file into an account and check that the guest file stays as it was.
 */
#include "TestSupport.h"
#include "library/LibraryJson.h"
#include "library/ScriptImportError.h"
#include "library/ScriptLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace quillora;
using test::readFile;
using test::TempFolder;

namespace {

const QUuid kAccount = QUuid::fromString(QStringLiteral("5B9E8D7C-6A5B-4C3D-8E2F-1A0B9C8D7E6F"));
// One character to a reader but eight UTF-16 units to QString: three surrogate pairs and two
// joiners. A cut counted in units would split it.
const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");

// A whole-second clock that moves on by one minute per reading, so every stamp is distinct and survives a reload.
ScriptLibrary::Clock minuteClock() {
    // Shared, because copying the returned clock must not start the time again: every copy moves
    // the same value on.
    auto next = std::make_shared<QDateTime>(QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC));
    return [next] {
        // The value is returned before it moves on, so the first reading is exactly 9:00 and the
        // second 9:01. The delete test relies on that first value.
        const QDateTime now = *next;
        *next = next->addSecs(60);
        return now;
    };
}

// Follows the library's current scope, so the same call names another file after useAccountScope.
QString scopeFile(const ScriptLibrary& library) {
    return library.directory(library.accountID()) + QStringLiteral("/library.json");
}

// Reads the file anew each time and decodes it, so the comparisons also cover the way from memory
// to JSON and back.
StorableLibrary onDisk(const ScriptLibrary& library) {
    return StorableLibrary::decode(readFile(scopeFile(library)));
}

// A stored script whose dates, appearance, version and extra fields are set to values of its own,
// so that a field lost on the way through a file or an adoption shows when whole scripts are
// compared.
ScriptDocument guestScript(const QString& title) {
    ScriptDocument script;
    script.id = QUuid::createUuid();
    script.title = title;
    script.content = QStringLiteral("Guest words");
    script.createdAt = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
    script.modifiedAt = script.createdAt.addSecs(3600);
    script.appearance = ScriptAppearance(40, QStringLiteral("yellow"), QStringLiteral("black"), 1.5);
    script.version = 3;
    script.serverExtraFields = {{QStringLiteral("tag"), JSONValue::string(QStringLiteral("x"))}};
    return script;
}

} // namespace

class TestScriptLibrary : public QObject {
    Q_OBJECT
private slots:
    void createScript_data();
    void createScript();
    void titlesAreCutByCharacters();
    void updateScript();
    void updateScriptStates_data();
    void updateScriptStates();
    void deleteScript_data();
    void deleteScript();
    void importScript_data();
    void importScript();
    void importInAccountScopeIsPending();
    void updateAppearance();
    void retryPersistence();
    void selectedScript();
    void useAccountScope();
    void scopeSwitchFromBlockedGuest();
    void guestAdoption();
    void hasGuestScriptsFollowsTheGuestFile();
    void guestAdoptionWithUnusableGuestFile_data();
    void guestAdoptionWithUnusableGuestFile();
    void failedWriteKeepsLocalChange_data();
    void failedWriteKeepsLocalChange();
};

void TestScriptLibrary::createScript_data() {
    QTest::addColumn<bool>("account");
    QTest::newRow("guest") << false;
    QTest::newRow("account") << true;
}

// Creating a script adds it at the end, selects it, counts one change and saves, in both scopes.
// Only the sync state differs: pending in an account, local-only for a guest.
void TestScriptLibrary::createScript() {
    QFETCH(bool, account);
    TempFolder root;
    ScriptLibrary library(root.path(), minuteClock());
    if (account) {
        library.useAccountScope(kAccount);
    }
    QSignalSpy count(&library, &ScriptLibrary::localChangeCountChanged);
    const QString content = QString(3000, QLatin1Char('c'));
    // The title of 600 characters is cut to 500, while the content of 3000 is kept whole.
    const QUuid id = library.createScript(QString(600, QLatin1Char('t')), content);

    QCOMPARE(count.size(), 1);
    QCOMPARE(library.localChangeCount(), 1);
    QCOMPARE(library.selectedID(), std::optional(id));
    const auto script = library.scripts().last();
    QCOMPARE(script.id, id);
    QCOMPARE(script.title, QString(500, QLatin1Char('t')));
    QCOMPARE(script.content, content);
    // Equal only because the clock is read once for both: two readings would lie a minute apart.
    QCOMPARE(script.createdAt, script.modifiedAt);
    QCOMPARE(script.syncState, account ? ScriptSyncState::Pending : ScriptSyncState::LocalOnly);
    QCOMPARE(script.version, 0);
    QVERIFY(script.appearance == ScriptAppearance());
    QVERIFY(script.serverExtraFields.empty());
    // The script read back equals the one in memory, which the whole-second clock makes possible.
    QVERIFY(onDisk(library).scripts.contains(script));
    QCOMPARE(onDisk(library).selectedID, std::optional(id));
}

void TestScriptLibrary::titlesAreCutByCharacters() {
    TempFolder root;
    ScriptLibrary library(root.path());
    // 499 letters, then a family emoji of five code points: the cut keeps the emoji whole.
    const QString title = QString(499, QLatin1Char('x')) + kFamily + QStringLiteral("tail");
    const QUuid id = library.createScript(title, QString());
    // The emoji is the 500th character, so it stays and "tail" goes, although the title then has
    // 507 UTF-16 units.
    QCOMPARE(library.document(id)->title, QString(499, QLatin1Char('x')) + kFamily);
    // A letter and its combining accent make one character of two units: 501 of them are cut to
    // 500, which is 1000 units.
    const QString accents = QStringLiteral("e\u0301").repeated(501);
    library.updateScript(id, accents, QString());
    QCOMPARE(library.document(id)->title, QStringLiteral("e\u0301").repeated(500));
}

// An edit that leaves the stored texts as they were must not touch the date, the change count or
// the file; a real one changes all three.
void TestScriptLibrary::updateScript() {
    TempFolder root;
    ScriptLibrary library(root.path(), minuteClock());
    const QString title = QString(500, QLatin1Char('t'));
    const QUuid id = library.createScript(title, QStringLiteral("body"));
    const auto before = *library.document(id);
    const qint64 countBefore = library.localChangeCount();
    // With the file gone, any save makes it again, so its absence after the calls below proves
    // that none took place.
    QVERIFY(QFile::remove(scopeFile(library)));

    // Nothing changes and nothing is written: the same texts, a longer title with the same first 500 characters,
    // a canonically equal text, an unknown id.
    library.updateScript(id, title, QStringLiteral("body"));
    // The title is cut before it is compared: with "more" cut off, it equals the stored one.
    library.updateScript(id, title + QStringLiteral("more"), QStringLiteral("body"));
    library.updateScript(QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("y"));
    QVERIFY(*library.document(id) == before);
    QCOMPARE(library.localChangeCount(), countBefore);
    QVERIFY(!QFileInfo::exists(scopeFile(library)));

    library.updateScript(id, QStringLiteral("New"), QStringLiteral("body"));
    const auto after = *library.document(id);
    QCOMPARE(after.title, QStringLiteral("New"));
    QVERIFY(after.modifiedAt > before.modifiedAt);
    QCOMPARE(after.createdAt, before.createdAt);
    QCOMPARE(library.localChangeCount(), countBefore + 1);
    QVERIFY(onDisk(library).scripts.contains(after));
    // Replaced in place.
    QCOMPARE(library.scripts().indexOf(after), 1);
}

void TestScriptLibrary::updateScriptStates_data() {
    QTest::addColumn<bool>("account");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("guest local-only stays") << false << "localOnly"
                                            << "localOnly";
    QTest::newRow("guest synced stays") << false << "synced"
                                        << "synced";
    QTest::newRow("account synced becomes pending") << true << "synced"
                                                    << "pending";
    QTest::newRow("account error becomes pending") << true << "error"
                                                   << "pending";
    QTest::newRow("account local-only becomes pending") << true << "localOnly"
                                                        << "pending";
}

// In an account an edit makes the script pending whatever its state was, while a guest's script
// keeps the state it had. Text and appearance follow the same rule.
void TestScriptLibrary::updateScriptStates() {
    QFETCH(bool, account);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    TempFolder root;
    ScriptDocument script = guestScript(QStringLiteral("Stored"));
    script.syncState = *scriptSyncStateFromRaw(stored);
    // The fields are version, scripts, tombstones and selected id. Writing the file before the
    // library opens is how a script gets a state that an edit alone would not give it.
    const StorableLibrary file{2, {script}, {}, script.id};
    const QString path = account ? QStringLiteral("accounts/") + libraryjson::uuidText(kAccount) + "/library.json"
                                 : QStringLiteral("library.json");
    root.write(path, file.encode());
    ScriptLibrary library(root.path(), minuteClock());
    if (account) {
        library.useAccountScope(kAccount);
    }
    library.updateScript(script.id, QStringLiteral("Edited"), script.content);
    // The state is compared before the appearance changes, so each of the two ways to edit is
    // checked by itself.
    QCOMPARE(toRaw(library.document(script.id)->syncState), expected);
    ScriptAppearance appearance;
    appearance.fontPointSize = 60;
    library.updateAppearance(script.id, appearance);
    QCOMPARE(toRaw(library.document(script.id)->syncState), expected);
    // One change for the text and one for the appearance; opening the library and entering the
    // account count for nothing.
    QCOMPARE(library.localChangeCount(), 2);
}

void TestScriptLibrary::deleteScript_data() {
    QTest::addColumn<int>("scriptCount");
    QTest::addColumn<int>("selectedIndex");
    QTest::addColumn<int>("deletedIndex");
    QTest::addColumn<int>("expectedSelectedIndex"); // index before the delete; -1: none
    // Deleting the selected script moves the selection to the first one left: index 1 when 0 goes,
    // index 0 when 1 goes. Deleting another script leaves the selection alone.
    QTest::newRow("selected first of three") << 3 << 0 << 0 << 1;
    QTest::newRow("selected middle of three") << 3 << 1 << 1 << 0;
    QTest::newRow("other than the selected") << 3 << 2 << 0 << 2;
    QTest::newRow("the only script") << 1 << 0 << 0 << -1;
}

void TestScriptLibrary::deleteScript() {
    QFETCH(int, scriptCount);
    QFETCH(int, selectedIndex);
    QFETCH(int, deletedIndex);
    QFETCH(int, expectedSelectedIndex);
    TempFolder root;
    StorableLibrary file;
    for (int i = 0; i < scriptCount; ++i) {
        auto script = guestScript(QStringLiteral("Script %1").arg(i));
        // Each script has its own version, so the tombstone's version shows which script it was
        // taken from: 11 for index 1.
        script.version = 10 + i;
        file.scripts.append(script);
    }
    file.selectedID = file.scripts[selectedIndex].id;
    root.write(QStringLiteral("library.json"), file.encode());
    ScriptLibrary library(root.path(), minuteClock());

    const QUuid deleted = file.scripts[deletedIndex].id;
    library.deleteScript(deleted);
    // The unknown id comes second, so the checks of one tombstone and one local change also prove
    // that it added neither.
    library.deleteScript(QUuid::createUuid()); // unknown: nothing
    QCOMPARE(library.scripts().size(), scriptCount - 1);
    QVERIFY(!library.document(deleted).has_value());
    QCOMPARE(library.tombstones().size(), 1);
    const auto tombstone = library.tombstones().first();
    QCOMPARE(tombstone.id, deleted);
    QCOMPARE(tombstone.lastKnownVersion, 10 + deletedIndex);
    QVERIFY(tombstone.pending); // also in the guest scope
    // The clock's first reading. The library was opened from a stored file, so nothing before the
    // delete took a time from it.
    QCOMPARE(tombstone.deletedAt, QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC));
    QCOMPARE(library.selectedID(),
             expectedSelectedIndex < 0 ? std::nullopt : std::optional(file.scripts[expectedSelectedIndex].id));
    QCOMPARE(library.localChangeCount(), 1);
    const auto saved = onDisk(library);
    // The tombstone and the new selection have to be in the same save, or a reload would bring
    // back the deleted script's selection.
    QCOMPARE(saved.tombstones, library.tombstones());
    QCOMPARE(saved.selectedID, library.selectedID());
}

void TestScriptLibrary::importScript_data() {
    QTest::addColumn<QString>("name");      // empty: a path that does not exist
    QTest::addColumn<QByteArray>("bytes");  // "<dir>": a folder of that name
    QTest::addColumn<QString>("title");     // the imported script's title when accepted
    QTest::addColumn<QString>("errorText"); // empty: accepted

    const QString unreadable = ScriptImportError::unreadable().message();
    const QString tooLarge = ScriptImportError::tooLarge(1048576).message();
    // Begins with a byte order mark, mixes line ends, has spaces at both ends and finishes with
    // four zero bytes; none of it may be trimmed, converted or cut at the first zero.
    const QByteArray exact = QByteArray("\xEF\xBB\xBF  Line one \r\nline two\r\n\n  ") + QByteArray(4, '\0');
    QTest::newRow("upper-case extension") << "Notes.MD" << QByteArray("# Hi\n") << "Notes" << QString();
    QTest::newRow("kept byte for byte") << "talk.txt" << exact << "talk" << QString();
    QTest::newRow("empty file") << "empty.txt" << QByteArray() << "empty" << QString();
    QTest::newRow("only the last extension goes") << "Talk.v2.md" << QByteArray("x") << "Talk.v2" << QString();
    // The limit itself is allowed: 1048576 bytes are accepted and 1048577 are refused.
    QTest::newRow("at the limit") << "big.txt" << QByteArray(1048576, 'a') << "big" << QString();
    QTest::newRow("one byte over") << "bigger.txt" << QByteArray(1048577, 'a') << QString() << tooLarge;
    QTest::newRow("rtf") << "notes.rtf" << QByteArray("{\\rtf1}") << QString()
                         << ScriptImportError::unsupportedFormat("rtf").message();
    QTest::newRow("no extension") << "README" << QByteArray("read me") << QString()
                                  << ScriptImportError::unsupportedFormat(QString()).message();
    // The three rows from here on are not valid UTF-8: a byte E9 followed by a space, a three-byte
    // sequence with two bytes, and a surrogate, which UTF-8 does not allow. Each is refused rather
    // than read with replacement characters.
    QTest::newRow("Latin-1") << "latin.txt" << QByteArray("caf\xE9 cr\xE8me") << QString() << unreadable;
    QTest::newRow("cut-off sequence") << "cut.md" << QByteArray("ok \xE2\x80") << QString() << unreadable;
    QTest::newRow("surrogate encoded") << "sur.md" << QByteArray("\xED\xA0\x80") << QString() << unreadable;
    QTest::newRow("vanished before the read") << QString() << QByteArray() << QString() << unreadable;
    // The folder's name ends in an accepted extension, so the refusal must come from reading it
    // and not from its name.
    QTest::newRow("a folder") << "folder.txt" << QByteArray("<dir>") << QString() << unreadable;
}

// An accepted file becomes the last script, selected and saved. A refused one throws and leaves
// the scripts, the change count, the message and the file as they were.
void TestScriptLibrary::importScript() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, title);
    QFETCH(QString, errorText);
    TempFolder root;
    ScriptLibrary library(root.path(), minuteClock());
    TempFolder files;
    QString path = files.filePath(name.isEmpty() ? QStringLiteral("gone.txt") : name);
    if (bytes == "<dir>") {
        QVERIFY(QDir().mkpath(path));
    } else if (!name.isEmpty()) {
        files.write(name, bytes);
    }
    const auto scriptsBefore = library.scripts();
    const QByteArray fileBefore = readFile(scopeFile(library));

    if (!errorText.isEmpty()) {
        try {
            library.importScript(path);
            QFAIL("the import was accepted");
        } catch (const ScriptImportError& error) {
            QCOMPARE(error.message(), errorText);
        }
        QCOMPARE(library.scripts(), scriptsBefore);
        QCOMPARE(library.localChangeCount(), 0);
        // A refused import is told only by the exception; errorMessage stays for the library's own
        // trouble.
        QVERIFY(!library.errorMessage().has_value());
        // Comparing the bytes shows that the file was not given other content.
        QCOMPARE(readFile(scopeFile(library)), fileBefore);
        return;
    }
    library.importScript(path);
    QCOMPARE(library.scripts().size(), scriptsBefore.size() + 1);
    const auto script = library.scripts().last();
    QCOMPARE(script.title, title);
    // Encoding the content again must give the file's exact bytes, so the byte order mark and the
    // zeros have to survive in the string.
    QCOMPARE(script.content.toUtf8(), bytes);
    QCOMPARE(script.syncState, ScriptSyncState::LocalOnly);
    QCOMPARE(script.createdAt, script.modifiedAt);
    QCOMPARE(library.selectedID(), std::optional(script.id));
    QCOMPARE(library.localChangeCount(), 1);
    QCOMPARE(onDisk(library).scripts.last().content.toUtf8(), bytes);
}

void TestScriptLibrary::importInAccountScopeIsPending() {
    TempFolder root;
    ScriptLibrary library(root.path());
    library.useAccountScope(kAccount);
    const QString path = root.write(QStringLiteral("in/Speech.txt"), "words");
    library.importScript(path);
    // The account starts empty, without the guest's sample, so the imported script is the only
    // one.
    QCOMPARE(library.scripts().size(), 1);
    QCOMPARE(library.scripts().first().syncState, ScriptSyncState::Pending);
    QCOMPARE(library.scripts().first().title, QStringLiteral("Speech"));
}

// Setting the appearance a script already has, or that of an unknown id, does nothing; any other
// counts one change, moves the date and is saved.
void TestScriptLibrary::updateAppearance() {
    TempFolder root;
    ScriptLibrary library(root.path(), minuteClock());
    const auto script = library.scripts().first();
    QVERIFY(QFile::remove(scopeFile(library)));
    // The sample has the default appearance, so this sets what is there already.
    library.updateAppearance(script.id, ScriptAppearance());
    library.updateAppearance(QUuid::createUuid(), ScriptAppearance(20, "red", "blue", 2));
    QCOMPARE(library.localChangeCount(), 0);
    QVERIFY(!QFileInfo::exists(scopeFile(library)));

    const ScriptAppearance faster(32, QStringLiteral("white"), QStringLiteral("black"), 2);
    library.updateAppearance(script.id, faster);
    const auto changed = *library.document(script.id);
    QVERIFY(changed.appearance == faster);
    QVERIFY(changed.modifiedAt > script.modifiedAt);
    QCOMPARE(changed.syncState, ScriptSyncState::LocalOnly);
    QCOMPARE(library.localChangeCount(), 1);
    QVERIFY(onDisk(library).scripts.first().appearance == faster);
}

// The retry writes the current state again and tells whether that worked: yes when nothing was
// wrong, no while the file cannot be written, and yes again once the cause is gone, which also
// clears the message.
void TestScriptLibrary::retryPersistence() {
    TempFolder root;
    ScriptLibrary library(root.path());
    QVERIFY(library.retryPersistence());
    QVERIFY(QFile::remove(scopeFile(library)));
    // A folder with the file's name: the library cannot be written there until the folder is
    // removed.
    QVERIFY(QDir().mkpath(scopeFile(library)));
    QVERIFY(!library.retryPersistence());
    QVERIFY(library.errorMessage().has_value());
    QVERIFY(QDir(scopeFile(library)).removeRecursively());
    QVERIFY(library.retryPersistence());
    QVERIFY(!library.errorMessage().has_value());

    TempFolder blockedRoot;
    // Put there before the library opens. Text that is not a library makes the retry fail and
    // leaves a message.
    blockedRoot.write(QStringLiteral("library.json"), "not json");
    ScriptLibrary blocked(blockedRoot.path());
    QVERIFY(!blocked.retryPersistence());
    QVERIFY(blocked.errorMessage().has_value());
}

void TestScriptLibrary::selectedScript() {
    TempFolder root;
    ScriptLibrary library(root.path());
    QCOMPARE(library.selectedScript()->id, library.scripts().first().id);
    // Any id is accepted as the selection, but no script answers to this one, so callers must
    // expect selectedID to be set while selectedScript is empty.
    library.setSelectedID(QUuid::createUuid());
    QVERIFY(!library.selectedScript().has_value());
    library.setSelectedID(std::nullopt);
    QVERIFY(!library.selectedScript().has_value());
}

// Each scope has its own scripts and selection, which come back as they were left. Entering the
// scope already in use is no switch at all.
void TestScriptLibrary::useAccountScope() {
    TempFolder root;
    ScriptLibrary library(root.path(), minuteClock());
    QVERIFY(!library.accountID().has_value());

    // The same scope again does nothing, not even a save.
    QVERIFY(QFile::remove(scopeFile(library)));
    library.useAccountScope(std::nullopt);
    QVERIFY(!QFileInfo::exists(scopeFile(library)));

    // Leaving a scope saves it first.
    const auto guestScripts = library.scripts();
    QSignalSpy scripts(&library, &ScriptLibrary::scriptsChanged);
    library.useAccountScope(kAccount);
    // The file was removed above, so it can only have come from the save made on leaving the guest
    // scope.
    QCOMPARE(StorableLibrary::decode(readFile(root.filePath(QStringLiteral("library.json")))).scripts, guestScripts);
    QCOMPARE(library.accountID(), std::optional(kAccount));
    QVERIFY(library.isReadyForChanges());
    QVERIFY(!scripts.isEmpty());
    QVERIFY(library.scripts().isEmpty());

    const QUuid id = library.createScript(QStringLiteral("Account script"), QStringLiteral("x"));
    library.useAccountScope(std::nullopt);
    QCOMPARE(library.scripts(), guestScripts);
    library.useAccountScope(kAccount);
    QCOMPARE(library.scripts().size(), 1);
    // The selection is kept per scope: it returns with the account although the guest scope was
    // used in between.
    QCOMPARE(library.selectedID(), std::optional(id));
    QCOMPARE(library.localChangeCount(), 1); // scope switches are no local changes
}

// A guest file the library refuses blocks that scope alone. The account can be entered, used and
// saved, and neither leaving nor returning writes over the refused file.
void TestScriptLibrary::scopeSwitchFromBlockedGuest() {
    TempFolder root;
    // Well-formed JSON, so it is the version that gets it refused: the other tests store libraries
    // of version 2.
    const QByteArray refused = "{\"version\": 3, \"scripts\": []}";
    root.write(QStringLiteral("library.json"), refused);
    ScriptLibrary library(root.path());
    QVERIFY(library.storeIsBlocked());
    library.useAccountScope(kAccount);
    QVERIFY(!library.storeIsBlocked());
    QVERIFY(!library.errorMessage().has_value());
    library.createScript(QStringLiteral("Saved"), QString());
    // The account's own file took the save, so the block did not follow the library into the new
    // scope.
    QCOMPARE(onDisk(library).scripts.size(), 1);
    // Back in the guest scope the file is refused again; its bytes never changed.
    library.useAccountScope(std::nullopt);
    QVERIFY(library.storeIsBlocked());
    QCOMPARE(readFile(root.filePath(QStringLiteral("library.json"))), refused);
}

// Of four guest scripts two are adopted: the one already in the account is skipped by its id, and
// so is the one the account has deleted.
void TestScriptLibrary::guestAdoption() {
    TempFolder root;
    const auto kept = guestScript(QStringLiteral("Kept"));
    const auto owned = guestScript(QStringLiteral("Already in the account"));
    const auto deleted = guestScript(QStringLiteral("Deleted in the account"));
    const auto longTitle = guestScript(QString(520, QLatin1Char('L')));
    const StorableLibrary guest{2, {kept, owned, deleted, longTitle}, {}, kept.id};
    root.write(QStringLiteral("library.json"), guest.encode());
    const StorableLibrary account{
        2, {owned}, {ScriptTombstone{deleted.id, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), 3, true}}, {}};
    root.write(QStringLiteral("accounts/") + libraryjson::uuidText(kAccount) + "/library.json", account.encode());

    ScriptLibrary library(root.path());
    QVERIFY(!library.hasGuestScripts());
    // Adoption needs an account to adopt into, so in the guest scope there is nothing to offer and
    // nothing happens.
    QCOMPARE(library.adoptGuestScripts(), 0); // in the guest scope
    QCOMPARE(library.localChangeCount(), 0);

    library.useAccountScope(kAccount);
    QVERIFY(library.hasGuestScripts());
    QCOMPARE(library.guestAdoptionCandidates().size(), 2);
    QCOMPARE(library.adoptGuestScripts(), 2);
    // Two scripts adopted in one call count as one local change.
    QCOMPARE(library.localChangeCount(), 1);
    QCOMPARE(library.scripts().size(), 3);
    // The account had no selection, and adopting does not make one, unlike creating or importing.
    QVERIFY(!library.selectedID().has_value());
    // Everything but the sync state must come over unchanged, including the dates, the version and
    // the extra fields.
    auto expected = kept;
    expected.syncState = ScriptSyncState::Pending;
    QVERIFY(library.scripts()[1] == expected);
    // Adoption cuts titles like any other way in: 520 characters become 500. The script at index 0
    // is the account's own.
    QCOMPARE(library.scripts()[2].title, QString(500, QLatin1Char('L')));
    QCOMPARE(library.scripts()[2].syncState, ScriptSyncState::Pending);
    QCOMPARE(onDisk(library).scripts, library.scripts());

    // Twice adds nothing; the guest file is never changed.
    QVERIFY(!library.hasGuestScripts());
    QCOMPARE(library.adoptGuestScripts(), 0);
    QCOMPARE(library.localChangeCount(), 1);
    QCOMPARE(readFile(root.filePath(QStringLiteral("library.json"))), guest.encode());
}

void TestScriptLibrary::hasGuestScriptsFollowsTheGuestFile() {
    TempFolder root;
    const auto first = guestScript(QStringLiteral("First"));
    const auto second = guestScript(QStringLiteral("Second"));
    const QString guestPath = root.write(QStringLiteral("library.json"), StorableLibrary{2, {first}, {}, {}}.encode());
    ScriptLibrary library(root.path());
    library.useAccountScope(kAccount);
    QVERIFY(library.hasGuestScripts());
    QCOMPARE(library.adoptGuestScripts(), 1);
    // The script is still in the guest file, but its id is now in the account, so it is no longer
    // offered.
    QVERIFY(!library.hasGuestScripts());

    // The guest file changes while the account is in use: the answer follows the file, not what was read before.
    const auto rewrite = [&guestPath](const QByteArray& bytes) {
        // The file is closed when the lambda ends, so the whole new content is there before the
        // library is asked again.
        QFile file(guestPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    rewrite(StorableLibrary{2, {first, second}, {}, {}}.encode());
    // The first script is in the account already; the added one turns the answer back to yes.
    QVERIFY(library.hasGuestScripts());
    rewrite("{ damaged");
    // A file that cannot be read counts as having nothing to offer, and this question does not
    // throw.
    QVERIFY(!library.hasGuestScripts());
    rewrite(StorableLibrary{2, {second}, {}, second.id}.encode());
    QVERIFY(library.hasGuestScripts());
    QVERIFY(QFile::remove(guestPath));
    QVERIFY(!library.hasGuestScripts());

    // The guest scope's own saves count as well: back in it, the first-run sample is written, then a script.
    library.useAccountScope(std::nullopt);
    library.createScript(QStringLiteral("Written as a guest"), QStringLiteral("Words"));
    library.useAccountScope(kAccount);
    QVERIFY(library.hasGuestScripts());
    // The sample and the new script. Their ids are new to the account, so both are offered.
    QCOMPARE(library.guestAdoptionCandidates().size(), 2);
}

void TestScriptLibrary::guestAdoptionWithUnusableGuestFile_data() {
    QTest::addColumn<QByteArray>("guestFile"); // "<dir>": a folder in its place
    const auto script = guestScript(QStringLiteral("Twice"));
    QTest::newRow("not JSON") << QByteArray("{\"version\": 2, ");
    // Encoding does not mind two scripts with one id; it is the reading side that has to refuse
    // them.
    QTest::newRow("duplicate ids") << StorableLibrary{2, {script, script}, {}, {}}.encode();
    QTest::newRow("version 3") << StorableLibrary{3, {script}, {}, {}}.encode();
    QTest::newRow("cannot be read") << QByteArray("<dir>");
}

// The plain questions answer "none" for a guest file that cannot be used, the validating one
// throws, and adoption turns that into a message. The account gets no script and no change.
void TestScriptLibrary::guestAdoptionWithUnusableGuestFile() {
    QFETCH(QByteArray, guestFile);
    TempFolder root;
    ScriptLibrary library(root.path());
    library.useAccountScope(kAccount);
    const QString guestPath = root.filePath(QStringLiteral("library.json"));
    // Opening the library wrote the sample there, and it has to make room for the file under test.
    QVERIFY(QFile::remove(guestPath));
    if (guestFile == "<dir>") {
        QVERIFY(QDir().mkpath(guestPath));
    } else {
        root.write(QStringLiteral("library.json"), guestFile);
    }
    QVERIFY(!library.hasGuestScripts());
    QVERIFY(library.guestAdoptionCandidates().isEmpty());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)library.validGuestAdoptionCandidates());
    QCOMPARE(library.adoptGuestScripts(), 0);
    QCOMPARE(library.errorMessage(), std::optional(QStringLiteral("Guest scripts could not be read and were left "
                                                                  "untouched. Repair the guest library before "
                                                                  "adopting it.")));
    QCOMPARE(library.localChangeCount(), 0);
    QVERIFY(library.scripts().isEmpty());
    if (guestFile != "<dir>") {
        // Adoption only reads the guest file, so a damaged one keeps its bytes and can still be
        // repaired.
        QCOMPARE(readFile(guestPath), guestFile);
    }
}

// Every operation that changes scripts is run against a file that cannot be written, so a new one
// belongs in this list.
void TestScriptLibrary::failedWriteKeepsLocalChange_data() {
    QTest::addColumn<QString>("operation");
    for (const char* operation : {"create", "update", "delete", "import", "appearance", "adopt"}) {
        QTest::newRow(operation) << QString::fromLatin1(operation);
    }
}

// A change stays in memory when its save fails: it counts, the message appears, and the recovery
// copy holds it.
void TestScriptLibrary::failedWriteKeepsLocalChange() {
    QFETCH(QString, operation);
    TempFolder root;
    ScriptLibrary library(root.path(), minuteClock());
    const auto sample = library.scripts().first();
    if (operation == QLatin1String("adopt")) {
        // Adoption needs an account. The folder below then takes the place of the account's file,
        // and the guest file with the sample stays readable.
        library.useAccountScope(kAccount);
    }
    // A folder in the place of the scope's file makes the write fail.
    QFile::remove(scopeFile(library));
    // This check also covers the removal above, whose result is not looked at: a folder cannot be
    // made while a file of that name is still there.
    QVERIFY(QDir().mkpath(scopeFile(library)));
    const QString importPath = root.write(QStringLiteral("in/Imported.md"), "imported");

    if (operation == QLatin1String("create")) {
        library.createScript(QStringLiteral("Created"), QString());
    } else if (operation == QLatin1String("update")) {
        library.updateScript(sample.id, QStringLiteral("Updated"), sample.content);
    } else if (operation == QLatin1String("delete")) {
        library.deleteScript(sample.id);
    } else if (operation == QLatin1String("import")) {
        library.importScript(importPath);
    } else if (operation == QLatin1String("appearance")) {
        library.updateAppearance(sample.id, ScriptAppearance(50, "white", "black", 1));
    } else {
        // One script, the sample. The number adopted is returned even though the save failed.
        QCOMPARE(library.adoptGuestScripts(), 1);
    }
    QCOMPARE(library.localChangeCount(), 1);
    QVERIFY(library.errorMessage().has_value());
    QVERIFY(library.errorMessage()->startsWith(QStringLiteral("Could not save scripts: ")));
    const QString exported = root.filePath(QStringLiteral("recovery.json"));
    library.exportRecovery(exported);
    // The export goes to a path that can be written, and it must read back as a complete library
    // with the change in it, including the tombstone of a delete.
    const auto recovered = StorableLibrary::decode(readFile(exported));
    QCOMPARE(recovered.scripts, library.scripts());
    QCOMPARE(recovered.tombstones, library.tombstones());
    // The failed save left what was in its way untouched.
    QVERIFY(QFileInfo(scopeFile(library)).isDir());
}

QTEST_GUILESS_MAIN(TestScriptLibrary)
#include "tst_scriptlibrary.moc"
