/*
 * Feeds synthetic key, button and pointer events to an X server through XTest, reads keyboard and
 * pointer state, and asks the window manager to activate windows. The public operations share one
 * connection, opened on first use by connection() and held through a shared_ptr while in use. An
 * X11Error caught in an operation goes to lost(), which drops the connection so that a later call
 * opens a new one. The mutex guards the shared connection and the flag that limits warnings, not
 * the X requests themselves.
 */
#include "Driving/XTestInputPort.hpp"

#include "Platform/Log.hpp"
#include "Platform/X11Connection.hpp"

#include <xcb/xtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace movlark {

namespace {

// The windows listed in a WINDOW-array property of the root window, bottom to top for the
// stacking list.
std::vector<xcb_window_t> windowList(X11Connection& x, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return {};
    // The length is counted in 32-bit units, so up to 65536 windows are read. A missing property
    // answers with format 0 and becomes an empty list.
    auto reply = fetchReply(x.get(), xcb_get_property_reply,
                            xcb_get_property(x.get(), 0, x.root(), property, XCB_ATOM_WINDOW, 0, 1 << 16));
    if (!reply || reply->format != 32) return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: 12 bytes are 3 windows.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<xcb_window_t>(windows, windows + count);
}

std::optional<uint32_t> cardinalProperty(X11Connection& x, xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    auto reply = fetchReply(x.get(), xcb_get_property_reply,
                            xcb_get_property(x.get(), 0, window, property, type, 0, 1));
    // A property of another type comes back without data, so the length test rejects it even when
    // its format is 32.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4) return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), 4);
    return value;
}

// Events nobody asked for still arrive (every client gets MappingNotify); drop them so the
// queue does not grow.
void drainEvents(xcb_connection_t* c) {
    // Polling never blocks and returns null once the queue is empty. Each event is allocated by
    // xcb and must be freed here.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c))
        std::free(event);
}

std::optional<uint32_t> activeWindowOn(X11Connection& x) {
    auto window = cardinalProperty(x, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!window || *window == XCB_NONE) return std::nullopt;
    return window;
}

bool focusIsIn(X11Connection& x, xcb_window_t window) {
    auto focus = fetchReply(x.get(), xcb_get_input_focus_reply, xcb_get_input_focus(x.get()));
    if (!focus) return false;
    // A toolkit may give the focus to a window of its own inside the top-level one: walk up.
    xcb_window_t at = focus->focus;
    // With focus on a child of `window`, the first pass climbs to the parent and the second
    // matches. None and PointerRoot are not real windows and end the walk, as does the root; the
    // depth limit bounds the number of round trips.
    for (int depth = 0; depth < 64 && at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
        if (at == window) return true;
        auto tree = fetchReply(x.get(), xcb_query_tree_reply, xcb_query_tree(x.get(), at));
        if (!tree || at == tree->root) return false;
        at = tree->parent;
    }
    return false;
}

} // namespace

XTestInputPort::XTestInputPort(std::string displayName) : displayName_(std::move(displayName)) {}
XTestInputPort::~XTestInputPort() = default;

// The lock is held while opening, so concurrent first calls share one connection. Failure yields
// null rather than an exception, and the next call tries again; success clears failureLogged_ so
// that a later outage is reported once more.
std::shared_ptr<X11Connection> XTestInputPort::connection() {
    std::lock_guard lock(mutex_);
    if (connection_) return connection_;
    try {
        auto opened = std::make_shared<X11Connection>(displayName_.empty() ? nullptr : displayName_.c_str());
        if (!opened->hasExtension(&xcb_test_id)) throw X11Error("the X server offers no XTest extension");
        connection_ = std::move(opened);
        failureLogged_ = false;
    } catch (const X11Error& error) {
        if (!failureLogged_)
            log::warning(std::string("MovlarkCore: input simulation unavailable: ") + error.what());
        failureLogged_ = true;
    }
    return connection_;
}

void XTestInputPort::lost(const std::shared_ptr<X11Connection>& connection, const std::string& what) {
    std::lock_guard lock(mutex_);
    // Drops only the connection that failed. If two threads fail on A and a third has already
    // opened B, the second thread's late report leaves B in place.
    if (connection_ == connection) connection_.reset();
    if (!failureLogged_) log::warning("MovlarkCore: input simulation: " + what);
    failureLogged_ = true;
}

bool XTestInputPort::available() {
    return connection() != nullptr;
}

void XTestInputPort::fakeInput(uint8_t type, uint8_t detail, int16_t x, int16_t y, const char* what) {
    auto c = connection();
    if (!c) return;
    try {
        // Only motion needs a root window to place its coordinates on; key and button events pass
        // None.
        const xcb_window_t root = type == XCB_MOTION_NOTIFY ? c->root() : XCB_NONE;
        c->check(xcb_test_fake_input_checked(c->get(), type, detail, XCB_CURRENT_TIME, root, x, y, 0), what);
        c->throwIfBroken();
        drainEvents(c->get());
    } catch (const X11Error& error) {
        lost(c, error.what());
    }
}

void XTestInputPort::fakeKey(uint8_t keycode, bool press) {
    fakeInput(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, 0, 0, "XTest key event");
}

void XTestInputPort::fakeButton(uint8_t button, bool press) {
    fakeInput(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, 0, 0, "XTest button event");
}

void XTestInputPort::fakeMotion(int16_t x, int16_t y) {
    // Detail 0 makes the coordinates absolute on the root window; 1 would make them relative to
    // the current position.
    fakeInput(XCB_MOTION_NOTIFY, 0, x, y, "XTest pointer motion");
}

X11InputPort::KeyboardMapping XTestInputPort::keyboardMapping() {
    auto c = connection();
    if (!c) return {};
    const xcb_setup_t* setup = xcb_get_setup(c->get());
    const uint8_t first = setup->min_keycode;
    // Both ends of the keycode range are included: 8 to 255 gives 248 keycodes.
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    auto reply = fetchReply(c->get(), xcb_get_keyboard_mapping_reply,
                            xcb_get_keyboard_mapping(c->get(), first, count));
    if (!reply) {
        lost(c, "reading the keyboard mapping failed");
        return {};
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    // The keysyms form one flat list with a fixed number per keycode. With first 8 and 7 per
    // keycode, those of keycode 10 start at index (10 - 8) * 7 = 14.
    return {first, reply->keysyms_per_keycode, std::vector<uint32_t>(keysyms, keysyms + length)};
}

void XTestInputPort::changeKeyboardMapping(uint8_t keycode, const std::vector<uint32_t>& keysyms) {
    auto c = connection();
    // The request carries the keysym count in one byte, so 256 would wrap to 0 in the cast below.
    if (!c || keysyms.empty() || keysyms.size() > 255) return;
    try {
        c->check(xcb_change_keyboard_mapping_checked(c->get(), 1, keycode,
                                                     static_cast<uint8_t>(keysyms.size()), keysyms.data()),
                 "changing the keyboard mapping");
        drainEvents(c->get());
    } catch (const X11Error& error) {
        lost(c, error.what());
    }
}

X11InputPort::KeyboardState XTestInputPort::keyboardState() {
    auto c = connection();
    if (!c) return {};
    auto keymap = fetchReply(c->get(), xcb_query_keymap_reply, xcb_query_keymap(c->get()));
    auto pointer = fetchReply(c->get(), xcb_query_pointer_reply, xcb_query_pointer(c->get(), c->root()));
    if (!keymap || !pointer) {
        lost(c, "reading the keyboard state failed");
        return {};
    }
    KeyboardState state;
    // The server sends one bit per keycode, lowest bit first: keycode 38 is bit 6 of byte 4.
    std::memcpy(state.pressedKeys.data(), keymap->keys, state.pressedKeys.size());
    // The mask holds pressed pointer buttons as well as modifiers. It comes from a second request,
    // so it may describe a slightly later moment than the keys.
    state.modifiers = pointer->mask;
    return state;
}

std::optional<std::pair<int, int>> XTestInputPort::pointerPosition() {
    auto c = connection();
    if (!c) return std::nullopt;
    auto pointer = fetchReply(c->get(), xcb_query_pointer_reply, xcb_query_pointer(c->get(), c->root()));
    if (!pointer) {
        lost(c, "reading the pointer position failed");
        return std::nullopt;
    }
    return std::pair<int, int>{pointer->root_x, pointer->root_y};
}

std::optional<uint32_t> XTestInputPort::activateProcess(int32_t pid) {
    auto c = connection();
    if (!c) return std::nullopt;
    std::vector<xcb_window_t> windows = windowList(*c, c->atom("_NET_CLIENT_LIST_STACKING"));
    if (windows.empty()) windows = windowList(*c, c->atom("_NET_CLIENT_LIST"));
    const xcb_atom_t pidAtom = c->atom("_NET_WM_PID");
    std::optional<xcb_window_t> front;
    // Walks from the end because the stacking list runs bottom to top, which finds the process's
    // topmost window. Windows without a pid compare unequal and are skipped. The returned window
    // has been asked for, not confirmed active.
    for (auto it = windows.rbegin(); it != windows.rend() && !front; ++it)
        if (cardinalProperty(*c, *it, pidAtom, XCB_ATOM_CARDINAL) == static_cast<uint32_t>(pid)) front = *it;
    if (!front) return std::nullopt;
    activateWindow(*front);
    return front;
}

void XTestInputPort::activateWindow(uint32_t window) {
    auto c = connection();
    if (!c) return;
    // Source indication 2 (a pager or the like acting for the user): window managers honour it
    // without their focus-stealing checks.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = c->atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Tells the window manager which window is active now, or None when there is none.
    message.data.data32[2] = activeWindow().value_or(XCB_NONE);
    try {
        c->check(
            xcb_send_event_checked(c->get(), 0, c->root(),
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&message)),
            "activating a window");
    } catch (const X11Error& error) {
        lost(c, error.what());
    }
}

std::optional<uint32_t> XTestInputPort::activeWindow() {
    auto c = connection();
    if (!c) return std::nullopt;
    return activeWindowOn(*c);
}

bool XTestInputPort::holdsKeyboardFocus(uint32_t window) {
    auto c = connection();
    if (!c) return false;
    return focusIsIn(*c, window);
}

// Presses the keys only if `window` is active, and also holds the focus when that is required. No
// releases are sent here, so they remain for the caller. True means the test passed, even with an
// empty keycode list.
bool XTestInputPort::pressKeysIn(uint32_t window, bool focusRequired, const std::vector<uint8_t>& keycodes) {
    auto c = connection();
    if (!c) return false;
    xcb_connection_t* x = c->get();
    // Ungrabbed on every way out; a connection that breaks meanwhile loses its grab with it.
    struct Grab {
        xcb_connection_t* x;
        explicit Grab(xcb_connection_t* connection) : x(connection) { xcb_grab_server(x); }
        ~Grab() {
            xcb_ungrab_server(x);
            // Without the flush the ungrab could stay in xcb's output buffer while other clients
            // remain frozen.
            xcb_flush(x);
        }
    };
    try {
        bool sent = false;
        {
            // The grab stops other clients' requests, so the active window and focus cannot be
            // changed by them between the test and the presses. The lookups must use this same
            // connection, since one made on another would wait for the ungrab.
            Grab grab(x);
            if (activeWindowOn(*c) == window && (!focusRequired || focusIsIn(*c, window))) {
                for (uint8_t keycode : keycodes)
                    xcb_test_fake_input(x, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                sent = true;
            }
        }
        // Answers once the presses and the ungrab have been handled.
        c->sync();
        c->throwIfBroken();
        drainEvents(x);
        return sent;
    } catch (const X11Error& error) {
        lost(c, error.what());
        return false;
    }
}

} // namespace movlark
