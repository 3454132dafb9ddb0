// quillora-test-env: xvfb
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderChipPanel.h"
#include "reader/ReaderPanel.h"
#include "settings/SettingsStore.h"

#include "TestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace quillora;

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char* name) {
    const auto cookie = xcb_intern_atom(connection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const XcbReply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection(), cookie, nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a window property, as the window manager would read them.
QList<std::uint32_t> property(QWidget* window, const char* name, xcb_atom_t type) {
    const auto cookie =
        xcb_get_property(connection(), 0, static_cast<xcb_window_t>(window->winId()), atom(name), type, 0, 64);
    const XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(connection(), cookie, nullptr)};
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + reply->value_len};
}

void verifySticky(QWidget* window) {
    QCOMPARE(property(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), QList<std::uint32_t>{0xFFFFFFFF});
    const QList<std::uint32_t> states = property(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
    QVERIFY(states.contains(atom("_NET_WM_STATE_STICKY")));
    // Qt's own state for staying on top is kept beside ours.
    QVERIFY(states.contains(atom("_NET_WM_STATE_ABOVE")));
}

// The window manager gives the keyboard focus to no window whose hints refuse input, and does not focus a
// newly mapped window whose user time is 0. `acceptsInput` is whether a click may give it the keyboard.
void verifyNotFocusedByShowing(QWidget* window, bool acceptsInput) {
    const QList<std::uint32_t> hints = property(window, "WM_HINTS", XCB_ATOM_WM_HINTS);
    QVERIFY(hints.size() >= 2);
    constexpr std::uint32_t kInputHint = 1;
    QVERIFY(hints[0] & kInputHint);
    QCOMPARE(hints[1], acceptsInput ? 1u : 0u);
    QCOMPARE(property(window, "_NET_WM_USER_TIME", XCB_ATOM_CARDINAL), QList<std::uint32_t>{0});
}

// A round trip to the server, then the events it sent meanwhile: a focus change would have arrived by now.
xcb_window_t inputFocus() {
    const XcbReply<xcb_get_input_focus_reply_t> reply{
        xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr)};
    QCoreApplication::processEvents();
    return reply ? reply->focus : xcb_window_t(XCB_NONE);
}

struct Fixture {
    Fixture()
        : settings(folder.filePath("settings.ini"), QSettings::IniFormat)
        , library(folder.path())
        , controller(&library, &playback, &settings) {}

    test::TempFolder folder;
    SettingsStore settings;
    ScriptLibrary library;
    PlaybackController playback;
    OverlayWindowController controller;
};

} // namespace

class TestOverlayWindowControllerX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readerAndChipStayOnEveryDesktop();
    void showingDoesNotTakeTheActiveWindow();
    void focusedReaderAnswersItsKeys();
};

void TestOverlayWindowControllerX11::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestOverlayWindowControllerX11::readerAndChipStayOnEveryDesktop() {
    Fixture f;
    f.controller.show();
    QVERIFY(QTest::qWaitForWindowExposed(f.controller.panel()));
    verifySticky(f.controller.panel());

    f.controller.collapse();
    QVERIFY(QTest::qWaitForWindowExposed(f.controller.chip()));
    verifySticky(f.controller.chip());

    // Shown again after being hidden, the reader is still sticky.
    f.controller.show();
    QVERIFY(QTest::qWaitForWindowExposed(f.controller.panel()));
    verifySticky(f.controller.panel());
}

void TestOverlayWindowControllerX11::showingDoesNotTakeTheActiveWindow() {
    Fixture f;
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    f.controller.show();
    QVERIFY(QTest::qWaitForWindowExposed(f.controller.panel()));
    verifyNotFocusedByShowing(f.controller.panel(), true);
    QCOMPARE(inputFocus(), static_cast<xcb_window_t>(other.winId()));
    QVERIFY(!f.controller.panel()->isActiveWindow());
    QCOMPARE(QApplication::activeWindow(), &other);

    f.controller.collapse();
    QVERIFY(QTest::qWaitForWindowExposed(f.controller.chip()));
    verifyNotFocusedByShowing(f.controller.chip(), false);
    QCOMPARE(inputFocus(), static_cast<xcb_window_t>(other.winId()));
    QVERIFY(!f.controller.chip()->isActiveWindow());
    QCOMPARE(QApplication::activeWindow(), &other);
}

void TestOverlayWindowControllerX11::focusedReaderAnswersItsKeys() {
    Fixture f;
    f.controller.show();
    QVERIFY(QTest::qWaitForWindowExposed(f.controller.panel()));
    // What a click does under a window manager: the reader takes the keyboard.
    f.controller.panel()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.controller.panel()));
    QSignalSpy closed(&f.controller, &OverlayWindowController::readerDidClose);
    // Typed through the X server, as the user would.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!f.controller.panel()->isVisible());
}

QTEST_MAIN(TestOverlayWindowControllerX11)
#include "tst_overlaywindowcontrollerx11.moc"
