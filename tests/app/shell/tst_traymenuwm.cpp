// quillora-test-env: xvfb-wm
#include "QuilloraAppFixture.h"

#include "platform/FloatingWindow.h"
#include "platform/X11Connection.h"

#include "X11Desktop.h"

#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>

using namespace quillora;

namespace {

// Every event the server sent before this reaches its window: a round trip, then the queue.
void settle() {
    xcb_connection_t* connection = x11Connection();
    const XcbReply<xcb_get_input_focus_reply_t> reply{
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)};
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Where the window is on the screen now, asked of the server: an icon the tray has taken in lies inside the tray's
// window, whose place Qt does not follow.
QRect onScreen(const QWidget& window) {
    const auto place = FloatingWindow::placeOnScreen(window);
    return place ? QRect(*place, window.size()) : QRect();
}

// Moves the pointer onto the window wherever it is by now (the tray may still move an icon it has just taken in);
// true once the window has the pointer.
bool pointerRestsOn(QWidget& window) {
    settle();
    const QRect area = onScreen(window);
    if (area.isEmpty()) {
        return false;
    }
    if (!area.contains(QCursor::pos()) &&
        !test::X11Desktop::xdotool({QStringLiteral("mousemove"), QString::number(area.center().x()),
                                    QString::number(area.center().y())})) {
        return false;
    }
    settle();
    return window.underMouse();
}

QString text(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

// The tray menu under a real tray host (trayer, an XEmbed tray along the bottom edge of the screen), clicked as
// a user clicks it.
class TestTrayMenuWm : public QObject {
    Q_OBJECT

    // Starts the tray host along the bottom edge; `strut`: it keeps its strip of the screen from other windows.
    static void startTray(QProcess& tray, bool strut) {
        tray.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                    QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetPartialStrut"),
                    strut ? QStringLiteral("true") : QStringLiteral("false")});
        QVERIFY2(tray.waitForStarted(), "trayer is not installed");
        test::X11Desktop desktop;
        QTRY_VERIFY_WITH_TIMEOUT(desktop.hasSystemTray(), 20000);
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    }
    static void stopTray(QProcess& tray) {
        tray.terminate();
        QVERIFY(tray.waitForFinished());
        test::X11Desktop desktop;
        QTRY_VERIFY(!desktop.hasSystemTray());
    }

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void cleanup() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(-1); }

    // Clicks on the icon open the menu beside it or close it again; none chooses an item, however quick.
    void clicksOnTheIcon_data() {
        QTest::addColumn<bool>("strut");
        QTest::addColumn<QString>("button");
        // The clicks: one, two apart, or two as a double click.
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<bool>("open");
        QTest::newRow("one click, a plain panel") << false << "1"
                                                  << "one" << true;
        QTest::newRow("two clicks, a plain panel") << false << "1"
                                                   << "two" << false;
        QTest::newRow("double click, a plain panel") << false << "1"
                                                     << "double" << true;
        QTest::newRow("right click, then another, a plain panel") << false << "3"
                                                                  << "two" << false;
        QTest::newRow("right double click, a plain panel") << false << "3"
                                                           << "double" << true;
        QTest::newRow("one click, a panel that keeps its strip") << true << "1"
                                                                 << "one" << true;
        QTest::newRow("two clicks, a panel that keeps its strip") << true << "1"
                                                                  << "two" << false;
        QTest::newRow("double click, a panel that keeps its strip") << true << "1"
                                                                    << "double" << true;
        QTest::newRow("right click, then another, a panel that keeps its strip") << true << "3"
                                                                                 << "two" << false;
        QTest::newRow("right double click, a panel that keeps its strip") << true << "3"
                                                                          << "double" << true;
    }
    void clicksOnTheIcon() {
        QFETCH(bool, strut);
        QFETCH(QString, button);
        QFETCH(QString, clicks);
        QFETCH(bool, open);
        // Clicks apart are never taken for a double click, and a double click always is, however busy the machine.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(clicks == QLatin1String("double") ? 10000 : 1);
        QProcess tray;
        startTray(tray, strut);
        test::QuilloraAppFixture f(true);
        QMenu& menu = f.tray();
        int chosen = 0;
        for (QAction* action : menu.actions()) {
            connect(action, &QAction::triggered, &menu, [&chosen] { ++chosen; });
        }
        QSystemTrayIcon* icon = f.app->trayMenu().trayIcon();
        QVERIFY(icon != nullptr);
        // Embedded in the tray along the bottom edge.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTRY_VERIFY2(icon->geometry().isValid() && icon->geometry().bottom() >= screen.bottom() - 24,
                     qPrintable(text(icon->geometry())));
        // The icon's own window, which the tray maps a moment after it takes it in: a click before that lands on
        // the tray.
        QWidget* iconWindow = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("QSystemTrayIconSys")) {
                iconWindow = widget;
            }
        }
        QVERIFY(iconWindow != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(iconWindow));
        QTRY_VERIFY(pointerRestsOn(*iconWindow));
        const QRect iconArea = onScreen(*iconWindow);

        // A middle click, which the menu ignores, so that the first click here is not taken as the second half of
        // a double click with one of an earlier test.
        QVERIFY(test::X11Desktop::xdotool({QStringLiteral("click"), QStringLiteral("2")}));
        settle();
        QVERIFY(!menu.isVisible());

        if (clicks == QLatin1String("double")) {
            QVERIFY(test::X11Desktop::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                               QStringLiteral("--delay"), QStringLiteral("80"), button}));
        } else {
            QVERIFY(test::X11Desktop::xdotool({QStringLiteral("click"), button}));
        }
        QTRY_VERIFY(menu.isVisible());
        if (clicks == QLatin1String("two")) {
            QVERIFY(test::X11Desktop::xdotool({QStringLiteral("click"), button}));
        }
        settle();
        QTRY_COMPARE(menu.isVisible(), open);
        settle();
        QCOMPARE(chosen, 0);
        if (open) {
            QVERIFY2(!menu.geometry().intersects(iconArea),
                     qPrintable(text(menu.geometry()) + QStringLiteral(" over ") + text(iconArea)));
            QVERIFY(screen.contains(menu.geometry()));
            menu.hide();
        }
        f.app.reset();
        stopTray(tray);
    }
};

QTEST_MAIN(TestTrayMenuWm)
#include "tst_traymenuwm.moc"
