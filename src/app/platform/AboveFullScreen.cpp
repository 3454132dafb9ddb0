#include "platform/AboveFullScreen.h"

#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillora {

namespace {

// Adds events to what this client already hears from a window; a window that is gone is no error.
void listen(xcb_connection_t* connection, xcb_window_t window, std::uint32_t events) {
    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error)};
    std::free(error);
    if (!attributes) {
        return;
    }
    const std::uint32_t mask = attributes->your_event_mask | events;
    const auto cookie = xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_discard_reply(connection, cookie.sequence);
}

} // namespace

AboveFullScreen::AboveFullScreen(QObject* parent)
    : QObject(parent) {}

AboveFullScreen::~AboveFullScreen() {
    if (m_watchingRoot) {
        if (auto* application = QCoreApplication::instance()) {
            application->removeNativeEventFilter(this);
        }
    }
}

void AboveFullScreen::add(QWidget& window) {
    if (x11Connection() == nullptr) {
        return;
    }
    m_windows.append({&window, std::nullopt});
    // Shown again, a window gets Qt's own WM_TRANSIENT_FOR back; it is looked at again then.
    window.installEventFilter(this);
    watchRoot();
}

void AboveFullScreen::watchRoot() {
    xcb_connection_t* connection = x11Connection();
    if (m_watchingRoot || connection == nullptr) {
        return;
    }
    m_activeWindowAtom = internAtom(connection, "_NET_ACTIVE_WINDOW");
    m_stateAtom = internAtom(connection, "_NET_WM_STATE");
    m_fullScreenAtom = internAtom(connection, "_NET_WM_STATE_FULLSCREEN");
    m_hiddenAtom = internAtom(connection, "_NET_WM_STATE_HIDDEN");
    m_stackingAtom = internAtom(connection, "_NET_CLIENT_LIST_STACKING");
    listen(connection, rootWindow(connection), XCB_EVENT_MASK_PROPERTY_CHANGE);
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_watchingRoot = true;
}

void AboveFullScreen::watch(std::uint32_t window) {
    xcb_connection_t* connection = x11Connection();
    if (window == m_watched || connection == nullptr) {
        return;
    }
    m_watched = window;
    // A window can turn full screen after it took the focus (a slide show started with F5).
    if (window != XCB_NONE) {
        listen(connection, window, XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
}

void AboveFullScreen::update() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || !m_watchingRoot) {
        return;
    }
    const auto active = windowProperty(connection, rootWindow(connection), m_activeWindowAtom, XCB_ATOM_WINDOW);
    const xcb_window_t window = active && !active->isEmpty() ? active->constFirst() : XCB_NONE;
    std::optional<std::uint32_t> fullScreen;
    if (std::any_of(m_windows.cbegin(), m_windows.cend(), [window](const Floating& floating) {
            return floating.widget && floating.widget->testAttribute(Qt::WA_WState_Created) &&
                   static_cast<xcb_window_t>(floating.widget->winId()) == window;
        })) {
        // A floating window took the focus (a click into the reader): everything stays as it is, and the
        // full-screen window keeps its layer while its transient has the focus. Unless that window is no
        // longer shown full screen: minimized, the window manager gives the focus to the reader it took
        // along, and the reader would stay tied to a window that is gone from the screen.
        if (!m_fullScreen || isShownFullScreen(*m_fullScreen)) {
            return;
        }
    } else {
        watch(window);
        if (window != XCB_NONE && isShownFullScreen(window)) {
            fullScreen = window;
        }
    }
    if (fullScreen != m_fullScreen) {
        m_raises = 0;
    }
    m_fullScreen = fullScreen;
    for (Floating& floating : m_windows) {
        if (!floating.widget) {
            continue;
        }
        if (fullScreen && floating.widget->isVisible()) {
            keepAbove(floating, *fullScreen);
        } else {
            release(floating);
        }
    }
    xcb_flush(connection);
}

bool AboveFullScreen::isShownFullScreen(std::uint32_t window) const {
    const auto state = windowProperty(x11Connection(), window, m_stateAtom, XCB_ATOM_ATOM);
    // Minimized, a window keeps its full-screen state and is hidden.
    return state && state->contains(m_fullScreenAtom) && !state->contains(m_hiddenAtom);
}

void AboveFullScreen::keepAbove(Floating& floating, std::uint32_t fullScreen) {
    xcb_connection_t* connection = x11Connection();
    const auto id = static_cast<xcb_window_t>(floating.widget->winId());
    const auto current = windowProperty(connection, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    const std::uint32_t transientFor = current && !current->isEmpty() ? current->constFirst() : XCB_NONE;
    if (transientFor != fullScreen) {
        if (!floating.ownTransientFor) {
            floating.ownTransientFor = transientFor;
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &fullScreen);
    }
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void AboveFullScreen::release(Floating& floating) {
    if (!floating.ownTransientFor) {
        return;
    }
    const std::uint32_t own = *floating.ownTransientFor;
    floating.ownTransientFor.reset();
    // A window closed from outside loses its native window; the next one starts with Qt's own value.
    if (!floating.widget->testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    xcb_connection_t* connection = x11Connection();
    const auto id = static_cast<xcb_window_t>(floating.widget->winId());
    if (own == XCB_NONE) {
        xcb_delete_property(connection, id, XCB_ATOM_WM_TRANSIENT_FOR);
    } else {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &own);
    }
}

void AboveFullScreen::stackingChanged() {
    xcb_connection_t* connection = x11Connection();
    constexpr int kMostRaises = 3;
    if (!m_fullScreen || connection == nullptr || m_raises >= kMostRaises) {
        return;
    }
    // Bottom to top, as the window manager stacks its clients. It may have taken the full-screen window
    // into its own layer only after the floating windows were raised (when the focus arrived there).
    const auto stacking = windowProperty(connection, rootWindow(connection), m_stackingAtom, XCB_ATOM_WINDOW);
    if (!stacking) {
        return;
    }
    const qsizetype fullScreenIndex = stacking->indexOf(*m_fullScreen);
    bool raised = false;
    for (const Floating& floating : m_windows) {
        if (!floating.widget || !floating.widget->isVisible()) {
            continue;
        }
        const auto id = static_cast<xcb_window_t>(floating.widget->winId());
        const qsizetype index = stacking->indexOf(id);
        if (index >= 0 && fullScreenIndex >= 0 && index < fullScreenIndex) {
            const std::uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            raised = true;
        }
    }
    if (raised) {
        ++m_raises;
        xcb_flush(connection);
    }
}

bool AboveFullScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        // Window managers minimize a window's transients with it: a slide show minimized while the reader
        // was kept above it takes the reader along. A floating window is never minimized otherwise (it has
        // its own ways to be hidden), so it is brought back.
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isVisible() && widget->isMinimized()) {
            QMetaObject::invokeMethod(
                this,
                [this, widget = QPointer<QWidget>(widget)] {
                    if (!widget || !widget->isVisible() || !widget->isMinimized()) {
                        return;
                    }
                    for (Floating& floating : m_windows) {
                        if (floating.widget == widget) {
                            release(floating);
                        }
                    }
                    widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
                },
                Qt::QueuedConnection);
        }
    }
    if (event->type() == QEvent::Show) {
        for (Floating& floating : m_windows) {
            if (floating.widget == watched) {
                // Qt writes its own WM_TRANSIENT_FOR as it maps the window, after this event.
                floating.ownTransientFor.reset();
            }
        }
        QMetaObject::invokeMethod(this, &AboveFullScreen::update, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

bool AboveFullScreen::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
    if (message == nullptr || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) {
        return false;
    }
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    const bool activeChanged = notify->atom == m_activeWindowAtom && notify->window == rootWindow(x11Connection());
    const bool stateChanged = notify->atom == m_stateAtom && notify->window == m_watched && m_watched != XCB_NONE;
    if (activeChanged || stateChanged) {
        update();
    } else if (notify->atom == m_stackingAtom && notify->window == rootWindow(x11Connection())) {
        stackingChanged();
    }
    // Qt handles the root's property changes too.
    return false;
}

} // namespace quillora
