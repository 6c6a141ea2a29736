/*
 * Reads window properties from the X server and sends requests to the window manager. The readers
 * fetch through property and mostly decode through cardinals, so a missing property or failed
 * reply turns into an empty list and from there into none, false or no window. Requests go the
 * other way as client messages on the root window, and waitUntil lets a caller poll for a state it
 * expects.
 */
#include "Driving/EWMHWindows.hpp"

#include <algorithm>
#include <thread>

namespace movlark::ewmh {

// `longs` limits the read in 32-bit units, whatever the property's format, so 256 reads at most
// 1024 bytes.
XcbReply<xcb_get_property_reply_t> property(X11Connection& x, xcb_window_t window, std::string_view name,
                                            xcb_atom_t type, uint32_t longs) {
    xcb_atom_t atom = x.atom(name);
    if (atom == XCB_ATOM_NONE) return nullptr;
    auto reply = fetchReply(x.get(), xcb_get_property_reply,
                            xcb_get_property(x.get(), 0, window, atom, type, 0, longs));
    if (!reply || reply->type == XCB_ATOM_NONE) return nullptr;
    return reply;
}

std::vector<uint32_t> cardinals(const XcbReply<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make three values.
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<int32_t> pidOf(X11Connection& x, xcb_window_t window) {
    std::vector<uint32_t> pid = cardinals(property(x, window, "_NET_WM_PID", XCB_ATOM_CARDINAL, 1));
    if (pid.empty()) return std::nullopt;
    return static_cast<int32_t>(pid[0]);
}

std::optional<std::string> classOf(X11Connection& x, xcb_window_t window) {
    auto reply = property(x, window, "WM_CLASS", XCB_ATOM_STRING, 256);
    if (!reply || reply->format != 8) return std::nullopt;
    std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    // "xterm\0XTerm\0" is cut after the first NUL, then at the next one, leaving "XTerm". A value
    // without any NUL is returned whole.
    std::size_t nul = value.find('\0');
    std::string className = nul == std::string::npos ? value : value.substr(nul + 1);
    return className.substr(0, className.find('\0'));
}

std::vector<xcb_window_t> clientList(X11Connection& x) {
    std::vector<uint32_t> stacking =
        cardinals(property(x, x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, 4096));
    // Used when the window manager does not publish the stacking order. This list runs from oldest
    // to newest, so after the reversal below the newest window comes first, which only
    // approximates front to back.
    if (stacking.empty())
        stacking = cardinals(property(x, x.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, 4096));
    // EWMH lists the stacking order bottom to top.
    std::reverse(stacking.begin(), stacking.end());
    return stacking;
}

xcb_window_t activeWindow(X11Connection& x) {
    std::vector<uint32_t> active = cardinals(property(x, x.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, 1));
    return active.empty() ? xcb_window_t(XCB_WINDOW_NONE) : active[0];
}

bool isViewable(X11Connection& x, xcb_window_t window) {
    auto attributes =
        fetchReply(x.get(), xcb_get_window_attributes_reply, xcb_get_window_attributes(x.get(), window));
    // Viewable means that the window and all its ancestors are mapped. A window that no longer
    // exists gives no attributes and so counts as not viewable.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool isDialog(X11Connection& x, xcb_window_t window) {
    // A window may list several types in order of preference; a dialog type anywhere among the
    // first 32 is enough.
    std::vector<uint32_t> types = cardinals(property(x, window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32));
    xcb_atom_t dialogType = x.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    if (dialogType != XCB_ATOM_NONE && std::find(types.begin(), types.end(), dialogType) != types.end())
        return true;
    // Covers dialogs that set no dialog type but name the window they belong to.
    std::vector<uint32_t> transientFor =
        cardinals(property(x, window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, 1));
    return !transientFor.empty() && transientFor[0] != XCB_WINDOW_NONE;
}

void sendRootMessage(X11Connection& x, xcb_window_t window, std::string_view type,
                     std::array<uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x.atom(type);
    if (event.type == XCB_ATOM_NONE) throw X11Error("interning " + std::string(type) + " failed");
    std::copy(data.begin(), data.end(), event.data.data32);
    // The checked send reports a server error here as an exception. Success means only that the
    // server took the event, not that the window manager acted on it. The two root masks are those
    // EWMH prescribes for such requests.
    x.check(xcb_send_event_checked(x.get(), 0, x.root(),
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&event)),
            "sending " + std::string(type));
}

// The condition is tested before the deadline, so it runs at least once even with a zero timeout.
// It runs on the calling thread, and a slow one can stretch the wait past the timeout.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace movlark::ewmh
