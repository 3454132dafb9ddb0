// quillora-test-env: xvfb-wm
#include "QuilloraAppFixture.h"

#include "X11Desktop.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QApplication>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>

using namespace quillora;
using quillora::test::X11Desktop;

namespace {

// QVERIFY returns from this helper only. A press that fails is recorded as a test failure, but the
// calling test goes on to its next line.
void keys(const QString& keys) {
    QVERIFY(X11Desktop::key(keys));
}

} // namespace

// The menu bar and the About box driven from the keyboard: real key presses through the X server into the
// active window under a window manager.
class TestWorkspaceMenuKeys : public QObject {
    Q_OBJECT

    using Fixture = test::QuilloraAppFixture;

private slots:
    // The presses go through the X server, so on another platform plugin they would not reach the
    // windows. A failure here keeps the other tests of the class from running.
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    // The menus open from the keyboard: F10 opens the first, Alt with a title's key opens that one, and the
    // arrows go on from there.
    void menusOpenFromTheKeyboard_data() {
        // The keys are pressed in the order listed, and the menu is the one open after the last.
        // With F10, Right, Right the open menu goes from Quillora Rivuder to File to Reader.
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("menu");
        QTest::newRow("F10") << QStringList{"F10"} << "Quillora Rivuder";
        QTest::newRow("F10, Right") << QStringList{"F10", "Right"} << "File";
        QTest::newRow("F10, Right, Right") << QStringList{"F10", "Right", "Right"} << "Reader";
        QTest::newRow("Alt+Q") << QStringList{"alt+q"} << "Quillora Rivuder";
        QTest::newRow("Alt+F") << QStringList{"alt+f"} << "File";
        QTest::newRow("Alt+R") << QStringList{"alt+r"} << "Reader";
    }
    void menusOpenFromTheKeyboard() {
        QFETCH(QStringList, presses);
        QFETCH(QString, menu);
        Fixture f;
        f.showActive();
        // From the text, where the letters would otherwise be typed.
        f.view().editorColumn()->contentEditor()->setFocus();
        // Kept to show at the end that no letter of a chord such as alt+q was typed into the
        // script.
        const QString content = f.view().editorColumn()->contentEditor()->toPlainText();
        for (const QString& press : presses) {
            keys(press);
            // This waits for the first menu to open. After an arrow key a menu is already up and
            // this can pass at once, so it is the comparison after the loop that waits for the
            // right one.
            QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        }
        // QCOMPARE needs the same type on both sides, hence the cast from QMenu to QWidget.
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(&f.menu(menu)));
        keys(QStringLiteral("Escape"));
        QTRY_VERIFY(!f.menu(menu).isVisible());
        QCOMPARE(f.view().editorColumn()->contentEditor()->toPlainText(), content);
    }

    // Every item is reached from the keyboard by its access key.
    void menuItemsRunFromTheKeyboard_data() {
        QTest::addColumn<QString>("openMenu");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("item");
        // Set only for Play / Pause, whose item is disabled unless the reader is shown with
        // something to read.
        QTest::addColumn<bool>("withReader");
        QTest::newRow("About") << "alt+q"
                               << "a"
                               << "About Quillora Rivuder" << false;
        QTest::newRow("Check for Updates") << "alt+q"
                                           << "u"
                                           << "Check for Updates…" << false;
        QTest::newRow("New Script") << "alt+f"
                                    << "n"
                                    << "New Script" << false;
        QTest::newRow("Show / Hide Floating Reader") << "alt+r"
                                                     << "s"
                                                     << "Show / Hide Floating Reader" << false;
        QTest::newRow("Play / Pause") << "alt+r"
                                      << "p"
                                      << "Play / Pause" << true;
        QTest::newRow("Restart Script") << "alt+r"
                                        << "r"
                                        << "Restart Script" << false;
        QTest::newRow("Microphone Privacy Settings") << "alt+r"
                                                     << "m"
                                                     << "Microphone Privacy Settings…" << false;
        QTest::newRow("Quit") << "alt+q"
                              << "q"
                              << "Quit Quillora Rivuder" << false;
    }
    void menuItemsRunFromTheKeyboard() {
        QFETCH(QString, openMenu);
        QFETCH(QString, key);
        QFETCH(QString, item);
        QFETCH(bool, withReader);
        Fixture f(false, {{QStringLiteral("QUILLORA_UPDATE_PUBLIC_KEY"), QStringLiteral("key")},
                          {QStringLiteral("QUILLORA_UPDATE_FEED_URL"), QStringLiteral("https://updates.test/f")}});
        f.showActive();
        if (withReader) {
            f.app->coordinator().toggleReader();
            QTRY_VERIFY(f.readerVisible());
            // Showing the reader may leave another window active. Key presses go to the active
            // window, so the workspace must have the keyboard again before its menu is opened.
            f.app->window().activateWindow();
            QTRY_VERIFY(f.app->window().isActiveWindow());
        }
        QAction* action = nullptr;
        // Each miss sets the action back to null, so after the loop it is either the item found or
        // null. Every title in the menu bar must have a menu, as the pointer is dereferenced
        // unchecked.
        for (QAction* title : f.app->window().menuBar()->actions()) {
            if ((action = test::item(*title->menu(), item)) != nullptr) {
                break;
            }
        }
        QVERIFY(action != nullptr);
        // An access key does not trigger a disabled item, so the press has to wait until the item
        // is on.
        QTRY_VERIFY(action->isEnabled());
        // Seen, not run where running it would end the test or reach out.
        action->disconnect(SIGNAL(triggered(bool)));
        // Created after the disconnect, which drops every receiver of the signal and would take
        // the spy's connection with it.
        QSignalSpy triggered(action, &QAction::triggered);
        keys(openMenu);
        // The letter counts as an access key only once the menu is open. Sent earlier, it would go
        // to whatever has the focus.
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        keys(key);
        QTRY_COMPARE(triggered.size(), 1);
        QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
    }

    // Play / Pause acts only on the reader shown with something to read; otherwise its item is off, as the
    // sound settings item is where it cannot act, and choosing it neither plays nor opens the reader.
    void playPauseIsOffWhereItCannotAct_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("enabled");
        // 200 lines of 15 characters, 3000 in all, so that there is plenty to read.
        const QString words = QStringLiteral("Words to read.\n").repeated(200);
        QTest::newRow("never shown") << "hidden" << words << false;
        QTest::newRow("shown") << "shown" << words << true;
        QTest::newRow("shown, then hidden") << "shown, hidden" << words << false;
        QTest::newRow("collapsed") << "collapsed" << words << false;
        // Differs from the "shown" row in its text alone: the reader is visible, yet white space
        // gives it nothing to read.
        QTest::newRow("shown, white space only") << "shown"
                                                 << " \n\t " << false;
    }
    void playPauseIsOffWhereItCannotAct() {
        QFETCH(QString, reader);
        QFETCH(QString, content);
        QFETCH(bool, enabled);
        Fixture f;
        // The selection is dereferenced unchecked, so the fixture must start with a script
        // selected.
        f.library().updateScript(*f.library().selectedID(), QStringLiteral("Talk"), content);
        f.showActive();
        OverlayWindowController& overlay = f.app->coordinator().overlay();
        // Every state but "hidden" starts from a visible reader. "shown, hidden" then toggles it a
        // second time, and "collapsed" collapses the overlay.
        if (reader != QLatin1String("hidden")) {
            f.app->coordinator().toggleReader();
            QTRY_VERIFY(f.readerVisible());
        }
        if (reader == QLatin1String("shown, hidden")) {
            f.app->coordinator().toggleReader();
            QTRY_VERIFY(!f.readerVisible());
        } else if (reader == QLatin1String("collapsed")) {
            overlay.collapse();
            QTRY_VERIFY(!f.readerVisible());
        }
        f.app->window().activateWindow();
        QTRY_VERIFY(f.app->window().isActiveWindow());
        // Compared with the state after the press instead of with false, because in the white
        // space row the reader is visible and has to stay so.
        const bool shownBefore = f.readerVisible();

        QMenu& menu = f.menu(QStringLiteral("Reader"));
        QAction* playPause = test::item(menu, QStringLiteral("Play / Pause"));
        QVERIFY(playPause != nullptr);
        keys(QStringLiteral("alt+r"));
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(&menu));
        QCOMPARE(playPause->isEnabled(), enabled);
        keys(QStringLiteral("p"));
        if (enabled) {
            QTRY_VERIFY(f.playback().isPlaying());
        } else {
            // The disabled item leaves the menu open. Escape comes after the letter in the key
            // queue, so once the menu has closed the letter has been handled too, and the checks
            // below do not run too early.
            keys(QStringLiteral("Escape"));
            QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
            QVERIFY(!f.playback().isPlaying());
            QCOMPARE(f.readerVisible(), shownBefore);
        }
    }

    // Play / Pause pauses and goes on where the reading was; Ctrl+Return, the Play button's keys, plays the
    // script from the top; Restart Script goes back to the top.
    void readerMenuFromTheKeyboard() {
        Fixture f;
        f.library().updateScript(*f.library().selectedID(), QStringLiteral("Talk"),
                                 QStringLiteral("Words to read.\n").repeated(200));
        f.showActive();
        keys(QStringLiteral("alt+r"));
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        keys(QStringLiteral("s"));
        QTRY_VERIFY(f.readerVisible());
        keys(QStringLiteral("alt+r"));
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        keys(QStringLiteral("p"));
        QTRY_VERIFY(f.playback().isPlaying());
        // Pausing at offset 0 would look the same as starting over, so the reading must have moved
        // before it is paused.
        QTRY_VERIFY(f.playback().offset() > 0);
        keys(QStringLiteral("alt+r"));
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        keys(QStringLiteral("p"));
        QTRY_VERIFY(!f.playback().isPlaying());
        const double pausedAt = f.playback().offset();
        QVERIFY(pausedAt > 0);
        keys(QStringLiteral("alt+r"));
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        keys(QStringLiteral("p"));
        QTRY_VERIFY(f.playback().isPlaying());
        // Not an equality, since the reading may already have moved on by the time it is checked.
        QVERIFY(f.playback().offset() >= pausedAt);
        keys(QStringLiteral("alt+r"));
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        keys(QStringLiteral("r"));
        QTRY_VERIFY(!f.playback().isPlaying());
        QCOMPARE(f.playback().offset(), 0.0);
        // Set away from the top so that the two ways of starting can be told apart: going on from
        // here would give 120 or more, starting from the top gives less.
        f.playback().setOffset(120);
        keys(QStringLiteral("ctrl+Return"));
        QTRY_VERIFY(f.playback().isPlaying());
        // Below 120 and not exactly 0, because playback is already running when the offset is
        // read.
        QVERIFY2(f.playback().offset() < 120, qPrintable(QString::number(f.playback().offset())));
    }

    // Return, as Enter, closes the About box from its default OK button.
    void returnClosesTheAboutBox_data() {
        QTest::addColumn<QString>("press");
        // Return and KP_Enter are separate X keys, which Qt reports as Key_Return and Key_Enter,
        // so each needs its own row.
        QTest::newRow("Return") << "Return";
        QTest::newRow("keypad Enter") << "KP_Enter";
    }
    void returnClosesTheAboutBox() {
        QFETCH(QString, press);
        Fixture f;
        f.showActive();
        // The box runs its own event loop: the key is pressed from within it, once the box has the keyboard.
        QString title;
        bool pressed = false;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            QWidget* about = QApplication::activeModalWidget();
            // Ticks before the box exists or is active do nothing, and the flag keeps later ticks
            // from pressing again while the box is closing.
            if (pressed || about == nullptr || !about->isActiveWindow()) {
                return;
            }
            // Read while the box is still open, and compared only after it has closed.
            title = about->windowTitle();
            pressed = true;
            X11Desktop::key(press);
        });
        // Started before the menu is opened, because the box's nested loop holds up the test
        // function while the timer goes on firing inside it.
        look.start(20);
        keys(QStringLiteral("alt+q"));
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        keys(QStringLiteral("a"));
        QTRY_VERIFY(pressed);
        QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
        look.stop();
        QCOMPARE(title, QStringLiteral("About Quillora Rivuder"));
        // Closing the box has to give the keyboard back to the workspace window.
        QTRY_VERIFY(f.app->window().isActiveWindow());
    }
};

QTEST_MAIN(TestWorkspaceMenuKeys)
#include "tst_workspacemenukeys.moc"
