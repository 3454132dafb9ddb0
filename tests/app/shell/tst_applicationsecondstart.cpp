// quillora-test-env: xvfb-wm
#include "X11Desktop.h"

#include <QProcess>
#include <QTest>

using quillora::test::X11Desktop;

namespace {

enum class Left { closedToTheTray, minimized, behindAnotherApplication };

} // namespace

Q_DECLARE_METATYPE(Left)

// The real executable under a window manager with a tray: started again while it runs, as from the desktop's
// launcher, it brings the running instance's workspace window forward (shown, raised, active) and ends.
class TestApplicationSecondStart : public QObject {
    Q_OBJECT

    static constexpr auto kTitle = "Quillora Rivuder";

    static int startAgain() {
        QProcess second;
        second.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), {});
        if (!second.waitForFinished(20000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_desktop.isConnected());
        // Closing the window then keeps the application running in the tray.
        m_desktop.ownSystemTray();
        m_running.setProcessChannelMode(QProcess::ForwardedChannels);
        m_running.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), {});
        QVERIFY(m_running.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT((m_window = m_desktop.findManagedWindow(kTitle)) != 0, 20000);
        QTRY_VERIFY(m_desktop.isFramedAndViewable(m_window));
    }

    void cleanupTestCase() {
        m_running.terminate();
        if (!m_running.waitForFinished(10000)) {
            m_running.kill();
            m_running.waitForFinished();
        }
    }

    void secondStartBringsTheWindowForward_data() {
        QTest::addColumn<Left>("left");
        QTest::newRow("behind another application") << Left::behindAnotherApplication;
        QTest::newRow("minimized") << Left::minimized;
        QTest::newRow("closed to the tray") << Left::closedToTheTray;
    }

    void secondStartBringsTheWindowForward() {
        QFETCH(Left, left);
        // The running instance has done all that the last start asked of it: an activation it sends once its
        // window is mapped again would take the keyboard back from the other application.
        QVERIFY(m_desktop.waitForProgram(m_window));
        QVERIFY(m_desktop.waitForWindowManager());
        // Another application has the keyboard in every case.
        const X11Desktop::Window other = m_desktop.createWindow(QRect(100, 100, 1200, 800), "Another application");
        const auto cleanup = qScopeGuard([&] { m_desktop.destroyWindow(other); });
        m_desktop.activate(other);
        QTRY_COMPARE(m_desktop.activeWindow(), other);
        switch (left) {
        case Left::closedToTheTray:
            QVERIFY(X11Desktop::wmctrl({QStringLiteral("-i"), QStringLiteral("-c"), X11Desktop::hex(m_window)}));
            QTRY_VERIFY(!m_desktop.isFramedAndViewable(m_window));
            QCOMPARE(m_running.state(), QProcess::Running);
            break;
        case Left::minimized:
            QVERIFY(X11Desktop::xdotool({QStringLiteral("windowminimize"), QString::number(m_window)}));
            QTRY_VERIFY(m_desktop.state(m_window).contains("_NET_WM_STATE_HIDDEN"));
            break;
        case Left::behindAnotherApplication:
            QTRY_VERIFY(m_desktop.isStackedAbove(other, m_window));
            break;
        }
        QCOMPARE(m_desktop.activeWindow(), other);

        QCOMPARE(startAgain(), 0);
        // A window closed through the window manager comes back as a new native window.
        QTRY_VERIFY((m_window = m_desktop.findManagedWindow(kTitle)) != 0);
        QTRY_VERIFY(m_desktop.isFramedAndViewable(m_window));
        QTRY_COMPARE(m_desktop.activeWindow(), m_window);
        QVERIFY(!m_desktop.state(m_window).contains("_NET_WM_STATE_HIDDEN"));
        QVERIFY(m_desktop.isStackedAbove(m_window, other));
        QCOMPARE(m_running.state(), QProcess::Running);
    }

private:
    X11Desktop m_desktop;
    QProcess m_running;
    X11Desktop::Window m_window = 0;
};

QTEST_MAIN(TestApplicationSecondStart)
#include "tst_applicationsecondstart.moc"
