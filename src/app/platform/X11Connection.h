#pragma once

#include <xcb/xcb.h>

#include <memory>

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

} // namespace quillora
