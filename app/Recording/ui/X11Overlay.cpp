/*
 * Sends raw XCB requests over the toolkit's connection to shape overlay windows, grab or release
 * the keyboard and pointer, and read or change which window is active. Apart from the snapshot,
 * which goes through QScreen, each operation asks for the connection again and gives up when there
 * is none, so nothing is kept here between calls. Requests that expect no answer are flushed at
 * once, since they could otherwise sit in the output buffer until something else is sent. Requests
 * that need an answer go through fetchReply, and an empty reply is treated as a refusal or as
 * nothing found.
 */
#include "Recording/ui/X11Overlay.hpp"

#include "Shell/ui/ToolkitConnection.hpp"
#include "Platform/X11Connection.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace movlark::X11Overlay {

namespace {

// winId() makes Qt create the native window when the widget has none yet, so this call can have
// that side effect.
xcb_window_t windowOf(QWidget* window) {
    return window ? static_cast<xcb_window_t>(window->winId()) : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// The X protocol carries 16-bit rectangles, so positions must stay within -32768 to 32767 and
// sizes within 65535; the casts would wrap anything larger.
std::vector<xcb_rectangle_t> rectangles(const QRegion& region) {
    std::vector<xcb_rectangle_t> result;
    for (const QRect& r : region)
        result.push_back(xcb_rectangle_t{static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                         static_cast<uint16_t>(r.width()),
                                         static_cast<uint16_t>(r.height())});
    return result;
}

// Replaces the whole shape of the given kind rather than adding to it. The coordinates are
// relative to the window and reach the server as X pixels, with no scaling here. An empty region
// sends zero rectangles, which leaves an empty shape, not an unshaped window.
void setShape(QWidget* window, xcb_shape_kind_t kind, const QRegion& region) {
    xcb_connection_t* c = toolkitConnection();
    if (!c || !window) return;
    std::vector<xcb_rectangle_t> rects = rectangles(region);
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, windowOf(window), 0, 0,
                         static_cast<uint32_t>(rects.size()), rects.data());
    xcb_flush(c);
}

} // namespace

bool compositorActive() {
    xcb_connection_t* c = toolkitConnection();
    if (!c) return false;
    // The screen number is the part of $DISPLAY after the last dot, 0 without one.
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        std::string d = display;
        // Only a dot after the colon starts a screen number; one before it belongs to the host
        // name. ":0.1" gives screen 1, while "my.host:0" keeps 0.
        if (auto dot = d.rfind('.'); dot != std::string::npos && dot > d.rfind(':'))
            screen = std::atoi(d.c_str() + dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // Only if exists: without the atom nobody can own the selection.
    auto atom = fetchReply(c, xcb_intern_atom_reply,
                           xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()));
    // A missing atom ends the check here and saves the second round trip.
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    auto owner = fetchReply(c, xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atom->atom));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

void setBoundingRegion(QWidget* window, const QRegion& region) {
    setShape(window, XCB_SHAPE_SK_BOUNDING, region);
}

// A mask of None removes the shape, so the window gets its full rectangle back. Passing an empty
// region to setBoundingRegion would hide the window instead.
void clearBoundingRegion(QWidget* window) {
    xcb_connection_t* c = toolkitConnection();
    if (!c || !window) return;
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, windowOf(window), 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(c);
}

// With an empty region no press lands on the window at all.
void setInputRegion(QWidget* window, const QRegion& region) {
    setShape(window, XCB_SHAPE_SK_INPUT, region);
}

// Waits for the server's answer, because a grab can be refused: another client may hold the
// keyboard, or the window may not be viewable yet. Show the window before calling this. Both modes
// are asynchronous so that keyboard and pointer events keep flowing during the grab.
bool grabKeyboard(QWidget* window) {
    xcb_connection_t* c = toolkitConnection();
    if (!c || !window) return false;
    auto reply = fetchReply(c, xcb_grab_keyboard_reply,
                            xcb_grab_keyboard(c, 1, windowOf(window), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void takeInputFocus(QWidget* window) {
    xcb_connection_t* c = toolkitConnection();
    if (!c || !window) return;
    // Should the window stop being viewable, the focus reverts to its parent. No reply is awaited,
    // so a failure is not reported to the caller.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, windowOf(window), XCB_CURRENT_TIME);
    xcb_flush(c);
}

// Needs no window, because a client holds at most one keyboard grab. The flush matters here: until
// the request is sent, other applications get no keys.
void ungrabKeyboard() {
    if (xcb_connection_t* c = toolkitConnection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

bool grabPointer(QWidget* window) {
    xcb_connection_t* c = toolkitConnection();
    if (!c || !window) return false;
    // While the grab lasts, events reported to the grabbing window are limited to this mask, so an
    // event kind the overlay handles must be listed here.
    const uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                          XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                          XCB_EVENT_MASK_LEAVE_WINDOW;
    // No confining window and no cursor are given, so the pointer can roam the whole screen and
    // the grab does not change its look. As with the keyboard, the window must be viewable for
    // this to succeed.
    auto reply =
        fetchReply(c, xcb_grab_pointer_reply,
                   xcb_grab_pointer(c, 1, windowOf(window), mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                    XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void ungrabPointer() {
    if (xcb_connection_t* c = toolkitConnection()) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

namespace {

// Creates the atom when it does not exist, unlike the lookup in compositorActive(), so
// XCB_ATOM_NONE here means the request itself failed.
xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    auto reply =
        fetchReply(c, xcb_intern_atom_reply,
                   xcb_intern_atom(c, 0, static_cast<uint16_t>(std::string_view(name).size()), name));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Takes the first screen of the connection's setup, or XCB_WINDOW_NONE when the setup lists none.
xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    return screens.rem > 0 ? screens.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

} // namespace

std::optional<uint32_t> activeWindow() {
    xcb_connection_t* c = toolkitConnection();
    if (!c) return std::nullopt;
    const xcb_window_t root = rootWindow(c);
    const xcb_atom_t active = atomNamed(c, "_NET_ACTIVE_WINDOW");
    if (root == XCB_WINDOW_NONE || active == XCB_ATOM_NONE) return std::nullopt;
    auto reply =
        fetchReply(c, xcb_get_property_reply, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1));
    // One 32-bit item was requested, and the value is read as a window id below, so format and
    // length are checked first. An unset property comes back with format 0 and stops here.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    const auto window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_WINDOW_NONE || window == root) return std::nullopt;
    return window;
}

bool windowExists(uint32_t window) {
    xcb_connection_t* c = toolkitConnection();
    if (!c || window == XCB_WINDOW_NONE) return false;
    // For a destroyed window the server answers with an error instead of attributes, which leaves
    // the reply empty.
    return fetchReply(c, xcb_get_window_attributes_reply, xcb_get_window_attributes(c, window)) != nullptr;
}

void requestActivation(uint32_t window) {
    xcb_connection_t* c = toolkitConnection();
    if (!c || window == XCB_WINDOW_NONE) return;
    const xcb_window_t root = rootWindow(c);
    // Zeroed first, so the data fields not set below go out as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atomNamed(c, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // a pager: the user's own request, exempt from focus-stealing rules
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = XCB_WINDOW_NONE;
    // Sent to the root with the substructure masks because window managers select those events
    // there. The message names the target window, but that window does not receive it. This is
    // only a request: nothing here tells whether it was honoured.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// Window id 0 stands for the whole desktop, so other applications' windows are included. The
// result is a null image when there is no primary screen.
QImage snapshot(const QRect& rootRect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    return screen->grabWindow(0, rootRect.x(), rootRect.y(), rootRect.width(), rootRect.height()).toImage();
}

} // namespace movlark::X11Overlay
