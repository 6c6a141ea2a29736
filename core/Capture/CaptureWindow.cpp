/*
 * Reads window descriptions from the X server. Each public call opens its own connection; describe
 * gathers one window's properties, frame and title bar through the small property readers, and
 * managedWindows runs it over the window manager's client list. Missing or malformed properties
 * become empty values, while a window whose attributes or geometry cannot be read yields no
 * description at all.
 */
#include "Capture/CaptureWindow.hpp"

#include "Capture/CaptureGeometry.hpp"
#include "Platform/X11Connection.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace movlark {

namespace {

// The length is counted in 32-bit units, so 1024 asks for at most 4096 bytes. A property that
// exists with another type than the requested one comes back with its real type but no data, which
// the readers below turn into an empty result.
XcbReply<xcb_get_property_reply_t> property(X11Connection& x, xcb_window_t window, std::string_view name,
                                            xcb_atom_t type, uint32_t longs) {
    xcb_atom_t atom = x.atom(name);
    if (atom == XCB_ATOM_NONE) return nullptr;
    auto cookie = xcb_get_property(x.get(), 0, window, atom, type, 0, longs);
    auto reply = fetchReply(x.get(), xcb_get_property_reply, cookie);
    if (!reply || reply->type == XCB_ATOM_NONE) return nullptr;
    return reply;
}

std::string text(const XcbReply<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::vector<uint32_t> cardinals(const XcbReply<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, and xcb packs format 32 items into four bytes each, hence the
    // division: 16 bytes are four values.
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// The child of the root that holds `window` (the window itself when it is one).
xcb_window_t topLevelOf(X11Connection& x, xcb_window_t window) {
    xcb_window_t current = window;
    // A window manager that frames windows puts the client inside one or more windows of its own,
    // so the walk climbs until the parent is the root. The bound ends the loop on an unexpectedly
    // deep tree, and the window itself is then the answer.
    for (int depth = 0; depth < 64; ++depth) {
        auto tree = fetchReply(x.get(), xcb_query_tree_reply, xcb_query_tree(x.get(), current));
        if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root) return current;
        current = tree->parent;
    }
    return window;
}

// The outer rectangle (border included) in root coordinates.
std::optional<Rect> outerFrame(X11Connection& x, xcb_window_t window) {
    xcb_connection_t* c = x.get();
    auto geometry = fetchReply(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
    auto where =
        fetchReply(c, xcb_translate_coordinates_reply, xcb_translate_coordinates(c, window, x.root(), 0, 0));
    if (!geometry || !where) return std::nullopt;
    // The translated point is the window's inner origin, inside the border. With a border of 2, an
    // origin at x 102 and a width of 300, the outer rectangle starts at 100 and is 304 wide.
    int border = geometry->border_width;
    return Rect{double(where->dst_x - border), double(where->dst_y - border),
                double(geometry->width + 2 * border), double(geometry->height + 2 * border)};
}

// Transient for no window, and of the normal type: the first type the window lists decides
// (EWMH lists them in order of preference), none meaning normal.
bool isMainWindow(X11Connection& x, xcb_window_t window) {
    std::vector<uint32_t> transientFor = cardinals(property(x, window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, 1));
    if (!transientFor.empty() && transientFor[0] != XCB_WINDOW_NONE) return false;
    std::vector<uint32_t> types = cardinals(property(x, window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32));
    if (types.empty()) return true;
    return types.front() == x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
}

// The atom list `name` of the window holds `atom`.
bool hasAtom(X11Connection& x, xcb_window_t window, std::string_view name, const char* atom) {
    const std::vector<uint32_t> atoms = cardinals(property(x, window, name, XCB_ATOM_ATOM, 32));
    const xcb_atom_t wanted = x.atom(atom);
    return wanted != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
}

std::optional<CaptureWindow> describe(X11Connection& x, xcb_window_t window) {
    xcb_connection_t* c = x.get();
    auto attributes = fetchReply(c, xcb_get_window_attributes_reply, xcb_get_window_attributes(c, window));
    // The root is refused because it is the whole screen, not an application's window.
    if (!attributes || window == x.root()) return std::nullopt;

    CaptureWindow result;
    result.windowID = window;
    result.captureTarget = window;
    result.isOnScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;

    std::vector<uint32_t> extents =
        cardinals(property(x, window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4));
    // Later code indexes all four extents, so a list of any other length counts as absent.
    if (extents.size() != 4) extents.clear();
    std::vector<uint32_t> margins = cardinals(property(x, window, "_GTK_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4));
    if (margins.size() == 4) result.clientSideMargins = margins;
    const bool undecorated = extents.empty() || (extents[0] == 0 && extents[1] == 0 && extents[2] == 0 && extents[3] == 0);
    // _MOTIF_WM_HINTS: flags, functions, decorations, …; bit 1 of the flags says the decorations
    // field counts, and a decorations field of 0 asks for none.
    std::vector<uint32_t> motif = cardinals(property(x, window, "_MOTIF_WM_HINTS", XCB_ATOM_ANY, 5));
    const bool asksForNoDecoration = motif.size() >= 3 && (motif[0] & 2u) != 0 && motif[2] == 0;
    // Zero extents alone are not enough: the window must also ask for no decorations or reserve
    // margins of its own.
    result.drawsOwnTitleBar = undecorated && (asksForNoDecoration || !result.clientSideMargins.empty());
    xcb_window_t top = topLevelOf(x, window);
    // The capture moves to the enclosing top-level window only when extents are published and the
    // client really sits inside another window. Otherwise the client itself is captured.
    if (!extents.empty() && top != window) result.captureTarget = top;
    // A manager's extents count only for a frame it put around the window; margins a window
    // reserves are its title bar's top only when nothing frames it.
    result.titleBarHeight = CaptureGeometry::titleBarHeight(
        top != window ? std::span<const uint32_t>(extents) : std::span<const uint32_t>(),
        undecorated ? std::span<const uint32_t>(result.clientSideMargins) : std::span<const uint32_t>(), std::nullopt);
    // The two rectangles differ only when the capture target is an enclosing frame. Either one can
    // fail if the window disappears between requests, and the description is then dropped.
    auto frame = outerFrame(x, result.captureTarget);
    auto client = outerFrame(x, window);
    if (!frame || !client) return std::nullopt;
    result.frame = *frame;
    result.clientFrame = *client;

    result.title = text(property(x, window, "_NET_WM_NAME", x.atom("UTF8_STRING"), 1024));
    // The older property serves windows that set no UTF-8 name; any type is accepted there, since
    // its encoding varies.
    if (result.title.empty()) result.title = text(property(x, window, "WM_NAME", XCB_ATOM_ANY, 1024));
    std::string wmClass = text(property(x, window, "WM_CLASS", XCB_ATOM_STRING, 256));
    // WM_CLASS is "instance\0class\0"; a window without it has no owning application.
    if (!wmClass.empty()) {
        // For "term\0Term\0" the first NUL is at 4, the rest is "Term\0", and cutting at the next
        // NUL leaves "Term". Text without a NUL is used whole.
        std::size_t nul = wmClass.find('\0');
        std::string className = nul == std::string::npos ? wmClass : wmClass.substr(nul + 1);
        result.applicationName = className.substr(0, className.find('\0'));
    }
    std::vector<uint32_t> pid = cardinals(property(x, window, "_NET_WM_PID", XCB_ATOM_CARDINAL, 1));
    if (!pid.empty()) result.processID = static_cast<int32_t>(pid[0]);
    result.isMainWindow = isMainWindow(x, window);
    result.isModal = hasAtom(x, window, "_NET_WM_STATE", "_NET_WM_STATE_MODAL");
    // A modal window counts as a dialog whatever its type. The dialog type may stand anywhere in
    // the list, whereas isMainWindow looks only at the first entry.
    result.isDialog = result.isModal || hasAtom(x, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    if (std::vector<uint32_t> transientFor = cardinals(property(x, window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, 1));
        !transientFor.empty())
        result.transientFor = transientFor[0];
    return result;
}

} // namespace

// No description comes back both for a window that cannot be read and for a display that cannot be
// used.
std::optional<CaptureWindow> CaptureWindow::find(uint32_t windowID) {
    try {
        X11Connection x;
        return describe(x, windowID);
    } catch (const X11Error&) {
        return std::nullopt;
    }
}

namespace {

// Managed windows, front to back; throws X11Error when the display cannot be read.
std::vector<CaptureWindow> managedWindows(bool withDesktop) {
    X11Connection x;
    std::vector<uint32_t> stacking =
        cardinals(property(x, x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, 4096));
    // The plain client list is consulted only when the stacking list is missing or empty.
    if (stacking.empty()) stacking = cardinals(property(x, x.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, 4096));
    std::reverse(stacking.begin(), stacking.end()); // bottom-to-top → front to back
    // XCB_ATOM_NONE switches the desktop filter off, either because the caller wants desktop
    // windows or because the server has no such atom and no window can carry it.
    xcb_atom_t desktopType = withDesktop ? xcb_atom_t(XCB_ATOM_NONE) : x.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    std::vector<CaptureWindow> windows;
    for (uint32_t id : stacking) {
        auto window = describe(x, id);
        // A window may close after the list was read, so one that can no longer be described is
        // skipped, as are those not viewable, such as minimized ones.
        if (!window || !window->isOnScreen) continue;
        if (desktopType != XCB_ATOM_NONE) {
            std::vector<uint32_t> types = cardinals(property(x, id, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32));
            if (std::find(types.begin(), types.end(), desktopType) != types.end()) continue;
        }
        windows.push_back(std::move(*window));
    }
    return windows;
}

} // namespace

// Includes desktop windows, and an unreadable display looks the same as having no windows.
std::vector<CaptureWindow> CaptureWindow::onScreenWindows() {
    try {
        return managedWindows(true);
    } catch (const X11Error&) {
        return {};
    }
}

// Leaves desktop windows out and lets X11Error through, so the caller can tell a failed display
// from an empty one.
std::vector<CaptureWindow> CaptureWindow::shareableWindows() {
    return managedWindows(false);
}

} // namespace movlark
