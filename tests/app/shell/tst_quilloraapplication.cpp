/*
 * Drives the whole application through the fixture: menu and tray items are triggered, sliders and
 * keys pressed, and the effect is read back from the library, the playback, the settings and the
 * windows. Tests that end the application run it in runEventLoop and check the exit code, where 0
 * is a quit and 7 is the test itself ending a loop that was meant to go on. A modal box holds up
 * the code that opened it, so a repeating timer started beforehand finds and answers it. The draft
 * registry is shared by the whole process, and tests that depend on its answer install their own
 * callback once the window is up. Tests of what outlasts a run call relaunch() and then fetch the
 * window and its views again.
 */
#include "QuilloraAppFixture.h"

#include "account/AccountSheet.h"

#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "library/ScriptLibrary.h"
#include "platform/AppUpdater.h"
#include "platform/UpdateController.h"
#include "playback/PlaybackController.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderPanel.h"
#include "settings/SettingsStore.h"
#include "shell/DraftTerminationGuard.h"
#include "shell/QuilloraApplication.h"
#include "shell/TrayMenu.h"
#include "shell/WorkspaceWindow.h"
#include "theme/AppearanceMenu.h"
#include "theme/AppearancePreference.h"
#include "theme/QuilloraTypography.h"
#include "widgets/BrandLabel.h"
#include "workspace/EditorDraftRegistry.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceReaderControls.h"
#include "workspace/WorkspaceSidebar.h"
#include "workspace/WorkspaceView.h"

#include "InMemoryCloudTransport.h"
#include "LimitedRuns.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>

using namespace quillora;
using quillora::test::item;
using quillora::test::menuTitled;
using quillora::test::runEventLoop;

namespace {

// The texts of a menu's items in order, a divider as "—", each with its shortcut after a tab when it has one.
QStringList itemTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            texts << QStringLiteral("—");
        } else if (action->shortcut().isEmpty()) {
            // The text keeps its "&", so a changed access key fails the comparison too.
            texts << action->text();
        } else {
            // PortableText spells a shortcut the same in every locale and on every platform;
            // native text could differ from the expected "Ctrl+Q".
            texts << action->text() + QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
        }
    }
    return texts;
}

// Keys of the info map given to the fixture. The updater starts only in the row that has both
// entries and an https feed.
constexpr auto kUpdateKey = "QUILLORA_UPDATE_PUBLIC_KEY";
constexpr auto kFeedKey = "QUILLORA_UPDATE_FEED_URL";

} // namespace

// Qt Test runs a slot once for each row its _data slot adds. QFETCH finds a column by name and
// exact type, so renaming or retyping a column means changing both slots.
class TestQuilloraApplication : public QObject {
    Q_OBJECT

    using Fixture = test::QuilloraAppFixture;

private slots:
    void menusOfTheWorkspaceWindow() {
        Fixture f;
        QMenuBar& bar = *f.app->window().menuBar();
        QStringList titles;
        for (const QAction* action : bar.actions()) {
            titles << action->text();
        }
        // Each title and item with its access key after the "&".
        QCOMPARE(titles, (QStringList{QStringLiteral("&Quillora Rivuder"), QStringLiteral("&File"),
                                      QStringLiteral("&Reader")}));
        // f.menu() is given the title without the "&" that the menu bar's own text has.
        QCOMPARE(itemTexts(f.menu(QStringLiteral("Quillora Rivuder"))),
                 (QStringList{QStringLiteral("&About Quillora Rivuder"), QStringLiteral("Check for &Updates…"),
                              QStringLiteral("—"), QStringLiteral("&Quit Quillora Rivuder\tCtrl+Q")}));
        QCOMPARE(itemTexts(f.menu(QStringLiteral("File"))), (QStringList{QStringLiteral("&New Script\tCtrl+N")}));
        // No key equivalents in the reader menu.
        QCOMPARE(itemTexts(f.menu(QStringLiteral("Reader"))),
                 (QStringList{QStringLiteral("&Show / Hide Floating Reader"), QStringLiteral("&Play / Pause"),
                              QStringLiteral("&Restart Script"), QStringLiteral("—"),
                              QStringLiteral("&Microphone Privacy Settings…")}));
        QCOMPARE(f.app->window().windowTitle(), QStringLiteral("Quillora Rivuder"));
        // The window has not been shown yet, so this is the size it is built with, not one a
        // window manager gave it.
        QCOMPARE(f.app->window().size(), QSize(1040, 720));
    }

    void checkForUpdatesFollowsTheUpdater_data() {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no settings in this build") << QVariantMap() << false;
        QTest::newRow("key and https feed")
            << QVariantMap{{kUpdateKey, QStringLiteral("key")}, {kFeedKey, QStringLiteral("https://updates.test/f")}}
            << true;
        // A key alone is not enough: a feed over plain http leaves the updater off and the item
        // disabled.
        QTest::newRow("plain http feed") << QVariantMap{{kUpdateKey, QStringLiteral("key")},
                                                        {kFeedKey, QStringLiteral("http://updates.test/f")}}
                                         << false;
    }
    // Looks at the item and the controller at three moments: before the first show, after it, and
    // after hiding and showing again.
    void checkForUpdatesFollowsTheUpdater() {
        QFETCH(QVariantMap, info);
        QFETCH(bool, enabled);
        Fixture f(false, info);
        QAction* check = item(f.menu(QStringLiteral("Quillora Rivuder")), QStringLiteral("Check for Updates…"));
        QVERIFY(check);
        // Nothing is started before the window comes on screen.
        QVERIFY(!check->isEnabled());
        QCOMPARE(f.app->updater().controller(), nullptr);
        f.app->window().show();
        QCOMPARE(check->isEnabled(), enabled);
        // The item may be enabled only together with a controller that can do the check, so both
        // are held to the same column.
        QCOMPARE(f.app->updater().controller() != nullptr, enabled);
        // Showing the window again starts nothing new.
        UpdateController* first = f.app->updater().controller();
        f.app->window().hide();
        f.app->window().show();
        // In the rows without an updater both sides are null, which also shows that a second show
        // does not start one late.
        QCOMPARE(f.app->updater().controller(), first);
    }

    // Each request carries a fresh id, so a second New Script counts as a change even while the
    // first new draft is still blank.
    void newScriptAsksTheWorkspaceEachTime() {
        Fixture f;
        QAction* newScript = item(f.menu(QStringLiteral("File")), QStringLiteral("New Script"));
        QVERIFY(newScript);
        // The first run's sample script is open: starting the application asks for no new script.
        f.app->window().show();
        // Lets work queued by the start run first, so that a new script asked for late would
        // already show in the draft below.
        QCoreApplication::processEvents();
        const auto& opened = f.app->window().view()->draft();
        QVERIFY(opened && opened->source);
        // selectedID() is optional and QCOMPARE wants the same type on both sides, so the plain id
        // is wrapped.
        QCOMPARE(std::optional<QUuid>(opened->source->id), f.library().selectedID());
        const QUuid before = f.app->window().view()->newScriptRequest();
        newScript->trigger();
        // A draft without a source belongs to no stored script yet.
        QVERIFY(!f.app->window().view()->draft()->source);
        const QUuid first = f.app->window().view()->newScriptRequest();
        QVERIFY(first != before);
        newScript->trigger();
        QVERIFY(f.app->window().view()->newScriptRequest() != first);
        // The view must have taken over the very id the application handed out, not made one of
        // its own.
        QCOMPARE(f.app->window().view()->newScriptRequest(), f.app->newScriptRequest());
    }

    // What the user left selected is there at the next start: the script just made, or, when the new script
    // was never saved, the one selected before it.
    void selectionSurvivesAQuitAfterNew_data() {
        // The row's text is not only a label: the test compares it to choose whether to type and
        // whether to save.
        QTest::addColumn<QString>("leaveNewScript");
        QTest::newRow("saved") << "saved";
        QTest::newRow("untouched") << "untouched";
        QTest::newRow("typed, discarded at quit") << "typed";
    }
    void selectionSurvivesAQuitAfterNew() {
        QFETCH(QString, leaveNewScript);
        Fixture f(true);
        f.app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.app->window()));
        WorkspaceView& view = *f.app->window().view();
        const std::optional<QUuid> sample = f.library().selectedID();
        QVERIFY(sample);
        item(f.menu(QStringLiteral("File")), QStringLiteral("New Script"))->trigger();
        QVERIFY(view.draft() && view.draft()->isNew());
        WorkspaceEditorColumn& column = *view.editorColumn();
        // Only the saved row changes this. A script that was never saved has no stored id for the
        // next start to select, so the sample stays the expected one.
        std::optional<QUuid> expected = sample;
        if (leaveNewScript != QLatin1String("untouched")) {
            QTest::keyClicks(column.contentEditor(), QStringLiteral("Hello there."));
        }
        if (leaveNewScript == QLatin1String("saved")) {
            QTest::mouseClick(column.saveButton(), Qt::LeftButton);
            QVERIFY(view.draft() && view.draft()->source);
            expected = view.draft()->source->id;
        }
        // The quit alert, when it asks, is answered with "Discard and Quit".
        QTimer answer;
        // The alert is answered from a timer because the quit below waits for it. In rows where no
        // alert appears the timer finds no box and does nothing.
        connect(&answer, &QTimer::timeout, this, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                for (QAbstractButton* button : box->buttons()) {
                    // The button is picked by its title, so the order of the buttons in the box
                    // does not matter.
                    if (button->text() == DraftTerminationGuard::kDiscardTitle) {
                        button->click();
                    }
                }
            }
        });
        answer.start(20);
        // The quit is handed over as a step for runEventLoop and not triggered before it, because
        // Qt ignores a quit asked for while no event loop runs.
        QCOMPARE(runEventLoop([&f] { item(f.tray(), TrayMenu::kQuitText)->trigger(); }), 0);
        answer.stop();

        // view and column refer to the workspace of the first run and must not be used from here
        // on; the checks below go through f.app again.
        f.relaunch();
        f.app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.app->window()));
        QCOMPARE(f.library().selectedID(), expected);
        // The right selection is not enough: the script also has to be open in the editor.
        QVERIFY(f.app->window().view()->editorColumn()->isEditorShown());
    }

    // The About box is wide enough for its whole title, measured in the shipped text face at a title bar's
    // size with room for the bar's icon and buttons; none of its own lines is cut either.
    void aboutBoxShowsItsWholeTitle() {
        Fixture f;
        f.app->window().show();
        QString title;
        int width = 0;
        QStringList cut;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            QWidget* about = QApplication::activeModalWidget();
            // The timer may fire before the box is up, and then simply tries again at its next
            // turn.
            if (about == nullptr || !about->isVisible()) {
                return;
            }
            title = about->windowTitle();
            width = about->width();
            for (const BrandLabel* label : about->findChildren<BrandLabel*>()) {
                // A label that had to shorten its line displays something other than its full
                // text.
                if (label->displayedText() != label->text()) {
                    cut.append(label->displayedText());
                }
            }
            // Triggering the About item returns only once the box is closed, so without this the
            // test would never get past it.
            about->close();
        });
        look.start(10);
        item(f.menu(QStringLiteral("Quillora Rivuder")), QStringLiteral("About Quillora Rivuder"))->trigger();
        look.stop();
        // The title is still empty if the timer never found the box, so this also proves that the
        // width and the labels were really looked at.
        QCOMPARE(title, QStringLiteral("About Quillora Rivuder"));
        QFont bar = QuilloraTypography::body(15, QFont::DemiBold);
        // setBold raises the weight from DemiBold to Bold, so the title is measured in the heavier
        // face.
        bar.setBold(true);
        // An icon and three buttons of about 24 pixels each, with the bar's margins.
        const qreal needed = QFontMetricsF(bar).horizontalAdvance(title) + 4 * 24 + 40;
        // The extra room is 4 × 24 + 40 = 136 pixels, so a title 190 pixels long would need a box
        // at least 326 wide.
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u", ")));
    }

    // A speed set on the slider reads the same after the next launch, whichever whole number it was.
    void speedReadsTheSameAfterARelaunch_data() {
        QTest::addColumn<int>("speed");
        // In doubles 50 × 1.16 falls a hair short of 58, so a label that cut off the fraction
        // would read 57 here.
        QTest::newRow("58, stored as 50 × 1.16") << 58;
        QTest::newRow("57") << 57;
        QTest::newRow("113") << 113;
    }
    void speedReadsTheSameAfterARelaunch() {
        QFETCH(int, speed);
        Fixture f;
        f.app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.app->window()));
        QSlider* slider = f.app->window().view()->editorColumn()->readerControls()->speedSlider();
        slider->setFocus();
        // The slider counts in steps of 1/kSpeedScale pt/s, so the speed is scaled up to a slider
        // position.
        slider->setValue(speed * WorkspaceReaderControls::kSpeedScale);
        // A key on the slider writes its value, as a user's press does.
        QTest::keyClick(slider, Qt::Key_Right);
        // The step back ends on the wanted speed, so the last value written is that one and not
        // its neighbour.
        QTest::keyClick(slider, Qt::Key_Left);
        const QString shown = QString::number(speed) + QStringLiteral(" pt/s");
        QTRY_COMPARE(f.app->window().view()->editorColumn()->readerControls()->speedValue()->text(), shown);
        f.relaunch();
        f.app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.app->window()));
        // Compared at once and not polled: the label has to be right as soon as the window is on
        // screen.
        QCOMPARE(f.app->window().view()->editorColumn()->readerControls()->speedValue()->text(), shown);
    }

    // A panel opacity set on the slider reads as the percent it is, before and after the next launch: 0.29,
    // 0.57 and 0.58 times 100 come out a hair under it.
    void opacityReadsTheSameAfterARelaunch_data() {
        QTest::addColumn<int>("percent");
        QTest::newRow("29") << 29;
        QTest::newRow("57") << 57;
        QTest::newRow("58") << 58;
    }
    void opacityReadsTheSameAfterARelaunch() {
        QFETCH(int, percent);
        Fixture f;
        f.app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.app->window()));
        // Looked up anew at each use, because the controls from before relaunch() belong to the
        // first run's window.
        const auto controls = [&f] {
            return f.app->window().view()->editorColumn()->readerControls();
        };
        QSlider* slider = controls()->opacitySlider();
        slider->setFocus();
        // Multiplied before dividing: percent is an int, so percent / 100 on its own would be 0
        // for each of these rows.
        slider->setValue(percent * WorkspaceReaderControls::kOpacityScale / 100);
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Left);
        // QCOMPARE lets two doubles differ by a tiny relative amount, so a rounding error passes
        // here. It is the label below that would show 28 for 29 if the percent were cut and not
        // rounded.
        QCOMPARE(f.playback().opacity(), percent / 100.0);
        const QString shown = QStringLiteral("PANEL OPACITY · %1%").arg(percent);
        QTRY_COMPARE(controls()->opacityLabel()->text(), shown);
        f.relaunch();
        f.app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.app->window()));
        QCOMPARE(f.playback().opacity(), percent / 100.0);
        QCOMPARE(controls()->opacityLabel()->text(), shown);
    }

    void readerMenuItems() {
        Fixture f;
        // std::nullopt means no save hook, so no save decides whether the items below take effect.
        f.showWindowWithSaveHook(std::nullopt);
        QMenu& reader = f.menu(QStringLiteral("Reader"));
        item(reader, QStringLiteral("Show / Hide Floating Reader"))->trigger();
        QVERIFY(f.readerVisible());
        // Showing the reader from the menu asks for no play, unlike the view's showOverlay().
        QVERIFY(!f.playback().isPlayRequested());
        item(reader, QStringLiteral("Show / Hide Floating Reader"))->trigger();
        QVERIFY(!f.readerVisible());

        // A position away from the start and a running playback give Restart something to change;
        // it must both rewind and stop.
        f.playback().setOffset(120);
        f.playback().setIsPlaying(true);
        item(reader, QStringLiteral("Restart Script"))->trigger();
        // QCOMPARE's tolerance is relative, so against 0.0 only an exact zero passes.
        QCOMPARE(f.playback().offset(), 0.0);
        QVERIFY(!f.playback().isPlaying());

        item(reader, QStringLiteral("Microphone Privacy Settings…"))->trigger();
        QCOMPARE(f.launched.size(), 1);
        QCOMPARE(f.launched.first().program, QStringLiteral("/usr/bin/pavucontrol"));
    }

    // With nothing in the editor to save (no script left, an account whose pulled scripts none is chosen yet,
    // a new script nothing was typed into, or a script left as it was while a saved sign-in has just switched
    // the library to the account), the reader opens from the hot key, the Reader menu and the tray.
    void readerOpensWithNothingToSave_data() {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("from");
        // Four editor states times three ways to open the reader make twelve rows.
        for (const char* editor : {"no script", "none chosen", "blank new script", "sign-in just restored"}) {
            for (const char* from : {"hot key", "Reader menu", "tray"}) {
                // Qt Test stores a const char* streamed into a row as a QString, which is the type
                // both columns ask for.
                QTest::addRow("%s, %s", editor, from) << editor << from;
            }
        }
    }
    void readerOpensWithNothingToSave() {
        QFETCH(QString, editor);
        QFETCH(QString, from);
        Fixture f;
        f.app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.app->window()));
        if (editor == QLatin1String("blank new script")) {
            item(f.menu(QStringLiteral("File")), QStringLiteral("New Script"))->trigger();
        } else if (editor == QLatin1String("sign-in just restored")) {
            // The sample script stays open and untouched; the library is switched to the account
            // only further down, right before the reader is asked for.
            QCoreApplication::processEvents();
            QVERIFY(f.app->window().view()->draft().has_value());
        } else {
            // Held as a copy, because deleteScript changes the library's list while this loop
            // runs.
            const auto scripts = f.library().scripts();
            for (const auto& script : scripts) {
                f.library().deleteScript(script.id);
            }
            if (editor == QLatin1String("none chosen")) {
                f.library().createScript(QStringLiteral("Pulled"), QStringLiteral("Words from elsewhere."));
                // Cleared explicitly, so that the library holds a script and none is chosen, which
                // is what sets this row apart from "no script".
                f.library().setSelectedID(std::nullopt);
            }
        }
        QCoreApplication::processEvents();
        // Checks the common starting point of the rows: either no draft at all, or one with
        // nothing to save.
        QVERIFY(!f.app->window().view()->draft() || !f.app->window().view()->draft()->hasUnsavedChanges());
        // Kept until after the events above are handled. A processEvents after the switch would
        // let the window catch up, and the row would miss the moment in between.
        if (editor == QLatin1String("sign-in just restored")) {
            // The window hears of it through the event loop, after the key.
            f.library().useAccountScope(QUuid::createUuid());
        }

        if (from == QLatin1String("hot key")) {
            // No hot key can be grabbed without an X11 display, so this row calls the coordinator
            // directly.
            f.app->coordinator().toggleReader();
        } else if (from == QLatin1String("Reader menu")) {
            item(f.menu(QStringLiteral("Reader")), QStringLiteral("Show / Hide Floating Reader"))->trigger();
        } else {
            item(f.tray(), TrayMenu::kToggleReaderText)->trigger();
        }
        QVERIFY(f.readerVisible());
        QCoreApplication::processEvents();
        // By now the window has heard of the account switch too, and that must not have turned
        // into an error in the workspace.
        QCOMPARE(f.app->window().view()->importError(), std::nullopt);
    }

    // Where no sound settings program is installed the item is disabled and says why; one installed while
    // the application runs is offered the next time the menu opens.
    void microphoneSettingsOnlyWhereAProgramIsInstalled() {
        Fixture f;
        f.installedPrograms.clear();
        f.showWindowWithSaveHook(std::nullopt);
        QMenu& reader = f.menu(QStringLiteral("Reader"));
        QAction* settings = item(reader, QStringLiteral("Microphone Privacy Settings…"));
        // The menu is really opened and not just read, because the item is brought up to date when
        // the menu opens.
        reader.popup(f.app->window().mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(&reader));
        QVERIFY(!settings->isEnabled());
        QCOMPARE(settings->toolTip(), QStringLiteral("No sound settings program is installed (GNOME Settings, KDE "
                                                     "System Settings or PulseAudio Volume Control)."));
        // A QMenu shows no tool tips unless told to; without this the reason would be set but
        // never seen.
        QVERIFY(reader.toolTipsVisible());
        // Triggering a disabled action does nothing, so no launch may be recorded.
        settings->trigger();
        QVERIFY(f.launched.isEmpty());
        reader.hide();

        f.installedPrograms = {QStringLiteral("gnome-control-center")};
        reader.popup(f.app->window().mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(&reader));
        // The same action pointer is used after the second opening, so the menu has to update its
        // item in place and not rebuild it.
        QVERIFY(settings->isEnabled());
        settings->trigger();
        QCOMPARE(f.launched.size(), 1);
        QCOMPARE(f.launched.first().program, QStringLiteral("/usr/bin/gnome-control-center"));
        // GNOME Settings takes the name of the panel to open as its argument.
        QCOMPARE(f.launched.first().arguments, QStringList{QStringLiteral("sound")});
        reader.hide();
    }

    // savesAfter tells how far the item got: 0 means the hook was not asked, 1 that it was asked
    // once, whatever it answered.
    void playPauseSteps_data() {
        QTest::addColumn<bool>("readerShown");
        QTest::addColumn<QString>("content"); // empty: nothing selected
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("hook"); // 0: none, 1: saves, 2: refuses
        QTest::addColumn<bool>("playingAfter");
        QTest::addColumn<int>("savesAfter");
        const QString text = QStringLiteral("Good evening.");
        QTest::newRow("reader hidden") << false << text << false << 1 << false << 0;
        // While the reader is hidden the item leaves playback alone, so what was playing goes on;
        // the tray's Pause differs in this.
        QTest::newRow("reader hidden while playing") << false << text << true << 1 << true << 0;
        QTest::newRow("nothing selected") << true << QString() << false << 1 << false << 0;
        QTest::newRow("only white space") << true << QStringLiteral(" \n\t \n") << false << 1 << false << 0;
        // A hook that would save is installed, yet pausing must not ask it.
        QTest::newRow("playing pauses without saving") << true << text << true << 1 << false << 0;
        QTest::newRow("save refused") << true << text << false << 2 << false << 1;
        QTest::newRow("saved, then plays") << true << text << false << 1 << true << 1;
        QTest::newRow("no hook, plays") << true << text << false << 0 << true << 0;
    }
    // Builds the row's state in the order script, save hook, reader, playback, and then triggers
    // the item once.
    void playPauseSteps() {
        QFETCH(bool, readerShown);
        QFETCH(QString, content);
        QFETCH(bool, playing);
        QFETCH(int, hook);
        QFETCH(bool, playingAfter);
        QFETCH(int, savesAfter);
        Fixture f;
        if (content.isEmpty()) {
            f.library().setSelectedID(std::nullopt);
        } else {
            // The blank and the spoken text both have to be the selected script for their rows to
            // mean anything.
            f.library().createScript(QStringLiteral("Talk"), content);
        }
        // 0 gives no hook, 1 a hook that answers true (saved) and 2 one that answers false
        // (refused).
        f.showWindowWithSaveHook(hook == 0 ? std::nullopt : std::optional<bool>(hook == 1));
        if (readerShown) {
            // Shown through the overlay itself and not by toggling, so that the saves counted
            // below are those of Play / Pause alone.
            f.app->coordinator().overlay().show();
        }
        f.playback().setIsPlaying(playing);

        item(f.menu(QStringLiteral("Reader")), QStringLiteral("Play / Pause"))->trigger();
        QCOMPARE(f.playback().isPlaying(), playingAfter);
        QCOMPARE(f.saves, savesAfter);
    }

    void playButtonSavesRequestsPlayAndShows_data() {
        QTest::addColumn<int>("hook"); // 0: none, 1: saves, 2: refuses
        QTest::addColumn<bool>("shown");
        QTest::newRow("no hook") << 0 << true;
        QTest::newRow("saved") << 1 << true;
        QTest::newRow("refused") << 2 << false;
    }
    void playButtonSavesRequestsPlayAndShows() {
        QFETCH(int, hook);
        QFETCH(bool, shown);
        Fixture f;
        f.showWindowWithSaveHook(hook == 0 ? std::nullopt : std::optional<bool>(hook == 1));
        f.app->window().view()->showOverlay();
        QCOMPARE(f.readerVisible(), shown);
        // A refused save must leave no play request behind, or the script could start the next
        // time the reader is shown.
        QCOMPARE(f.playback().isPlayRequested(), shown);
        // The hook is asked exactly once, also where it refuses.
        QCOMPARE(f.saves, hook == 0 ? 0 : 1);
    }

    void trayMenu() {
        Fixture f;
        // The reader's hot key is part of the item's text, after two spaces. It is not a shortcut
        // of the action, or itemTexts would put it after a tab.
        QCOMPARE(itemTexts(f.tray()),
                 (QStringList{QStringLiteral("&Open Script Library"), QStringLiteral("&Show / Hide Reader  Ctrl+Alt+P"),
                              QStringLiteral("&Pause"), QStringLiteral("&Restart"), QStringLiteral("—"),
                              QStringLiteral("Quillora &Account…"), QStringLiteral("&Quit Quillora Rivuder\tCtrl+Q")}));
        // Without a tray there is no icon, but the menu is there for the window's menus to share.
        QCOMPARE(f.app->trayMenu().trayIcon(), nullptr);

        // "Open Script Library" brings a closed window back.
        QVERIFY(!f.app->window().isVisible());
        item(f.tray(), TrayMenu::kOpenLibraryText)->trigger();
        QVERIFY(f.app->window().isVisible());

        item(f.tray(), TrayMenu::kToggleReaderText)->trigger();
        QVERIFY(f.readerVisible());
        item(f.tray(), TrayMenu::kToggleReaderText)->trigger();
        QVERIFY(!f.readerVisible());

        // "Pause" pauses also while the reader is hidden.
        f.playback().setIsPlaying(true);
        item(f.tray(), TrayMenu::kPauseText)->trigger();
        QVERIFY(!f.playback().isPlaying());

        f.playback().setOffset(80);
        item(f.tray(), TrayMenu::kRestartText)->trigger();
        QCOMPARE(f.playback().offset(), 0.0);
    }

    void accountItemOpensTheWindowAndTheSheet() {
        Fixture f;
        item(f.tray(), TrayMenu::kAccountText)->trigger();
        QVERIFY(f.app->window().isVisible());
        QVERIFY(f.app->showingAccount());
        QCOMPARE(f.sheetsPresented, 1);
        // Asking again while it is open raises the same sheet.
        item(f.tray(), TrayMenu::kAccountText)->trigger();
        QCOMPARE(f.sheetsPresented, 1);
        // Dismissing it ends the showing; the workspace's account button opens a new one.
        auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(sheet);
        // Ends the sheet as Escape would.
        sheet->reject();
        QTRY_VERIFY(!f.app->showingAccount());
        f.app->window().view()->showAccount();
        QVERIFY(f.app->showingAccount());
        QCOMPARE(f.sheetsPresented, 2);
    }

    void accountSheetOverTheWindow() {
        // The last argument false makes the application open its real AccountSheet, which the cast
        // below relies on.
        Fixture f(false, {}, {}, false);
        item(f.tray(), TrayMenu::kAccountText)->trigger();
        // Reached while the sheet is still open: it is modal, but opening it does not wait for it
        // to close as the About box does.
        QVERIFY(f.app->showingAccount());
        auto* sheet = qobject_cast<AccountSheet*>(QApplication::activeModalWidget());
        QVERIFY(sheet);
        QCOMPARE(sheet->window()->parentWidget(), &f.app->window());
        // Addresses are compared, because the sheet has to work on the coordinator's own account
        // and library and not on copies.
        QCOMPARE(&sheet->account(), &f.app->coordinator().account());
        QCOMPARE(&sheet->library(), &f.app->coordinator().library());
        // Opening it again raises the one that is open.
        f.app->window().view()->showAccount();
        QCOMPARE(f.app->window().findChildren<AccountSheet*>().size(), 1);
        sheet->close();
        QTRY_VERIFY(!f.app->showingAccount());
    }

    void trayIconWhereTheDesktopHasATray() {
        Fixture f(true);
        QVERIFY(f.app->trayMenu().trayIcon() != nullptr);
        // The icon must use the same menu object that exists without a tray, so that the two
        // cannot drift apart.
        QCOMPARE(f.app->trayMenu().trayIcon()->contextMenu(), f.app->trayMenu().menu());
        QCOMPARE(f.app->trayMenu().trayIcon()->toolTip(), QStringLiteral("Quillora Rivuder"));
        QVERIFY(!f.app->trayMenu().trayIcon()->icon().isNull());
    }

    void closingTheWindow_data() {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("unsaved");
        // 7 never comes from the application: the test ends the loop with it where the application
        // is expected to go on, so it cannot be taken for a quit's 0.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("visibleAfter");
        // With a tray the window only hides; the application goes on.
        QTest::newRow("tray") << true << false << 7 << false;
        // Without one, closing the window is a quit request...
        QTest::newRow("no tray") << false << false << 0 << true;
        // ...which the quit guard may refuse; the window stays then.
        QTest::newRow("no tray, drafts kept") << false << true << 7 << true;
    }
    void closingTheWindow() {
        QFETCH(bool, trayAvailable);
        QFETCH(bool, unsaved);
        QFETCH(int, exitCode);
        QFETCH(bool, visibleAfter);
        Fixture f(trayAvailable);
        f.showWindowWithSaveHook(std::nullopt);
        // Stands in for real typing: the quit guard hears this answer about drafts, and only true
        // brings up its alert.
        EditorDraftRegistry::shared().setHasUnsavedDrafts([unsaved] { return unsaved; });
        // Answers the guard's alert with Cancel.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->reject();
            }
        });
        answer.start(20);
        // Where the application goes on, nothing ends the loop: the test does, once it has had a second to quit.
        QTimer goesOn;
        goesOn.setSingleShot(true);
        connect(&goesOn, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        const int code = runEventLoop([&f, &goesOn, exitCode] {
            // Started inside the loop, right before the close, so the whole second is left for a
            // quit that should not come.
            if (exitCode == 7) {
                goesOn.start(1000);
            }
            f.app->window().close();
        });
        QCOMPARE(code, exitCode);
        // Without a tray the window is still visible after a successful quit, because the close
        // was turned into a quit request and did not hide it.
        QCOMPARE(f.app->window().isVisible(), visibleAfter);
    }

    void quitItemQuitsThroughTheGuard_data() {
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void quitItemQuitsThroughTheGuard() {
        QFETCH(bool, trayAvailable);
        Fixture f(trayAvailable);
        f.showWindowWithSaveHook(std::nullopt);
        int asked = 0;
        // Answers that nothing is unsaved, so the guard lets the quit through without an alert,
        // and counts how often it is asked.
        EditorDraftRegistry::shared().setHasUnsavedDrafts([&asked] {
            ++asked;
            return false;
        });
        const int code = runEventLoop([&f] { item(f.tray(), TrayMenu::kQuitText)->trigger(); });
        QCOMPARE(code, 0);
        // Once exactly: 0 would mean that the quit went past the guard, 2 that ending the
        // application asked it again.
        QCOMPARE(asked, 1);
    }

    // Ctrl+Q quits from every window of the application, each time through the quit guard.
    void quitKeysFromEveryWindow_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("unsaved");
        // Five windows, each with and without unsaved drafts, make ten rows.
        for (const char* window : {"workspace", "account sheet", "reader", "about box", "tray menu"}) {
            QTest::addRow("%s", window) << QString::fromLatin1(window) << false;
            QTest::addRow("%s, drafts unsaved", window) << QString::fromLatin1(window) << true;
        }
    }
    void quitKeysFromEveryWindow() {
        QFETCH(QString, window);
        QFETCH(bool, unsaved);
        // The tray is there and the account sheet is the real one, since the key has to be pressed
        // in an AccountSheet.
        Fixture f(true, {}, {}, false);
        f.showWindowWithSaveHook(std::nullopt);
        int asked = 0;
        EditorDraftRegistry::shared().setHasUnsavedDrafts([&asked, unsaved] {
            ++asked;
            return unsaved;
        });
        // How the window is opened, and the widget that has the keyboard once it is.
        std::function<void()> open = [] {
        };
        // The workspace row keeps these two defaults: nothing to open, and the keyboard in the
        // window itself.
        std::function<QWidget*()> keyboard = [&f] {
            return &f.app->window();
        };
        if (window == QLatin1String("account sheet")) {
            open = [&f] {
                f.app->openAccount();
            };
            keyboard = [] {
                // Null until the sheet is the active modal widget, which the key timer below takes
                // as "not yet".
                return qobject_cast<AccountSheet*>(QApplication::activeModalWidget());
            };
        } else if (window == QLatin1String("reader")) {
            open = [&f] {
                f.app->coordinator().toggleReader();
            };
            keyboard = [&f]() -> QWidget* {
                return f.app->coordinator().overlay().panel();
            };
        } else if (window == QLatin1String("about box")) {
            open = [&f] {
                item(f.menu(QStringLiteral("Quillora Rivuder")), QStringLiteral("About Quillora Rivuder"))->trigger();
            };
            keyboard = [] {
                return QApplication::activeModalWidget();
            };
        } else if (window == QLatin1String("tray menu")) {
            open = [&f] {
                f.tray().popup(f.app->window().mapToGlobal(QPoint(30, 30)));
            };
            keyboard = [&f]() -> QWidget* {
                return &f.tray();
            };
        }
        // The guard's alert, when drafts are unsaved: Cancel keeps the application.
        int alerts = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&alerts] {
            // Recognised by its text, so that no other modal box is rejected and counted as the
            // guard's alert.
            if (auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                alert != nullptr && alert->text() == DraftTerminationGuard::kMessage && alert->isVisible()) {
                ++alerts;
                alert->reject();
                // The loop is ended a little later and not here, so that the refused quit is over
                // first. Without drafts the quit itself ends the loop with 0.
                QTimer::singleShot(50, qApp, [] { QCoreApplication::exit(7); });
            }
        });
        answer.start(10);
        QTimer press;
        connect(&press, &QTimer::timeout, this, [&] {
            QWidget* target = keyboard();
            // Waits for the window to be visible, and so to have a handle, then presses at each
            // turn until the guard has been asked. A press after that could be counted as a second
            // question.
            if (target == nullptr || !target->isVisible() || asked > 0) {
                return;
            }
            // Sent to the window's handle and not to a widget, so the key takes the path of one
            // coming from the window system.
            QTest::keyClick(target->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        });
        const int code = runEventLoop([&] {
            // The key timer starts before the window is opened, because opening the About box
            // returns only when the box closes.
            press.start(10);
            open();
        });
        press.stop();
        answer.stop();
        QCOMPARE(asked, 1);
        QCOMPARE(alerts, unsaved ? 1 : 0);
        QCOMPARE(code, unsaved ? 7 : 0);
    }

    // Discarding the drafts ends the application at once, also where closing the window is itself a quit.
    void discardAndQuitEndsTheApplication_data() {
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void discardAndQuitEndsTheApplication() {
        QFETCH(bool, trayAvailable);
        Fixture f(trayAvailable);
        f.showWindowWithSaveHook(std::nullopt);
        // Goes on saying "unsaved" even after the discard. If ending the application asked the
        // guard again, a second alert would come up and the count below would be 2.
        EditorDraftRegistry::shared().setHasUnsavedDrafts([] { return true; });
        int alerts = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&alerts] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            ++alerts;
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == DraftTerminationGuard::kDiscardTitle) {
                    button->click();
                }
            }
        });
        answer.start(20);
        const int code = runEventLoop([&f] { item(f.tray(), TrayMenu::kQuitText)->trigger(); });
        QCOMPARE(code, 0);
        QCOMPARE(alerts, 1);
    }

    void bannerWhileTheHotKeyIsUnavailable() {
        // Offscreen there is no X11 display to grab the hot key on.
        Fixture f;
        f.showWindowWithSaveHook(std::nullopt);
        QVERIFY(!f.app->coordinator().shortcutAvailable());
        QLabel* banner = f.app->window().banner();
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->text(),
                 QStringLiteral("Ctrl+Alt+P is already in use. Open the reader from the button or tray."));
        // The banner spans the whole width of the window's content and is not just as wide as its
        // text.
        QCOMPARE(banner->width(), f.app->window().centralWidget()->width());
        // The tray item still toggles the reader.
        item(f.tray(), TrayMenu::kToggleReaderText)->trigger();
        QVERIFY(f.readerVisible());
    }

    void storedAppearanceIsAppliedOnEveryAppearanceAndChange() {
        // The value is put in the settings through the fixture's set-up step, so the very first
        // show has to find it.
        Fixture f(false, {}, [](SettingsStore& settings) {
            settings.setValue(QStringLiteral("quillora.mac.appearance"), QStringLiteral("dark"));
        });
        const auto windowLightness = [] {
            // Lightness runs from 0 to 255, so 128 parts dark from light without tying the test to
            // the theme's exact colours.
            return QApplication::palette().color(QPalette::Window).lightness();
        };
        f.app->window().show();
        QVERIFY(windowLightness() < 128);
        // The sidebar's picker stores the choice; the application applies what is stored.
        f.app->window().view()->sidebar()->appearanceMenu()->setRawValue(QStringLiteral("light"));
        QVERIFY(windowLightness() > 128);
        // Changed elsewhere: applied again when the window comes back.
        f.app->window().hide();
        // Written straight into the settings, past the picker and while the window is hidden, so
        // only the next show can apply it.
        f.settings.setValue(QStringLiteral("quillora.mac.appearance"), QStringLiteral("dark"));
        f.app->window().show();
        QVERIFY(windowLightness() < 128);
        // The palette belongs to QApplication and outlives this fixture, so the test leaves it
        // light.
        f.app->window().view()->sidebar()->appearanceMenu()->setRawValue(QStringLiteral("light"));
    }
};

// Supplies main() with one QApplication for all tests. The .moc include that follows is needed
// because a class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestQuilloraApplication)
#include "tst_quilloraapplication.moc"
