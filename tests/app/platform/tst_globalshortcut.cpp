// quillora-test-env: xvfb
#include "platform/GlobalShortcut.h"

#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>

using quillora::GlobalShortcut;

namespace {

// Alt is on Mod1 in the usual X keyboard layout.
constexpr std::uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// X matches the modifiers of a key grab exactly, and CapsLock (Lock) and NumLock (usually Mod2)
// count as modifiers, so one combination takes four grabs: with Ctrl+Alt at 4 + 8 = 12 they are
// 12, 14, 28 and 30. The entry without locks has to stay first, as
// combinationOwnedByAnotherClientFailsCleanly starts its loop at index 1.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Another X client on the same display, standing in for an application that owns the combination.
class OtherClient {
public:
    // Connects to the display named by DISPLAY. xcb_connect returns an object even on failure, so
    // isConnected has to ask it for an error.
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr)) {}
    // The server drops a client's grabs when it disconnects; destroying this object is how a test
    // gives the combination back.
    ~OtherClient() { xcb_disconnect(m_connection); }
    // Two copies would disconnect the same connection twice.
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    [[nodiscard]] bool isConnected() const { return xcb_connection_has_error(m_connection) == 0; }

    // Waits for the server's answer, so the grab is settled on return. The server refuses it with
    // an error when a different client holds the same key, modifiers and window, which makes a
    // granted grab proof that the shortcut has let go.
    [[nodiscard]] bool grab(const GlobalShortcut::HotKey& hotKey, std::uint16_t modifiers) {
        const auto cookie = xcb_grab_key_checked(m_connection, 1, hotKey.root, modifiers, hotKey.keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        const bool granted = error == nullptr;
        // The error is allocated by xcb and belongs to the caller; free accepts the null of a
        // granted grab.
        std::free(error);
        return granted;
    }

private:
    xcb_connection_t* m_connection;
};

// Waits for the tool to exit, and is false if it cannot be started or fails. The key event still
// has to travel through the server to this process, so callers wait for its effect with
// QTRY_COMPARE.
bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Builds an event as a grab on the root window would deliver it, with event and root the same
// window. The time matters only where presses and releases are told apart from auto-repeat; other
// tests leave it 0.
xcb_key_press_event_t keyEvent(std::uint8_t type, const GlobalShortcut::HotKey& hotKey, std::uint16_t state,
                               xcb_timestamp_t time = 0) {
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.time = time;
    event.detail = hotKey.keycode;
    event.root = hotKey.root;
    event.event = hotKey.root;
    event.state = state;
    event.same_screen = 1;
    return event;
}

// Calls the filter directly, with the event type name Qt uses for xcb, so no server is involved in
// the timing. True means the filter took the event.
bool filter(GlobalShortcut& shortcut, xcb_key_press_event_t event) {
    qintptr result = 0;
    return shortcut.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), &event, &result);
}

} // namespace

// Tests the shortcut by two routes: xdotool sends real keys through the X server, which shows that
// the grabs work, and built events go straight to the filter, which allows exact states and times.
// A second X client shows which grabs are held.
class TestGlobalShortcut : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(OtherClient().isConnected());
    }

    // Runs before each test and each data row, so the count starts at 0 with an unregistered
    // shortcut.
    void init() {
        m_presses = 0;
        m_shortcut = std::make_unique<GlobalShortcut>();
        m_shortcut->setOnPress([this] { ++m_presses; });
    }

    // Releases the grabs even if the test failed midway, so the next one finds the combination
    // free.
    void cleanup() { m_shortcut.reset(); }

    void pressFromAnyApplicationCallsOnPress_data() {
        QTest::addColumn<QString>("lockKey");
        QTest::newRow("no lock") << QString();
        QTest::newRow("NumLock on") << QStringLiteral("Num_Lock");
        QTest::newRow("CapsLock on") << QStringLiteral("Caps_Lock");
    }

    void pressFromAnyApplicationCallsOnPress() {
        QFETCH(QString, lockKey);
        QVERIFY(m_shortcut->registerHotKey());
        if (!lockKey.isEmpty()) {
            QVERIFY(xdotool({QStringLiteral("key"), lockKey}));
        }
        // The lock belongs to the server and would stay on for later tests. Pressing the key again
        // turns it off, and the guard does so even when a check below returns early.
        const auto restoreLock = qScopeGuard([&] {
            if (!lockKey.isEmpty()) {
                xdotool({QStringLiteral("key"), lockKey});
            }
        });
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}));
        QTRY_COMPARE(m_presses, 1);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}));
        QTRY_COMPARE(m_presses, 2);
    }

    void secondRegisterKeepsTheRegistration() {
        QVERIFY(m_shortcut->registerHotKey());
        // A second call succeeds without replacing the key code and root or adding a handler.
        const auto first = m_shortcut->hotKey();
        QVERIFY(first.has_value());
        QVERIFY(m_shortcut->registerHotKey());
        QCOMPARE(m_shortcut->hotKey(), first);
        QVERIFY(m_shortcut->hasHandler());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}));
        QTRY_COMPARE(m_presses, 1);
    }

    void combinationOwnedByAnotherClientFailsCleanly() {
        // Learn the key code and root, then give the combination away.
        QVERIFY(m_shortcut->registerHotKey());
        // Copied out first, because hotKey is empty after unregistering.
        const auto hotKey = *m_shortcut->hotKey();
        m_shortcut->unregisterHotKey();

        auto owner = std::make_unique<OtherClient>();
        // Takes just the form without locks, leaving the other three for the shortcut to be
        // granted. It must treat the one refusal as failure of the whole.
        QVERIFY(owner->grab(hotKey, kCtrlAlt));
        QVERIFY(!m_shortcut->registerHotKey());
        QVERIFY(!m_shortcut->hotKey().has_value());
        QVERIFY(!m_shortcut->hasHandler());

        // The lock variants that were granted before the refusal were released again.
        for (std::size_t index = 1; index < kLockVariants.size(); ++index) {
            QVERIFY2(owner->grab(hotKey, kCtrlAlt | kLockVariants[index]), "a lock variant stayed grabbed");
        }

        // Once the other client lets go, a new attempt starts from scratch and succeeds.
        owner.reset();
        QVERIFY(m_shortcut->registerHotKey());
        QVERIFY(m_shortcut->hasHandler());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}));
        QTRY_COMPARE(m_presses, 1);
    }

    void unregisterReleasesEveryVariant() {
        m_shortcut->unregisterHotKey(); // nothing registered yet: harmless
        QVERIFY(m_shortcut->registerHotKey());
        const auto hotKey = *m_shortcut->hotKey();
        m_shortcut->unregisterHotKey();
        // A second call finds nothing to release and must do no harm.
        m_shortcut->unregisterHotKey();
        QVERIFY(!m_shortcut->hotKey().has_value());
        QVERIFY(!m_shortcut->hasHandler());

        OtherClient other;
        // One form left grabbed would be refused here, for instance 28 if the NumLock one had been
        // forgotten.
        for (const auto variant : kLockVariants) {
            QVERIFY(other.grab(hotKey, kCtrlAlt | variant));
        }
    }

    void destroyingReleasesTheGrab() {
        QVERIFY(m_shortcut->registerHotKey());
        const auto hotKey = *m_shortcut->hotKey();
        // No unregisterHotKey first: the destructor has to release the grab itself.
        m_shortcut.reset();
        OtherClient other;
        QVERIFY(other.grab(hotKey, kCtrlAlt));
    }

    void filterTakesOnlyTheHotKey_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("otherWindow");
        QTest::addColumn<bool>("otherKey");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("presses");

        const int press = XCB_KEY_PRESS;
        QTest::newRow("Ctrl+Alt+P") << press << int(kCtrlAlt) << false << false << true << 1;
        // The state is 12 + 16 + 2 = 30; the filter has to leave out the lock bits before it
        // compares with 12.
        QTest::newRow("with NumLock and CapsLock")
            << press << int(kCtrlAlt | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK) << false << false << true << 1;
        // Held mouse buttons are in the same state field, above the modifier bits, and must not
        // count either.
        QTest::newRow("while a mouse button is held")
            << press << int(kCtrlAlt | XCB_BUTTON_MASK_1) << false << false << true << 1;
        // X sets the top bit of the type on events passed on with SendEvent: 2 becomes 130, so the
        // bit has to be masked off to recognise the press.
        QTest::newRow("sent again by the server") << (press | 0x80) << int(kCtrlAlt) << false << false << true << 1;
        // Shift is a modifier of its own, not a lock: the state 13 is a different combination and
        // is left to others.
        QTest::newRow("Ctrl+Alt+Shift+P")
            << press << int(kCtrlAlt | XCB_MOD_MASK_SHIFT) << false << false << false << 0;
        QTest::newRow("Ctrl+P") << press << int(XCB_MOD_MASK_CONTROL) << false << false << false << 0;
        QTest::newRow("another key") << press << int(kCtrlAlt) << false << true << false << 0;
        QTest::newRow("another window") << press << int(kCtrlAlt) << true << false << false << 0;
        // With no press before it there is nothing to end, so the release passes through;
        // heldKeyTogglesOnce shows the releases that are taken.
        QTest::newRow("release without a press")
            << int(XCB_KEY_RELEASE) << int(kCtrlAlt) << false << false << false << 0;
        QTest::newRow("not a key event") << int(XCB_BUTTON_PRESS) << int(kCtrlAlt) << false << false << false << 0;
    }

    void filterTakesOnlyTheHotKey() {
        QFETCH(int, type);
        QFETCH(int, state);
        QFETCH(bool, otherWindow);
        QFETCH(bool, otherKey);
        QFETCH(bool, handled);
        QFETCH(int, presses);
        QVERIFY(m_shortcut->registerHotKey());
        // Starts as a matching event; the flags below then spoil one field, so a refusal has one
        // cause.
        auto event =
            keyEvent(static_cast<std::uint8_t>(type), *m_shortcut->hotKey(), static_cast<std::uint16_t>(state));
        if (otherWindow) {
            event.event += 1;
        }
        if (otherKey) {
            event.detail += 1;
        }
        QCOMPARE(filter(*m_shortcut, event), handled);
        QCOMPARE(m_presses, presses);
    }

    void heldKeyTogglesOnce() {
        QVERIFY(m_shortcut->registerHotKey());
        const auto hotKey = *m_shortcut->hotKey();
        // Detectable auto-repeat: press, press, press, release.
        QVERIFY(filter(*m_shortcut, keyEvent(XCB_KEY_PRESS, hotKey, kCtrlAlt, 1000)));
        // Repeats are taken, so that they go no further, but they do not count as presses.
        QVERIFY(filter(*m_shortcut, keyEvent(XCB_KEY_PRESS, hotKey, kCtrlAlt, 1500)));
        QVERIFY(filter(*m_shortcut, keyEvent(XCB_KEY_PRESS, hotKey, kCtrlAlt, 1540)));
        // Ctrl may be up already when P is released; the release still ends the press.
        QVERIFY(filter(*m_shortcut, keyEvent(XCB_KEY_RELEASE, hotKey, XCB_MOD_MASK_1, 1560)));
        QCOMPARE(m_presses, 1);
        // The release at 1560 and this press have different times, so it is a new press.
        QVERIFY(filter(*m_shortcut, keyEvent(XCB_KEY_PRESS, hotKey, kCtrlAlt, 2000)));
        QCOMPARE(m_presses, 2);
        // Plain auto-repeat: each repeat is a release and a press at one server time.
        for (const xcb_timestamp_t time : {2500, 2540, 2580}) {
            // The release at 2500 does not end the press that began at 2000, because a press
            // follows with the same time. The count stays 2 through all three pairs.
            QVERIFY(filter(*m_shortcut, keyEvent(XCB_KEY_RELEASE, hotKey, kCtrlAlt, time)));
            QVERIFY(filter(*m_shortcut, keyEvent(XCB_KEY_PRESS, hotKey, kCtrlAlt, time)));
        }
        QVERIFY(filter(*m_shortcut, keyEvent(XCB_KEY_RELEASE, hotKey, kCtrlAlt, 2600)));
        QCOMPARE(m_presses, 2);
        // One millisecond after the release at 2600 is enough for a new press: only an equal time
        // marks a repeat, not a short gap.
        QVERIFY(filter(*m_shortcut, keyEvent(XCB_KEY_PRESS, hotKey, kCtrlAlt, 2601)));
        QCOMPARE(m_presses, 3);
    }

    void pressWithoutActionIsHandled() {
        // Has no action set. The shortcut made by init is not registered in this test, so the
        // combination is free for this one.
        GlobalShortcut silent;
        QVERIFY(silent.registerHotKey());
        QVERIFY(filter(silent, keyEvent(XCB_KEY_PRESS, *silent.hotKey(), kCtrlAlt)));
        // A real press travels through the filter as well without harm.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}));
        QCoreApplication::processEvents();
    }

    void unregisteredShortcutIgnoresEvents() {
        QVERIFY(m_shortcut->registerHotKey());
        const auto hotKey = *m_shortcut->hotKey();
        m_shortcut->unregisterHotKey();
        // Even a matching event is left alone once the registration is gone.
        QVERIFY(!filter(*m_shortcut, keyEvent(XCB_KEY_PRESS, hotKey, kCtrlAlt)));
        QCOMPARE(m_presses, 0);
    }

private:
    std::unique_ptr<GlobalShortcut> m_shortcut;
    int m_presses = 0;
};

QTEST_MAIN(TestGlobalShortcut)
#include "tst_globalshortcut.moc"
