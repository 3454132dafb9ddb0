#pragma once

#include <xcb/xcb.h>

#include <QList>

#include <cstdint>
#include <memory>
#include <optional>

namespace quillora {

// Replies and events xcb hands over are the caller's to free with free().
struct XcbFree {
    void operator()(void* pointer) const;
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

// Qt's own X11 connection, so that requests and events share Qt's stream; null without an X server (offscreen,
// Wayland). Looked up every time: the connection dies with the application object.
[[nodiscard]] xcb_connection_t* x11Connection();

// The atom of a name, or XCB_ATOM_NONE when the server gives none.
[[nodiscard]] xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

// The root window of the connection's first screen, or XCB_NONE.
[[nodiscard]] xcb_window_t rootWindow(xcb_connection_t* connection);

// The first (at most 64) 32-bit values of a property of the given type; none when the window or the property
// does not exist. Errors are taken here rather than left in Qt's event stream: a window may be gone by the
// time we ask.
[[nodiscard]] std::optional<QList<std::uint32_t>> windowProperty(xcb_connection_t* connection, xcb_window_t window,
                                                                 xcb_atom_t name, xcb_atom_t type);

} // namespace quillora
