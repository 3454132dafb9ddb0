/*
 * Drives the workspace's sidebar through real clicks, key presses and context-menu events, and
 * checks what it shows against the library, the draft being edited and the account. Most tests
 * follow one path: a WorkspaceFixture is filled with scripts, its view is shown, the answers and
 * files for the dialogs are queued, an action is sent, and then the rows, banner, buttons and
 * library are read. Queued answers have to be in place before the click that needs them. Pending
 * events have to be run with settle() before rows or paints are judged after a change made
 * directly in the library or by scrolling.
 */
#include "WorkspaceFixture.h"
#include "theme/AppearanceMenu.h"
#include "widgets/BrandLabel.h"
#include "widgets/EmptyPanel.h"
#include "widgets/ErrorBanner.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

using namespace quillora;
using namespace quillora::test;

namespace {

// Appends to the content editor by key clicks, so the text reaches the draft as a person's typing
// would and stays unsaved until a test saves it. The caret is moved to the end first: with "alpha"
// in the editor, typing "!" gives "alpha!".
void typeContent(WorkspaceFixture& f, const QString& text) {
    QTextEdit* editor = f.view->editorColumn()->contentEditor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, text);
}

// Opens a row's context menu as a right click does and chooses "Delete…".
void deleteFromContextMenu(ScriptListRow* row) {
    // Filled in by the row's signal. sendEvent() returns only after the event has been handled, so
    // the pointer can be checked straight afterwards without waiting.
    QMenu* menu = nullptr;
    const auto connection =
        QObject::connect(row, &ScriptListRow::contextMenuShown, [&menu](QMenu* shown) { menu = shown; });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(8, 8), row->mapToGlobal(QPoint(8, 8)));
    QApplication::sendEvent(row, &event);
    // The lambda holds a reference to the local variable menu, so the connection must not outlive
    // this function.
    QObject::disconnect(connection);
    QVERIFY(menu);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Delete…"));
    // Triggering the action starts the deletion, whose confirmation is answered from the fixture's
    // queue. Callers therefore fill dialogs->answers before they call this helper.
    menu->actions().first()->trigger();
    menu->close();
    WorkspaceFixture::settle();
}

// Counts the paints of every widget while it lives.
class PaintCounter : public QObject {
public:
    // A filter on the application object sees events on their way to the widgets, so rows that are
    // made later are counted without being registered. QObject takes the filter off again when the
    // counter is destroyed.
    PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
    // A widget that has not been painted has no entry, and value() then gives 0.
    [[nodiscard]] int count(const QObject* widget) const { return m_counts.value(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++m_counts[watched];
        }
        // Returning false lets the event go on to its widget; returning true would swallow the
        // paints that are being counted.
        return false;
    }

private:
    QHash<const QObject*, int> m_counts;
};

} // namespace

// Qt Test runs the private slots as tests. One whose name ends in _data fills the table for the
// slot it is named after, which then runs once for each row of the table. Tests that need a
// library build their own fixture, so no state passes from one to the next.
class TestWorkspaceSidebar : public QObject {
    Q_OBJECT
private slots:
    void emptyLibrary();
    void header();
    void spacing();
    void rowsShowTheDraftsScript();
    void rowsFollowTheirScripts_data();
    void rowsFollowTheirScripts();
    void longListIsBuiltLazily();
    void rejectedImportShowsAndClears_data();
    void rejectedImportShowsAndClears();
    void failedExportWaitsForLibraryError();
    void deleteWhileDirtyAsksTwice();
    void importWithLibraryErrorDiscardsOnly();
    void blockedLibraryOffersRecovery();
    void accountButton();
    void filePanels();
};

void TestWorkspaceSidebar::emptyLibrary() {
    WorkspaceFixture f;
    f.show();
    WorkspaceSidebar& sidebar = *f.view->sidebar();
    QVERIFY(!sidebar.isListShown());
    QCOMPARE(sidebar.emptyPanel()->title(), QStringLiteral("No scripts yet"));
    QCOMPARE(sidebar.emptyPanel()->detail(), QStringLiteral("Write a new script or bring in a text or Markdown file."));
    QCOMPARE(sidebar.emptyPanel()->symbol(), QStringLiteral("text.alignleft"));
    QVERIFY(!sidebar.findChildren<BrandLabel*>().isEmpty());
    // The caption is looked up by its text among the brand labels, and it must also be visible
    // within the sidebar: a hidden label with the right words does not count.
    bool captionShown = false;
    for (const BrandLabel* label : sidebar.findChildren<BrandLabel*>()) {
        captionShown |= label->text() == QStringLiteral("YOUR SCRIPTS") && label->isVisibleTo(&sidebar);
    }
    QVERIFY(captionShown);
    f.click(sidebar.emptyPanel()->actionButton());
    QCOMPARE(sidebar.emptyPanel()->actionButton()->text(), QStringLiteral("New Script"));
    // The empty panel's button leads to the same place as starting a new script elsewhere: a draft
    // marked as new, with the editor open on it.
    QVERIFY(f.view->draft() && f.view->draft()->isNew());
    QVERIFY(f.view->editorColumn()->isEditorShown());
}

void TestWorkspaceSidebar::header() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    WorkspaceSidebar& sidebar = *f.view->sidebar();
    QCOMPARE(sidebar.newButton()->text(), QStringLiteral("New"));
    QCOMPARE(sidebar.newButton()->symbol(), QStringLiteral("plus"));
    QCOMPARE(sidebar.newButton()->toolTip(), QStringLiteral("New script"));
    QCOMPARE(sidebar.newButton()->accessibleName(), QStringLiteral("New script"));
    QCOMPARE(sidebar.importButton()->text(), QStringLiteral("Import"));
    QCOMPARE(sidebar.importButton()->symbol(), QStringLiteral("square.and.arrow.down"));
    QCOMPARE(sidebar.importButton()->toolTip(), QStringLiteral("Import text or Markdown"));
    QCOMPARE(sidebar.importButton()->accessibleName(), QStringLiteral("Import script"));
    QVERIFY(sidebar.width() >= WorkspaceSidebar::kMinimumWidth && sidebar.width() <= WorkspaceSidebar::kMaximumWidth);
    // The appearance menu stores its choice in the given settings.
    sidebar.appearanceMenu()->choiceActions().at(2)->trigger();
    // Read from the fixture's own settings, which shows that the choice went to the store handed
    // to the view.
    QCOMPARE(f.settings->value(QStringLiteral("quillora.mac.appearance")).toString(), QStringLiteral("dark"));
}

// Compares positions in the sidebar's own coordinates, whatever containers the widgets sit in.
// QRect's right() and bottom() name the last pixel inside, which is why the gaps subtract 1: a
// button at 14 that is 100 wide has its right at 113, and a neighbour at 121 is 121 - 113 - 1 = 7
// away.
void TestWorkspaceSidebar::spacing() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    WorkspaceSidebar& sidebar = *f.view->sidebar();
    const auto in = [&sidebar](const QWidget* widget) {
        return QRect(widget->mapTo(&sidebar, QPoint(0, 0)), widget->size());
    };
    QCOMPARE(sidebar.width(), WorkspaceSidebar::kIdealWidth);
    // New and Import 14 in from the edge and 7 apart; the account button 14 in from every edge.
    QCOMPARE(in(sidebar.newButton()).left(), 14);
    QCOMPARE(in(sidebar.importButton()).left() - in(sidebar.newButton()).right() - 1, 7);
    const QRect account = in(sidebar.accountButton());
    QCOMPARE(account.left(), 14);
    QCOMPARE(sidebar.width() - account.right() - 1, 14);
    QCOMPARE(sidebar.height() - account.bottom() - 1, 14);
    // Rows 10 in from the edges and 2 apart.
    const QRect first = in(sidebar.rows().at(0));
    const QRect second = in(sidebar.rows().at(1));
    QCOMPARE(first.left(), 10);
    QCOMPARE(second.top() - first.bottom() - 1, 2);
    // Only a lower bound is set on the right, so a wider margin passes there, while the left
    // margin must be exactly 10.
    QVERIFY(sidebar.width() - first.right() - 1 >= 10);
}

// The highlighted row follows the script in the editor and not the library's selection. The typing
// has to come first: the unsaved edit is what holds A in the editor when the library selects B.
void TestWorkspaceSidebar::rowsShowTheDraftsScript() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    typeContent(f, QStringLiteral("!"));
    f.library->setSelectedID(f.ids[1]); // the library moves on; the edited draft of A stays
    f.settle();
    QVERIFY(f.row(f.ids[0])->isSelected());
    QVERIFY(!f.row(f.ids[1])->isSelected());
}

// Each row names an action for rowsFollowTheirScripts() and what should come of it. Titles under
// "repainted" are those after the action, because the test looks rows up by the title they have at
// the end: a saved edit of A is listed as "A!". A script not listed there must not be drawn again
// at all.
void TestWorkspaceSidebar::rowsFollowTheirScripts_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("titles");    // the rows, top to bottom, afterwards
    QTest::addColumn<QStringList>("repainted"); // the rows drawn again, by their titles afterwards
    QTest::addColumn<QString>("firstText");     // A's text before the action
    const QString lines = QStringLiteral("alpha\nand more");
    // Typing alone changes only the draft. The row shows the library's script, which stays as it
    // was until a save.
    QTest::newRow("typing") << QStringLiteral("type") << QStringList{"A", "B", "C"} << QStringList{} << lines;
    QTest::newRow("saving an edit") << QStringLiteral("save") << QStringList{"A!", "B", "C"} << QStringList{"A!"}
                                    << lines;
    // A row shows the first line of the text, cut when more than white space follows: a save that leaves
    // both as they were leaves the row as it was drawn.
    QTest::newRow("saving a later line") << QStringLiteral("save the end") << QStringList{"A", "B", "C"}
                                         << QStringList{} << lines;
    // The same edit with a CR LF line end in the stored text: the line end must not make the first
    // line look changed.
    QTest::newRow("saving a later line, CR LF") << QStringLiteral("save the end") << QStringList{"A", "B", "C"}
                                                << QStringList{} << QStringLiteral("alpha\r\nand more");
    // The text grows from "alpha" to "alpha", a line of white space and an empty line. Only white
    // space follows the first line, so it is still not cut.
    QTest::newRow("saving blank lines after it")
        << QStringLiteral("save blank lines") << QStringList{"A", "B", "C"} << QStringList{} << QStringLiteral("alpha");
    QTest::newRow("saving the first line")
        << QStringLiteral("save the start") << QStringList{"A", "B", "C"} << QStringList{"A"} << lines;
    // The first line stays "alpha", but "!" now stands on the line below it, where there was
    // nothing before. The row goes from uncut to cut and has to be drawn again.
    QTest::newRow("saving a second line") << QStringLiteral("save the end") << QStringList{"A", "B", "C"}
                                          << QStringList{"A"} << QStringLiteral("alpha\n");
    // The opposite case: "alpha" loses "and more" below it, so the same first line is no longer
    // cut.
    QTest::newRow("saving the first line alone")
        << QStringLiteral("save the first line alone") << QStringList{"A", "B", "C"} << QStringList{"A"} << lines;
    QTest::newRow("saving an emptied text")
        << QStringLiteral("save empty") << QStringList{"A", "B", "C"} << QStringList{"A"} << QStringLiteral("\n");
    // The change goes straight to the library and not through the editor, so the row must follow
    // the library even for a script that is not open.
    QTest::newRow("renamed elsewhere") << QStringLiteral("rename") << QStringList{"A", "B", "Renamed"}
                                       << QStringList{"Renamed"} << lines;
    // A loses the highlight and B gains it, so both are drawn again although neither script
    // changed. C must be left alone.
    QTest::newRow("switching") << QStringLiteral("switch") << QStringList{"A", "B", "C"} << QStringList{"A", "B"}
                               << lines;
    // The rows below a deleted one move up.
    QTest::newRow("deleted") << QStringLiteral("delete") << QStringList{"A", "C"} << QStringList{"C"} << lines;
    // The changed script keeps its place and its row, while the added one gets a new row at the
    // end.
    QTest::newRow("a sync") << QStringLiteral("sync") << QStringList{"A", "B", "Pulled", "New"}
                            << QStringList{"Pulled", "New"} << lines;
}

void TestWorkspaceSidebar::rowsFollowTheirScripts() {
    QFETCH(QString, action);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, repainted);
    QFETCH(QString, firstText);
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}, {"C", "gamma"}});
    // Stored before the view is shown, so the editor and the rows start from this text and the
    // update is not part of what is measured.
    f.library->updateScript(f.ids[0], QStringLiteral("A"), firstText);
    f.show();
    // Remembers the row object for each script, so that the check at the end can tell a row that
    // was kept from one that was rebuilt with the same content.
    QHash<QUuid, ScriptListRow*> before;
    for (ScriptListRow* row : f.view->sidebar()->rows()) {
        before.insert(row->script().id, row);
    }
    // This has to happen before the counter exists: the extra drawing of the whole list would
    // otherwise count for C, which the table says is not repainted.
    if (action == QStringLiteral("switch")) {
        // A click on the row already shown does nothing but take the keyboard focus into the list, which
        // draws the whole list once.
        f.click(f.row(f.ids[0]));
    }
    // Runs the paints still waiting from showing the window. The counter made next then sees only
    // what the action causes.
    f.settle();
    const PaintCounter painted;

    QTextEdit* editor = f.view->editorColumn()->contentEditor();
    if (action == QStringLiteral("type")) {
        typeContent(f, QStringLiteral("!"));
    } else if (action == QStringLiteral("save")) {
        f.view->editorColumn()->titleField()->setFocus();
        QTest::keyClicks(f.view->editorColumn()->titleField(), QStringLiteral("!"));
        f.click(f.view->editorColumn()->saveButton());
    } else if (action.startsWith(QStringLiteral("save "))) {
        editor->setFocus();
        if (action == QStringLiteral("save the end")) {
            typeContent(f, QStringLiteral("!"));
        } else if (action == QStringLiteral("save blank lines")) {
            editor->moveCursor(QTextCursor::End);
            QTest::keyClick(editor, Qt::Key_Return);
            QTest::keyClicks(editor, QStringLiteral(" \t"));
            QTest::keyClick(editor, Qt::Key_Return);
        } else if (action == QStringLiteral("save the start")) {
            editor->moveCursor(QTextCursor::Start);
            QTest::keyClicks(editor, QStringLiteral("!"));
        } else if (action == QStringLiteral("save the first line alone")) {
            editor->moveCursor(QTextCursor::Start);
            // The caret goes to the end of the first line, then the selection is stretched to the
            // end of the text. Delete thus removes the line break together with what follows:
            // "alpha\nand more" becomes "alpha".
            editor->moveCursor(QTextCursor::EndOfBlock);
            editor->moveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
            QTest::keyClick(editor, Qt::Key_Delete);
        } else {
            // Reached for "save empty", where the text is a single line break that one Backspace
            // removes.
            editor->moveCursor(QTextCursor::End);
            QTest::keyClick(editor, Qt::Key_Backspace);
        }
        // Checked before the click, so that keys which changed nothing fail here and do not pass
        // as a save without a repaint.
        QVERIFY(f.view->editorColumn()->saveButton()->isEnabled());
        f.click(f.view->editorColumn()->saveButton());
    } else if (action == QStringLiteral("rename")) {
        f.library->updateScript(f.ids[2], QStringLiteral("Renamed"), QStringLiteral("gamma"));
    } else if (action == QStringLiteral("switch")) {
        f.click(f.row(f.ids[1]));
    } else if (action == QStringLiteral("delete")) {
        f.dialogs->answers = {kDeleteScript};
        deleteFromContextMenu(f.row(f.ids[1]));
    } else {
        // One pull, applied as sync applies it: C changed on the service, and a script new to this library.
        ScriptDocument pulled = *f.library->document(f.ids[2]);
        pulled.title = QStringLiteral("Pulled");
        pulled.version = 1;
        pulled.modifiedAt = pulled.modifiedAt.addSecs(60);
        ScriptDocument added = pulled;
        // A new id makes the copy a script of its own; with the id of C it would be a second
        // version of the same script.
        added.id = QUuid::createUuid();
        added.title = QStringLiteral("New");
        // The batch spans both calls and ends with this block, before the events are run and the
        // rows are compared.
        ScriptLibrary::PublicationBatch batch(*f.library);
        QCOMPARE(f.library->applyServerScript(pulled), ScriptLibrary::RemoteApplyResult::Applied);
        QCOMPARE(f.library->applyServerScript(added), ScriptLibrary::RemoteApplyResult::Applied);
    }
    f.settle();

    QStringList shown;
    for (ScriptListRow* row : f.view->sidebar()->rows()) {
        // What the row shows and what it reads out both follow its script.
        QCOMPARE(row->accessibleName(), row->script().title + QStringLiteral(", script"));
        QCOMPARE(row->script(), *f.library->document(row->script().id));
        shown.append(row->script().title);
        // A script's row stays the same row; only rows whose script or place changed are drawn again.
        if (before.contains(row->script().id)) {
            QCOMPARE(row, before.value(row->script().id));
        }
        // Checks both directions at once: a listed row must have been painted at least once, and
        // an unlisted one not at all. For "switch" that means a count above 0 for A and B and
        // exactly 0 for C.
        QVERIFY2((painted.count(row) > 0) == repainted.contains(row->script().title), qPrintable(row->script().title));
    }
    QCOMPARE(shown, titles);
    const auto selected = f.view->selectedIDBinding();
    for (ScriptListRow* row : f.view->sidebar()->rows()) {
        QCOMPARE(row->isSelected(), row->script().id == selected);
    }
}

// Rows exist only around the visible part of a long list. The test walks from the top to the end,
// a little way back up, and to the top again, running events after each scroll before it reads the
// rows.
void TestWorkspaceSidebar::longListIsBuiltLazily() {
    WorkspaceFixture f;
    for (int i = 0; i < 300; ++i) {
        f.ids.append(f.library->createScript(QStringLiteral("Script %1").arg(i + 1), QStringLiteral("words")));
    }
    // Chosen explicitly, so that "Script 1" is the selected row whatever creating 300 scripts left
    // selected.
    f.library->setSelectedID(f.ids.first());
    f.show();
    WorkspaceSidebar& sidebar = *f.view->sidebar();
    const auto titlesOf = [](const QList<ScriptListRow*>& rows) {
        QStringList titles;
        for (const ScriptListRow* row : rows) {
            titles.append(row->script().title);
        }
        return titles;
    };
    // Rows for what is on screen and a little more, in library order.
    const QStringList first = titlesOf(sidebar.rows());
    // The number of rows depends on the window and row height, so only a range is checked: more
    // than 5, yet far from the 300 scripts in the library.
    QVERIFY(first.size() > 5 && first.size() < 60);
    QCOMPARE(first.first(), QStringLiteral("Script 1"));
    QVERIFY(sidebar.rows().first()->isSelected());

    // A script off screen changes; the list is scrolled to its end and back.
    f.library->updateScript(f.ids[1], QStringLiteral("Changed off screen"), QStringLiteral("words"));
    auto* bar = sidebar.findChild<QScrollArea*>()->verticalScrollBar();
    bar->setValue(bar->maximum());
    f.settle();
    const QList<ScriptListRow*> last = sidebar.rows();
    QCOMPARE(last.last()->script().title, QStringLiteral("Script 300"));
    QVERIFY(last.last()->isVisible());
    QVERIFY(!titlesOf(last).contains(QStringLiteral("Script 1")));
    for (qsizetype i = 1; i < last.size(); ++i) {
        // Neighbouring rows sit one row height plus the gap of 2 apart: rows 40 high would start
        // 42 apart. A hole or an overlap left by scrolling would break this.
        QCOMPARE(last[i]->y() - last[i - 1]->y(), last[i - 1]->height() + 2);
    }
    // A little way back up: rows are made above the ones that are kept. Screen readers meet them top to bottom.
    bar->setValue(bar->maximum() - 6 * (last.first()->height() + 2));
    f.settle();
    // The rows' common parent is asked for its children as a screen reader would ask. Rows made
    // while scrolling up are newer than the rows below them, so order of creation and order on
    // screen differ here, and the comparison catches a list that is read out in the former.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar.rows().first()->parentWidget());
    QStringList heard;
    for (int i = 0; i < list->childCount(); ++i) {
        // Rows on their way out are hidden, and read by nobody.
        if (QAccessibleInterface* child = list->child(i);
            child->role() == QAccessible::Button && !child->state().invisible) {
            heard.append(child->text(QAccessible::Name));
        }
    }
    QStringList expected;
    for (const QString& title : titlesOf(sidebar.rows())) {
        expected.append(title + QStringLiteral(", script"));
    }
    QCOMPARE(heard, expected);
    // Makes sure the scroll really brought in a row above the earlier ones; without that the order
    // check would prove little.
    QVERIFY(!titlesOf(last).contains(sidebar.rows().first()->script().title));

    bar->setValue(0);
    f.settle();
    QCOMPARE(
        titlesOf(sidebar.rows()).mid(0, 3),
        (QStringList{QStringLiteral("Script 1"), QStringLiteral("Changed off screen"), QStringLiteral("Script 3")}));
    // A click on a row made this way selects its script.
    f.click(sidebar.rows().at(1));
    // The second row belongs to the second id, so a row made again after scrolling is still tied
    // to its own script.
    QCOMPARE(f.library->selectedID(), std::optional(f.ids[1]));
}

void TestWorkspaceSidebar::rejectedImportShowsAndClears_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sentenceStart");
    QTest::newRow("other extension") << "notes.rtf" << QByteArray("{\\rtf1}") << "Unsupported file type";
    // The byte E9 is a letter in Latin-1, but in UTF-8 it opens a longer sequence that never
    // comes, so the file cannot be decoded.
    QTest::newRow("not UTF-8") << "latin.txt" << QByteArray("caf\xe9") << "";
    // One byte over the limit is the smallest size that must be refused. The name ends in an
    // accepted extension, so size is the only reason left.
    QTest::newRow("too large") << "big.md" << QByteArray(ScriptLibrary::importByteLimit + 1, 'a') << "";
}

void TestWorkspaceSidebar::rejectedImportShowsAndClears() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sentenceStart);
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    const QString rejected = f.folder.write(name, bytes);
    // The expected sentence is taken from a second library in its own folder that is given the
    // same file. If that import does not throw, expected stays empty and the check below fails.
    // The fixture's library is not touched by this.
    std::optional<QString> expected;
    try {
        ScriptLibrary probe(f.folder.filePath(QStringLiteral("probe")));
        probe.importScript(rejected);
    } catch (const ScriptImportError& error) {
        expected = error.message();
    }
    QVERIFY(expected);
    QVERIFY(expected->startsWith(sentenceStart));

    f.dialogs->importFiles = {rejected};
    f.click(f.view->sidebar()->importButton());
    QCOMPARE(f.view->importError(), expected);
    QVERIFY(f.view->sidebar()->isBannerShown());
    QCOMPARE(f.view->sidebar()->banner()->message(), *expected);
    // The recovery export belongs to errors of the library itself; a refused import leaves the
    // library working, so the button stays hidden.
    QVERIFY(!f.view->sidebar()->exportButton()->isVisibleTo(f.view->sidebar()));
    QCOMPARE(f.library->scripts().size(), 1);

    // An import that succeeds takes the old message away, and the imported script becomes the
    // draft.
    f.dialogs->importFiles = {f.folder.write(QStringLiteral("Fine.txt"), "fine words")};
    f.click(f.view->sidebar()->importButton());
    QVERIFY(!f.view->sidebar()->isBannerShown());
    QCOMPARE(f.library->scripts().size(), 2);
    QCOMPARE(f.view->draft()->source->content, QStringLiteral("fine words"));
}

// Two messages can be pending while the banner shows one. The library's own error comes first, and
// the failed export is kept behind it until a successful save clears that error.
void TestWorkspaceSidebar::failedExportWaitsForLibraryError() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    f.breakLibraryWrites();
    typeContent(f, QStringLiteral("!"));
    f.click(f.view->editorColumn()->saveButton());
    const std::optional<QString> libraryError = f.library->errorMessage();
    QVERIFY(libraryError);
    WorkspaceSidebar& sidebar = *f.view->sidebar();
    QCOMPARE(sidebar.banner()->message(), *libraryError);
    QVERIFY(sidebar.exportButton()->isVisibleTo(&sidebar));
    QCOMPARE(sidebar.exportButton()->text(), QStringLiteral("Export recovery copy…"));

    // A folder where the file should go: the export fails.
    const QString blocked = f.folder.filePath(QStringLiteral("blocked.json"));
    QVERIFY(QDir().mkpath(blocked));
    f.dialogs->exportFiles = {blocked};
    f.click(sidebar.exportButton());
    QCOMPARE(f.view->importError(), WorkspaceView::kExportFailedMessage);
    // The export failure is already recorded in the view, but the banner still shows the library's
    // error.
    QCOMPARE(sidebar.banner()->message(), *libraryError);

    f.repairLibraryWrites();
    // The draft still holds the typed "!", so this saves the edit that failed before, and its
    // success is what clears the library's error.
    QVERIFY(f.view->saveDraft());
    f.settle();
    QVERIFY(!f.library->errorMessage());
    QCOMPARE(sidebar.banner()->message(), WorkspaceView::kExportFailedMessage);
    QVERIFY(sidebar.isBannerShown());
    QVERIFY(!sidebar.exportButton()->isVisibleTo(&sidebar));

    // A good place works and says nothing.
    f.breakLibraryWrites();
    typeContent(f, QStringLiteral("?"));
    QVERIFY(!f.view->saveDraft());
    f.dialogs->exportFiles = {f.folder.filePath(QStringLiteral("Quillora Library Recovery.json"))};
    f.click(sidebar.exportButton());
    QVERIFY(QFile::exists(f.folder.filePath(QStringLiteral("Quillora Library Recovery.json"))));
    // This is still the message from the first, failed export. The successful one neither clears
    // nor replaces it.
    QCOMPARE(f.view->importError(), WorkspaceView::kExportFailedMessage);
}

void TestWorkspaceSidebar::deleteWhileDirtyAsksTwice() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    typeContent(f, QStringLiteral(" changed"));
    // Answers are used in the order of the questions: first the unsaved edit of A, then the
    // deletion of B.
    f.dialogs->answers = {kDiscard, kDeleteScript};
    deleteFromContextMenu(f.row(f.ids[1]));
    QCOMPARE(f.dialogs->asked.size(), 2);
    QCOMPARE(f.dialogs->asked[0].title, QStringLiteral("Discard unsaved changes?"));
    QCOMPARE(f.dialogs->asked[1].title, QStringLiteral("Delete this script?"));
    QCOMPARE(f.dialogs->asked[1].message, QStringLiteral("This removes “B” from this computer."));
    QCOMPARE(f.library->scripts().size(), 1);
    // Discarding dropped " changed" from the draft, and deleting B did not write it to the library
    // on the way.
    QCOMPARE(f.library->document(f.ids[0])->content, QStringLiteral("alpha"));
    QCOMPARE(f.view->draft()->content, QStringLiteral("alpha"));
    QCOMPARE(f.view->sidebar()->rows().size(), 1);
}

// Agreeing to discard does not lead on to the import while the library reports an error. The edit
// is given up, no file panel opens and the script count stays at 1, although a file is queued that
// would have made it 2.
void TestWorkspaceSidebar::importWithLibraryErrorDiscardsOnly() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    typeContent(f, QStringLiteral("!"));
    f.breakLibraryWrites();
    f.library->setSelectedID(f.ids[0]); // the failed write reports the error
    f.settle();
    QVERIFY(f.library->errorMessage());
    f.dialogs->answers = {kDiscard};
    f.dialogs->importFiles = {f.folder.write(QStringLiteral("x.txt"), "x")};
    f.click(f.view->sidebar()->importButton());
    QCOMPARE(f.dialogs->asked.size(), 1);
    QCOMPARE(f.dialogs->importPanels, 0);
    QCOMPARE(f.view->draft()->content, QStringLiteral("alpha"));
    QCOMPARE(f.library->scripts().size(), 1);
    // New does nothing either while the library reports its error.
    f.click(f.view->sidebar()->newButton());
    QVERIFY(!f.view->draft()->isNew());
}

// The file is damaged and the view relaunched before it is shown, so the error comes from reading
// the library at start and not from a failed write.
void TestWorkspaceSidebar::blockedLibraryOffersRecovery() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.damageLibraryFile();
    f.relaunch();
    f.show();
    const std::optional<QString> blocked = f.library->errorMessage();
    QVERIFY(blocked);
    WorkspaceSidebar& sidebar = *f.view->sidebar();
    QVERIFY(!sidebar.isListShown());
    QCOMPARE(sidebar.banner()->message(), *blocked);
    QVERIFY(sidebar.exportButton()->isVisible());
    // Nothing of this run is in it, so quitting does not ask.
    QVERIFY(!f.view->hasUnsavedDrafts());
    // Nothing new can start while saving is blocked.
    f.click(sidebar.emptyPanel()->actionButton());
    f.click(sidebar.newButton());
    // Neither button started a draft, and with no script to show the editor stays closed.
    QVERIFY(!f.view->draft());
    QVERIFY(!f.view->editorColumn()->isEditorShown());
    // The recovery copy of an unreadable library is the refused file, byte for byte.
    const QString copy = f.folder.filePath(QStringLiteral("Quillora Library Recovery.json"));
    f.dialogs->exportFiles = {copy};
    f.click(sidebar.exportButton());
    QCOMPARE(f.dialogs->exportPanels, 1);
    QCOMPARE(readFile(copy), WorkspaceFixture::kDamagedLibrary);
    QVERIFY(!f.view->importError());
    // Exporting a copy does not repair the library, so its error stays on the banner.
    QCOMPARE(sidebar.banner()->message(), *blocked);
}

// The label follows the sign-in state both ways while the same button stays in place, and a click
// asks for the account window once.
void TestWorkspaceSidebar::accountButton() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    BrandButton& button = *f.view->sidebar()->accountButton();
    QCOMPARE(button.symbol(), QStringLiteral("person.crop.circle"));
    QCOMPARE(button.text(), QStringLiteral("Sign In"));
    f.click(&button);
    QCOMPARE(f.accountShows, 1);
    f.signIn(QUuid::createUuid());
    QCOMPARE(button.text(), QStringLiteral("reader@example.com"));
    f.signOut();
    QCOMPARE(button.text(), QStringLiteral("Sign In"));
}

// Builds the panels without a parent and reads their properties, so the wording and modes are
// checked without a person having to answer a dialog.
void TestWorkspaceSidebar::filePanels() {
    const auto import = WorkspaceDialogs::makeImportDialog(nullptr);
    QCOMPARE(import->windowTitle(), QStringLiteral("Import Script"));
    QCOMPARE(import->labelText(QFileDialog::Accept), QStringLiteral("Import"));
    QCOMPARE(import->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(import->acceptMode(), QFileDialog::AcceptOpen);
    QVERIFY(import->nameFilters().first().contains(QStringLiteral("*.txt")));
    QVERIFY(import->nameFilters().first().contains(QStringLiteral("*.md")));

    const auto recovery = WorkspaceDialogs::makeRecoveryExportDialog(nullptr);
    QCOMPARE(recovery->windowTitle(), QStringLiteral("Export Library Recovery"));
    QCOMPARE(recovery->acceptMode(), QFileDialog::AcceptSave);
    // QFileDialog adds this suffix when a name is typed without one.
    QCOMPARE(recovery->defaultSuffix(), QStringLiteral("json"));
    QVERIFY(recovery->nameFilters().first().contains(QStringLiteral("*.json")));

    const WorkspaceConfirmation confirmation{QStringLiteral("Delete this script?"),
                                             QStringLiteral("This removes “” from this computer."),
                                             {{QStringLiteral("Delete Script"), QMessageBox::DestructiveRole},
                                              {QStringLiteral("Cancel"), QMessageBox::RejectRole}}};
    const auto box = WorkspaceDialogs::makeMessageBox(confirmation, nullptr);
    QCOMPARE(box->text(), confirmation.title);
    QCOMPARE(box->informativeText(), confirmation.message);
    QCOMPARE(box->buttons().size(), 2);
    for (QAbstractButton* button : box->buttons()) {
        // A message box arranges its buttons by the platform's conventions, so their order in
        // buttons() need not be that of the confirmation. The index stored on each button leads
        // back to its entry.
        const auto& expected = confirmation.buttons.at(button->property(WorkspaceDialogs::kButtonIndex).toInt());
        QCOMPARE(button->text(), expected.title);
        QCOMPARE(box->buttonRole(button), expected.role);
    }
    // Escape and Return keep the script.
    QCOMPARE(box->escapeButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancel"));
}

// Supplies main() with the application object that the widgets need. The moc include below is
// required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestWorkspaceSidebar)
#include "tst_workspacesidebar.moc"
