/*
 * Checks how an editor draft is saved into a ScriptLibrary that lives in a temporary folder. A
 * draft holds the script version it was opened from, the scope it belongs to and the text being
 * edited; save() weighs these against the library and answers saved, invalid, conflict or
 * writeFailed. The tests compare three places: the draft in the answer, the library in memory and
 * library.json on disk. Memory can be ahead of the disk after a failed write, and a retry must
 * then neither make a second copy nor take the draft's own text for someone else's.
 */
#include "workspace/EditorSaveController.h"

#include "library/ScriptLibrary.h"
#include "library/StorableLibrary.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using quillora::EditorSaveController;
using quillora::ScriptDocument;
using quillora::ScriptEditorDraft;
using quillora::ScriptLibrary;
using quillora::test::TempFolder;
using Kind = EditorSaveController::SaveResult::Kind;

namespace {

// Which id this is does not matter; it only has to differ from the guest scope, which has none,
// and stay the same throughout.
const QUuid kAccount = QUuid::fromString(QStringLiteral("5B9E8D7C-6A5B-4C3D-8E2F-1A0B9C8D7E6F"));

// Leaves source and pendingCreationID unset, which is what makes the draft a new one. The scope is
// read from the library now, so a later change of scope leaves the draft behind.
ScriptEditorDraft newDraft(const ScriptLibrary& library, const QString& title, const QString& content) {
    ScriptEditorDraft draft;
    draft.accountID = library.accountID();
    draft.returnSelectionID = library.selectedID();
    draft.title = title;
    draft.content = content;
    return draft;
}

// Takes the scope the library is in at the time of the call. The conflict test relies on this and
// switches the scope only afterwards.
ScriptEditorDraft draftOf(const ScriptLibrary& library, const ScriptDocument& script) {
    return ScriptEditorDraft::of(script, library.accountID());
}

std::optional<ScriptDocument> stored(const ScriptLibrary& library, const QUuid& id) {
    return library.document(id);
}

// A folder in the place of the library file makes every write fail, also as root: a full disk.
void fillDisk(const TempFolder& root) {
    // The file has to go first, because mkpath() cannot create a folder where a file of that name
    // exists. The result of the removal is not needed, since mkpath() is checked.
    QFile::remove(root.filePath(QStringLiteral("library.json")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("library.json")));
}

// Leaves no library.json at all, so the next write that succeeds has to bring back the whole
// library and not just the script being saved.
void freeDisk(const TempFolder& root) {
    QVERIFY(QDir(root.filePath(QStringLiteral("library.json"))).removeRecursively());
}

// The scripts a fresh library finds on disk.
QList<ScriptDocument> scriptsOnDisk(const TempFolder& root) {
    // Decodes the file itself instead of asking the library under test, whose memory may hold more
    // than was written.
    return quillora::StorableLibrary::decode(quillora::test::readFile(root.filePath(QStringLiteral("library.json"))))
        .scripts;
}

// Title and content of a script as the file holds them (dates there keep whole seconds only).
std::optional<std::pair<QString, QString>> textOnDisk(const TempFolder& root, const QUuid& id) {
    // Searches by id, not by position, and gives nullopt for a script that never reached the disk.
    for (const auto& script : scriptsOnDisk(root)) {
        if (script.id == id) {
            return std::pair(script.title, script.content);
        }
    }
    return std::nullopt;
}

// Brings a script from memory into the same shape as textOnDisk(), so the two can be compared
// without the dates.
std::optional<std::pair<QString, QString>> textOf(const std::optional<ScriptDocument>& script) {
    return script ? std::optional(std::pair(script->title, script->content)) : std::nullopt;
}

} // namespace

class TestEditorSaveController : public QObject {
    Q_OBJECT

private slots:
    // New drafts are measured against "Untitled script" and empty content, stored ones against
    // "Café" and "Line one", which the test below puts into the source.
    void unsavedChanges_data() {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("unsaved");

        QTest::newRow("new, untouched") << true << "Untitled script"
                                        << "" << false;
        // Only the exact default title counts as untouched; a capital S is already a change.
        QTest::newRow("new, title in other case") << true << "Untitled Script"
                                                  << "" << true;
        // A single space is a change, although a new draft with nothing but white space cannot be
        // saved. Having changes and being fit to save are separate questions.
        QTest::newRow("new, a space typed") << true << "Untitled script"
                                            << " " << true;
        QTest::newRow("new, empty title") << true << ""
                                          << "" << true;
        QTest::newRow("stored, untouched") << false << "Café"
                                           << "Line one" << false;
        // "Cafe" plus a combining accent has five code units and the stored "Café" four, but both
        // spell the same text, so this is no change.
        QTest::newRow("stored, same text decomposed") << false << QStringLiteral("Cafe\u0301") << "Line one" << false;
        // Here the accent is really missing, which the comparison must still notice.
        QTest::newRow("stored, title changed") << false << "Cafe"
                                               << "Line one" << true;
        QTest::newRow("stored, trailing space") << false << "Café"
                                                << "Line one " << true;
    }

    void unsavedChanges() {
        QFETCH(bool, isNew);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(bool, unsaved);
        ScriptEditorDraft draft;
        if (!isNew) {
            ScriptDocument source;
            source.id = QUuid::createUuid();
            source.title = QStringLiteral("Caf\u00e9");
            source.content = QStringLiteral("Line one");
            // The source alone decides whether a draft is new; the title and content set below
            // have no part in it.
            draft.source = source;
        }
        draft.title = title;
        draft.content = content;
        QCOMPARE(draft.isNew(), isNew);
        QCOMPARE(draft.hasUnsavedChanges(), unsaved);
    }

    void draftOfAStoredScriptIsClean() {
        ScriptDocument script;
        script.id = QUuid::createUuid();
        script.title = QStringLiteral("Keynote");
        script.content = QStringLiteral("Hello");
        const ScriptEditorDraft draft = ScriptEditorDraft::of(script, kAccount);
        QCOMPARE(draft.accountID, std::optional(kAccount));
        QVERIFY(draft.source == script);
        // A stored script is its own return selection, whereas a new draft remembers the script
        // that was selected before it.
        QCOMPARE(draft.returnSelectionID, std::optional(script.id));
        QCOMPARE(draft.title, script.title);
        QCOMPARE(draft.content, script.content);
        QCOMPARE(draft.pendingCreationID, std::nullopt);
        QVERIFY(!draft.isNew());
        QVERIFY(!draft.hasUnsavedChanges());
    }

    // Follows a first save through the library, the file and the returned draft, which must have
    // turned into the draft of a stored script.
    void newDraftCreatesOneScript() {
        TempFolder root;
        ScriptLibrary library(root.path());
        // A new library does not start out empty, so the tests count from what was there before.
        const auto before = library.scripts().size();
        const auto changes = library.localChangeCount();

        // A controller is made for each save and dropped again, so nothing may depend on one
        // remembering an earlier save. What has to last is in the draft or the library.
        const auto result = EditorSaveController(library).save(newDraft(library, QString(), QStringLiteral("Hello")));
        QCOMPARE(result.kind(), Kind::saved);
        const ScriptEditorDraft& saved = *result.draft();
        QCOMPARE(library.scripts().size(), before + 1);
        const ScriptDocument created = library.scripts().last();
        // The empty title is stored as it is; content alone is enough for a new script.
        QCOMPARE(created.title, QString());
        QCOMPARE(created.content, QStringLiteral("Hello"));
        QCOMPARE(library.selectedID(), std::optional(created.id));
        // Exactly one change: creating the script must not be followed by a separate update with
        // the same text.
        QCOMPARE(library.localChangeCount(), changes + 1);
        QCOMPARE(textOnDisk(root, created.id), textOf(created));

        QVERIFY(!saved.isNew());
        // The source is now the stored script, so the next save of this draft updates it instead
        // of creating another.
        QCOMPARE(saved.source, std::optional(created));
        QCOMPARE(saved.returnSelectionID, std::optional(created.id));
        QCOMPARE(saved.title, created.title);
        QCOMPARE(saved.content, created.content);
        // No account was set on the library, and nullopt stands for the guest scope.
        QCOMPARE(saved.accountID, std::nullopt);
        QCOMPARE(saved.pendingCreationID, std::nullopt);
        QVERIFY(!saved.hasUnsavedChanges());
    }

    void savedDraftCarriesTheStoredTitle() {
        TempFolder root;
        ScriptLibrary library(root.path());
        // The library keeps 500 of these 600 characters. If the returned draft still had all 600,
        // it would differ from its source and look unsaved right after saving.
        const QString longTitle(600, QLatin1Char('t'));
        const auto result = EditorSaveController(library).save(newDraft(library, longTitle, QStringLiteral("Words")));
        QCOMPARE(result.kind(), Kind::saved);
        QCOMPARE(result.draft()->title, QString(500, QLatin1Char('t')));
        QVERIFY(!result.draft()->hasUnsavedChanges());
    }

    void blankNewDraftIsInvalid_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::newRow("empty") << "Untitled script"
                               << "";
        // The title does not help: a new draft with nothing but white space as content is refused
        // whatever it is called.
        QTest::newRow("spaces and line breaks") << "A title"
                                                << " \n\t \r\n ";
        // An em space and a no-break space count as white space too.
        QTest::newRow("unicode spaces") << "" << QStringLiteral("\u2003\u00a0\n");
    }

    void blankNewDraftIsInvalid() {
        QFETCH(QString, title);
        QFETCH(QString, content);
        TempFolder root;
        ScriptLibrary library(root.path());
        const auto scripts = library.scripts();
        const auto changes = library.localChangeCount();

        const auto result = EditorSaveController(library).save(newDraft(library, title, content));
        QCOMPARE(result, EditorSaveController::SaveResult::invalid());
        // An invalid result carries no draft, so a caller goes on with its own and must not read
        // one from here.
        QVERIFY(!result.draft());
        QCOMPARE(library.scripts(), scripts);
        QCOMPARE(library.localChangeCount(), changes);
    }

    // Saved twice on a full disk, then once with space: one script, updated, never a second copy.
    void newDraftOnAFullDiskCreatesOneScript() {
        TempFolder root;
        ScriptLibrary library(root.path());
        const auto before = library.scripts().size();
        // The disk fills up only after the library has loaded and the scripts are counted, so that
        // save() is the first to run into it.
        fillDisk(root);

        const auto first =
            EditorSaveController(library).save(newDraft(library, QStringLiteral("Talk"), QStringLiteral("One")));
        QCOMPARE(first.kind(), Kind::writeFailed);
        QVERIFY(library.errorMessage());
        const ScriptEditorDraft kept = *first.draft();
        QVERIFY(kept.isNew());
        // This id names the script that was created in memory but did not reach the disk. It is
        // how the retry knows that the creation has already happened.
        QVERIFY(kept.pendingCreationID);
        // The script stays in memory after the failed write, which is why a second plain creation
        // would leave two.
        QCOMPARE(library.scripts().size(), before + 1);
        QCOMPARE(library.scripts().last().id, *kept.pendingCreationID);

        // Still full: the retry fails first and nothing else happens.
        ScriptEditorDraft edited = kept;
        edited.content = QStringLiteral("One, two");
        const auto second = EditorSaveController(library).save(edited);
        // The draft comes back just as it was handed in, with the edited text and the pending id,
        // so the user can try once more without loss.
        QCOMPARE(second, EditorSaveController::SaveResult::writeFailed(edited));
        QCOMPARE(library.scripts().size(), before + 1);
        // The library still has the text of the first attempt. The new words are not taken over
        // while the earlier write cannot be completed.
        QCOMPARE(stored(library, *kept.pendingCreationID)->content, QStringLiteral("One"));

        freeDisk(root);
        // With room on the disk the outstanding write goes through, and the script with the
        // pending id is updated from "One" to "One, two".
        const auto third = EditorSaveController(library).save(edited);
        QCOMPARE(third.kind(), Kind::saved);
        QVERIFY(!library.errorMessage());
        QCOMPARE(library.scripts().size(), before + 1);
        QCOMPARE(third.draft()->source->id, *kept.pendingCreationID);
        QCOMPARE(third.draft()->content, QStringLiteral("One, two"));
        const auto onDisk = scriptsOnDisk(root);
        // The file had been removed completely, so the number also shows that the scripts nobody
        // touched were written again.
        QCOMPARE(onDisk.size(), before + 1);
        QCOMPARE(onDisk.last().content, QStringLiteral("One, two"));
    }

    void storedDraftSaves() {
        TempFolder root;
        ScriptLibrary library(root.path());
        const ScriptDocument script = library.scripts().first();
        const auto changes = library.localChangeCount();

        // Nothing changed: nothing written, a fresh draft all the same.
        const auto untouched = EditorSaveController(library).save(draftOf(library, script));
        // Compares the whole result, draft included: saving without changes still gives a usable
        // draft of the stored script.
        QCOMPARE(untouched, EditorSaveController::SaveResult::saved(draftOf(library, script)));
        QCOMPARE(library.localChangeCount(), changes);

        ScriptEditorDraft draft = draftOf(library, script);
        draft.title = QStringLiteral("Renamed");
        draft.content = QStringLiteral("New words");
        const auto result = EditorSaveController(library).save(draft);
        QCOMPARE(result.kind(), Kind::saved);
        const auto now = stored(library, script.id);
        QCOMPARE(now->title, QStringLiteral("Renamed"));
        QCOMPARE(now->content, QStringLiteral("New words"));
        // The draft moves on to the version just written. With the old source, the next save would
        // take its own result for a change made elsewhere.
        QCOMPARE(result.draft()->source, now);
        // Title and content go in together and count as one change.
        QCOMPARE(library.localChangeCount(), changes + 1);
        QCOMPARE(textOnDisk(root, script.id), textOf(now));
    }

    // Each row names something that happens between opening the draft and saving it. The test
    // picks the action by this name, and any name it does not know ends up in the branch for a
    // changed title.
    void conflictWritesNothing_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("guest draft saved after sign-in") << "signed in";
        QTest::newRow("account draft saved after sign-out") << "signed out";
        QTest::newRow("script deleted") << "deleted";
        QTest::newRow("content changed underneath") << "content changed";
        QTest::newRow("title changed underneath") << "title changed";
    }

    void conflictWritesNothing() {
        QFETCH(QString, situation);
        TempFolder root;
        ScriptLibrary library(root.path());
        // This case needs the account scope before the draft is taken, and a script in it, so that
        // first() below returns one that belongs to the account.
        if (situation == QLatin1String("signed out")) {
            library.useAccountScope(kAccount);
            library.createScript(QStringLiteral("Account script"), QStringLiteral("Account words"));
        }
        const ScriptDocument script = library.scripts().first();
        ScriptEditorDraft draft = draftOf(library, script);
        draft.content = QStringLiteral("My edit");

        // After either switch the draft's scope no longer matches the library's. Saving it anyway
        // would carry a guest's text into an account, or the reverse.
        if (situation == QLatin1String("signed in")) {
            library.useAccountScope(kAccount);
        } else if (situation == QLatin1String("signed out")) {
            library.useAccountScope(std::nullopt);
        } else if (situation == QLatin1String("deleted")) {
            library.deleteScript(script.id);
        } else if (situation == QLatin1String("content changed")) {
            // Plays the part of a sync that brings new text while the editor still holds the old
            // source.
            library.updateScript(script.id, script.title, QStringLiteral("Synced words"));
        } else {
            library.updateScript(script.id, QStringLiteral("Synced title"), script.content);
        }
        // Noted after the situation is set up, so any difference later on comes from save() alone.
        const auto scripts = library.scripts();
        const auto changes = library.localChangeCount();

        const auto result = EditorSaveController(library).save(draft);
        // The answer hands back the draft as it was, so the user's edit is still there to be dealt
        // with.
        QCOMPARE(result, EditorSaveController::SaveResult::conflict(draft));
        QCOMPARE(library.scripts(), scripts);
        QCOMPARE(library.localChangeCount(), changes);
    }

    // Differs from the deleted case above only in that nothing was edited, and the answer is
    // writeFailed and not conflict. Returning saved would claim a script that is no longer there.
    void draftOfADeletedScriptWithoutChanges() {
        TempFolder root;
        ScriptLibrary library(root.path());
        const ScriptDocument script = library.scripts().first();
        const ScriptEditorDraft draft = draftOf(library, script);
        library.deleteScript(script.id);

        QCOMPARE(EditorSaveController(library).save(draft), EditorSaveController::SaveResult::writeFailed(draft));
    }

    void appearanceChangedUnderneathIsNoConflict() {
        TempFolder root;
        ScriptLibrary library(root.path());
        const ScriptDocument script = library.scripts().first();
        ScriptEditorDraft draft = draftOf(library, script);
        draft.content = QStringLiteral("My edit");
        // Speed and font size change in the library after the draft was opened, so its source
        // holds the old appearance. Only title and content decide about a conflict.
        auto appearance = script.appearance;
        appearance.speedMultiplier = 2.5;
        appearance.fontPointSize = 48;
        library.updateAppearance(script.id, appearance);

        const auto result = EditorSaveController(library).save(draft);
        QCOMPARE(result.kind(), Kind::saved);
        QCOMPARE(stored(library, script.id)->content, QStringLiteral("My edit"));
        // The save must write the text alone. Writing back the whole source would undo the new
        // speed and size.
        QCOMPARE(stored(library, script.id)->appearance, appearance);
    }

    // The failed write left the draft's text in the library's memory; saving again once the disk has room
    // is no conflict with that text.
    void storedDraftSavedAgainAfterAFailedWrite() {
        TempFolder root;
        ScriptLibrary library(root.path());
        const ScriptDocument script = library.scripts().first();
        ScriptEditorDraft draft = draftOf(library, script);
        draft.content = QStringLiteral("My edit");
        fillDisk(root);

        const auto failed = EditorSaveController(library).save(draft);
        QCOMPARE(failed, EditorSaveController::SaveResult::writeFailed(draft));
        // Memory now holds "My edit" while the draft's source still has the original text, which
        // looks just like a change made by someone else.
        QCOMPARE(stored(library, script.id)->content, QStringLiteral("My edit"));

        freeDisk(root);
        // Typing goes on after the failure, so the draft equals neither its source nor the text in
        // memory, and a simple comparison with either would not recognise it.
        draft.content = QStringLiteral("My edit, finished");
        const auto result = EditorSaveController(library).save(draft);
        QCOMPARE(result.kind(), Kind::saved);
        QCOMPARE(stored(library, script.id)->content, QStringLiteral("My edit, finished"));
        QCOMPARE(textOnDisk(root, script.id), textOf(stored(library, script.id)));
    }
};

// Runs with a QCoreApplication only and needs no display, so no widget can be created in these
// tests.
QTEST_GUILESS_MAIN(TestEditorSaveController)
#include "tst_editorsavecontroller.moc"
