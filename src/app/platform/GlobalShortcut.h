#pragma once

#include <QAbstractNativeEventFilter>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QKeyCombination>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillora {

class PortalGlobalShortcut;

// The system-wide Ctrl+Alt+P that shows or hides the reader from any application. On X11 it is a
// passive key grab on the root window; the presses come back through a native event filter on the
// main thread. Without an X11 connection (offscreen, pure Wayland) registration reports false. Where the
// desktop offers the global-shortcuts portal, the key can be handed to it instead (registerWithPortal):
// in a Wayland session that is the only way to hear it while another program has the focus.
class GlobalShortcut final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // The combination: the grab and every text that names it take it from here.
    static constexpr QKeyCombination kKeys = Qt::CTRL | Qt::ALT | Qt::Key_P;
    // The combination as the desktop writes it: "Ctrl+Alt+P".
    [[nodiscard]] static QString keysText() { return QKeySequence(kKeys).toString(QKeySequence::NativeText); }

    // The grabbed key: the root window it is grabbed on and the key code of kKeys' key there.
    struct HotKey {
        std::uint32_t root = 0;
        std::uint8_t keycode = 0;
        friend bool operator==(const HotKey&, const HotKey&) = default;
    };

    explicit GlobalShortcut(QObject* parent = nullptr);
    ~GlobalShortcut() override;

    // Installs the event filter and grabs the key; true when the hot key is registered. A second call
    // after a success registers nothing again; after a failure it tries again.
    [[nodiscard]] bool registerHotKey();
    // Releases the grab and removes the event filter, and ends a portal session; does nothing when nothing
    // is registered.
    void unregisterHotKey();
    // Binds the key through the desktop's global-shortcuts portal on `bus`; true once the desktop bound it.
    // The X11 grab is released then, so that one press is heard once. On false nothing changes.
    QCoro::Task<bool> registerWithPortal(QDBusConnection bus);
    [[nodiscard]] bool isBoundThroughPortal() const;

    void setOnPress(std::function<void()> onPress) { m_onPress = std::move(onPress); }

    [[nodiscard]] std::optional<HotKey> hotKey() const { return m_hotKey; }
    [[nodiscard]] bool hasHandler() const { return m_handler; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::optional<HotKey> m_hotKey;
    bool m_handler = false;
    // Held keys auto-repeat; one physical press toggles once.
    bool m_keyDown = false;
    // The server time of the last release of P, to tell a repeat's release and press pair.
    std::optional<std::uint32_t> m_releaseTime;
    std::function<void()> m_onPress;
    std::unique_ptr<PortalGlobalShortcut> m_portal;
};

} // namespace quillora
