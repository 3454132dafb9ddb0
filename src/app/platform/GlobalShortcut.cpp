#include "platform/GlobalShortcut.h"

#include "platform/PortalGlobalShortcut.h"
#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace quillora {

namespace {

// The grab's modifier state for Qt's modifiers; Alt is Mod1 on the usual keyboard maps.
constexpr std::uint16_t x11Modifiers(Qt::KeyboardModifiers modifiers) {
    return std::uint16_t((modifiers.testFlag(Qt::ShiftModifier) ? XCB_MOD_MASK_SHIFT : 0) |
                         (modifiers.testFlag(Qt::ControlModifier) ? XCB_MOD_MASK_CONTROL : 0) |
                         (modifiers.testFlag(Qt::AltModifier) ? XCB_MOD_MASK_1 : 0));
}
constexpr Qt::KeyboardModifiers kMappedModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
static_assert((GlobalShortcut::kKeys.keyboardModifiers() & ~kMappedModifiers) == Qt::NoModifier,
              "the hot key uses only Shift, Ctrl and Alt");
constexpr std::uint16_t kModifiers = x11Modifiers(GlobalShortcut::kKeys.keyboardModifiers());
// Qt's codes for the letter keys are their upper-case keysyms; the grab finds the key by either case.
constexpr xcb_keysym_t kUpperKeysym = GlobalShortcut::kKeys.key();
static_assert(kUpperKeysym >= XK_A && kUpperKeysym <= XK_Z, "the hot key is a letter");
constexpr xcb_keysym_t kLowerKeysym = kUpperKeysym - XK_A + XK_a;
// NumLock (Mod2) and CapsLock (Lock) change the modifier state of a press, and a grab matches the
// exact state, so every combination of the two is grabbed as well.
constexpr std::uint16_t kLockModifiers = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kKeyboardModifierMask = 0xFF;

std::optional<std::uint8_t> keycodeOf(xcb_connection_t* connection, xcb_keysym_t lower, xcb_keysym_t upper) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto cookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<std::uint8_t>(count));
    const XcbReply<xcb_get_keyboard_mapping_reply_t> reply{xcb_get_keyboard_mapping_reply(connection, cookie, nullptr)};
    if (!reply || reply->keysyms_per_keycode == 0) {
        return std::nullopt;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perKeycode = reply->keysyms_per_keycode;
    const int columns = std::min(perKeycode, 2);
    for (int index = 0; index < count; ++index) {
        for (int column = 0; column < columns; ++column) {
            const xcb_keysym_t keysym = keysyms[index * perKeycode + column];
            if (keysym == lower || keysym == upper) {
                return static_cast<std::uint8_t>(setup->min_keycode + index);
            }
        }
    }
    return std::nullopt;
}

void ungrab(xcb_connection_t* connection, const GlobalShortcut::HotKey& hotKey) {
    for (const auto variant : kLockVariants) {
        xcb_ungrab_key(connection, hotKey.keycode, hotKey.root, kModifiers | variant);
    }
    xcb_flush(connection);
}

// Grabs every lock variant; when the server refuses any of them (BadAccess: another client holds the
// combination) the variants that were granted are released again and the grab counts as failed.
bool grab(xcb_connection_t* connection, const GlobalShortcut::HotKey& hotKey) {
    // Without owner events every key event of an active grab is reported on the root window. With them,
    // the release of P goes to our own window when one has the focus, and the press would never end.
    constexpr std::uint8_t kOwnerEvents = 0;
    std::array<xcb_void_cookie_t, kLockVariants.size()> cookies{};
    for (std::size_t index = 0; index < kLockVariants.size(); ++index) {
        cookies[index] = xcb_grab_key_checked(connection, kOwnerEvents, hotKey.root, kModifiers | kLockVariants[index],
                                              hotKey.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    bool granted = true;
    for (const auto cookie : cookies) {
        if (const XcbReply<xcb_generic_error_t> error{xcb_request_check(connection, cookie)}) {
            granted = false;
        }
    }
    if (!granted) {
        ungrab(connection, hotKey);
    }
    return granted;
}

} // namespace

GlobalShortcut::GlobalShortcut(QObject* parent)
    : QObject(parent) {}

GlobalShortcut::~GlobalShortcut() {
    // A grab left behind would keep swallowing the combination for the rest of the session.
    unregisterHotKey();
}

bool GlobalShortcut::registerHotKey() {
    if (m_handler) {
        return m_hotKey.has_value();
    }
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        return false;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_handler = true;

    const xcb_window_t root = rootWindow(connection);
    const auto keycode = keycodeOf(connection, kLowerKeysym, kUpperKeysym);
    const HotKey hotKey{root, keycode.value_or(0)};
    if (root == XCB_NONE || !keycode || !grab(connection, hotKey)) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        m_handler = false;
        return false;
    }
    m_hotKey = hotKey;
    m_keyDown = false;
    m_releaseTime.reset();
    return true;
}

QCoro::Task<bool> GlobalShortcut::registerWithPortal(QDBusConnection bus) {
    if (m_portal) {
        co_return m_portal->isBound();
    }
    QPointer<GlobalShortcut> self(this);
    auto portal = std::make_unique<PortalGlobalShortcut>(std::move(bus));
    QPointer<PortalGlobalShortcut> binding(portal.get());
    m_portal = std::move(portal);
    const bool bound = co_await binding->bind();
    // Unregistered or destroyed meanwhile: the portal object went with it.
    if (!self || !binding || m_portal.get() != binding) {
        co_return false;
    }
    if (!bound) {
        m_portal.reset();
        co_return false;
    }
    connect(binding, &PortalGlobalShortcut::activated, this, [this] {
        if (m_onPress) {
            const auto onPress = m_onPress;
            onPress();
        }
    });
    // The desktop delivers the key now; a grab beside it would hear the same press a second time.
    if (m_hotKey) {
        if (xcb_connection_t* connection = x11Connection()) {
            ungrab(connection, *m_hotKey);
        }
        m_hotKey.reset();
    }
    if (m_handler) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        m_handler = false;
    }
    co_return true;
}

bool GlobalShortcut::isBoundThroughPortal() const {
    return m_portal && m_portal->isBound();
}

void GlobalShortcut::unregisterHotKey() {
    m_portal.reset();
    if (m_hotKey) {
        if (xcb_connection_t* connection = x11Connection()) {
            ungrab(connection, *m_hotKey);
        }
        m_hotKey.reset();
    }
    if (m_handler) {
        if (auto* application = QCoreApplication::instance()) {
            application->removeNativeEventFilter(this);
        }
        m_handler = false;
    }
    m_keyDown = false;
    m_releaseTime.reset();
}

bool GlobalShortcut::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
    if (!m_hotKey || message == nullptr || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    // Key press and release events share one layout.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (key->event != m_hotKey->root || key->detail != m_hotKey->keycode) {
        return false;
    }
    if (type == XCB_KEY_RELEASE) {
        // The grab stays active until P is released, whatever the modifiers are by then.
        if (!m_keyDown) {
            return false;
        }
        m_keyDown = false;
        m_releaseTime = key->time;
        return true;
    }
    if ((key->state & kKeyboardModifierMask & ~kLockModifiers) != kModifiers) {
        return false;
    }
    // A held key repeats either as further presses or, where the client has not asked for detectable
    // repeats, as a release and a press with one time stamp; a key released and pressed again by hand
    // never shares the time stamp.
    if (m_keyDown || m_releaseTime == key->time) {
        m_keyDown = true;
        return true;
    }
    m_keyDown = true;
    if (m_onPress) {
        // Copied so that the action may replace itself while running.
        const auto onPress = m_onPress;
        onPress();
    }
    return true;
}

} // namespace quillora
