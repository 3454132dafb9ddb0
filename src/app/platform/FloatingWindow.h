#pragma once

#include <QPoint>

#include <optional>

class QWidget;

namespace quillora {

// The settings shared by the floating reader and its chip: frameless tool windows above all others, on
// every desktop, that never take the keyboard focus by appearing, with no shadow and a transparent ground
// (their views paint their own rounded shapes).
class FloatingWindow {
public:
    FloatingWindow() = delete;

    // Whether a click may give the window the keyboard: the reader needs it for its own keys (Space,
    // Escape); the chip has none and never takes it.
    enum class Keyboard { OnClick, Never };

    // Window flags and attributes; call before the window is first shown. Also keeps Qt's record of where
    // the window is in step with the screen (see followPlacement).
    static void configure(QWidget& window, Keyboard keyboard);
    // Shows the window at the front without activating it, sticky on all desktops where the window system
    // knows desktops (X11).
    static void orderFrontWithoutActivating(QWidget& window);
    // Marks the native window sticky on all desktops (_NET_WM_DESKTOP and _NET_WM_STATE_STICKY). Only on
    // X11, and only while the window is unmapped: the window manager reads both when the window is mapped.
    static void stickToAllDesktops(QWidget& window);
    // Qt learns where a top-level window is from the window system's configure notifications. Under a
    // reparenting window manager the one that comes while a window is being framed can carry the frame's
    // place before the window manager has moved it, and nothing later corrects it: a reader shown at
    // (680, 38) is then taken for one at (0, 0), and the frame it stores, the chip placed beside it and the
    // next showing all start from there. Once the window is shown and framed, its real place is read back from
    // the server and Qt is told when it differs; not when the program has asked for a place since it was shown,
    // which the window manager may not have made yet. Only on X11; elsewhere nothing is done.
    static void followPlacement(QWidget& window);
    // Keeps one of the application's own dialogs or alerts above the floating windows: they stay above all
    // others, so a dialog in the ordinary layer would open under a reader that covers it. A file chooser is
    // Qt's own, never the platform theme's. Call before the dialog is first shown.
    static void keepDialogAbove(QWidget& dialog);
    // The window's place on the screen as the X server has it (its client area's top left); none off X11.
    [[nodiscard]] static std::optional<QPoint> placeOnScreen(const QWidget& window);
};

} // namespace quillora
