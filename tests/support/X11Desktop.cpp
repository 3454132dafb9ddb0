/*
 * Acts on an X server as a client of its own, so that a test can see and steer windows from
 * outside the program. Queries wait for their reply and give 0, false or an empty value when there
 * is none. Wishes for the window manager go out through sendToRoot() and are carried out later, so
 * a test waits for the window manager or the program to catch up before it looks. The waits read
 * one event queue and drop what they do not want, so an event passed over by one wait is gone for
 * the next.
 */
#include "X11Desktop.h"

#include "LimitedRuns.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillora::test {

namespace {

// xcb hands out replies, errors and events allocated with malloc(), so they are released with
// free() and not with delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// _NET_WM_STATE and _NET_ACTIVE_WINDOW messages name their source: 2 is a pager or task bar, which the
// window manager obeys as the user's own action.
constexpr std::uint32_t kSourcePager = 2;
// The action word of a _NET_WM_STATE message: 1 adds the state, 0 removes it.
constexpr std::uint32_t kStateAdd = 1;

// The screen's displays as RandR 1.5 has them (the server answers each client by the version it asked for);
// none without RandR 1.5 or without a display.
Reply<xcb_randr_get_screen_resources_current_reply_t> screenResources(xcb_connection_t* connection, xcb_window_t root) {
    const Reply<xcb_randr_query_version_reply_t> version{
        xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr)};
    // No reply means that the server lacks the extension. Version 1.4 is refused and 1.5 passes;
    // the minor number counts only beside major version 1.
    if (!version || (version->major_version == 1 && version->minor_version < 5)) {
        return nullptr;
    }
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources{xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, root), nullptr)};
    // Callers take the first output without a check of their own and rely on this test.
    if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources.get()) < 1) {
        return nullptr;
    }
    return resources;
}

// How long the server may take to answer before another client is taken to hold a grab.
constexpr int kServerAnswerMs = 5000;

// Whether the process has stopped, as /proc has it; its state follows its name, which may itself hold ") ".
bool isStopped(int pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // Searching from the end finds the right bracket: in "12 (a) b) T 1" the last ") " is the one
    // before the T.
    const qsizetype end = line.lastIndexOf(") ");
    return end >= 0 && end + 2 < line.size() && line.at(end + 2) == 'T';
}

// A signal reaches another process some time after kill() returns.
bool waitUntilStopped(int pid) {
    // There is nothing to wait on, so the state is read again and again, giving up the processor
    // in between. A process that does not exist reads as not stopped and runs into the deadline.
    const QDeadlineTimer deadline(kServerAnswerMs);
    while (!isStopped(pid)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::yieldCurrentThread();
    }
    return true;
}

// Whether the stopped process waits for events, in its main loop, on more than one descriptor; the answer to a
// request is awaited on its X connection alone. Unknown (false) where /proc does not say.
bool waitsForEvents(int pid) {
    QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The line holds the number of the system call and then its arguments in hexadecimal; the
    // second argument of poll and ppoll is the number of descriptors. On x86-64, "7 0x7ffd10 0x3"
    // is poll on three descriptors. A line that does not start with a number, such as "running",
    // gives false.
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool isCall = false;
    bool isCount = false;
    const long call = fields.value(0).toLong(&isCall);
    const qulonglong descriptors = fields.value(2).toULongLong(&isCount, 16);
#ifdef SYS_poll
    const bool polls = call == SYS_poll || call == SYS_ppoll;
#else
    // Some architectures, 64-bit ARM among them, have no poll call, and the C library uses ppoll
    // there.
    const bool polls = call == SYS_ppoll;
#endif
    return isCall && isCount && polls && descriptors > 1;
}

} // namespace

// With a null name xcb takes the display from the DISPLAY variable, which must therefore be set
// before construction. A connection object comes back even on failure, so the root window is read
// only after isConnected() has agreed.
X11Desktop::X11Desktop()
    : m_connection(xcb_connect(nullptr, nullptr)) {
    if (isConnected()) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
}

// When the connection closes, the server destroys the windows made through it, and the tray
// selection is free again.
X11Desktop::~X11Desktop() {
    xcb_disconnect(m_connection);
}

// An error on an xcb connection is final: once this is false it stays false, and a new object is
// needed to reach a server again.
bool X11Desktop::isConnected() const {
    return xcb_connection_has_error(m_connection) == 0;
}

// An unknown name is created rather than refused (the 0 after the connection asks for that), so 0
// means that no reply came. Each call is a round trip to the server.
std::uint32_t X11Desktop::atom(const char* name) {
    const auto cookie = xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const Reply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(m_connection, cookie, nullptr)};
    return reply ? reply->atom : 0;
}

// The id is chosen on the client's side and the requests are only flushed, so this returns before
// the window manager has taken the window in. The title goes into WM_NAME, while
// findManagedWindow() compares _NET_WM_NAME; the returned id is the way to refer to this window.
X11Desktop::Window X11Desktop::createWindow(const QRect& geometry, const QByteArray& title, bool fullScreen) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const Window window = xcb_generate_id(m_connection);
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, static_cast<std::int16_t>(geometry.x()),
                      static_cast<std::int16_t>(geometry.y()), static_cast<std::uint16_t>(geometry.width()),
                      static_cast<std::uint16_t>(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.constData());
    // Placed where asked, as a program that remembers its place does.
    std::uint32_t sizeHints[18] = {};
    constexpr std::uint32_t kUserPosition = 1;
    constexpr std::uint32_t kProgramPosition = 4;
    // The property is 18 words of 32 bits with the flags first: 1 | 4 = 5 says that user and
    // program both chose the position. The old position words stay 0, as the place is taken from
    // the window's own geometry.
    sizeHints[0] = kUserPosition | kProgramPosition;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, sizeHints);
    // The state has to be set before the window is mapped, when the window manager reads it as the
    // starting state. Afterwards it has to be asked for by message, as requestFullScreen() does.
    if (fullScreen) {
        const std::uint32_t fullScreenState = atom("_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1,
                            &fullScreenState);
    }
    xcb_map_window(m_connection, window);
    xcb_flush(m_connection);
    return window;
}

void X11Desktop::destroyWindow(Window window) {
    xcb_destroy_window(m_connection, window);
    xcb_flush(m_connection);
}

// A tray shows that it exists by owning this selection for screen 0. The owner here is a tiny
// window that is never mapped and lives as long as the connection. No MANAGER message announces
// it, so it should be there before the program looks for a tray.
void X11Desktop::ownSystemTray() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const Window owner = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, owner, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(m_connection, owner, atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
    xcb_flush(m_connection);
}

bool X11Desktop::hasSystemTray() {
    const Reply<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, atom("_NET_SYSTEM_TRAY_S0")), nullptr)};
    return owner && owner->owner != XCB_NONE;
}

// Looks through the window manager's own list, so a window that exists but is not managed yet is
// not found and 0 comes back. The title must match in full, byte for byte in UTF-8; of several
// matches the first in the list wins.
X11Desktop::Window X11Desktop::findManagedWindow(const QByteArray& title) {
    const auto listCookie =
        xcb_get_property(m_connection, 0, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024);
    const Reply<xcb_get_property_reply_t> list{xcb_get_property_reply(m_connection, listCookie, nullptr)};
    // A property that is not set still gets a reply, with format 0, so the reply alone proves
    // nothing. Only format 32 may be read as an array of window ids.
    if (!list || list->format != 32) {
        return 0;
    }
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t netWmName = atom("_NET_WM_NAME");
    const auto* windows = static_cast<const Window*>(xcb_get_property_value(list.get()));
    for (std::uint32_t index = 0; index < list->value_len; ++index) {
        // The length counts units of four bytes, so 256 reads up to 1024 bytes of a title.
        const auto cookie = xcb_get_property(m_connection, 0, windows[index], netWmName, utf8, 0, 256);
        const Reply<xcb_get_property_reply_t> name{xcb_get_property_reply(m_connection, cookie, nullptr)};
        if (name && QByteArray(static_cast<const char*>(xcb_get_property_value(name.get())),
                               xcb_get_property_value_length(name.get())) == title) {
            return windows[index];
        }
    }
    return 0;
}

// The message goes to the root window, but event.window names the window it is about. The two
// substructure masks carry it to the window manager, which listens for them on the root.
void X11Desktop::sendToRoot(Window window, const char* type, std::uint32_t data0, std::uint32_t data1,
                            std::uint32_t data2) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    event.data.data32[0] = data0;
    event.data.data32[1] = data1;
    event.data.data32[2] = data2;
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(m_connection);
}

// A real server time is sent because a window manager may take an activation without a recent one
// for focus stealing and turn it down.
void X11Desktop::activate(Window window) {
    sendToRoot(window, "_NET_ACTIVE_WINDOW", kSourcePager, serverTime());
}

// The window is never mapped, so it does not show and the window manager does not take it in. Its
// mask asks for property changes, the events that serverTime() and waitForWindowManager() wait
// for. The caller has to flush.
X11Desktop::Window X11Desktop::createHiddenWindow(std::uint16_t windowClass) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const Window window = xcb_generate_id(m_connection);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, -1, -1, 1, 1, 0, windowClass,
                      screen->root_visual, XCB_CW_EVENT_MASK, &events);
    return window;
}

std::uint32_t X11Desktop::serverTime() {
    // A property change on a window of our own comes back with the server's time.
    if (m_clock == 0) {
        m_clock = createHiddenWindow(XCB_WINDOW_CLASS_INPUT_ONLY);
    }
    // Appending zero bytes leaves the property's content alone, yet the server reports a change
    // and stamps it.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_clock, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
    // This waits without a time limit and ends without an answer only when the connection fails.
    // Other events read on the way are dropped.
    while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
        const Reply<xcb_generic_event_t> owned{event};
        // The top bit only marks an event that a client sent; the type is in the other seven.
        if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == m_clock) {
                return notify->time;
            }
        }
    }
    return XCB_CURRENT_TIME;
}

void X11Desktop::requestFullScreen(Window window, bool fullScreen) {
    // The message holds the action, the state it is about and 0 for no second state. The window
    // manager acts on it later, so state() may still show the old state right after this call.
    constexpr std::uint32_t kStateRemove = 0;
    sendToRoot(window, "_NET_WM_STATE", fullScreen ? kStateAdd : kStateRemove, atom("_NET_WM_STATE_FULLSCREEN"), 0);
}

// In this message the time comes first and the source second, the reverse of _NET_ACTIVE_WINDOW.
void X11Desktop::requestClose(Window window) {
    sendToRoot(window, "_NET_CLOSE_WINDOW", XCB_CURRENT_TIME, kSourcePager);
}

bool X11Desktop::waitForWindowManager(int timeoutMs) {
    // A window manager answers _NET_REQUEST_FRAME_EXTENTS for a window it does not manage yet by setting
    // _NET_FRAME_EXTENTS on it, in turn with everything else it was sent.
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    // The probe is made once, kept and never mapped, so it remains a window that the window
    // manager does not manage.
    if (m_probe == 0) {
        m_probe = createHiddenWindow(XCB_WINDOW_CLASS_INPUT_OUTPUT);
    }
    // An answer to an earlier call that gave up is not this one's.
    xcb_delete_property(m_connection, m_probe, extents);
    sendToRoot(m_probe, "_NET_REQUEST_FRAME_EXTENTS", 0);
    return waitForEvent(
        [this, extents](const xcb_generic_event_t* event) {
            if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) {
                return false;
            }
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            // The deletion above reports a change as well; only a new value is the window
            // manager's answer.
            return notify->window == m_probe && notify->atom == extents && notify->state == XCB_PROPERTY_NEW_VALUE;
        },
        timeoutMs);
}

// Sends the program a _NET_WM_PING and waits until it comes back. Events reach the program in
// order, so by the time it answers it has read those the server sent it before. A window whose
// program takes no part in this protocol runs into the time-out.
bool X11Desktop::waitForProgram(Window window, int timeoutMs) {
    // The answer goes to the root window for the window manager; this client hears it there too.
    if (!m_hearsRoot) {
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // This sets the mask of this client alone; what other clients, the window manager
        // included, listen for on the root stays as it is.
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        m_hearsRoot = true;
    }
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t ping = atom("_NET_WM_PING");
    // A running count serves as the stamp, so that a late answer to an earlier ping is not taken
    // for this one: while waiting for 3, the answer to 2 is passed over.
    const std::uint32_t stamp = ++m_pings;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = ping;
    event.data.data32[1] = stamp;
    event.data.data32[2] = window;
    // With an empty mask the event goes to the client that created the window, whatever that
    // client listens for.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(m_connection);
    return waitForEvent(
        [=](const xcb_generic_event_t* received) {
            // The answer is sent by a client, so its type arrives as 128 + 33 = 161, and without
            // the top bit it is XCB_CLIENT_MESSAGE, 33.
            if ((received->response_type & ~0x80) != XCB_CLIENT_MESSAGE) {
                return false;
            }
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(received);
            return answer->type == protocols && answer->data.data32[0] == ping && answer->data.data32[1] == stamp &&
                   answer->data.data32[2] == window;
        },
        timeoutMs);
}

// Hands each event to wanted until one is accepted, and frees those turned down. The queue is
// emptied before poll() is called, because xcb may already have read events into memory, where the
// socket no longer shows them. False means time-out or a lost connection; a timeout of 0 gives
// false without a look.
bool X11Desktop::waitForEvent(const std::function<bool(const xcb_generic_event_t*)>& wanted, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const Reply<xcb_generic_event_t> owned{event};
            if (wanted(event)) {
                return true;
            }
        }
        if (xcb_connection_has_error(m_connection) != 0) {
            return false;
        }
        // Each sleep lasts from 1 to 100 ms: with 250 ms left and nothing arriving, it sleeps for
        // about 100, 100 and 50.
        pollfd ready{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
    }
    return false;
}

// The window manager keeps this property on the root. 0 stands both for no active window and for a
// property that is not set.
X11Desktop::Window X11Desktop::activeWindow() {
    const auto cookie = xcb_get_property(m_connection, 0, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1);
    const Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(m_connection, cookie, nullptr)};
    if (!reply || reply->format != 32 || reply->value_len < 1) {
        return 0;
    }
    return *static_cast<const Window*>(xcb_get_property_value(reply.get()));
}

// This is the focus as the server has it, which may differ from activeWindow(). It can also be 0
// for none or 1 for the root under the pointer, and neither is the id of a window.
X11Desktop::Window X11Desktop::inputFocus() {
    const Reply<xcb_get_input_focus_reply_t> reply{
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)};
    return reply ? reply->focus : 0;
}

// Climbs from parent to parent until the next one would be the root. A window that sits directly
// below the root is returned itself, and so is the last window reached when a query fails. The
// limit of 16 steps bounds the number of round trips.
X11Desktop::Window X11Desktop::topLevelOf(Window window) {
    // The window manager reparents a client into its frame; the frame is the root's child.
    for (int depth = 0; depth < 16; ++depth) {
        const Reply<xcb_query_tree_reply_t> tree{
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr)};
        if (!tree || tree->parent == m_root || tree->parent == XCB_NONE) {
            return window;
        }
        window = tree->parent;
    }
    return window;
}

// Stacking order exists only among siblings, so both windows are first replaced by their frames,
// which are children of the root. A window that is not found keeps index -1 and gives false, as do
// two windows in the same frame. Whether either one is mapped does not matter here.
bool X11Desktop::isStackedAbove(Window upper, Window lower) {
    const Window upperFrame = topLevelOf(upper);
    const Window lowerFrame = topLevelOf(lower);
    const Reply<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr)};
    if (!tree) {
        return false;
    }
    // Children come bottom to top.
    const Window* children = xcb_query_tree_children(tree.get());
    int upperIndex = -1;
    int lowerIndex = -1;
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
        if (children[index] == upperFrame) {
            upperIndex = index;
        }
        if (children[index] == lowerFrame) {
            lowerIndex = index;
        }
    }
    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

// This is also false for a managed window if the window manager leaves its clients directly below
// the root.
bool X11Desktop::isFramed(Window window) {
    return topLevelOf(window) != window;
}

// Viewable means that the window and all its ancestors are mapped, so a window whose frame is
// still hidden does not count.
bool X11Desktop::isFramedAndViewable(Window window) {
    const Reply<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr)};
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && topLevelOf(window) != window;
}

// The window's own position is relative to its frame, so its corner is translated to the root: a
// client at 4, 24 in a frame at 100, 100 gives 104, 124. The size is without the frame.
QRect X11Desktop::geometry(Window window) {
    const Reply<xcb_get_geometry_reply_t> size{
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr)};
    const Reply<xcb_translate_coordinates_reply_t> place{xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr)};
    if (!size || !place) {
        return {};
    }
    return {place->dst_x, place->dst_y, size->width, size->height};
}

X11Desktop::Window X11Desktop::transientFor(Window window) {
    const auto cookie = xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1);
    const Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(m_connection, cookie, nullptr)};
    if (!reply || reply->format != 32 || reply->value_len < 1) {
        return 0;
    }
    return *static_cast<const Window*>(xcb_get_property_value(reply.get()));
}

// The property holds atoms, and each one takes a round trip to turn into its name. An empty list
// can mean no state at all or a failed query.
QList<QByteArray> X11Desktop::state(Window window) {
    const auto cookie = xcb_get_property(m_connection, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64);
    const Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(m_connection, cookie, nullptr)};
    QList<QByteArray> names;
    if (!reply || reply->format != 32) {
        return names;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    for (std::uint32_t index = 0; index < reply->value_len; ++index) {
        const Reply<xcb_get_atom_name_reply_t> name{
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atoms[index]), nullptr)};
        if (name) {
            names.append(QByteArray(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get())));
        }
    }
    return names;
}

// Gives the first output a mode of this size and makes the screen fit it. Everything that can be
// missing is looked up before the server is grabbed, so those early returns leave the current size
// as it was.
bool X11Desktop::setScreenSize(const QSize& size) {
    const auto resources = screenResources(m_connection, m_root);
    if (!resources) {
        return false;
    }
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    const Reply<xcb_randr_get_output_info_reply_t> info{xcb_randr_get_output_info_reply(
        m_connection, xcb_randr_get_output_info(m_connection, output, resources->config_timestamp), nullptr)};
    if (!info || xcb_randr_get_output_info_crtcs_length(info.get()) < 1) {
        return false;
    }
    const xcb_randr_crtc_t crtc = xcb_randr_get_output_info_crtcs(info.get())[0];
    // A mode of that size: the server's own, or one made here (it lives while this client does).
    xcb_randr_mode_t mode = XCB_NONE;
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
    for (int index = 0; index < xcb_randr_get_screen_resources_current_modes_length(resources.get()); ++index) {
        if (modes[index].width == size.width() && modes[index].height == size.height()) {
            mode = modes[index].id;
        }
    }
    if (mode == XCB_NONE) {
        const QByteArray name = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
        xcb_randr_mode_info_t modeInfo{};
        modeInfo.width = static_cast<std::uint16_t>(size.width());
        modeInfo.height = static_cast<std::uint16_t>(size.height());
        // Totals equal to the visible size leave no blanking, and the pixel clock stays 0: the
        // mode describes a size and no refresh rate.
        modeInfo.htotal = modeInfo.width;
        modeInfo.vtotal = modeInfo.height;
        modeInfo.name_len = static_cast<std::uint16_t>(name.size());
        const Reply<xcb_randr_create_mode_reply_t> created{xcb_randr_create_mode_reply(
            m_connection,
            xcb_randr_create_mode(m_connection, m_root, modeInfo, static_cast<std::uint32_t>(name.size()),
                                  name.constData()),
            nullptr)};
        if (!created) {
            return false;
        }
        mode = created->mode;
        // An output takes only modes from its own list, so a new mode is added there before it is
        // set.
        xcb_randr_add_output_mode(m_connection, output, mode);
    }
    const Reply<xcb_randr_get_crtc_info_reply_t> current{xcb_randr_get_crtc_info_reply(
        m_connection, xcb_randr_get_crtc_info(m_connection, crtc, resources->config_timestamp), nullptr)};
    if (!current) {
        return false;
    }
    // A smaller screen takes the smaller mode first; a larger one grows before the mode does.
    const bool growing = size.width() > current->width || size.height() > current->height;
    const auto resize = [this, &size] {
        // The server wants the size in millimetres as well. 254 / 960 is 25.4 / 96, which is 96
        // dots per inch in whole numbers: 960 pixels give 254 mm.
        return xcb_randr_set_screen_size_checked(m_connection, m_root, static_cast<std::uint16_t>(size.width()),
                                                 static_cast<std::uint16_t>(size.height()),
                                                 static_cast<std::uint32_t>(size.width() * 254 / 960),
                                                 static_cast<std::uint32_t>(size.height() * 254 / 960));
    };
    bool succeeded = true;
    // The grab keeps other clients from acting on the state between the two steps. Until the
    // ungrab there is no early return; failures are gathered in succeeded, so that the server is
    // let go in every case.
    xcb_grab_server(m_connection);
    if (growing) {
        const Reply<xcb_generic_error_t> error{xcb_request_check(m_connection, resize())};
        succeeded = !error;
    }
    const Reply<xcb_randr_set_crtc_config_reply_t> set{xcb_randr_set_crtc_config_reply(
        m_connection,
        xcb_randr_set_crtc_config(m_connection, crtc, XCB_CURRENT_TIME, resources->config_timestamp, 0, 0, mode,
                                  XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
        nullptr)};
    // A refusal such as an outdated timestamp comes as a status inside a normal reply, so the
    // reply alone does not mean success.
    succeeded = succeeded && set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    if (!growing) {
        const Reply<xcb_generic_error_t> error{xcb_request_check(m_connection, resize())};
        succeeded = succeeded && !error;
    }
    xcb_ungrab_server(m_connection);
    xcb_flush(m_connection);
    return succeeded;
}

// Replaces the monitors of the previous call by one per rectangle, the first being the primary
// one. An empty list only removes the old ones.
bool X11Desktop::setMonitors(const QList<QRect>& monitors) {
    const auto resources = screenResources(m_connection, m_root);
    if (!resources) {
        return false;
    }
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    bool succeeded = true;
    // Waits for the outcome of each request and remembers a failure without stopping, so that the
    // ungrab below is always reached.
    const auto check = [this, &succeeded](xcb_void_cookie_t cookie) {
        const Reply<xcb_generic_error_t> error{xcb_request_check(m_connection, cookie)};
        succeeded = succeeded && !error;
    };
    // The old layout goes first (a name is only set while free); other clients see only the new one.
    xcb_grab_server(m_connection);
    for (const std::uint32_t name : std::as_const(m_monitorNames)) {
        check(xcb_randr_delete_monitor_checked(m_connection, m_root, name));
    }
    m_monitorNames.resize(monitors.size());
    for (int index = 0; index < monitors.size(); ++index) {
        const QRect& rect = monitors[index];
        const QByteArray name = "QUILLORA-" + QByteArray::number(index + 1);
        // The grab holds up other clients and not this one, so asking for an atom still works
        // here.
        m_monitorNames[index] = atom(name.constData());
        // Written out here: the request as libxcb 1.15 builds it is refused for its length. The primary
        // monitor shows the server's one output (which takes the output's own monitor away); the others none.
        struct {
            std::uint8_t major;
            std::uint8_t minor;
            std::uint16_t length;
            xcb_window_t window;
            xcb_randr_monitor_info_t info;
            xcb_randr_output_t output;
        } request{};
        // A raw request is sent as it stands, so the opcode, the minor number and the length,
        // which libxcb would otherwise fill in, are set by hand.
        request.major = xcb_get_extension_data(m_connection, &xcb_randr_id)->major_opcode;
        request.minor = XCB_RANDR_SET_MONITOR;
        request.window = m_root;
        request.info.name = m_monitorNames[index];
        request.info.primary = index == 0;
        request.info.nOutput = index == 0 ? 1 : 0;
        request.info.x = static_cast<std::int16_t>(rect.x());
        request.info.y = static_cast<std::int16_t>(rect.y());
        request.info.width = static_cast<std::uint16_t>(rect.width());
        request.info.height = static_cast<std::uint16_t>(rect.height());
        // 96 dots per inch.
        request.info.width_in_millimeters = static_cast<std::uint32_t>(rect.width() * 254 / 960);
        request.info.height_in_millimeters = static_cast<std::uint32_t>(rect.height() * 254 / 960);
        request.output = output;
        // The output's id is the last word and is sent only where nOutput is 1. The length counts
        // words of four bytes: 8 bytes of header, 24 of info and 4 of output make 36, or 9 words,
        // for the first monitor, and 32 bytes, or 8 words, for the others.
        const std::size_t size = index == 0 ? sizeof(request) : sizeof(request) - sizeof(request.output);
        request.length = static_cast<std::uint16_t>(size / 4);
        iovec part{&request, size};
        xcb_protocol_request_t protocol{1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 0};
        check(
            xcb_void_cookie_t{xcb_send_request(m_connection, XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, &part, &protocol)});
    }
    xcb_ungrab_server(m_connection);
    xcb_flush(m_connection);
    return succeeded;
}

// Asks for the input focus just to get an answer: while another client holds a grab, the server
// does not serve this request. The ordinary reply call would block for as long as the grab lasts,
// so the reply is polled for instead.
bool X11Desktop::serverAnswers(int timeoutMs) {
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(m_connection);
    xcb_flush(m_connection);
    QDeadlineTimer deadline(timeoutMs);
    while (xcb_connection_has_error(m_connection) == 0) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // A result other than 0 means that the request is settled, by a reply or by an error.
        // Either one proves that the server is answering, and the pointer left null may be passed
        // to free().
        if (xcb_poll_for_reply(m_connection, cookie.sequence, &reply, &error) != 0) {
            std::free(reply);
            std::free(error);
            return true;
        }
        if (deadline.hasExpired()) {
            // The answer will still come when the grab ends; xcb is told to throw it away then.
            xcb_discard_reply(m_connection, cookie.sequence);
            return false;
        }
        pollfd ready{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
    }
    return false;
}

// Stops the window manager's process, or lets it run on, so that a test can act while it does not
// respond. A successful hold lasts until a call with false. The process id comes from the
// environment, and without a usable one the result is false.
bool X11Desktop::holdWindowManager(bool held) {
    const QByteArray pid = qgetenv("QUILLORA_TEST_WINDOW_MANAGER_PID");
    bool isNumber = false;
    const int id = pid.toInt(&isNumber);
    // The id must be positive, because kill() takes 0 and negative numbers for whole groups of
    // processes.
    if (!isNumber || id <= 0) {
        return false;
    }
    if (!held) {
        return ::kill(id, SIGCONT) == 0;
    }
    // Stopped while it waits for the answer to a request of its own, the window manager may be inside a server
    // grab (it takes one while it takes in a window), and would stop every other client with it until let go:
    // it is held only where it waits for events, between two of them.
    const QDeadlineTimer deadline(kServerAnswerMs);
    while (!deadline.hasExpired()) {
        if (::kill(id, SIGSTOP) != 0 || !waitUntilStopped(id)) {
            ::kill(id, SIGCONT);
            return false;
        }
        // Both tests must pass: the first shows the window manager in its main loop, the second
        // that the server is not grabbed. The second gets 1000 of the 5000 ms, which leaves time
        // for further attempts.
        if (waitsForEvents(id) && serverAnswers(kServerAnswerMs / 5)) {
            return true;
        }
        ::kill(id, SIGCONT);
        // Running again, the window manager first finishes what it was doing, and its answer shows
        // that it has. Without one there is no point in another attempt.
        if (!waitForWindowManager(kServerAnswerMs)) {
            return false;
        }
    }
    ::kill(id, SIGCONT);
    return false;
}

// A width and height of 0 reach to the window's edges, and the 1 asks for exposure events, so the
// program is told to draw the window again.
void X11Desktop::expose(Window window) {
    xcb_clear_area(m_connection, 1, window, 0, 0, 0, 0);
    xcb_flush(m_connection);
}

bool X11Desktop::xdotool(const QStringList& arguments) {
    return tool(QStringLiteral("xdotool"), arguments).has_value();
}

// Modifier keys that are down at the moment are released for the key press and restored after it,
// so they do not mix into the combination.
bool X11Desktop::key(const QString& keys) {
    return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

bool X11Desktop::wmctrl(const QStringList& arguments) {
    return tool(QStringLiteral("wmctrl"), arguments).has_value();
}

// Pads to eight digits, as wmctrl lists its windows: 0x1a00003 becomes 0x01a00003.
QString X11Desktop::hex(Window window) {
    return QStringLiteral("0x%1").arg(window, 8, 16, QLatin1Char('0'));
}

} // namespace quillora::test
