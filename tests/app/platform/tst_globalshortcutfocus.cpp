// quillora-test-env: xvfb-wm
#include "platform/GlobalShortcut.h"

#include "X11Desktop.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>

#include <X11/XKBlib.h>

#include <memory>

using quillora::GlobalShortcut;
using quillora::test::X11Desktop;

namespace {

// Counts the presses and releases of the hot key's key as the server sends them, before the shortcut's own
// filter sees them: a held key shows up here as repeated presses.
class KeyCounter : public QAbstractNativeEventFilter {
public:
    explicit KeyCounter(std::uint8_t keycode)
        : m_keycode(keycode) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~KeyCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    KeyCounter(const KeyCounter&) = delete;
    KeyCounter& operator=(const KeyCounter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const std::uint8_t type = event->response_type & ~0x80;
        if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) &&
            static_cast<const xcb_key_press_event_t*>(message)->detail == m_keycode) {
            ++(type == XCB_KEY_PRESS ? presses : releases);
        }
        return false;
    }

    int presses = 0;
    int releases = 0;

private:
    std::uint8_t m_keycode;
};

// The server repeats a held key after a delay; shortened here so that holding takes a few milliseconds.
class FastKeyRepeat {
public:
    FastKeyRepeat()
        : m_display(XOpenDisplay(nullptr)) {
        if (m_display != nullptr) {
            XkbGetAutoRepeatRate(m_display, XkbUseCoreKbd, &m_delay, &m_interval);
            XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, 20, 10);
            XSync(m_display, False);
        }
    }
    ~FastKeyRepeat() {
        if (m_display != nullptr) {
            XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, m_delay, m_interval);
            XCloseDisplay(m_display);
        }
    }
    FastKeyRepeat(const FastKeyRepeat&) = delete;
    FastKeyRepeat& operator=(const FastKeyRepeat&) = delete;

private:
    Display* m_display;
    unsigned int m_delay = 660;
    unsigned int m_interval = 40;
};

enum class Focus { ourWindow, otherApplication, noWindow };

bool press() {
    return X11Desktop::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")});
}

} // namespace

Q_DECLARE_METATYPE(Focus)

// The hot key under a window manager, wherever the keyboard focus is: in one of our windows (where the
// server hands the grabbed key's release to the focused window unless the grab says otherwise), in another
// application, or nowhere.
class TestGlobalShortcutFocus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_desktop.isConnected());
    }

    void everyPressTogglesOnce_data() {
        QTest::addColumn<Focus>("focus");
        QTest::addColumn<bool>("held");
        QTest::newRow("our window") << Focus::ourWindow << false;
        QTest::newRow("another application") << Focus::otherApplication << false;
        QTest::newRow("no window") << Focus::noWindow << false;
        QTest::newRow("our window, key held") << Focus::ourWindow << true;
        QTest::newRow("another application, key held") << Focus::otherApplication << true;
        QTest::newRow("no window, key held") << Focus::noWindow << true;
    }

    void everyPressTogglesOnce() {
        QFETCH(Focus, focus);
        QFETCH(bool, held);
        GlobalShortcut shortcut;
        int toggles = 0;
        shortcut.setOnPress([&toggles] { ++toggles; });
        QVERIFY(shortcut.registerHotKey());
        KeyCounter keys(shortcut.hotKey()->keycode);

        QWidget ours;
        ours.setWindowTitle(QStringLiteral("Workspace"));
        ours.setGeometry(200, 200, 400, 300);
        X11Desktop::Window other = 0;
        const auto cleanup = qScopeGuard([&] {
            if (other != 0) {
                m_desktop.destroyWindow(other);
            }
        });
        X11Desktop::Window expected = 0;
        switch (focus) {
        case Focus::ourWindow:
            ours.show();
            ours.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&ours));
            expected = static_cast<X11Desktop::Window>(ours.winId());
            break;
        case Focus::otherApplication:
            other = m_desktop.createWindow(QRect(300, 300, 400, 300), "Another application");
            m_desktop.activate(other);
            expected = other;
            break;
        case Focus::noWindow:
            // The last window the user worked in is minimized: the window manager focuses nothing.
            other = m_desktop.createWindow(QRect(300, 300, 400, 300), "Minimized application");
            m_desktop.activate(other);
            QTRY_COMPARE(m_desktop.activeWindow(), other);
            QVERIFY(X11Desktop::xdotool({QStringLiteral("windowminimize"), QString::number(other)}));
            break;
        }
        QTRY_COMPARE(m_desktop.activeWindow(), expected);

        if (held) {
            const FastKeyRepeat repeat;
            QVERIFY(X11Desktop::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+p")}));
            QTRY_VERIFY(keys.presses >= 4);
            QVERIFY(X11Desktop::xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+p")}));
            QTRY_VERIFY(keys.releases >= 1);
            QCOMPARE(toggles, 1);
        } else {
            QVERIFY(press());
            QTRY_COMPARE(toggles, 1);
        }
        // Every later press toggles again, as the first one did.
        for (int next = 2; next <= 4; ++next) {
            QVERIFY(press());
            QTRY_COMPARE(toggles, next);
        }
        QCOMPARE(m_desktop.activeWindow(), expected);
    }

private:
    X11Desktop m_desktop;
};

QTEST_MAIN(TestGlobalShortcutFocus)
#include "tst_globalshortcutfocus.moc"
