// quillora-test-env: xvfb
#include "QuilloraAppFixture.h"

#include "platform/GlobalShortcut.h"

#include <QLabel>
#include <QProcess>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace quillora;
using quillora::test::item;

namespace {

// Another X client on the same display, owning Ctrl+Alt+P before the application starts.
class OtherClient {
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(m_connection); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    [[nodiscard]] bool grab(const GlobalShortcut::HotKey& hotKey) {
        const auto cookie = xcb_grab_key_checked(m_connection, 1, hotKey.root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                                 hotKey.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        const bool granted = error == nullptr;
        std::free(error);
        return granted;
    }

private:
    xcb_connection_t* m_connection;
};

} // namespace

// The bottom banner on a real X server, where the hot key can be registered or already be taken.
class TestQuilloraApplicationX11 : public QObject {
    Q_OBJECT

private slots:
    void bannerFollowsTheHotKey() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        std::optional<GlobalShortcut::HotKey> hotKey;
        {
            test::QuilloraAppFixture f;
            f.showWindowWithSaveHook(std::nullopt);
            QVERIFY(f.app->coordinator().shortcutAvailable());
            QVERIFY(!f.app->window().banner()->isVisible());
            hotKey = f.app->coordinator().shortcut().hotKey();
        }
        QVERIFY(hotKey);

        // Another application owns the combination: the banner shows, and the tray item still toggles.
        OtherClient owner;
        QVERIFY(owner.grab(*hotKey));
        test::QuilloraAppFixture f;
        f.showWindowWithSaveHook(std::nullopt);
        QVERIFY(!f.app->coordinator().shortcutAvailable());
        QVERIFY(f.app->window().banner()->isVisible());
        QCOMPARE(f.app->window().banner()->text(),
                 QStringLiteral("Ctrl+Alt+P is already in use. Open the reader from the button or tray."));
        item(f.tray(), TrayMenu::kToggleReaderText)->trigger();
        QVERIFY(f.readerVisible());
    }
};

QTEST_MAIN(TestQuilloraApplicationX11)
#include "tst_quilloraapplicationx11.moc"
