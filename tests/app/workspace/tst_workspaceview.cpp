/*
 * Drives a workspace view by clicks, key presses and direct library calls, and checks what becomes
 * of the draft when selections, sign-ins, imports, syncs, saves and deletions happen around it.
 * Apart from the cache key test, a test builds a fixture, shows it, acts, and then compares places
 * that have to agree: the view's draft and draft cache, the library's scripts and selection, and
 * the editor widgets. Answers to dialogs are queued before the click that raises the question. The
 * last two tests hold a write at a gate, so the order of setting the failure, saving and opening
 * the gate matters. The draft hooks sit in one shared registry, so a fixture's lifetime affects
 * what the registry answers.
 */
#include "GatedDisk.h"
#include "WorkspaceFixture.h"
#include "widgets/BrandLabel.h"
#include "widgets/EmptyPanel.h"
#include "widgets/ErrorBanner.h"
#include "workspace/EditorDraftRegistry.h"
#include "workspace/InitialFocusHolder.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextEdit>

#include <thread>

using namespace quillora;
using namespace quillora::test;

namespace {

// Cache keys spell ids in capitals without braces, 36 characters each. QUuid writes lower case, so
// its text without this step would match no key.
QString upper(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Sends real key presses, so the text takes the same path into the draft as a user's typing. The
// cursor goes to the end first because giving focus does not move it: "alpha" and then "!" must
// give "alpha!", not "!alpha".
void typeContent(WorkspaceFixture& f, const QString& text) {
    QTextEdit* editor = f.view->editorColumn()->contentEditor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, text);
}

// One script, "A", shown, its library written through a gated disk; the gate opens for good when it ends.
struct BackgroundWorkspace {
    // Declared before the fixture, so it is destroyed after it: the library holds a write function
    // taken from this disk and must be gone first.
    GatedDisk disk;
    WorkspaceFixture f{{{"A", "alpha"}}};

    // The fixture has already created its script when this body runs, so that first write does not
    // pass the gate. What a test then counts at the gate comes from its own saves.
    BackgroundWorkspace() {
        f.show();
        f.library->writeInBackground(disk.writeFile());
    }
    // Runs before the members are destroyed, also when a failed check returns early from the test.
    // A write still held at the gate is let go before the fixture is taken down.
    ~BackgroundWorkspace() { disk.openForGood(); }
    BackgroundWorkspace(const BackgroundWorkspace&) = delete;
    BackgroundWorkspace& operator=(const BackgroundWorkspace&) = delete;
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name without that ending, which then runs once per row.
class TestWorkspaceView : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each table row, so that events left over from the previous one are
    // delivered before a new fixture exists.
    void init() { QCoreApplication::processEvents(); }
    void firstAppearance();
    void cacheKeys_data();
    void cacheKeys();
    void guestNewDraftSurvivesSignIn();
    void selectionFollowsDraftState();
    void keepEditingChangesNothing();
    void discardOnNewDraftReturnsToOldSelectionFirst();
    void scopeChangeWhileAskingKeepsBothDrafts();
    void selectionChangeEvents_data();
    void selectionChangeEvents();
    void conflictSentenceStaysUntilNextImport();
    void saveDraftResults_data();
    void saveDraftResults();
    void cleanDraftKeepsOlderCacheEntry();
    void deleteConfirmation();
    void newScriptRequests();
    void hooksFollowTheView();
    void hooksFollowTheViewOnScreen();
    void failedWriteKeepsDraftAndCreatesOnce();
    void syncReplacesTheShownScript_data();
    void syncReplacesTheShownScript();
    void onlyTypedTextIsUnsaved();
    void saveWrittenBehindTheInterface_data();
    void saveWrittenBehindTheInterface();
    void quitQuestionWaitsForTheWrite_data();
    void quitQuestionWaitsForTheWrite();
};

// Two blocks, so the first view is destroyed before the second is built. The first has scripts and
// opens on the first of them with a clean draft; the second has an empty library and shows the
// empty panel.
void TestWorkspaceView::firstAppearance() {
    {
        WorkspaceFixture f({{"Opening", "Good evening."}, {"Closing", "Thank you."}});
        f.show();
        QVERIFY(f.view->draft());
        QCOMPARE(f.view->draft()->source->id, f.ids[0]);
        QVERIFY(!f.view->draft()->hasUnsavedChanges());
        QVERIFY(f.view->editorColumn()->isEditorShown());
        QCOMPARE(f.view->editorColumn()->titleField()->text(), QStringLiteral("Opening"));
        QCOMPARE(f.view->editorColumn()->contentEditor()->toPlainText(), QStringLiteral("Good evening."));
        QCOMPARE(f.view->minimumSize(), QSize(900, 600));
        // No text field has the keyboard focus when the window opens.
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        // Qt reports no focus widget while none of the application's windows is active, hence the
        // wait before this. Handling events here lets a focus change that is still queued happen
        // before the comparison.
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), f.view->sidebar()->focusHolder());
        // Keys typed right after opening go to the focus holder and must not end up in the script,
        // so the draft has to stay clean.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
        QVERIFY(!f.view->draft()->hasUnsavedChanges());
    }
    {
        WorkspaceFixture f;
        f.show();
        QVERIFY(!f.view->draft());
        QVERIFY(!f.view->editorColumn()->isEditorShown());
        QCOMPARE(f.view->editorColumn()->emptyPanel()->title(), QStringLiteral("Choose a script"));
    }
}

void TestWorkspaceView::cacheKeys_data() {
    QTest::addColumn<bool>("guest");
    QTest::addColumn<bool>("isNew");
    QTest::newRow("guest new") << true << true;
    QTest::newRow("guest script") << true << false;
    QTest::newRow("account new") << false << true;
}

// Builds the drafts by hand, without a view: the key depends on the account and the source script
// alone. A draft without an account gives "guest", one without a source gives "new", and a colon
// joins the two parts.
void TestWorkspaceView::cacheKeys() {
    QFETCH(bool, guest);
    QFETCH(bool, isNew);
    const QUuid account = QUuid::createUuid();
    ScriptEditorDraft draft;
    if (!guest) {
        draft.accountID = account;
    }
    ScriptDocument script;
    script.id = QUuid::createUuid();
    if (!isNew) {
        draft.source = script;
    }
    const QString expected = (guest ? QStringLiteral("guest") : upper(account)) + QLatin1Char(':') +
                             (isNew ? QStringLiteral("new") : upper(script.id));
    QCOMPARE(WorkspaceView::cacheKey(draft), expected);
    // Checks the expected string itself, so that a badly formed id cannot pass on both sides.
    // "guest:new" is 5 + 1 + 3 = 9 characters, a guest's script 5 + 1 + 36 = 42, and an account's
    // new script 36 + 1 + 3 = 40.
    QCOMPARE(expected.size(), (guest ? 5 : 36) + 1 + (isNew ? 3 : 36));
}

// The scope is part of the cache key, so a guest's draft is put aside under "guest:new" at sign-in
// and found again under the same key at sign-out. In between, its text must not show up in the
// account's editor.
void TestWorkspaceView::guestNewDraftSurvivesSignIn() {
    WorkspaceFixture f({{"Opening", "Good evening."}});
    f.show();
    f.click(f.view->sidebar()->newButton());
    QVERIFY(f.view->draft() && f.view->draft()->isNew());
    typeContent(f, QStringLiteral("Fresh words"));
    QVERIFY(f.view->draft()->hasUnsavedChanges());
    // Something selects a script meanwhile: the edited new draft stays on screen.
    f.library->setSelectedID(f.ids[0]);
    // The check follows settle, so the view has had its chance to react to the selection and has
    // still kept the new draft.
    f.settle();
    QVERIFY(f.view->draft()->isNew());

    const QUuid account = QUuid::createUuid();
    f.signIn(account);
    QVERIFY(f.view->draftCache().contains(QStringLiteral("guest:new")));
    QCOMPARE(f.view->draftCache().value(QStringLiteral("guest:new")).content, QStringLiteral("Fresh words"));
    // Two outcomes are accepted after sign-in: no draft, or one that belongs to the account. The
    // next check reads the widget itself, because a correct draft could still leave the old text
    // on screen.
    QVERIFY(!f.view->draft() || f.view->draft()->accountID == account);
    QVERIFY(f.view->editorColumn()->contentEditor()->toPlainText() != QStringLiteral("Fresh words"));

    f.signOut();
    // The guest library has its script selected, yet the unsaved new script comes back first.
    QCOMPARE(f.library->selectedID(), f.ids[0]);
    QVERIFY(f.view->draft() && f.view->draft()->isNew());
    QCOMPARE(f.view->draft()->content, QStringLiteral("Fresh words"));
    QCOMPARE(f.view->editorColumn()->contentEditor()->toPlainText(), QStringLiteral("Fresh words"));
    QVERIFY(f.view->hasUnsavedDrafts());
}

// Whether a click on a row asks first depends on the draft: a clean one is left at once, an edited
// one needs an answer, and the row already on screen does nothing in either state.
void TestWorkspaceView::selectionFollowsDraftState() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    // Clean: another row shows at once.
    f.click(f.row(f.ids[1]));
    QCOMPARE(f.dialogs->asked.size(), 0);
    QCOMPARE(f.library->selectedID(), f.ids[1]);
    QCOMPARE(f.view->draft()->source->id, f.ids[1]);
    QVERIFY(f.row(f.ids[1])->isSelected());
    // The row already shown: nothing, not even while dirty.
    typeContent(f, QStringLiteral("!"));
    f.click(f.row(f.ids[1]));
    QCOMPARE(f.dialogs->asked.size(), 0);
    QCOMPARE(f.view->draft()->content, QStringLiteral("beta!"));
    // A new draft selects no row.
    f.dialogs->answers = {kDiscard};
    // The draft still holds "beta!", so the New button raises the discard question too, and the
    // queued answer lets it go through.
    f.click(f.view->sidebar()->newButton());
    QVERIFY(f.view->draft()->isNew());
    for (ScriptListRow* row : f.view->sidebar()->rows()) {
        QVERIFY(!row->isSelected());
    }
}

// Refusing must leave no trace: the selection, the text, the highlighted row and the view's own
// record of the question all have to be as they were before the click.
void TestWorkspaceView::keepEditingChangesNothing() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    typeContent(f, QStringLiteral(" more"));
    // Both values are back to nothing by the time the click returns, so they can be seen set only
    // from inside the open question. The callback samples them there and the check is made later.
    bool shownWhileAsking = false;
    f.dialogs->whileAsking = [&](const WorkspaceConfirmation&) {
        shownWhileAsking = f.view->showingDiscardConfirmation() && f.view->pendingTransition().has_value();
    };
    f.dialogs->answers = {kKeepEditing};
    f.click(f.row(f.ids[1]));
    QCOMPARE(f.dialogs->asked.size(), 1);
    const WorkspaceConfirmation expected{
        QStringLiteral("Discard unsaved changes?"),
        QStringLiteral("Your saved script stays unchanged until you choose Save or open the reader."),
        {{QStringLiteral("Discard Changes"), QMessageBox::DestructiveRole},
         {QStringLiteral("Keep Editing"), QMessageBox::RejectRole}}};
    QVERIFY(f.dialogs->asked.first() == expected);
    QVERIFY(shownWhileAsking);
    QVERIFY(!f.view->showingDiscardConfirmation());
    QVERIFY(!f.view->pendingTransition());
    QCOMPARE(f.library->selectedID(), f.ids[0]);
    QCOMPARE(f.view->draft()->content, QStringLiteral("alpha more"));
    QVERIFY(f.row(f.ids[0])->isSelected());
    // Dismissing the dialog without a button keeps editing too.
    f.dialogs->answers = {std::nullopt};
    f.click(f.row(f.ids[1]));
    QCOMPARE(f.view->draft()->content, QStringLiteral("alpha more"));
}

// Starting a new script clears the selection and remembers the old one in the draft. Discarding
// goes back to that first and then carries out the held click, so the library sees A and then B
// rather than a direct jump to B.
void TestWorkspaceView::discardOnNewDraftReturnsToOldSelectionFirst() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    f.click(f.view->sidebar()->newButton());
    QCOMPARE(f.library->selectedID(), std::nullopt);
    typeContent(f, QStringLiteral("draft"));
    // Created after the New button was clicked, so the change to no selection is not counted and
    // exactly two changes are expected.
    QSignalSpy selections(f.library.get(), &ScriptLibrary::selectedIDChanged);
    f.dialogs->answers = {kDiscard};
    f.click(f.row(f.ids[1]));
    // A first (the selection before "new"), then the held transition's B.
    QCOMPARE(selections.size(), 2);
    QCOMPARE(selections[0][0].value<std::optional<QUuid>>(), std::optional(f.ids[0]));
    QCOMPARE(selections[1][0].value<std::optional<QUuid>>(), std::optional(f.ids[1]));
    QCOMPARE(f.view->draft()->source->id, f.ids[1]);
    QVERIFY(!f.view->draftCache().contains(QStringLiteral("guest:new")));
    QVERIFY(!f.view->hasUnsavedDrafts());
}

// An answer applies to the draft it was asked about. If the scope changes while the question is
// open, Discard must not fall on the draft that has since come on screen, and the held move to row
// B must be dropped.
void TestWorkspaceView::scopeChangeWhileAskingKeepsBothDrafts() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    // Unsaved work in the account's scope, set aside at sign-out.
    const QUuid account = QUuid::createUuid();
    f.signIn(account);
    // The new script comes on screen without a click. The check below makes sure of that before
    // anything is typed, or the "!" would land in another draft.
    const QUuid mine = f.library->createScript(QStringLiteral("Mine"), QStringLiteral("account words"));
    f.settle();
    QCOMPARE(f.view->draft()->source->id, mine);
    typeContent(f, QStringLiteral("!"));
    f.signOut();
    const QString accountKey = upper(account) + QLatin1Char(':') + upper(mine);
    QVERIFY(f.view->draftCache().contains(accountKey));

    // Editing as a guest, the user asks for another script; while the question is open the account
    // comes back and its unsaved draft is on screen again.
    typeContent(f, QStringLiteral("?"));
    // Runs inside the click on row B, before the answer is returned. Signing in puts "alpha?" into
    // the cache and brings back "account words!", so Discard arrives when its own draft is no
    // longer shown.
    f.dialogs->whileAsking = [&](const WorkspaceConfirmation&) {
        f.signIn(account);
    };
    f.dialogs->answers = {kDiscard};
    f.click(f.row(f.ids[1]));
    QCOMPARE(f.dialogs->asked.size(), 1);
    // The answer was about the guest draft: the account's draft is neither discarded nor left.
    QCOMPARE(f.view->draft()->content, QStringLiteral("account words!"));
    QCOMPARE(f.view->draftCache().value(accountKey).content, QStringLiteral("account words!"));
    QCOMPARE(f.library->selectedID(), mine);
    QVERIFY(!f.view->pendingTransition());
    // The guest draft waits for its scope.
    QCOMPARE(f.view->draftCache().value(QStringLiteral("guest:") + upper(f.ids[0])).content, QStringLiteral("alpha?"));
}

// draftFollows says whether the view ends up on the newly selected script. Only an edited draft in
// the library's current scope keeps its place; an edited draft of another scope is put aside and
// makes way.
void TestWorkspaceView::selectionChangeEvents_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("draftFollows");
    QTest::newRow("nothing shown") << "none" << true;
    QTest::newRow("clean draft") << "clean" << true;
    QTest::newRow("sync while editing") << "dirty" << false;
    QTest::newRow("draft of another scope") << "other scope" << true;
}

// The library's selection changes from outside the view (a sync, an import, a deletion).
void TestWorkspaceView::selectionChangeEvents() {
    QFETCH(QString, before);
    QFETCH(bool, draftFollows);
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    if (before == QLatin1String("none")) {
        // Cleared before the view is shown, so that the view opens without a draft. Doing it
        // afterwards would test leaving a draft instead.
        f.library->setSelectedID(std::nullopt);
    }
    f.show();
    QCOMPARE(f.view->draft().has_value(), before != QLatin1String("none"));
    if (before == QLatin1String("dirty")) {
        typeContent(f, QStringLiteral("!"));
    }
    QUuid target = f.ids[1];
    if (before == QLatin1String("other scope")) {
        // An edited draft, then the library switches scope and selects there before the view hears of it.
        typeContent(f, QStringLiteral("!"));
        f.library->useAccountScope(QUuid::createUuid());
        // The guest's B does not exist in the account's scope, so the target is replaced. The new
        // script has the same title, which keeps the title check below the same for the rows in
        // which the draft follows.
        target = f.library->createScript(QStringLiteral("B"), QStringLiteral("account beta"));
    }
    f.library->setSelectedID(target);
    f.settle();

    QCOMPARE(f.dialogs->asked.size(), 0);
    const QUuid shown = draftFollows ? target : f.ids[0];
    QCOMPARE(f.view->draft()->source->id, shown);
    QCOMPARE(f.view->editorColumn()->titleField()->text(), draftFollows ? QStringLiteral("B") : QStringLiteral("A"));
    // In the "dirty" row the library has B selected while the sidebar highlights A: the highlight
    // follows the draft on screen, not the library's selection.
    QVERIFY(f.row(shown)->isSelected());
    if (before == QLatin1String("dirty") || before == QLatin1String("other scope")) {
        // The edited draft is set aside under its key...
        QCOMPARE(f.view->draftCache().value(QStringLiteral("guest:") + upper(f.ids[0])).content,
                 QStringLiteral("alpha!"));
    }
    if (!draftFollows) {
        // ...and stays on screen while its scope is the library's.
        QCOMPARE(f.view->editorColumn()->contentEditor()->toPlainText(), QStringLiteral("alpha!"));
    }
}

// The conflict sentence is held apart from the library's own error, so a later good save does not
// clear it. It goes when the user picks a file to import, since the banner then belongs to the new
// import.
void TestWorkspaceView::conflictSentenceStaysUntilNextImport() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    typeContent(f, QStringLiteral(" mine"));
    // Changes the stored script under the edited draft. The save that follows must be refused,
    // leaving "alpha mine" in the draft and "alpha from elsewhere" in the library.
    f.library->updateScript(f.ids[0], QStringLiteral("A"), QStringLiteral("alpha from elsewhere"));
    f.settle();
    f.click(f.view->editorColumn()->saveButton());
    QCOMPARE(f.view->importError(), WorkspaceView::kConflictMessage);
    QVERIFY(f.view->sidebar()->isBannerShown());
    QCOMPARE(f.view->draft()->content, QStringLiteral("alpha mine"));
    QCOMPARE(f.library->document(f.ids[0])->content, QStringLiteral("alpha from elsewhere"));

    // A later successful save leaves it.
    f.dialogs->answers = {kDiscard};
    // The refused draft is still unsaved, so leaving it for B raises the question that the queued
    // Discard answers.
    f.click(f.row(f.ids[1]));
    typeContent(f, QStringLiteral("!"));
    QVERIFY(f.view->saveDraft());
    QCOMPARE(f.view->importError(), WorkspaceView::kConflictMessage);
    // Cancelling the import panel leaves it too; picking a file clears it.
    f.click(f.view->sidebar()->importButton());
    QCOMPARE(f.view->importError(), WorkspaceView::kConflictMessage);
    // B has just been saved and its draft is clean, so the imported script can take the screen
    // without a question.
    f.dialogs->importFiles = {f.folder.write(QStringLiteral("Talk.md"), "# Talk\n")};
    f.click(f.view->sidebar()->importButton());
    QVERIFY(!f.view->importError());
    QVERIFY(!f.view->sidebar()->isBannerShown());
    QCOMPARE(f.library->selectedScript()->title, QStringLiteral("Talk"));
    QCOMPARE(f.view->draft()->source->title, QStringLiteral("Talk"));
}

// The column saved is what saveDraft returns. A refused save leaves the draft dirty and its cache
// entry in place, so no typed text is lost. A failed write leaves the sentence empty because the
// library's own error message reports it.
void TestWorkspaceView::saveDraftResults_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("dirtyAfter");
    QTest::addColumn<bool>("cacheEntryKept");
    QTest::addColumn<QString>("sentence");
    // Kept as a QString because a value streamed into a row must have exactly the type of its
    // column.
    const QString conflict = WorkspaceView::kConflictMessage;
    QTest::newRow("saved edit") << "edit" << true << false << false << "";
    QTest::newRow("saved new script") << "new" << true << false << false << "";
    // Nothing to save refuses nothing: the reader and quitting go ahead.
    QTest::newRow("no draft") << "none" << true << false << false << "";
    QTest::newRow("blank new script") << "blank new" << false << true << true << "";
    QTest::newRow("write failed") << "write fails" << false << true << true << "";
    QTest::newRow("changed underneath") << "changed" << false << true << true << conflict;
    QTest::newRow("removed underneath") << "removed" << false << true << true << conflict;
}

void TestWorkspaceView::saveDraftResults() {
    QFETCH(QString, setup);
    QFETCH(bool, saved);
    QFETCH(bool, dirtyAfter);
    QFETCH(bool, cacheEntryKept);
    QFETCH(QString, sentence);
    // Held by pointer because the choice between an empty library and one with a script is made at
    // run time.
    std::unique_ptr<WorkspaceFixture> f(setup == QLatin1String("none") ? new WorkspaceFixture
                                                                       : new WorkspaceFixture({{"A", "alpha"}}));
    f->show();
    // Matches both "new" and "blank new"; no other setup name contains these letters.
    if (setup.contains(QLatin1String("new"))) {
        f->click(f->view->sidebar()->newButton());
    }
    if (setup != QLatin1String("none")) {
        typeContent(*f, setup == QLatin1String("blank new") ? QStringLiteral("  ") : QStringLiteral(" words"));
    }
    // A copy from before the save, since a good save changes the draft that it is compared with.
    // It also gives the key under which the cache entry is looked up afterwards.
    const std::optional<ScriptEditorDraft> before = f->view->draft();
    const QString key = before ? WorkspaceView::cacheKey(*before) : QString();
    // Puts an entry into the cache first. Without it, the rows that expect the entry to be gone
    // would pass even if saving left the cache alone.
    f->view->cacheCurrentDraft();
    if (setup == QLatin1String("write fails")) {
        f->breakLibraryWrites();
    } else if (setup == QLatin1String("changed")) {
        f->library->updateScript(f->ids[0], QStringLiteral("A"), QStringLiteral("from elsewhere"));
    } else if (setup == QLatin1String("removed")) {
        f->library->deleteScript(f->ids[0]);
    }
    // The view gets to react to the change or removal before the save. Its edited draft must
    // outlive that, or there would be nothing left for the save to refuse.
    f->settle();

    QCOMPARE(f->view->saveDraft(), saved);
    QCOMPARE(f->view->draft().has_value(), setup != QLatin1String("none"));
    if (f->view->draft()) {
        QCOMPARE(f->view->draft()->hasUnsavedChanges(), dirtyAfter);
        QCOMPARE(f->view->draft()->content, before->content);
    }
    QCOMPARE(f->view->draftCache().contains(key), cacheEntryKept);
    QCOMPARE(f->view->importError().value_or(QString()), sentence);
    QCOMPARE(f->library->errorMessage().has_value(), setup == QLatin1String("write fails"));
    if (saved && before) {
        // Holds for a new script as well: saving it creates the script and leaves it selected.
        QCOMPARE(f->library->selectedScript()->content, before->content);
    }
}

// Saving or discarding removes a cache entry; caching a clean draft does not. Here "alpha edited"
// is cached and the text then goes back to "alpha", so the view and the cache disagree on purpose.
void TestWorkspaceView::cleanDraftKeepsOlderCacheEntry() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    const QString key = QStringLiteral("guest:") + upper(f.ids[0]);
    typeContent(f, QStringLiteral(" edited"));
    f.view->cacheCurrentDraft();
    // Typed back to the saved text: the draft is clean, and caching it leaves the older entry.
    f.view->setContentBinding(QStringLiteral("alpha"));
    QVERIFY(!f.view->draft()->hasUnsavedChanges());
    f.view->cacheCurrentDraft();
    QCOMPARE(f.view->draftCache().value(key).content, QStringLiteral("alpha edited"));
    // Leaving is not guarded (clean), and coming back shows the older edits.
    f.click(f.row(f.ids[1]));
    QCOMPARE(f.dialogs->asked.size(), 0);
    // The view looks in the cache before it takes the stored text, so the draft comes back as
    // "alpha edited" and is unsaved again, though it was clean when left.
    f.click(f.row(f.ids[0]));
    QCOMPARE(f.view->draft()->content, QStringLiteral("alpha edited"));
    QVERIFY(f.view->editorColumn()->unsavedBadge()->isVisibleTo(f.view.get()));
}

// Cancelling must leave both scripts and clear the pending deletion. Confirming removes A, after
// which the library selects the remaining B and the view follows.
void TestWorkspaceView::deleteConfirmation() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    f.dialogs->answers = {kCancelDelete};
    f.click(f.view->editorColumn()->deleteButton());
    const WorkspaceConfirmation expected{QStringLiteral("Delete this script?"),
                                         QStringLiteral("This removes “A” from this computer."),
                                         {{QStringLiteral("Delete Script"), QMessageBox::DestructiveRole},
                                          {QStringLiteral("Cancel"), QMessageBox::RejectRole}}};
    QCOMPARE(f.dialogs->asked.size(), 1);
    QVERIFY(f.dialogs->asked.first() == expected);
    QCOMPARE(f.library->scripts().size(), 2);
    QVERIFY(!f.view->pendingDeletion());
    QVERIFY(!f.view->showingDeleteConfirmation());

    f.dialogs->answers = {kDeleteScript};
    f.click(f.view->editorColumn()->deleteButton());
    QCOMPARE(f.library->scripts().size(), 1);
    QCOMPARE(f.library->selectedID(), f.ids[1]);
    QCOMPARE(f.view->draft()->source->id, f.ids[1]);
    QCOMPARE(f.view->sidebar()->rows().size(), 1);
}

// A request is made by handing the view a fresh id. The draft it starts remembers the script it
// came from, which is where discarding it leads back to.
void TestWorkspaceView::newScriptRequests() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    f.view->setNewScriptRequest(QUuid::createUuid());
    QVERIFY(f.view->draft()->isNew());
    QCOMPARE(f.view->draft()->title, QStringLiteral("Untitled script"));
    QCOMPARE(f.view->draft()->returnSelectionID, std::optional(f.ids[0]));
    // While the library reports an error a new script is not started.
    f.view->discardCurrentDraft();
    QCOMPARE(f.library->selectedID(), f.ids[0]);
    f.breakLibraryWrites();
    // Gives the library something to write while writing is broken, even though this script is
    // already selected. The error that results is the condition the next request is tested under.
    f.library->setSelectedID(f.ids[0]);
    f.settle();
    QVERIFY(f.library->errorMessage());
    f.view->setNewScriptRequest(QUuid::createUuid());
    QVERIFY(!f.view->draft()->isNew());
    // True although nothing was typed into this draft: what the library holds in memory has not
    // reached the disk, and that counts as unsaved too.
    QVERIFY(f.view->hasUnsavedDrafts());
}

// Code outside the view, such as quitting, reaches the draft through the shared registry. With no
// view left, saving reports success and nothing is unsaved, so nothing is held up.
void TestWorkspaceView::hooksFollowTheView() {
    // Held by pointer so that the view can be destroyed halfway through the test.
    std::unique_ptr<WorkspaceFixture> f(new WorkspaceFixture({{"A", "alpha"}}));
    f->show();
    EditorDraftRegistry& registry = EditorDraftRegistry::shared();
    // Asks whether a hook is set and does not call it; runSaveCurrent below is the call that
    // saves.
    QVERIFY(registry.saveCurrent());
    QVERIFY(!registry.anyUnsavedDrafts());
    typeContent(*f, QStringLiteral(" saved by the hook"));
    QVERIFY(registry.anyUnsavedDrafts());
    QVERIFY(registry.runSaveCurrent());
    QCOMPARE(f->library->document(f->ids[0])->content, QStringLiteral("alpha saved by the hook"));
    // A blank new draft does not save.
    f->click(f->view->sidebar()->newButton());
    typeContent(*f, QStringLiteral("  "));
    QVERIFY(!registry.runSaveCurrent());
    // Gone with the view, the hooks act as if none were set.
    f.reset();
    QVERIFY(registry.runSaveCurrent());
    QVERIFY(!registry.anyUnsavedDrafts());
}

// The registry serves one workspace at a time, the one that came on screen last. While the second
// has the hooks, the first one's unsaved text is not reported, and a save through the hook reaches
// just the workspace that holds them.
void TestWorkspaceView::hooksFollowTheViewOnScreen() {
    EditorDraftRegistry& registry = EditorDraftRegistry::shared();
    WorkspaceFixture first({{"A", "alpha"}});
    first.show();
    typeContent(first, QStringLiteral(" edited"));
    QVERIFY(registry.anyUnsavedDrafts());
    // Another workspace coming on screen takes the hooks...
    WorkspaceFixture second({{"B", "beta"}});
    second.show();
    QVERIFY(!registry.anyUnsavedDrafts());
    // ...and the first one takes them back when it comes on screen again, its unsaved draft as it was.
    first.view->hide();
    // Showing a visible window again would do nothing, so the view is hidden first to make this a
    // new appearance.
    first.show();
    QVERIFY(registry.anyUnsavedDrafts());
    QCOMPARE(first.view->draft()->content, QStringLiteral("alpha edited"));
    QVERIFY(registry.runSaveCurrent());
    QCOMPARE(first.library->document(first.ids[0])->content, QStringLiteral("alpha edited"));
    QCOMPARE(second.library->document(second.ids[0])->content, QStringLiteral("beta"));
}

void TestWorkspaceView::failedWriteKeepsDraftAndCreatesOnce() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    f.click(f.view->sidebar()->newButton());
    typeContent(f, QStringLiteral("words"));
    f.breakLibraryWrites();
    f.click(f.view->editorColumn()->saveButton());
    QVERIFY(f.library->errorMessage());
    // The failed save has already created the script in memory. The draft keeps its id so that the
    // next save writes that same script.
    QVERIFY(f.view->draft()->pendingCreationID);
    QVERIFY(f.view->sidebar()->isBannerShown());
    QCOMPARE(f.view->sidebar()->banner()->message(), *f.library->errorMessage());
    f.repairLibraryWrites();
    f.click(f.view->editorColumn()->saveButton());
    QVERIFY(!f.library->errorMessage());
    // A and the one new script. Had the second save created another, there would be three.
    QCOMPARE(f.library->scripts().size(), 2);
    QVERIFY(!f.view->draft()->isNew());
}

void TestWorkspaceView::syncReplacesTheShownScript_data() {
    QTest::addColumn<bool>("edited");
    QTest::newRow("clean draft follows the stored text") << false;
    QTest::newRow("unsaved text stays and its save is a conflict") << true;
}

// A clean draft takes over the server's text and title and can be saved from there. An edited one
// stays whole, with its old title, and its save is refused because the stored script has moved on.
void TestWorkspaceView::syncReplacesTheShownScript() {
    QFETCH(bool, edited);
    WorkspaceFixture f;
    f.show();
    f.signIn(QUuid::createUuid());
    ScriptDocument server;
    server.id = QUuid::createUuid();
    server.title = QStringLiteral("Keynote");
    // The line break makes the comparison cover the editor's paragraphs too: it has to come back
    // from the widget as a newline, or an untouched draft would differ from its script.
    server.content = QStringLiteral("Hello\nworld");
    server.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    server.modifiedAt = server.createdAt;
    server.version = 1;
    QCOMPARE(f.library->applyServerScript(server), ScriptLibrary::RemoteApplyResult::Applied);
    f.library->setSelectedID(server.id);
    f.settle();
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    QCOMPARE(column.contentEditor()->toPlainText(), QStringLiteral("Hello\nworld"));
    if (edited) {
        typeContent(f, QStringLiteral(" mine"));
    }

    // Another device changed the script; the next sync brings its text.
    server.title = QStringLiteral("Keynote, final");
    server.content = QStringLiteral("Good evening");
    // Time and version both move forward, as for a newer copy. The result is checked so that an
    // ignored update cannot pass for a draft that held its ground.
    server.modifiedAt = server.modifiedAt.addSecs(60);
    server.version = 2;
    QCOMPARE(f.library->applyServerScript(server), ScriptLibrary::RemoteApplyResult::Applied);
    f.settle();
    if (!edited) {
        QCOMPARE(f.view->draft()->content, QStringLiteral("Good evening"));
        QCOMPARE(column.contentEditor()->toPlainText(), QStringLiteral("Good evening"));
        QCOMPARE(column.titleField()->text(), QStringLiteral("Keynote, final"));
        QVERIFY(!column.unsavedBadge()->isVisible());
        QVERIFY(!column.saveButton()->isEnabled());
        // Edited from there, it saves over the new text without a conflict.
        typeContent(f, QStringLiteral(" to you all"));
        f.click(column.saveButton());
        QVERIFY(!f.view->importError());
        QCOMPARE(f.library->document(server.id)->content, QStringLiteral("Good evening to you all"));
        // The checks below belong to the edited row and expect the opposite outcome.
        return;
    }
    QCOMPARE(f.view->draft()->content, QStringLiteral("Hello\nworld mine"));
    QCOMPARE(column.contentEditor()->toPlainText(), QStringLiteral("Hello\nworld mine"));
    QCOMPARE(column.titleField()->text(), QStringLiteral("Keynote"));
    QVERIFY(column.unsavedBadge()->isVisible());
    f.click(column.saveButton());
    QCOMPARE(f.view->importError(), WorkspaceView::kConflictMessage);
    QCOMPARE(f.view->draft()->content, QStringLiteral("Hello\nworld mine"));
    QCOMPARE(f.library->document(server.id)->content, QStringLiteral("Good evening"));
}

void TestWorkspaceView::onlyTypedTextIsUnsaved() {
    {
        // A library file that could not be read holds nothing the user typed in this run.
        WorkspaceFixture f({{"A", "alpha"}});
        // The damage shows when the file is next read, hence the relaunch before the view is
        // shown. The library then reports an error, but an error by itself must not count as
        // unsaved work.
        f.damageLibraryFile();
        f.relaunch();
        f.show();
        QVERIFY(f.library->errorMessage());
        QVERIFY(!f.view->hasUnsavedDrafts());
        QVERIFY(!EditorDraftRegistry::shared().anyUnsavedDrafts());
    }
    // A failed write: the typed text is in the draft, and after Cancel still in the library's memory only.
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    typeContent(f, QStringLiteral(" typed"));
    f.breakLibraryWrites();
    f.click(f.view->editorColumn()->saveButton());
    QVERIFY(f.library->errorMessage());
    QVERIFY(f.view->hasUnsavedDrafts());
    // After the failed save the library already holds "alpha typed" in memory. Cancel goes back to
    // that text, so the draft is clean while the disk still has "alpha", and the view must go on
    // reporting unsaved work.
    f.click(f.view->editorColumn()->cancelButton());
    QVERIFY(!f.view->draft()->hasUnsavedChanges());
    QCOMPARE(f.library->selectedScript()->content, QStringLiteral("alpha typed"));
    QVERIFY(f.view->hasUnsavedDrafts());
    // Written at last, nothing is left to lose.
    f.repairLibraryWrites();
    QVERIFY(f.library->retryPersistence());
    QVERIFY(!f.view->hasUnsavedDrafts());
}

void TestWorkspaceView::saveWrittenBehindTheInterface_data() {
    QTest::addColumn<bool>("newScript");
    QTest::addColumn<bool>("fails");
    QTest::newRow("stored script, written") << false << false;
    QTest::newRow("stored script, write fails") << false << true;
    QTest::newRow("new script, written") << true << false;
    QTest::newRow("new script, write fails") << true << true;
}

// A background save counts as done as soon as it is clicked and is taken back if the write fails.
// Text typed in between has to survive both ways: "alpha edited" is being written while the draft
// reads "alpha edited more".
void TestWorkspaceView::saveWrittenBehindTheInterface() {
    QFETCH(bool, newScript);
    QFETCH(bool, fails);
    BackgroundWorkspace background;
    GatedDisk& disk = background.disk;
    WorkspaceFixture& f = background.f;
    if (newScript) {
        f.click(f.view->sidebar()->newButton());
        typeContent(f, QStringLiteral("words"));
    } else {
        typeContent(f, QStringLiteral(" edited"));
    }
    const QString saved = newScript ? QStringLiteral("words") : QStringLiteral("alpha edited");
    // Set up before the click, so that the end of the write cannot be missed.
    QSignalSpy finished(f.library.get(), &ScriptLibrary::writesFinished);
    // Set before the click because the write runs behind the interface and may look at this as
    // soon as it starts.
    disk.failing = fails;

    // The click returns while its write waits at the gate, and the editor takes more typing meanwhile.
    f.click(f.view->editorColumn()->saveButton());
    // Blocks until the write has reached the gate. From here to the opening of the gate it has
    // begun but not ended, so the checks in between do not depend on timing.
    disk.begun.acquire();
    QVERIFY(!f.view->draft()->hasUnsavedChanges());
    QVERIFY(!f.library->errorMessage());
    typeContent(f, QStringLiteral(" more"));
    QCOMPARE(f.view->draft()->content, saved + QStringLiteral(" more"));

    disk.openForGood();
    QVERIFY(finished.wait());
    f.settle();
    QCOMPARE(f.view->draft()->content, saved + QStringLiteral(" more"));
    QVERIFY(f.view->draft()->hasUnsavedChanges());
    QCOMPARE(f.view->sidebar()->isBannerShown(), fails);
    QCOMPARE(f.library->scripts().size(), newScript ? 2 : 1);
    if (!fails) {
        // Reads the file itself rather than the library's memory. It must hold the text as it was
        // at the click, without the " more" typed during the write.
        const StorableLibrary stored =
            StorableLibrary::decode(readFile(f.library->directory(std::nullopt) + QStringLiteral("/library.json")));
        QCOMPARE(stored.scripts.last().content, saved);
        return;
    }
    // As a save that failed at once leaves it: unsaved, a new script still new but created once.
    QCOMPARE(f.view->sidebar()->banner()->message(), *f.library->errorMessage());
    QCOMPARE(f.view->draft()->isNew(), newScript);
    QCOMPARE(f.view->draft()->pendingCreationID.has_value(), newScript);
    QVERIFY(f.view->editorColumn()->saveButton()->isEnabled());

    // The gate stays open from now on, so this second save is not held and needs no further
    // signal.
    disk.failing = false;
    f.click(f.view->editorColumn()->saveButton());
    // The write still runs in the background, so this keeps handling events until it is over or
    // the time runs out.
    QTRY_VERIFY(!f.library->hasPendingWrites());
    f.settle();
    QVERIFY(!f.library->errorMessage());
    QCOMPARE(f.library->scripts().size(), newScript ? 2 : 1);
    QCOMPARE(f.library->scripts().last().content, saved + QStringLiteral(" more"));
    QVERIFY(!f.view->draft()->hasUnsavedChanges());
}

void TestWorkspaceView::quitQuestionWaitsForTheWrite_data() {
    QTest::addColumn<bool>("fails");
    QTest::newRow("written") << false;
    QTest::newRow("write fails") << true;
}

// The draft looks clean while its write is under way, so answering from the draft alone would let
// the user quit and lose the text if the write failed. The answer has to be the result of the
// write.
void TestWorkspaceView::quitQuestionWaitsForTheWrite() {
    QFETCH(bool, fails);
    BackgroundWorkspace background;
    GatedDisk& disk = background.disk;
    WorkspaceFixture& f = background.f;
    typeContent(f, QStringLiteral(" edited"));
    disk.failing = fails;
    f.click(f.view->editorColumn()->saveButton());
    QVERIFY(!f.view->draft()->hasUnsavedChanges());
    // The gate opens only once the question is being asked: the answer is the write's.
    std::thread opener([&disk] {
        disk.begun.acquire();
        disk.openForGood();
    });
    // Waits on this thread for a write that may be held at the gate. This thread could not open
    // the gate while it waits, which is why another one does.
    const bool unsaved = EditorDraftRegistry::shared().anyUnsavedDrafts();
    // Joined before the checks, because a failed check returns at once, and destroying a thread
    // that has not been joined ends the whole program. It also keeps the thread from using the
    // disk after the disk is gone.
    opener.join();
    QCOMPARE(unsaved, fails);
    // No write may be left over, which shows that the question waited for the end and did not just
    // give the expected answer by chance.
    QVERIFY(!f.library->hasPendingWrites());
}

// Supplies main with the application object the widgets need. The generated file is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestWorkspaceView)
#include "tst_workspaceview.moc"
