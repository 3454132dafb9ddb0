#include "platform/FloatingWindow.h"

#include "platform/X11Connection.h"

#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillora {

namespace {

// Every desktop, as _NET_WM_DESKTOP spells it.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
// Watches a floating window's native window for its first exposure after each showing and corrects Qt's
// record of its place then. Lives as a child of the widget; follows the native window when it is made again.
class PlacementFollower final : public QObject {
public:
    explicit PlacementFollower(QWidget& widget)
        : QObject(&widget)
        , m_widget(&widget) {
        widget.installEventFilter(this);
        watch();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)) {
            watch();
            if (event->type() == QEvent::Show) {
                m_framing = true;
            }
        } else if (watched == m_widget && event->type() == QEvent::Move && !event->spontaneous()) {
            // A place the program asked for: the window manager is to make it, and until it has, the server
            // still has the old one. Read back then, it would undo the move.
            m_framing = false;
        } else if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed() && m_framing) {
            correct();
        }
        return false;
    }

private:
    void watch() {
        QWindow* window = m_widget->windowHandle();
        if (window == m_window) {
            return;
        }
        if (m_window) {
            m_window->removeEventFilter(this);
        }
        m_window = window;
        if (window) {
            window->installEventFilter(this);
        }
    }

    void correct() {
        // Only a window the server shows has its final place; one being framed or let go may not.
        xcb_connection_t* connection = x11Connection();
        const auto id = static_cast<xcb_window_t>(m_widget->winId());
        const XcbReply<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr)};
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            return;
        }
        // Framed now; from here on Qt hears of every move.
        m_framing = false;
        const auto place = FloatingWindow::placeOnScreen(*m_widget);
        if (place && *place != m_widget->geometry().topLeft()) {
            // Where the window already is: the window manager has nothing to move.
            m_widget->setGeometry(QRect(*place, m_widget->size()));
        }
    }

    QPointer<QWidget> m_widget;
    QPointer<QWindow> m_window;
    // Shown and not yet seen framed by the window manager.
    bool m_framing = false;
};

} // namespace

void FloatingWindow::configure(QWidget& window, Keyboard keyboard) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if (keyboard == Keyboard::Never) {
        flags |= Qt::WindowDoesNotAcceptFocus;
    }
    window.setWindowFlags(flags);
    // Appearing never takes the focus, whichever the keyboard rule.
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setAutoFillBackground(false);
    followPlacement(window);
}

void FloatingWindow::followPlacement(QWidget& window) {
    if (x11Connection() == nullptr || window.findChild<PlacementFollower*>(QString(), Qt::FindDirectChildrenOnly)) {
        return;
    }
    new PlacementFollower(window);
}

void FloatingWindow::keepDialogAbove(QWidget& dialog) {
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // A platform theme's own file chooser (GTK's under the GTK theme) is a window the flag never reaches,
    // which opened under the reader: Qt's chooser is used instead.
    if (auto* chooser = qobject_cast<QFileDialog*>(&dialog)) {
        chooser->setOption(QFileDialog::DontUseNativeDialog);
    }
}

std::optional<QPoint> FloatingWindow::placeOnScreen(const QWidget& window) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || !window.testAttribute(Qt::WA_WState_Created)) {
        return std::nullopt;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = rootWindow(connection);
    if (root == XCB_NONE) {
        return std::nullopt;
    }
    const XcbReply<xcb_translate_coordinates_reply_t> reply{
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr)};
    if (!reply) {
        return std::nullopt;
    }
    return QPoint(reply->dst_x, reply->dst_y);
}

void FloatingWindow::orderFrontWithoutActivating(QWidget& window) {
    if (window.isVisible()) {
        window.raise();
        return;
    }
    stickToAllDesktops(window);
    // A window that appears is placed above the others already.
    window.show();
}

void FloatingWindow::stickToAllDesktops(QWidget& window) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t netWmDesktop = internAtom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t netWmState = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
    if (netWmDesktop == XCB_ATOM_NONE || netWmState == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE) {
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmDesktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    // Qt writes its own atoms into _NET_WM_STATE (above, for the stays-on-top hint) and merges with what it
    // finds, so ours are merged the same way.
    QList<std::uint32_t> atoms =
        windowProperty(connection, id, netWmState, XCB_ATOM_ATOM).value_or(QList<std::uint32_t>());
    if (!atoms.contains(sticky)) {
        atoms.append(sticky);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
    }
    xcb_flush(connection);
}

} // namespace quillora
