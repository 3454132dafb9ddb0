#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>

namespace quillora::test {

// Another X client on the test's display (DISPLAY), for tests of window behaviour under a window manager:
// it stands in for other applications (plain and full-screen windows), sends what pagers and task bars
// send (activation, close requests), and reads back what the window manager did (the active window, the
// stacking order, where a window is).
class X11Desktop {
public:
    using Window = std::uint32_t;

    X11Desktop();
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    [[nodiscard]] bool isConnected() const;

    // A top-level window of this client, mapped at once. A full-screen one asks the window manager for the
    // full-screen state before it is mapped, as players and slide shows do.
    Window createWindow(const QRect& geometry, const QByteArray& title, bool fullScreen = false);
    void destroyWindow(Window window);

    // Takes the system tray's selection, so that applications find a tray (nothing is drawn or embedded).
    void ownSystemTray();
    // Whether a program holds the system tray's selection (a tray host is running).
    [[nodiscard]] bool hasSystemTray();
    // The first window the window manager manages with this title (_NET_CLIENT_LIST); 0 when none.
    [[nodiscard]] Window findManagedWindow(const QByteArray& title);

    // What a task bar does when the user picks a window: it names the time of the click.
    void activate(Window window);
    // What a program does to enter or leave full screen once its window is mapped (F11 in a browser).
    void requestFullScreen(Window window, bool fullScreen);
    // What a pager does for its close button: the window manager then asks the window's owner to close it.
    void requestClose(Window window);
    // Returns once the window manager has handled everything that reached the server before this call (from
    // any client: our messages, xdotool's, the program's own): it answers a request of ours that is queued
    // behind them. A window manager acts on a request in several steps (a full-screen request sets the state,
    // then the size, then the stacking layer); what is read back before it is done can be a passing state.
    // False when it does not answer within timeoutMs.
    bool waitForWindowManager(int timeoutMs = 5000);
    // Returns once the program that owns `window` has handled every event the server sent it before this call
    // (a map, a focus change, and whatever it asks of the window manager in answer): it answers a _NET_WM_PING
    // queued behind them, as it answers the window manager's. False when it does not answer within timeoutMs.
    bool waitForProgram(Window window, int timeoutMs = 5000);
    // Whether the server answers this client within timeoutMs: false while another client holds a server grab.
    [[nodiscard]] bool serverAnswers(int timeoutMs);
    // Stops the test's window manager (run-test's xvfb-wm environment) or lets it go on: while it is stopped,
    // what programs ask of it (moves, maps) waits, as it does on a busy machine. It is held only while it waits
    // for events, never inside a server grab, which would stop every client with it. False without one, or when
    // it could not be held so.
    bool holdWindowManager(bool held);
    // What the server does when something above the window goes away: the program is told to draw it again.
    void expose(Window window);
    // The window manager's active window (_NET_ACTIVE_WINDOW); 0 for none.
    [[nodiscard]] Window activeWindow();
    // The window that has the keyboard focus, as the server has it.
    [[nodiscard]] Window inputFocus();
    // Whether the window manager shows `upper` above `lower`: the order of their frames among the root's
    // children (the stacking order the server draws).
    [[nodiscard]] bool isStackedAbove(Window upper, Window lower);
    // Whether the window manager has the window in a frame of its own.
    [[nodiscard]] bool isFramed(Window window);
    // Whether the window manager has taken the window in and shows it: framed and viewable, so placed.
    [[nodiscard]] bool isFramedAndViewable(Window window);
    // A window's place on the screen (its client area, in root coordinates).
    [[nodiscard]] QRect geometry(Window window);
    // The window a window is transient for (WM_TRANSIENT_FOR); 0 for none.
    [[nodiscard]] Window transientFor(Window window);
    // The atoms in a window's _NET_WM_STATE, by name.
    [[nodiscard]] QList<QByteArray> state(Window window);

    // Lays the screen out as these monitors (RandR), the first one primary, as a desktop does when displays
    // come and go or change their size; a later call replaces the earlier layout. The monitors last as long as
    // this client: the server drops them with the connection, and the plain screen comes back.
    bool setMonitors(const QList<QRect>& monitors);
    // Sets the one display's mode and the screen to this size (RandR), as `xrandr --fb` with a new mode does.
    bool setScreenSize(const QSize& size);

    // Runs xdotool or wmctrl; true when it succeeded within kToolLimitMs.
    static bool xdotool(const QStringList& arguments);
    static bool wmctrl(const QStringList& arguments);
    // Presses keys ("ctrl+Tab", "alt+f") in the active window, as a user would whatever modifiers are held.
    static bool key(const QString& keys);
    [[nodiscard]] static QString hex(Window window);

private:
    std::uint32_t atom(const char* name);
    void sendToRoot(Window window, const char* type, std::uint32_t data0, std::uint32_t data1 = 0,
                    std::uint32_t data2 = 0);
    Window topLevelOf(Window window);
    // A 1×1 window of this client that is never mapped and reports its property changes.
    Window createHiddenWindow(std::uint16_t windowClass);
    // Reads events until one satisfies `wanted` or timeoutMs pass.
    bool waitForEvent(const std::function<bool(const xcb_generic_event_t*)>& wanted, int timeoutMs);
    // The server's current time, as a program learns it from an event.
    std::uint32_t serverTime();

    xcb_connection_t* m_connection;
    Window m_root = 0;
    Window m_clock = 0;
    QList<std::uint32_t> m_monitorNames;
    Window m_probe = 0;
    bool m_hearsRoot = false;
    std::uint32_t m_pings = 0;
};

} // namespace quillora::test
