// Another process's windows as the X server (DISPLAY) shows them, for the tests
// that run the program itself.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace xwindow {

struct Connection {
    Connection() : handle(xcb_connect(nullptr, nullptr)) {}
    ~Connection() { xcb_disconnect(handle); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool Ok() const { return xcb_connection_has_error(handle) == 0; }
    xcb_atom_t Atom(const char* name) const {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                handle, xcb_intern_atom(handle, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    xcb_connection_t* handle;
};

// The bytes of property `property` of `window`; empty when it has none.
inline std::string Property(const Connection& x, uint32_t window, xcb_atom_t property) {
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            x.handle,
            xcb_get_property(x.handle, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24),
            nullptr),
        &std::free);
    if (!reply) {
        return std::string();
    }
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return std::string(bytes, static_cast<size_t>(length));
}

}  // namespace xwindow

// Asks `window` to close, as a window manager does when its close box is
// clicked (WM_DELETE_WINDOW). False without an X server.
inline bool SendDeleteWindow(uint32_t window) {
    const xwindow::Connection x;
    if (!x.Ok()) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.Atom("WM_PROTOCOLS");
    message.data.data32[0] = x.Atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.handle, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    // A round trip: the server has handled the message before the connection
    // ends. A busy server that sees the end first drops what it has not read.
    std::free(xcb_get_input_focus_reply(x.handle, xcb_get_input_focus(x.handle), nullptr));
    return xcb_connection_has_error(x.handle) == 0;
}

// The icons of `window` as _NET_WM_ICON lists them: width and height of each.
inline std::vector<std::pair<uint32_t, uint32_t>> WindowIconSizes(uint32_t window) {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    const xwindow::Connection x;
    if (!x.Ok()) {
        return sizes;
    }
    const std::string bytes = xwindow::Property(x, window, x.Atom("_NET_WM_ICON"));
    std::vector<uint32_t> items(bytes.size() / 4);
    std::memcpy(items.data(), bytes.data(), items.size() * 4);
    for (size_t at = 0; at + 2 <= items.size();) {
        const uint32_t width = items[at];
        const uint32_t height = items[at + 1];
        sizes.emplace_back(width, height);
        at += 2 + static_cast<size_t>(width) * height;
    }
    return sizes;
}

// The class part of `window`'s WM_CLASS (the instance name comes first).
inline std::string WindowClass(uint32_t window) {
    const xwindow::Connection x;
    if (!x.Ok()) {
        return std::string();
    }
    const std::string both = xwindow::Property(x, window, XCB_ATOM_WM_CLASS);
    const size_t end = both.find('\0');
    return end == std::string::npos ? std::string() : std::string(both.c_str() + end + 1);
}
