// quillora-test-env: xvfb-wm
#include "library/ScriptLibrary.h"
#include "playback/GeometryText.h"
#include "playback/PlaybackController.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderChipPanel.h"
#include "reader/ReaderPanel.h"
#include "reader/ScreenSpace.h"
#include "settings/SettingsStore.h"
#include "theme/BrandResources.h"

#include "TestSupport.h"
#include "X11Desktop.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <memory>
#include <thread>

using namespace quillora;
using test::X11Desktop;

namespace {

// The reader's windows over their own library and settings, with a script to read, on the real screens of
// the test's display and under its window manager.
struct Fixture {
    Fixture()
        : settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , library(folder.path())
        , controller(&library, &playback, &settings) {
        QString text;
        for (int line = 0; line < 200; ++line) {
            text += QStringLiteral("Line %1 of the evening's script, read at an even pace.\n").arg(line);
        }
        library.createScript(QStringLiteral("Evening"), text);
    }

    [[nodiscard]] X11Desktop::Window panelWindow() const {
        return static_cast<X11Desktop::Window>(controller.panel()->winId());
    }
    [[nodiscard]] X11Desktop::Window chipWindow() const {
        return static_cast<X11Desktop::Window>(controller.chip()->winId());
    }
    // Who has the keyboard, for a failure to say.
    [[nodiscard]] QString keyboardReport() {
        const QWindow* focus = QGuiApplication::focusWindow();
        return QStringLiteral("the reader is %1; the window manager's active window %2, the server's input focus %3, "
                              "Qt's focus window %4")
            .arg(X11Desktop::hex(panelWindow()), X11Desktop::hex(desktop.activeWindow()),
                 X11Desktop::hex(desktop.inputFocus()),
                 focus != nullptr ? X11Desktop::hex(static_cast<X11Desktop::Window>(focus->winId()))
                                  : QStringLiteral("none"));
    }
    // Where the window manager shows the reader and the chip.
    [[nodiscard]] QRect panelOnScreen() { return desktop.geometry(panelWindow()); }
    [[nodiscard]] QRect chipOnScreen() { return desktop.geometry(chipWindow()); }

    // Shows the reader and waits until the window manager has placed it.
    bool showReader() {
        controller.show();
        return QTest::qWaitForWindowExposed(controller.panel()) &&
               QTest::qWaitFor([this] { return desktop.isFramedAndViewable(panelWindow()); }, 5000);
    }
    // Closes the reader and waits until the window manager has let it go, as it has long before a person could
    // open it again.
    bool closeReader() {
        controller.close();
        return QTest::qWaitFor([this] { return !desktop.isFramed(panelWindow()); }, 5000);
    }
    bool collapseReader() {
        controller.collapse();
        return QTest::qWaitForWindowExposed(controller.chip()) &&
               QTest::qWaitFor([this] { return desktop.isFramedAndViewable(chipWindow()); }, 5000);
    }
    // Clicks the chip and waits until the reader is placed again.
    bool reopenFromChip();

    test::TempFolder folder;
    SettingsStore settings;
    ScriptLibrary library;
    PlaybackController playback;
    OverlayWindowController controller;
    X11Desktop desktop;
};

bool pointer(const QStringList& arguments) {
    return X11Desktop::xdotool(arguments);
}

QString number(int value) {
    return QString::number(value);
}

// Presses the left button at `from`, moves in two steps to `from + by` and releases there, as a hand does.
bool drag(QPoint from, QPoint by) {
    const QPoint halfway = from + by / 2;
    const QPoint to = from + by;
    return pointer({QStringLiteral("mousemove"), number(from.x()), number(from.y())}) &&
           pointer({QStringLiteral("mousedown"), QStringLiteral("1")}) &&
           pointer({QStringLiteral("mousemove"), number(halfway.x()), number(halfway.y())}) &&
           pointer({QStringLiteral("mousemove"), number(to.x()), number(to.y())}) &&
           pointer({QStringLiteral("mouseup"), QStringLiteral("1")});
}

bool click(QPoint at) {
    return pointer({QStringLiteral("mousemove"), number(at.x()), number(at.y())}) &&
           pointer({QStringLiteral("click"), QStringLiteral("1")});
}

// A point inside the reader away from its edges and controls, where a press moves the window.
QPoint movingPoint(const QRect& reader) {
    return {reader.center().x(), reader.top() + reader.height() * 2 / 5};
}

bool Fixture::reopenFromChip() {
    return click(chipOnScreen().center()) &&
           QTest::qWaitFor([this] { return desktop.isFramedAndViewable(panelWindow()); }, 5000);
}

// Counts the expose events a window gets.
class ExposureCounter : public QObject {
public:
    ExposureCounter(QWindow& window, int& count)
        : m_count(count) {
        window.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            ++m_count;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int& m_count;
};

enum class Before { firstShow, reopenedFromChip, reopenedTwice, resized, screensChanged };

enum class CloseBy { windowManagerTool, pagerMessage, closeKey, chipClosedByTool };

} // namespace

Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(CloseBy)

class TestReaderWindowManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(X11Desktop().isConnected());
        BrandResources::registerFonts();
    }

    void dragMovesByThePointersMovement_data() {
        QTest::addColumn<Before>("before");
        QTest::newRow("first show") << Before::firstShow;
        QTest::newRow("reopened from the chip") << Before::reopenedFromChip;
        QTest::newRow("reopened from the chip twice") << Before::reopenedTwice;
        QTest::newRow("after a resize") << Before::resized;
        QTest::newRow("after a change of the screens") << Before::screensChanged;
    }

    void dragMovesByThePointersMovement() {
        QFETCH(Before, before);
        Fixture f;
        QVERIFY(f.showReader());
        switch (before) {
        case Before::firstShow:
            break;
        case Before::reopenedFromChip:
            QVERIFY(f.collapseReader());
            QVERIFY(f.reopenFromChip());
            break;
        case Before::reopenedTwice:
            for (int time = 0; time < 2; ++time) {
                QVERIFY(f.collapseReader());
                QVERIFY(f.reopenFromChip());
            }
            break;
        case Before::resized: {
            const QRect reader = f.panelOnScreen();
            QVERIFY(drag(reader.bottomRight() - QPoint(2, 2), QPoint(40, 30)));
            QTRY_COMPARE(f.panelOnScreen().size(), reader.size() + QSize(40, 30));
            break;
        }
        case Before::screensChanged: {
            // Only a smaller screen at the top left is left: shown again, the reader is fitted onto it.
            f.controller.setScreenFramesSource([] { return QList<QRectF>{{0, 1080 - 700, 900, 700}}; });
            QVERIFY(f.closeReader());
            QVERIFY(f.showReader());
            QTRY_VERIFY(f.panelOnScreen().right() < 900);
            f.controller.setScreenFramesSource({});
            break;
        }
        }

        const QRect start = f.panelOnScreen();
        QVERIFY(drag(movingPoint(start), QPoint(60, 40)));
        QTRY_COMPARE(f.panelOnScreen(), start.translated(60, 40));
        // And once more from there: the second drag starts where the first one left the reader.
        QVERIFY(drag(movingPoint(start.translated(60, 40)), QPoint(-100, 25)));
        QTRY_COMPARE(f.panelOnScreen(), start.translated(-40, 65));
    }

    void chipDragMovesByThePointersMovement() {
        Fixture f;
        QVERIFY(f.showReader());
        for (int time = 0; time < 3; ++time) {
            QVERIFY(f.collapseReader());
            const QRect start = f.chipOnScreen();
            QVERIFY(drag(start.center(), QPoint(-50, 30)));
            QTRY_COMPARE(f.chipOnScreen(), start.translated(-50, 30));
            QVERIFY(!f.controller.panel()->isVisible()); // a drag is not a click
            QVERIFY(f.reopenFromChip());
        }
    }

    // Hidden and shown again, the reader is where it was, and the program knows where that is: the frame it
    // stores, the chip beside it and the next showing all start from the place on the screen.
    void readerKeepsItsPlaceAcrossHidingAndShowing_data() {
        QTest::addColumn<bool>("throughChip");
        QTest::newRow("collapsed and reopened from the chip") << true;
        QTest::newRow("closed and shown again") << false;
    }

    void readerKeepsItsPlaceAcrossHidingAndShowing() {
        QFETCH(bool, throughChip);
        Fixture f;
        QVERIFY(f.showReader());
        const QRect place = f.panelOnScreen();
        for (int time = 0; time < 4; ++time) {
            if (throughChip) {
                QVERIFY(f.collapseReader());
                // Inside the reader's top-right corner.
                QCOMPARE(f.chipOnScreen().topRight(), place.topRight());
                QVERIFY(f.reopenFromChip());
            } else {
                QVERIFY(f.closeReader());
                QVERIFY(f.showReader());
            }
            QCOMPARE(f.panelOnScreen(), place);
            QTRY_COMPARE(f.controller.panel()->geometry(), place);
            QCOMPARE(rectFromString(f.settings.value(QStringLiteral("quillora.mac.reader.frame")).toString()),
                     ScreenSpace::yUpFromGlobal(QRectF(place)));
        }
    }

    // A move the program asks for stays when the window is exposed again before the window manager has made it
    // (a busy machine, a screen change that also moves the window): the server's place then is the old one,
    // and taking it for the truth undid the move.
    // The window manager is held between two of its requests, never inside a server grab: it takes one while it
    // takes in a window, and stopped in it, it stops every other client, this process's windows included, until
    // it is let go.
    void heldWindowManagerLeavesTheServerAnswering() {
        std::atomic<bool> done = false;
        std::atomic<int> opened = 0;
        // Another program opens windows one after another, keeping the window manager taking them in.
        std::thread opener([&done, &opened] {
            X11Desktop other;
            while (!done) {
                other.destroyWindow(other.createWindow(QRect(40, 40, 200, 120), "Busy"));
                // In step with the window manager, so that it is never far behind.
                (void)other.waitForWindowManager();
                ++opened;
            }
        });
        const auto stop = qScopeGuard([&] {
            done = true;
            opener.join();
        });
        X11Desktop desktop;
        for (int hold = 0; hold < 20; ++hold) {
            // Held while it is at work.
            const int seen = opened;
            QTRY_VERIFY(opened > seen + 1);
            QVERIFY(desktop.holdWindowManager(true));
            const bool answers = desktop.serverAnswers(1000);
            QVERIFY(desktop.holdWindowManager(false));
            QVERIFY2(answers, qPrintable(QStringLiteral("hold %1: the server stopped answering").arg(hold)));
        }
    }

    void moveAskedForSurvivesAnExposureBeforeItIsMade_data() {
        QTest::addColumn<bool>("chip");
        QTest::newRow("reader") << false;
        QTest::newRow("chip") << true;
    }

    void moveAskedForSurvivesAnExposureBeforeItIsMade() {
        QFETCH(bool, chip);
        Fixture f;
        QVERIFY(f.showReader());
        if (chip) {
            QVERIFY(f.collapseReader());
        }
        QWidget* window = chip ? static_cast<QWidget*>(f.controller.chip()) : f.controller.panel();
        const X11Desktop::Window id = chip ? f.chipWindow() : f.panelWindow();
        const QPoint place = f.desktop.geometry(id).topLeft() + QPoint(300, 120);

        int exposures = 0;
        ExposureCounter counter(*window->windowHandle(), exposures);
        QVERIFY(f.desktop.holdWindowManager(true));
        const auto release = qScopeGuard([&f] { f.desktop.holdWindowManager(false); });
        window->move(place);
        f.desktop.expose(id);
        QTRY_VERIFY(exposures > 0);
        QVERIFY(f.desktop.holdWindowManager(false));

        QVERIFY(f.desktop.waitForWindowManager());
        QTRY_COMPARE(f.desktop.geometry(id).topLeft(), place);
        QTRY_COMPARE(window->geometry().topLeft(), place);
    }

    void closeRequestFromOutsidePausesAndAnnounces_data() {
        QTest::addColumn<CloseBy>("closeBy");
        QTest::newRow("wmctrl -c") << CloseBy::windowManagerTool;
        QTest::newRow("a pager's close request") << CloseBy::pagerMessage;
        QTest::newRow("Alt+F4 in the reader") << CloseBy::closeKey;
        QTest::newRow("the chip closed by wmctrl") << CloseBy::chipClosedByTool;
    }

    void closeRequestFromOutsidePausesAndAnnounces() {
        QFETCH(CloseBy, closeBy);
        Fixture f;
        QVERIFY(f.showReader());
        f.playback.toggle();
        QVERIFY(f.playback.isPlaying());
        QSignalSpy closed(&f.controller, &OverlayWindowController::readerDidClose);

        switch (closeBy) {
        case CloseBy::windowManagerTool:
            QVERIFY(X11Desktop::wmctrl({QStringLiteral("-i"), QStringLiteral("-c"), X11Desktop::hex(f.panelWindow())}));
            break;
        case CloseBy::pagerMessage:
            f.desktop.requestClose(f.panelWindow());
            break;
        case CloseBy::closeKey:
            // Given the keyboard as a task bar or Alt+Tab gives it.
            f.desktop.activate(f.panelWindow());
            QTRY_COMPARE(f.desktop.activeWindow(), f.panelWindow());
            QTRY_COMPARE(QGuiApplication::focusWindow(), f.controller.panel()->windowHandle());
            // The window manager acts on the key for the window it has as focused when it reads the key.
            QVERIFY(f.desktop.waitForWindowManager());
            QCOMPARE(f.desktop.activeWindow(), f.panelWindow());
            QCOMPARE(f.desktop.inputFocus(), f.panelWindow());
            QVERIFY(X11Desktop::xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}));
            QTRY_VERIFY2(closed.count() == 1, qPrintable(f.keyboardReport()));
            break;
        case CloseBy::chipClosedByTool:
            f.controller.collapse();
            QCOMPARE(closed.count(), 1);
            QVERIFY(QTest::qWaitForWindowExposed(f.controller.chip()));
            f.playback.toggle(); // played on from the menu while collapsed
            QVERIFY(X11Desktop::wmctrl({QStringLiteral("-i"), QStringLiteral("-c"), X11Desktop::hex(f.chipWindow())}));
            QTRY_COMPARE(closed.count(), 2);
            QVERIFY(!f.controller.chip()->isVisible());
            QVERIFY(!f.controller.panel()->isVisible());
            QVERIFY(!f.playback.isPlaying());
            return;
        }
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!f.playback.isPlaying());
        QVERIFY(!f.controller.panel()->isVisible());

        // Shown again, the reader is where it was and can be closed again the same way.
        QVERIFY(f.showReader());
        f.desktop.requestClose(f.panelWindow());
        QTRY_COMPARE(closed.count(), 2);
        QVERIFY(!f.controller.panel()->isVisible());
    }

    // A slide show or a video call in full screen with the focus: the reader and its chip stay above it, and
    // are their own windows again once another application has the focus.
    void readerStaysAboveAFocusedFullScreenWindow() {
        Fixture f;
        QVERIFY(f.showReader());
        const X11Desktop::Window ownTransientFor = f.desktop.transientFor(f.panelWindow());
        const X11Desktop::Window slides =
            f.desktop.createWindow(QRect(0, 0, 1920, 1080), "Slide show", /*fullScreen=*/true);
        X11Desktop::Window other = 0;
        const auto cleanup = qScopeGuard([&] {
            f.desktop.destroyWindow(slides);
            if (other != 0) {
                f.desktop.destroyWindow(other);
            }
        });
        f.desktop.activate(slides);
        QTRY_COMPARE(f.desktop.activeWindow(), slides);
        QVERIFY(f.desktop.state(slides).contains("_NET_WM_STATE_FULLSCREEN"));
        // The focused slide show is taken into the full-screen layer after it is made active.
        QVERIFY(f.desktop.waitForWindowManager());
        QTRY_VERIFY(f.desktop.isStackedAbove(f.panelWindow(), slides));

        // Collapsed, and opened again by the program (the hot key): each window in turn stays above.
        QVERIFY(f.collapseReader());
        QVERIFY(f.desktop.waitForWindowManager());
        QTRY_VERIFY(f.desktop.isStackedAbove(f.chipWindow(), slides));
        QVERIFY(f.showReader());
        QVERIFY(f.desktop.waitForWindowManager());
        QTRY_VERIFY(f.desktop.isStackedAbove(f.panelWindow(), slides));
        // The slide show keeps the keyboard all along.
        QCOMPARE(f.desktop.activeWindow(), slides);

        // Another application takes the focus: the reader is above it as above any window, and its own again.
        other = f.desktop.createWindow(QRect(200, 200, 800, 600), "Another application");
        f.desktop.activate(other);
        QTRY_COMPARE(f.desktop.activeWindow(), other);
        QVERIFY(f.desktop.waitForWindowManager());
        QTRY_COMPARE(f.desktop.transientFor(f.panelWindow()), ownTransientFor);
        QTRY_VERIFY(f.desktop.isStackedAbove(f.panelWindow(), other));

        // The slide show in front again, then minimized: the reader stays on the screen.
        f.desktop.activate(slides);
        QTRY_COMPARE(f.desktop.activeWindow(), slides);
        QVERIFY(f.desktop.waitForWindowManager());
        QTRY_VERIFY(f.desktop.isStackedAbove(f.panelWindow(), slides));
        QVERIFY(X11Desktop::xdotool({QStringLiteral("windowminimize"), QString::number(slides)}));
        QTRY_VERIFY(f.desktop.activeWindow() != slides);
        QVERIFY(f.desktop.waitForWindowManager());
        QTRY_COMPARE(f.desktop.transientFor(f.panelWindow()), ownTransientFor);
        QTRY_VERIFY(f.desktop.isFramedAndViewable(f.panelWindow()));
        QVERIFY(f.controller.panel()->isVisible());
    }

    // A slide show minimized, whether it has the keyboard or the reader was given it (a click into it) during
    // the show: the reader, above it until then, is its own window again and stays on the screen.
    void readerLetsGoOfAMinimizedFullScreenWindow_data() {
        QTest::addColumn<bool>("keyboardInReader");
        QTest::newRow("keyboard in the slide show") << false;
        QTest::newRow("keyboard in the reader") << true;
    }

    void readerLetsGoOfAMinimizedFullScreenWindow() {
        QFETCH(bool, keyboardInReader);
        Fixture f;
        QVERIFY(f.showReader());
        const X11Desktop::Window ownTransientFor = f.desktop.transientFor(f.panelWindow());
        const X11Desktop::Window slides =
            f.desktop.createWindow(QRect(0, 0, 1920, 1080), "Slide show", /*fullScreen=*/true);
        const auto cleanup = qScopeGuard([&] { f.desktop.destroyWindow(slides); });
        f.desktop.activate(slides);
        QTRY_COMPARE(f.desktop.activeWindow(), slides);
        QTRY_COMPARE(f.desktop.transientFor(f.panelWindow()), slides);
        if (keyboardInReader) {
            f.desktop.activate(f.panelWindow());
            QTRY_COMPARE(f.desktop.activeWindow(), f.panelWindow());
        }
        QVERIFY(f.desktop.waitForWindowManager());
        QTRY_VERIFY(f.desktop.isStackedAbove(f.panelWindow(), slides));

        QVERIFY(X11Desktop::xdotool({QStringLiteral("windowminimize"), QString::number(slides)}));
        QTRY_VERIFY(f.desktop.state(slides).contains("_NET_WM_STATE_HIDDEN"));
        QVERIFY(f.desktop.waitForWindowManager());
        QTRY_COMPARE(f.desktop.transientFor(f.panelWindow()), ownTransientFor);
        QTRY_VERIFY(f.desktop.isFramedAndViewable(f.panelWindow()));
        QVERIFY(f.controller.panel()->isVisible());
    }

    // A window that goes full screen while it has the focus (F11 in a browser) is followed as well.
    void readerStaysAboveAWindowThatGoesFullScreen() {
        Fixture f;
        QVERIFY(f.showReader());
        const X11Desktop::Window ownTransientFor = f.desktop.transientFor(f.panelWindow());
        const X11Desktop::Window browser = f.desktop.createWindow(QRect(100, 100, 900, 700), "Browser");
        const auto cleanup = qScopeGuard([&] { f.desktop.destroyWindow(browser); });
        f.desktop.activate(browser);
        QTRY_COMPARE(f.desktop.activeWindow(), browser);
        QVERIFY(f.desktop.waitForWindowManager());
        QTRY_VERIFY(f.desktop.isStackedAbove(f.panelWindow(), browser));

        // The window manager sets the state first and changes the stacking layer after: the reader is looked
        // at once it is done.
        f.desktop.requestFullScreen(browser, true);
        QVERIFY(f.desktop.waitForWindowManager());
        QVERIFY(f.desktop.state(browser).contains("_NET_WM_STATE_FULLSCREEN"));
        QTRY_VERIFY(f.desktop.isStackedAbove(f.panelWindow(), browser));
        QCOMPARE(f.desktop.activeWindow(), browser);

        f.desktop.requestFullScreen(browser, false);
        QVERIFY(f.desktop.waitForWindowManager());
        QVERIFY(!f.desktop.state(browser).contains("_NET_WM_STATE_FULLSCREEN"));
        QTRY_COMPARE(f.desktop.transientFor(f.panelWindow()), ownTransientFor);
        QTRY_VERIFY(f.desktop.isStackedAbove(f.panelWindow(), browser));
    }
};

QTEST_MAIN(TestReaderWindowManager)
#include "tst_readerwindowmanager.moc"
