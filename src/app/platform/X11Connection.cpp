/*
 * Small helpers for talking to the X server over the connection Qt already holds. Those that send
 * a request wait for its reply, so each such call costs a round trip to the server.
 */
#include "platform/X11Connection.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quillora {

void XcbFree::operator()(void* pointer) const {
    std::free(pointer);
}

xcb_connection_t* x11Connection() {
    if (qGuiApp == nullptr) {
        return nullptr;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // The 0 asks the server to create the atom if the name is not yet known, so a valid name
    // normally gets one.
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const XcbReply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection, cookie, nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen != nullptr ? screen->root : xcb_window_t(XCB_NONE);
}

std::optional<QList<std::uint32_t>> windowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                                   xcb_atom_t type) {
    // The request counts in 32-bit units, so this allows 256 bytes; longer properties are cut off.
    constexpr std::uint32_t kMostValues = 64;
    const auto cookie = xcb_get_property(connection, 0, window, name, type, 0, kMostValues);
    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(connection, cookie, &error)};
    std::free(error);
    // A missing property still gets a reply, with format 0, and one of another type reports its
    // actual type without data.
    if (!reply || reply->format != 32 || reply->type != type) {
        return std::nullopt;
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // Copies the values because they lie inside the reply, which is freed on return.
    return QList<std::uint32_t>(values, values + reply->value_len);
}

} // namespace quillora
