/*
 * Reads the desktop's top-level windows and their captions from an X server over a connection
 * opened and closed within each call, tells whether an X display can be reached, and holds the
 * application's main window. ListTopLevelWindows finds the root of the connection's screen, takes
 * window ids from ClientWindows, sends every caption request, then collects the replies through
 * PropertyText. Each xcb reply is memory the caller must free, which Owned hands to a unique_ptr.
 * mainWindow is set and read only through SetApplicationMainWindow and ApplicationMainWindow.
 */
#include "platform/windowlist.h"

#include <xcb/xcb.h>

#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A guarded pointer: it reads as null once the widget is destroyed, so ApplicationMainWindow never
// gives a deleted window.
QPointer<QWidget> mainWindow;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// A null reply, as from a failed request, gives an empty pointer, which tests false.
template <typename Reply>
ReplyPtr<Reply> Owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// With only_if_exists set, a name the server has never interned is not created and yields
// XCB_ATOM_NONE, as does a failed request.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    const auto reply = Owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_window_t> ClientWindows(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<xcb_window_t> windows;
    const xcb_atom_t clientList = InternAtom(connection, "_NET_CLIENT_LIST");
    if (clientList != XCB_ATOM_NONE) {
        // The length argument counts 32-bit units, so up to 65536 window ids are read.
        const auto reply = Owned(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1u << 16),
            nullptr));
        if (reply && reply->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
            // The value length is in bytes, so dividing by 4 gives the number of ids.
            windows.assign(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
        }
    }
    // A missing, unreadable or empty client list falls back to every child of the root window,
    // mapped or not.
    if (windows.empty()) {
        const auto tree =
            Owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    return windows;
}

// Returns the property's bytes only when it has 8-bit format; a missing property, a failed request
// or any other format gives an empty string.
std::string PropertyText(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    const auto reply = Owned(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 8) {
        return std::string();
    }
    std::string text(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<size_t>(xcb_get_property_value_length(reply.get())));
    if (reply->bytes_after > 0) {
        // Only the start of a long caption was read: drop a UTF-8 character cut
        // in two, which would make the whole caption read as Latin-1.
        size_t lead = text.size();
        // Walks back over at most three trailing continuation bytes (10xxxxxx) to the byte that
        // should lead their sequence, then cuts before that lead when fewer bytes follow than it
        // announces. For a three-byte sequence cut after E2 82, lead stops on 82, E2 asks for 3
        // bytes while 2 remain, so both go; a text ending in an ASCII byte keeps everything.
        while (lead > 0 && text.size() - lead < 3 &&
               (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
            --lead;
        }
        if (lead > 0) {
            const auto first = static_cast<unsigned char>(text[lead - 1]);
            const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (text.size() - (lead - 1) < length) {
                text.resize(lead - 1);
            }
        }
    }
    return text;
}

}  // namespace

// Connects to `display`, or to DISPLAY when it is null, and steps the screen iterator to the
// screen the display name chose; a screen number past the last screen gives an empty list.
std::vector<TopLevelWindow> ListTopLevelWindows(const char* display) {
    std::vector<TopLevelWindow> result;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    // A failed connection still has to be released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return result;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem > 0) {
        const xcb_atom_t netWmName = InternAtom(connection, "_NET_WM_NAME");
        const std::vector<xcb_window_t> windows = ClientWindows(connection, screens.data->root);
        // All requests go out before the first reply is awaited: one round trip in all.
        constexpr uint32_t kCaptionLongs = 64;
        // 64 four-byte units cap each caption at 256 bytes; a longer one sets bytes_after and is
        // trimmed in PropertyText.
        std::vector<xcb_get_property_cookie_t> netNames;
        std::vector<xcb_get_property_cookie_t> names;
        for (const xcb_window_t window : windows) {
            netNames.push_back(xcb_get_property(connection, 0, window, netWmName,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, kCaptionLongs));
            names.push_back(xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME,
                                             XCB_GET_PROPERTY_TYPE_ANY, 0, kCaptionLongs));
        }
        // Each reply is claimed in the order its request went out; an empty _NET_WM_NAME, not just
        // a missing one, falls back to WM_NAME.
        for (size_t i = 0; i < windows.size(); ++i) {
            std::string caption = PropertyText(connection, netNames[i]);
            std::string plainName = PropertyText(connection, names[i]);
            result.push_back({windows[i], caption.empty() ? std::move(plainName) : std::move(caption)});
        }
    }
    xcb_disconnect(connection);
    return result;
}

std::string DisplayProblem() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // A non-empty QT_QPA_PLATFORM that does not begin with "xcb" ends the check; an empty one
    // counts like xcb, and only an unset one lets a Wayland display excuse a missing DISPLAY.
    if (platform != nullptr && *platform != '\0' && std::strncmp(platform, "xcb", 3) != 0) {
        return std::string();
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (platform == nullptr && wayland != nullptr && *wayland != '\0') {
            return std::string();
        }
        return "no display: DISPLAY is not set";
    }
    // The connection is only a probe: it is closed at once and only whether it succeeded counts.
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    return failed ? "cannot open the display " + std::string(display) : std::string();
}

void SetApplicationMainWindow(QWidget* window) { mainWindow = window; }

QWidget* ApplicationMainWindow() { return mainWindow; }

void BringToFront(QWidget* window) {
    if (window == nullptr || !window->isVisible()) {
        return;
    }
    // A minimised window is restored first, then raised and activated; null or hidden windows are
    // left untouched.
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
}
