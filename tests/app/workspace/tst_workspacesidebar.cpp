#include "WorkspaceFixture.h"
#include "theme/MacAppearanceMenu.h"
#include "workspace/BrandLabel.h"
#include "workspace/EmptyPanel.h"
#include "workspace/ErrorBanner.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>

using namespace quillora;
using namespace quillora::test;

namespace {

void typeContent(WorkspaceFixture& f, const QString& text) {
    QTextEdit* editor = f.view->editorColumn()->contentEditor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, text);
}

// Opens a row's context menu as a right click does and chooses "Delete…".
void deleteFromContextMenu(ScriptListRow* row) {
    QMenu* menu = nullptr;
    const auto connection =
        QObject::connect(row, &ScriptListRow::contextMenuShown, [&menu](QMenu* shown) { menu = shown; });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(8, 8), row->mapToGlobal(QPoint(8, 8)));
    QApplication::sendEvent(row, &event);
    QObject::disconnect(connection);
    QVERIFY(menu);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Delete…"));
    menu->actions().first()->trigger();
    menu->close();
    WorkspaceFixture::settle();
}

} // namespace

class TestWorkspaceSidebar : public QObject {
    Q_OBJECT
private slots:
    void emptyLibrary();
    void header();
    void spacing();
    void rowsShowTheDraftsScript();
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
    bool captionShown = false;
    for (const BrandLabel* label : sidebar.findChildren<BrandLabel*>()) {
        captionShown |= label->text() == QStringLiteral("YOUR SCRIPTS") && label->isVisibleTo(&sidebar);
    }
    QVERIFY(captionShown);
    f.click(sidebar.emptyPanel()->actionButton());
    QCOMPARE(sidebar.emptyPanel()->actionButton()->text(), QStringLiteral("New Script"));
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
    QCOMPARE(f.settings->value(QStringLiteral("quillora.mac.appearance")).toString(), QStringLiteral("dark"));
}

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
    QVERIFY(sidebar.width() - first.right() - 1 >= 10);
}

void TestWorkspaceSidebar::rowsShowTheDraftsScript() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    typeContent(f, QStringLiteral("!"));
    f.library->setSelectedID(f.ids[1]); // the library moves on; the edited draft of A stays
    f.settle();
    QVERIFY(f.row(f.ids[0])->isSelected());
    QVERIFY(!f.row(f.ids[1])->isSelected());
}

void TestWorkspaceSidebar::rejectedImportShowsAndClears_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sentenceStart");
    QTest::newRow("other extension") << "notes.rtf" << QByteArray("{\\rtf1}") << "Unsupported file type";
    QTest::newRow("not UTF-8") << "latin.txt" << QByteArray("caf\xe9") << "";
    QTest::newRow("too large") << "big.md" << QByteArray(ScriptLibrary::importByteLimit + 1, 'a') << "";
}

void TestWorkspaceSidebar::rejectedImportShowsAndClears() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sentenceStart);
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    const QString rejected = f.folder.write(name, bytes);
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
    QVERIFY(!f.view->sidebar()->exportButton()->isVisibleTo(f.view->sidebar()));
    QCOMPARE(f.library->scripts().size(), 1);

    f.dialogs->importFiles = {f.folder.write(QStringLiteral("Fine.txt"), "fine words")};
    f.click(f.view->sidebar()->importButton());
    QVERIFY(!f.view->sidebar()->isBannerShown());
    QCOMPARE(f.library->scripts().size(), 2);
    QCOMPARE(f.view->draft()->source->content, QStringLiteral("fine words"));
}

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
    QCOMPARE(sidebar.banner()->message(), *libraryError);

    f.repairLibraryWrites();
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
    QCOMPARE(f.view->importError(), WorkspaceView::kExportFailedMessage);
}

void TestWorkspaceSidebar::deleteWhileDirtyAsksTwice() {
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.show();
    typeContent(f, QStringLiteral(" changed"));
    f.dialogs->answers = {kDiscard, kDeleteScript};
    deleteFromContextMenu(f.row(f.ids[1]));
    QCOMPARE(f.dialogs->asked.size(), 2);
    QCOMPARE(f.dialogs->asked[0].title, QStringLiteral("Discard unsaved changes?"));
    QCOMPARE(f.dialogs->asked[1].title, QStringLiteral("Delete this script?"));
    QCOMPARE(f.dialogs->asked[1].message, QStringLiteral("This removes “B” from this computer."));
    QCOMPARE(f.library->scripts().size(), 1);
    QCOMPARE(f.library->document(f.ids[0])->content, QStringLiteral("alpha"));
    QCOMPARE(f.view->draft()->content, QStringLiteral("alpha"));
    QCOMPARE(f.view->sidebar()->rows().size(), 1);
}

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
    QVERIFY(!f.view->draft());
    QVERIFY(!f.view->editorColumn()->isEditorShown());
    // The recovery copy of an unreadable library is the refused file, byte for byte.
    const QString copy = f.folder.filePath(QStringLiteral("Quillora Library Recovery.json"));
    f.dialogs->exportFiles = {copy};
    f.click(sidebar.exportButton());
    QCOMPARE(f.dialogs->exportPanels, 1);
    QCOMPARE(readFile(copy), WorkspaceFixture::kDamagedLibrary);
    QVERIFY(!f.view->importError());
    QCOMPARE(sidebar.banner()->message(), *blocked);
}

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
        const auto& expected = confirmation.buttons.at(button->property(WorkspaceDialogs::kButtonIndex).toInt());
        QCOMPARE(button->text(), expected.title);
        QCOMPARE(box->buttonRole(button), expected.role);
    }
    // Escape and Return keep the script.
    QCOMPARE(box->escapeButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancel"));
}

QTEST_MAIN(TestWorkspaceSidebar)
#include "tst_workspacesidebar.moc"
