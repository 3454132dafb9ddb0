#pragma once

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

    // Window flags and attributes; call before the window is first shown.
    static void configure(QWidget& window, Keyboard keyboard);
    // Shows the window at the front without activating it, sticky on all desktops where the window system
    // knows desktops (X11).
    static void orderFrontWithoutActivating(QWidget& window);
    // Marks the native window sticky on all desktops (_NET_WM_DESKTOP and _NET_WM_STATE_STICKY). Only on
    // X11, and only while the window is unmapped: the window manager reads both when the window is mapped.
    static void stickToAllDesktops(QWidget& window);
};

} // namespace quillora
