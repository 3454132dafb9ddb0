/*
 * Drives the application window, the workspace, the account sheet and the floating reader into
 * named states, collects the words found there in a VisibleTexts, and fails when foreign() returns
 * any of them. The first test checks the collector itself against a small window with known
 * contents. The others share one shape: bring up a state, wait for it to settle, add the window,
 * confirm that expected words were collected, then check for foreign ones. That confirmation
 * matters because a collection that read nothing would have no foreign texts either. Data-driven
 * rows choose the state by name, and the test body branches on that name.
 */
#include "../account/AccountSheetFixture.h"
#include "QuilloraAppFixture.h"
#include "VisibleTexts.h"

#include "platform/UpdateResultDialog.h"
#include "platform/VoiceMonitor.h"
#include "reader/OverlayReaderView.h"
#include "reader/ReaderChipPanel.h"
#include "reader/ReaderTextLayer.h"
#include "shell/DraftTerminationGuard.h"
#include "theme/BrandColor.h"
#include "widgets/BrandLabel.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QPainter>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>

#include <functional>

using namespace quillora;
using namespace quillora::test;

namespace {

// Every microphone sentence the voice monitor writes, as the workspace and the reader show it.
QList<std::pair<const char*, QString>> microphoneTexts() {
    // The first half of a pair ends up in a test row's name, the second in its microphone column.
    // The last sentence is built from a reason, so a sample reason is supplied to get a complete
    // one.
    return {{"requesting", VoiceMonitor::requestingText},
            {"denied", VoiceMonitor::deniedText},
            {"no input", VoiceMonitor::noInputText},
            {"changed", VoiceMonitor::changedText},
            {"ready", VoiceMonitor::readyText},
            {"off", VoiceMonitor::offText},
            {"could not start", VoiceMonitor::couldNotStartText(QStringLiteral("The sound server could not be used"))}};
}

// Runs open, which shows a modal dialog and waits for it; the dialog is read while it is up, then closed.
bool readModal(VisibleTexts& texts, const QString& state, const std::function<void()>& open) {
    // Set at the first modal widget found, so that later ticks neither read the same dialog twice
    // nor touch one that opens after it.
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    // open() does not return while its dialog is up, so the reading has to happen from a timer
    // that fires inside the dialog's own event loop. The texts are added before close(), while the
    // dialog is still showing them.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && !seen) {
            seen = true;
            texts.addWindow(modal, state);
            modal->close();
        }
    });
    poll.start();
    QTimer limit;
    limit.setSingleShot(true);
    // A second way out: if a modal widget is still up after five seconds, it is closed so that
    // open() can return and the test does not hang there.
    QObject::connect(&limit, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    limit.start(5000);
    open();
    // False means that no modal widget appeared while open() ran; callers verify this, so a dialog
    // that fails to open is reported.
    return seen;
}

// Reads a workspace confirmation as the application shows it.
void addConfirmation(VisibleTexts& texts, const QString& state, const WorkspaceConfirmation& confirmation) {
    // The box has no parent and is not run modally, so nothing waits for an answer.
    const auto box = WorkspaceDialogs::makeMessageBox(confirmation, nullptr);
    texts.addWindow(box.get(), state);
}

void expectNoForeignTexts(const VisibleTexts& texts) {
    // A failing QVERIFY2 returns from this helper, not from the test that called it. The tests
    // therefore call it as their last step, with nothing after it that relies on success.
    const QStringList foreign = texts.foreign();
    QVERIFY2(foreign.isEmpty(), qPrintable(QStringLiteral("\n") + foreign.join(QLatin1Char('\n'))));
}

// A widget that only paints its text, with nothing to read it by.
class PaintedOnly final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The string exists nowhere but in this call: no property, tooltip or accessible name carries
    // it, so finding it proves that painting is recorded.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Press ⌘K to search"));
    }
};

} // namespace

// Walks what a person reads in every window, menu, tray menu and dialog, in the states the screenshot tests
// reach, and fails on a text that names the Mac, its keys, its settings or its menu bar.
class TestVisibleTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void walkerReadsWhatIsDrawnHiddenOrInMenus();
    void application();
    void workspace_data();
    void workspace();
    void unreadableLibraryInTheDefaultFolder();
    void accountSheet_data();
    void accountSheet();
    void reader_data();
    void reader();

private:
    // Serves as the default data folder for the whole run. unreadableLibraryInTheDefaultFolder
    // damages a library in it and removes the folder when it ends.
    TempFolder m_data;
};

void TestVisibleTexts::initTestCase() {
    BrandResources::registerFonts();
    // Whatever falls back to the default data folder stays in the test's own.
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
}

void TestVisibleTexts::walkerReadsWhatIsDrawnHiddenOrInMenus() {
    QWidget window;
    window.resize(400, 200);
    auto* painted = new PaintedOnly(&window);
    painted->resize(300, 40);
    auto* hidden = new QLabel(QStringLiteral("Later"), &window);
    hidden->setToolTip(QStringLiteral("Open System Settings"));
    // The label stays hidden and its foreign words are in the tooltip, so this covers two things
    // at once: widgets not on view, and text that is not a label's own.
    hidden->hide();
    auto* menu = new QMenu(&window);
    menu->addAction(QStringLiteral("Keep in menu bar"));
    auto* allowed = new BrandLabel(VisibleTexts::allowedSentences().first(), QFont(), BrandColor::paper(), &window);
    allowed->setWordWrap(true);
    // At 120 pixels the sentence has to wrap, which makes the label draw it in several pieces. The
    // pieces have to be recognised as parts of an allowed sentence.
    allowed->resize(120, 200);

    VisibleTexts texts;
    texts.addWindow(&window, QStringLiteral("fixture"));
    const QString foreign = texts.foreign().join(QLatin1Char('\n'));
    // An entry reads as the place, a colon and the text, so these strings check where a text was
    // found as well as what it says.
    for (const char* expected :
         {"(drawn): Press ⌘K to search", "QLabel.toolTip: Open System Settings", "QMenu › action: Keep in menu bar"}) {
        QVERIFY2(foreign.contains(QString::fromUtf8(expected)), qPrintable(foreign));
    }
    // The allowed sentence passes whole and in the pieces its label draws on several lines.
    QVERIFY2(!foreign.contains(QStringLiteral("iPhone")), qPrintable(foreign));
    QStringList pieces;
    for (const VisibleTexts::Text& text : texts.texts()) {
        if (text.drawn && text.where.contains(QStringLiteral("BrandLabel"))) {
            pieces.append(text.text);
        }
    }
    // Guards the check above against passing for the wrong reason. More than one piece shows that
    // the label did wrap, and "Mac" in the joined pieces shows that the sentence was recorded and
    // then allowed, not missed.
    QVERIFY2(pieces.size() > 1 && pieces.join(QString()).contains(QStringLiteral("Mac")), qPrintable(pieces.join('|')));
}

void TestVisibleTexts::application() {
    QuilloraAppFixture f(true, {}, {}, false);
    f.showWindowWithSaveHook(std::nullopt);
    // The banner has to be up before the window is read, or its words would go unchecked.
    QVERIFY(f.app->window().banner()->isVisible());
    VisibleTexts texts;
    texts.addWindow(&f.app->window(), QStringLiteral("window"));
    texts.addMenu(&f.tray(), QStringLiteral("tray"));
    QVERIFY(f.app->trayMenu().trayIcon());
    // The tooltip belongs to the tray icon and not to its menu, so it is added by hand.
    texts.add(QStringLiteral("tray › icon.toolTip"), f.app->trayMenu().trayIcon()->toolTip());

    // The reader and, collapsed, its chip.
    f.app->coordinator().overlay().show();
    QVERIFY(f.readerVisible());
    texts.addWindow(f.app->coordinator().overlay().panel(), QStringLiteral("reader"));
    // The panel has been read by now; collapsing replaces it with the chip, so the two are read
    // one after the other.
    f.app->coordinator().overlay().collapse();
    QVERIFY(f.app->coordinator().overlay().chip()->isVisible());
    texts.addWindow(f.app->coordinator().overlay().chip(), QStringLiteral("chip"));

    // The account sheet over the window.
    f.app->openAccount();
    const auto sheets = f.app->window().findChildren<AccountSheet*>();
    QCOMPARE(sheets.size(), 1);
    // Reading waits until the account is idle, so the sheet is not caught in the middle of a
    // request.
    QTRY_VERIFY(!f.app->coordinator().account().isBusy());
    texts.addWindow(sheets.first(), QStringLiteral("account"));
    // The account sheet is put away before the dialogs, because readModal takes whatever modal
    // widget is active.
    f.app->setShowingAccount(false);

    // The dialogs: About, the quit alert, each answer to "Check for Updates…" and the file panels.
    QVERIFY(readModal(texts, QStringLiteral("about"), [&f] {
        item(f.menu(QStringLiteral("Quillora Rivuder")), QStringLiteral("About Quillora Rivuder"))->trigger();
    }));
    // The registry is shared by the whole process. Reporting unsaved drafts makes the termination
    // guard ask its question, and the empty function set afterwards stops this answer from
    // reaching later tests.
    EditorDraftRegistry::shared().setHasUnsavedDrafts([] { return true; });
    QVERIFY(readModal(texts, QStringLiteral("quit alert"),
                      [&f] { (void)f.app->terminationGuard().applicationShouldTerminate(); }));
    EditorDraftRegistry::shared().setHasUnsavedDrafts({});
    using Outcome = UpdateCheckResult::Outcome;
    // The result carries both versions, the address and the failure reason whatever the outcome,
    // so the dialog has everything it may want to show.
    for (const Outcome outcome : {Outcome::upToDate, Outcome::updateAvailable, Outcome::failed}) {
        const UpdateCheckResult result{outcome, QStringLiteral("1.0.0"), QStringLiteral("2.0"),
                                       QUrl(QStringLiteral("https://example.com/2.0")),
                                       QStringLiteral("The update feed could not be loaded.")};
        UpdateResultDialog dialog(result);
        texts.addWindow(&dialog, QStringLiteral("update %1").arg(int(outcome)));
    }
    const auto import = WorkspaceDialogs::makeImportDialog(nullptr);
    texts.addWindow(import.get(), QStringLiteral("import panel"));
    const auto recovery = WorkspaceDialogs::makeRecoveryExportDialog(nullptr);
    texts.addWindow(recovery.get(), QStringLiteral("recovery panel"));

    // Read, not skipped: each part left its own words.
    for (const char* expected : {"Open Script Library", "Show / Hide Floating Reader", "Microphone Privacy Settings…",
                                 "Play in floating reader", "Open Reader", "Bring your scripts with you",
                                 "Discard and Quit", "Could not check for updates.", "Import Script"}) {
        QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
    }
    expectNoForeignTexts(texts);
}

// The ten states run with the microphone off, and the seven microphone sentences run on the
// "library" state alone: 17 rows in place of the 70 that all combinations would take.
void TestVisibleTexts::workspace_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("microphone");
    for (const char* state : {"library", "empty", "error", "new", "edited", "blocked", "signed in", "signed out",
                              "delete asked", "discard asked"}) {
        QTest::newRow(state) << QString::fromLatin1(state) << VoiceMonitor::offText;
    }
    for (const auto& [name, text] : microphoneTexts()) {
        QTest::addRow("microphone %s", name) << QStringLiteral("library") << text;
    }
}

void TestVisibleTexts::workspace() {
    QFETCH(QString, state);
    QFETCH(QString, microphone);
    // "blocked" also starts from an empty fixture, since it writes and then damages a library of
    // its own below.
    const bool empty = state == QLatin1String("empty") || state == QLatin1String("blocked");
    // The third script has neither title nor words, so whatever the workspace shows in their place
    // is read too.
    std::unique_ptr<WorkspaceFixture> f(empty
                                            ? new WorkspaceFixture
                                            : new WorkspaceFixture({{"Quarterly all-hands", "Good morning, everyone."},
                                                                    {"Product demo", "This is the new reader."},
                                                                    {"", ""}}));
    // The order matters: creating a script puts something in the library, the file is damaged, and
    // the relaunch makes the library load it again and report the error.
    if (state == QLatin1String("blocked")) {
        f->library->createScript(QStringLiteral("Lost"), QStringLiteral("words"));
        f->damageLibraryFile();
        f->relaunch();
        QVERIFY(f->library->errorMessage());
    }
    // A voice mode is set in every state, because the checks at the end look for the microphone
    // sentence in all of them, "off" included.
    f->playback.setVoiceMode(PlaybackController::VoiceMode::followSpeech);
    f->playback.setMicrophoneStatus(microphone);
    if (state == QLatin1String("error")) {
        // The scripted dialogs hand this file back as the user's choice, so no file panel opens.
        // The import has to be refused for the error to appear.
        f->dialogs->importFiles = {f->folder.write(QStringLiteral("slides.pdf"), "%PDF")};
        f->view->requestTransition(EditorTransition::importScript());
        QVERIFY(f->view->importError());
    }
    f->show();
    if (state == QLatin1String("new")) {
        f->view->requestNewScript();
        WorkspaceFixture::settle();
    }
    // "discard asked" needs unsaved changes before it selects another script further down; without
    // them there would be nothing to ask about.
    if (state == QLatin1String("edited") || state == QLatin1String("discard asked")) {
        QTest::keyClicks(f->view->editorColumn()->contentEditor(), QStringLiteral(" Let us begin."));
    }
    // "signed out" signs in first, so it shows the workspace after leaving an account, unlike the
    // states that never had one.
    if (state == QLatin1String("signed in") || state == QLatin1String("signed out")) {
        f->signIn(QUuid::createUuid());
        if (state == QLatin1String("signed out")) {
            f->signOut();
        }
    }
    if (state == QLatin1String("delete asked")) {
        f->view->requestTransition(EditorTransition::deleteScript(*f->library->selectedScript()));
    }
    if (state == QLatin1String("discard asked")) {
        f->view->requestSelection(f->ids[1]);
    }
    if (state == QLatin1String("library")) {
        // A row's context menu, made when it opens, below the row.
        ScriptListRow* row = f->row(f->ids[0]);
        QVERIFY(row);
        QMenu* menu = nullptr;
        connect(row, &ScriptListRow::contextMenuShown, this, [&menu](QMenu* shown) { menu = shown; });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), row->mapToGlobal(QPoint(4, 4)));
        // sendEvent delivers the event before it returns, so the signal has already filled in menu
        // when it is checked.
        QApplication::sendEvent(row, &event);
        QVERIFY(menu);
    }
    VisibleTexts texts;
    texts.addWindow(f->view.get(), state);
    // The menu is not added separately, so this confirms that it was read along with the view.
    if (state == QLatin1String("library")) {
        QVERIFY(texts.contains(QStringLiteral("Delete…")));
    }
    // The scripted dialogs record a question instead of showing it, so its message box is built
    // here to be read.
    for (const WorkspaceConfirmation& asked : f->dialogs->asked) {
        addConfirmation(texts, state + QStringLiteral(" › confirmation"), asked);
    }
    if (state.endsWith(QLatin1String("asked"))) {
        QCOMPARE(f->dialogs->asked.size(), 1);
    }
    QVERIFY(texts.contains(QStringLiteral("Play in floating reader")));
    QVERIFY(texts.contains(microphone));
    expectNoForeignTexts(texts);
}

void TestVisibleTexts::unreadableLibraryInTheDefaultFolder() {
    // The banner names the library file, which lives in the default data folder.
    QString file;
    {
        ScriptLibrary first(std::nullopt);
        file = first.directory(std::nullopt) + QStringLiteral("/library.json");
    }
    // This has to hold before anything is overwritten or removed: it proves that the default
    // folder is the temporary one and not the user's own.
    QVERIFY(file.startsWith(m_data.path()));
    QVERIFY(QFile::exists(file));
    // Runs on a failed check as well, so a damaged library is not left for later tests. Being
    // declared before the library and the view, it acts after both are destroyed.
    const auto cleanup = qScopeGuard([this] { QDir(m_data.path()).removeRecursively(); });
    {
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(WorkspaceFixture::kDamagedLibrary);
    }
    TempFolder folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    // Opens the same default folder again and so meets the damaged file.
    ScriptLibrary library(std::nullopt);
    QVERIFY(library.errorMessage());
    PlaybackController playback;
    FakeAccount account;
    WorkspaceView view(library, playback, account, settings, {}, {}, std::make_unique<ScriptedDialogs>());
    view.resize(1040, 720);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    WorkspaceFixture::settle();
    VisibleTexts texts;
    texts.addWindow(&view, QStringLiteral("blocked in the default folder"));
    // The expected words come from the library itself, so the message can be reworded without
    // changing this test.
    QVERIFY(texts.contains(*library.errorMessage()));
    expectNoForeignTexts(texts);
}

void TestVisibleTexts::accountSheet_data() {
    QTest::addColumn<QString>("state");
    for (const char* state : {"signed-out", "waiting", "cancelled", "signed-in", "added", "nothing to add", "busy",
                              "links", "deletion asked"}) {
        QTest::newRow(state) << QString::fromLatin1(state);
    }
}

void TestVisibleTexts::accountSheet() {
    QFETCH(QString, state);
    // The three states before a completed sign-in are listed; any state added to the rows counts
    // as signed in unless it is named here too.
    const bool signedIn = state != QLatin1String("signed-out") && state != QLatin1String("waiting") &&
                          state != QLatin1String("cancelled");
    AccountSheetFixture f(state == QLatin1String("nothing to add") ? 0 : 2, signedIn);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;
    if (state == QLatin1String("waiting") || state == QLatin1String("cancelled")) {
        f.click(sheet.googleButton());
        // The session has to exist before "cancelled" can close its window; "waiting" stops here
        // with the sign-in still open.
        QTRY_COMPARE(f.built.size(), std::size_t(1));
        if (state == QLatin1String("cancelled")) {
            f.lastSession().closeWindow();
            QTRY_VERIFY(sheet.errorLine()->isVisible());
        }
    } else if (state == QLatin1String("added")) {
        f.click(sheet.addScriptsButton());
        // The sheet and the store finish separately, so both are waited for.
        QTRY_VERIFY(!sheet.addingScripts());
        QTRY_VERIFY(!f.store->isBusy());
    } else if (state == QLatin1String("nothing to add")) {
        sheet.addGuestScripts();
        QTRY_VERIFY(sheet.actionNotice());
    } else if (state == QLatin1String("busy")) {
        // Set directly, so the busy state lasts until the sheet is read instead of ending with
        // some request.
        f.store->setBusy(true);
    } else if (state == QLatin1String("links")) {
        sheet.linkGroup()->setExpanded(true);
    } else if (state == QLatin1String("deletion asked")) {
        sheet.confirmDeletion();
        QVERIFY(sheet.deletionConfirmation());
    }
    AccountSheetFixture::settle();
    VisibleTexts texts;
    texts.addWindow(&sheet, state);
    // Not every state leaves a notice; where there is one, it must be among the texts read.
    if (sheet.actionNotice()) {
        QVERIFY(texts.contains(*sheet.actionNotice()));
    }
    QVERIFY(texts.contains(QStringLiteral("Your Quillora account")));
    expectNoForeignTexts(texts);
}

void TestVisibleTexts::reader_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("microphone");
    for (const char* state : {"stopped", "playing", "empty"}) {
        // The empty microphone text tells reader() to skip the check for a microphone sentence.
        QTest::newRow(state) << QString::fromLatin1(state) << QString();
    }
    for (const auto& [name, text] : microphoneTexts()) {
        QTest::addRow("microphone %s", name) << QStringLiteral("microphone") << text;
    }
}

void TestVisibleTexts::reader() {
    QFETCH(QString, state);
    QFETCH(QString, microphone);
    TempFolder folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ScriptLibrary library(folder.filePath(QStringLiteral("library")));
    PlaybackController playback;
    // The view holds pointers to these three objects; they are declared before it and so outlive
    // it.
    OverlayReaderView view(&library, &playback, &settings);
    view.setReduceMotion(true);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.configured());
    if (state == QLatin1String("microphone")) {
        // workspace() uses followSpeech, so the microphone sentences are read under both voice
        // modes.
        playback.setVoiceMode(PlaybackController::VoiceMode::pauseWhileSpeaking);
        playback.setMicrophoneStatus(microphone);
        playback.toggle();
    } else if (state == QLatin1String("playing")) {
        playback.toggle();
    } else if (state == QLatin1String("empty")) {
        // With no script selected the text layer has no text, which leads to the branch below that
        // adds the empty text by hand.
        library.setSelectedID(std::nullopt);
    }
    QCoreApplication::processEvents();
    VisibleTexts texts;
    texts.addWindow(&view, state);
    // The empty state is drawn through an image, where the recorder cannot read it.
    if (!view.textLayer()->hasText()) {
        texts.add(QStringLiteral("reader › empty state"), QString::fromUtf8(ReaderTextLayer::kEmptyText));
    }
    QVERIFY(texts.contains(QStringLiteral("Reading speed")));
    if (!microphone.isEmpty()) {
        QVERIFY(texts.contains(microphone));
    }
    expectNoForeignTexts(texts);
}

QTEST_MAIN(TestVisibleTexts)
#include "tst_visibletexts.moc"
