#include "support/ActiveWindow.hpp"

#include "Platform/X11Connection.hpp"
#include "support/Eventually.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace movlark::test {

using namespace std::chrono_literals;

std::optional<uint32_t> activeWindow() {
    X11Connection x;
    auto reply = fetchReply(
        x.get(), xcb_get_property_reply,
        xcb_get_property(x.get(), 0, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1));
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

bool isViewable(uint32_t window) {
    X11Connection x;
    auto attributes =
        fetchReply(x.get(), xcb_get_window_attributes_reply, xcb_get_window_attributes(x.get(), window));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool pointerGrabbedByAnotherClient() {
    X11Connection x;
    auto reply = fetchReply(x.get(), xcb_grab_pointer_reply,
                            xcb_grab_pointer(x.get(), 0, x.root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                             XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME));
    if (!reply) return false;
    if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(x.get(), XCB_CURRENT_TIME);
        xcb_flush(x.get());
        return false;
    }
    return reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

bool hasKeyboardFocus(uint32_t window) {
    if (!isViewable(window)) return false;
    X11Connection x;
    auto focus = fetchReply(x.get(), xcb_get_input_focus_reply, xcb_get_input_focus(x.get()));
    if (!focus) return false;
    // The focus may rest on a child of the window (a toolkit's focus window).
    for (xcb_window_t at = focus->focus; at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT && at != x.root();) {
        if (at == window) return true;
        auto tree = fetchReply(x.get(), xcb_query_tree_reply, xcb_query_tree(x.get(), at));
        if (!tree) return false;
        at = tree->parent;
    }
    return false;
}

bool activateWindow(uint32_t window) {
    X11Connection x;
    const auto request = [&] {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = x.atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2;
        x.check(
            xcb_send_event_checked(x.get(), 0, x.root(),
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&message)),
            "activate");
    };
    // The window manager marks a window active as it asks the server to focus it, and that
    // request can lose to a focus change of its own (a window it was busy with a moment before):
    // keys sent then go elsewhere. Only the server's focus counts, so the request is repeated
    // until the server has it too.
    const auto ready = [&] { return activeWindow() == window && hasKeyboardFocus(window); };
    return eventually(
        [&] {
            if (ready()) return true;
            request();
            std::this_thread::sleep_for(200ms);
            return ready();
        },
        30s);
}

namespace {

std::string windowProperty(X11Connection& x, xcb_window_t window, const char* name, xcb_atom_t type) {
    auto reply = fetchReply(x.get(), xcb_get_property_reply,
                            xcb_get_property(x.get(), 0, window, x.atom(name), type, 0, 256));
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// A window and the nearest of it and its ancestors that carries a title and a process: the
// focus is often on a child of the client window a title belongs to.
std::string describeWindow(X11Connection& x, xcb_window_t window) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%x", window);
    std::string text = id;
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) return text + " (none or pointer root)";
    if (window == x.root()) return text + " (root)";
    for (xcb_window_t at = window; at != XCB_NONE && at != x.root();) {
        const std::string title = windowProperty(x, at, "_NET_WM_NAME", x.atom("UTF8_STRING"));
        const std::string pid = windowProperty(x, at, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (!title.empty() || pid.size() == 4) {
            std::snprintf(id, sizeof id, "0x%x", at);
            text += std::string(" in ") + id + " \"" + title + "\"";
            if (pid.size() == 4) {
                uint32_t value;
                std::memcpy(&value, pid.data(), sizeof value);
                text += " (pid " + std::to_string(value) + ")";
            }
            return text;
        }
        auto tree = fetchReply(x.get(), xcb_query_tree_reply, xcb_query_tree(x.get(), at));
        if (!tree) break;
        at = tree->parent;
    }
    return text + " (no titled ancestor)";
}

} // namespace

std::string describeKeyboardFocus() {
    X11Connection x;
    std::string text = "input focus ";
    if (auto focus = fetchReply(x.get(), xcb_get_input_focus_reply, xcb_get_input_focus(x.get())))
        text += describeWindow(x, focus->focus);
    else
        text += "unknown";
    text += "; active ";
    const std::optional<uint32_t> active = activeWindow();
    text += active ? describeWindow(x, *active) : std::string("none");
    if (auto pointer = fetchReply(x.get(), xcb_query_pointer_reply, xcb_query_pointer(x.get(), x.root())))
        text += "; pointer " + std::to_string(pointer->root_x) + "," + std::to_string(pointer->root_y) + " over " +
                describeWindow(x, pointer->child);
    return text;
}

} // namespace movlark::test
