// quillora-test-env: xvfb-wm
#include "LimitedRuns.h"
#include "QuilloraAppFixture.h"
#include "X11Desktop.h"

#include "account/AccountSheet.h"
#include "platform/X11Connection.h"
#include "widgets/BrandButton.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceReaderControls.h"

#include "GatedDisk.h"
#include "X11Desktop.h"

#include <QLabel>

#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

using namespace quillora;
using namespace std::chrono_literals;
using quillora::test::item;
using quillora::test::runEventLoop;
using quillora::test::X11Desktop;

namespace {

QString windowId(const QWidget& window) {
    return QString::number(window.winId());
}

QRect primaryArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Where a widget is in its window.
QRect inWindow(const QWidget& widget) {
    return QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
}

} // namespace

// The workspace window and the quit keys on a real X server under a window manager (openbox), driven as a
// user drives them: through the window manager, wmctrl and xdotool.
class TestWorkspaceWindowWm : public QObject {
    Q_OBJECT

    using Fixture = test::QuilloraAppFixture;

    // Shows the window and waits until the window manager has framed it.
    static void showFramed(Fixture& f) {
        f.showWindowWithSaveHook(std::nullopt);
        QWidget& window = f.app->window();
        QTRY_VERIFY(window.frameGeometry().size() != window.size());
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(X11Desktop::wmctrl({QStringLiteral("-m")}), "no window manager is running");
    }

    void firstStartIsCentredOnThePrimaryScreen() {
        // Another window in the middle of the screen, where the window manager would not put a new one itself.
        QWidget other;
        other.resize(700, 500);
        other.move(primaryArea().center() - QPoint(350, 250));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        Fixture f;
        showFramed(f);
        const QWidget& window = f.app->window();
        const QRect area = primaryArea();
        QTRY_VERIFY2(qAbs(window.frameGeometry().center().x() - area.center().x()) <= 1 &&
                         qAbs(window.frameGeometry().center().y() - area.center().y()) <= 1,
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                    .arg(window.frameGeometry().x())
                                    .arg(window.frameGeometry().y())
                                    .arg(window.frameGeometry().width())
                                    .arg(window.frameGeometry().height())));
        QVERIFY(area.contains(window.frameGeometry()));
        QCOMPARE(window.size(), WorkspaceWindow::kDefaultSize);
    }

    // Moved and resized by the user, the window comes back there at the next start, and after being closed to
    // the tray and opened again.
    void remembersPlaceAndSize_data() {
        QTest::addColumn<bool>("relaunch");
        QTest::newRow("next start") << true;
        QTest::newRow("closed to the tray and opened again") << false;
    }
    void remembersPlaceAndSize() {
        QFETCH(bool, relaunch);
        Fixture f(true);
        showFramed(f);
        QWidget* window = &f.app->window();
        QVERIFY(X11Desktop::wmctrl({QStringLiteral("-i"), QStringLiteral("-r"), windowId(*window), QStringLiteral("-e"),
                                    QStringLiteral("0,230,140,1100,780")}));
        QTRY_COMPARE(window->size(), QSize(1100, 780));
        QTRY_VERIFY(qAbs(window->frameGeometry().x() - 230) <= 10 && qAbs(window->frameGeometry().y() - 140) <= 40);
        const QRect frame = window->frameGeometry();
        if (relaunch) {
            f.relaunch();
            window = &f.app->window();
            showFramed(f);
        } else {
            QVERIFY(X11Desktop::wmctrl({QStringLiteral("-i"), QStringLiteral("-c"), windowId(*window)}));
            QTRY_VERIFY(!window->isVisible());
            item(f.tray(), TrayMenu::kOpenLibraryText)->trigger();
            QTRY_VERIFY(window->isVisible());
        }
        QTRY_COMPARE(window->frameGeometry(), frame);
        QCOMPARE(window->size(), QSize(1100, 780));
    }

    // A remembered place that no screen shows whole any more is pulled onto the primary screen.
    void placeOffTheScreensComesBack_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("size");
        // Where the frame ends up: its left edge, and which edge of the screen it then meets.
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("meets");
        QTest::newRow("below the bottom edge") << QRect(300, 700, 1042, 751) << QSize(1040, 720) << 300 << "bottom";
        QTest::newRow("on a screen that is gone") << QRect(2400, 150, 1042, 751) << QSize(1040, 720) << -1 << "right";
        QTest::newRow("taller than the screen")
            << QRect(100, 20, 1042, 1431) << QSize(1040, 1400) << 100 << "top and bottom";
        // A frame remembered from another window manager, larger than this one's.
        QTest::newRow("a thicker frame remembered") << QRect(870, 280, 1100, 800) << QSize(1040, 720) << 870 << "none";
    }
    void placeOffTheScreensComesBack() {
        QFETCH(QRect, frame);
        QFETCH(QSize, size);
        QFETCH(int, left);
        QFETCH(QString, meets);
        Fixture f(false, {}, [&](SettingsStore& settings) {
            settings.setValue(QStringLiteral("quillora.workspace.frame"), frame);
            settings.setValue(QStringLiteral("quillora.workspace.size"), size);
        });
        showFramed(f);
        const QWidget& window = f.app->window();
        QTRY_VERIFY2(primaryArea().contains(window.frameGeometry()),
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                    .arg(window.frameGeometry().x())
                                    .arg(window.frameGeometry().y())
                                    .arg(window.frameGeometry().width())
                                    .arg(window.frameGeometry().height())));
        // Moved no further than onto the screen, and only made smaller where the screen is too small for it.
        const QRect placed = window.frameGeometry();
        const QRect area = primaryArea();
        if (left >= 0) {
            QCOMPARE(placed.left(), left);
        }
        QCOMPARE(placed.bottom() == area.bottom(), meets.contains(QLatin1String("bottom")));
        QCOMPARE(placed.right() == area.right(), meets == QLatin1String("right"));
        QCOMPARE(placed.top() == area.top(), meets.contains(QLatin1String("top")));
        QCOMPARE(window.width(), size.width());
    }

    // Reopened after a close, the window goes where the user moves it next, by its title bar or from a program,
    // and stays there.
    void firstMoveAfterReopeningStays_data() {
        QTest::addColumn<bool>("drag");
        QTest::newRow("title bar dragged") << true;
        QTest::newRow("moved by a program") << false;
    }
    void firstMoveAfterReopeningStays() {
        QFETCH(bool, drag);
        Fixture f(true);
        showFramed(f);
        QWidget& window = f.app->window();
        QVERIFY(X11Desktop::wmctrl({QStringLiteral("-i"), QStringLiteral("-r"), windowId(window), QStringLiteral("-e"),
                                    QStringLiteral("0,200,120,-1,-1")}));
        QTRY_VERIFY(qAbs(window.frameGeometry().x() - 200) <= 10 && qAbs(window.frameGeometry().y() - 120) <= 40);
        QVERIFY(X11Desktop::wmctrl({QStringLiteral("-i"), QStringLiteral("-c"), windowId(window)}));
        QTRY_VERIFY(!window.isVisible());
        item(f.tray(), TrayMenu::kOpenLibraryText)->trigger();
        QTRY_VERIFY(window.isVisible());
        test::X11Desktop desktop;
        const auto client = static_cast<test::X11Desktop::Window>(window.winId());
        QTRY_VERIFY(desktop.isFramedAndViewable(client));
        const QRect before = window.geometry();
        QTRY_COMPARE(desktop.geometry(client), before);

        const QPoint by(260, 150);
        if (drag) {
            const QPoint titleBar(window.frameGeometry().center().x(),
                                  (window.frameGeometry().top() + window.geometry().top()) / 2);
            QVERIFY(test::X11Desktop::xdotool({QStringLiteral("mousemove"), QString::number(titleBar.x()),
                                               QString::number(titleBar.y()), QStringLiteral("mousedown"),
                                               QStringLiteral("1")}));
            // The window manager starts a move at the first motion and follows the pointer from the next.
            for (const QPoint& step : {QPoint(8, 8), by}) {
                QVERIFY(
                    test::X11Desktop::xdotool({QStringLiteral("mousemove"), QString::number(titleBar.x() + step.x()),
                                               QString::number(titleBar.y() + step.y())}));
            }
            // Released once the window follows the pointer.
            QTRY_COMPARE(desktop.geometry(client).topLeft(), before.topLeft() + by);
            QVERIFY(test::X11Desktop::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        } else {
            QVERIFY(test::X11Desktop::xdotool({QStringLiteral("windowmove"), windowId(window),
                                               QString::number(window.frameGeometry().x() + by.x()),
                                               QString::number(window.frameGeometry().y() + by.y())}));
        }
        // Where the window manager put it (a program's move may be taken as the frame's place).
        QTRY_VERIFY((window.geometry().topLeft() - before.topLeft() - by).manhattanLength() <= 40);
        const QPoint moved = window.geometry().topLeft();
        // Whatever the window asked for in answer reaches the window manager before this request from another
        // program, which the window manager then handles after it.
        QCoreApplication::processEvents();
        xcb_flush(x11Connection());
        QVERIFY(X11Desktop::wmctrl({QStringLiteral("-i"), QStringLiteral("-r"), windowId(window), QStringLiteral("-b"),
                                    QStringLiteral("add,above")}));
        QTRY_VERIFY(desktop.state(client).contains("_NET_WM_STATE_ABOVE"));
        QCOMPARE(desktop.geometry(client).topLeft(), moved);
        QCOMPARE(window.geometry().topLeft(), moved);
    }

    // Ctrl+Q from the keyboard, in each window that can have it, ends the application through the quit guard.
    // The notice that a save is taking long comes up without moving anything: the Save and Play buttons and the
    // text being typed stay where they were and uncovered, whether the event loop shows the notice or a wait
    // for the disk draws it at once, and also above the hot-key banner.
    void savingNoticeMovesNothing_data() {
        QTest::addColumn<bool>("waited");
        QTest::addColumn<bool>("banner");
        QTest::newRow("a write runs long") << false << false;
        QTest::newRow("the window waits for a write") << true << false;
        QTest::newRow("a write runs long, with the hot-key banner") << false << true;
        QTest::newRow("the window waits, with the hot-key banner") << true << true;
    }
    void savingNoticeMovesNothing() {
        QFETCH(bool, waited);
        QFETCH(bool, banner);
        Fixture f;
        // The library's writes held at a gate, as on a disk whose flushes take long.
        test::GatedDisk disk;
        f.library().writeInBackground(disk.writeFile());
        f.library().setSlowWriteDelay(waited ? 20ms : 0ms);
        const auto cleanup = qScopeGuard([&] {
            disk.openForGood();
            f.library().waitForWrites();
        });
        showFramed(f);
        WorkspaceWindow& window = f.app->window();
        window.setShortcutAvailable(!banner);
        WorkspaceEditorColumn& editor = *window.view()->editorColumn();
        QTextEdit& text = *editor.contentEditor();
        const QList<QWidget*> working{editor.saveButton(), editor.readerControls()->playButton(), text.viewport()};
        const auto places = [&working] {
            QList<QRect> rects;
            for (const QWidget* widget : working) {
                rects.append(inWindow(*widget));
            }
            return rects;
        };
        // Typing at the end of a text that fills the editor, its last line at the bottom.
        text.setFocus();
        text.setPlainText(QStringLiteral("A line to read.\n").repeated(60));
        text.moveCursor(QTextCursor::End);
        text.ensureCursorVisible();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QList<QRect> before = places();
        const QRect typing = text.cursorRect();
        QVERIFY(text.viewport()->rect().contains(typing));

        QLabel& notice = *window.savingNotice();
        QList<QRect> whileShown;
        QRect noticePlace;
        QRect typingWhileShown;
        const auto look = [&] {
            // Whatever layout the notice asked for is done first.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            whileShown = places();
            noticePlace = notice.isVisible() ? inWindow(notice) : QRect();
            typingWhileShown = text.cursorRect();
        };
        if (waited) {
            connect(&f.library(), &ScriptLibrary::writesStalled, this, [&] {
                look();
                disk.openForGood();
            });
        }
        // A save that changes nothing on screen.
        f.library().setSelectedID(f.library().selectedID());
        disk.begun.acquire();
        if (waited) {
            f.library().waitForWrites();
        } else {
            QTRY_VERIFY(notice.isVisible());
            look();
            disk.openForGood();
        }
        QVERIFY2(!noticePlace.isEmpty(), "the notice was not shown");
        QCOMPARE(whileShown, before);
        QCOMPARE(typingWhileShown, typing);
        QVERIFY(window.rect().contains(noticePlace));
        for (qsizetype i = 0; i < working.size(); ++i) {
            QVERIFY2(!noticePlace.intersects(before[i]), qPrintable(working[i]->metaObject()->className()));
        }
        QTRY_VERIFY(notice.isHidden());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(places(), before);
    }

    void quitKeysFromEveryWindow_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("workspace, typing in the editor") << "workspace";
        QTest::newRow("account sheet") << "account sheet";
        QTest::newRow("floating reader") << "reader";
    }
    void quitKeysFromEveryWindow() {
        QFETCH(QString, window);
        Fixture f(false, {}, {}, false);
        showFramed(f);
        int asked = 0;
        EditorDraftRegistry::shared().setHasUnsavedDrafts([&asked] {
            ++asked;
            return false;
        });
        QWidget* focused = &f.app->window();
        if (window == QLatin1String("workspace")) {
            QTRY_VERIFY(f.app->window().isActiveWindow());
            f.app->window().view()->editorColumn()->contentEditor()->setFocus();
        } else if (window == QLatin1String("account sheet")) {
            f.app->openAccount();
            QTRY_VERIFY((focused = qobject_cast<AccountSheet*>(QApplication::activeModalWidget())) != nullptr);
            QTRY_VERIFY(focused->isActiveWindow());
        } else {
            f.app->coordinator().toggleReader();
            focused = f.app->coordinator().overlay().panel();
            // Shown means asked to be mapped: the keyboard can go to the reader only once the window manager
            // has taken it in. Then it is given the keyboard as a task bar gives it.
            test::X11Desktop desktop;
            const auto reader = static_cast<test::X11Desktop::Window>(focused->winId());
            QTRY_VERIFY(desktop.isFramedAndViewable(reader));
            desktop.activate(reader);
            QTRY_COMPARE(desktop.activeWindow(), reader);
            QTRY_COMPARE(QGuiApplication::focusWindow(), focused->windowHandle());
        }
        QVERIFY(X11Desktop::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
        QCOMPARE(runEventLoop(), 0);
        QCOMPARE(asked, 1);
    }
};

QTEST_MAIN(TestWorkspaceWindowWm)
#include "tst_workspacewindowwm.moc"
