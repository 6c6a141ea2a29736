/*
 * Opens an XCB connection, selects the screen the display name asks for, and wraps common requests
 * so that failures surface as X11Error or as an empty result. The constructor either finishes with
 * a usable screen or closes the connection itself before throwing. Its resource-id range stays
 * registered with OwnWindows until the destructor has disconnected.
 */
#include "Platform/X11Connection.hpp"

#include "Platform/OwnWindows.hpp"

namespace movlark {

X11Connection::X11Connection(const char* displayName) {
    int screenNumber = 0;
    connection_ = xcb_connect(displayName, &screenNumber);
    // On failure xcb_connect still returns an object in an error state, which has to be released
    // with xcb_disconnect.
    if (!connection_ || xcb_connection_has_error(connection_)) {
        if (connection_) xcb_disconnect(connection_);
        const char* shown = displayName ? displayName : std::getenv("DISPLAY");
        throw X11Error(std::string("cannot open the X display '") + (shown ? shown : "") + "'");
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // The iterator's rem counts the screens left, so it reaches 0 once the walk passes the last
    // one: number 1 on a one-screen display takes one step and ends in the throw below.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        xcb_disconnect(connection_);
        throw X11Error("the X display has no screen " + std::to_string(screenNumber));
    }
    screen_ = it.data;
    screenNumber_ = screenNumber;
    resourceBase_ = setup->resource_id_base;
    OwnWindows::registerConnection(setup->resource_id_base, setup->resource_id_mask);
}

X11Connection::~X11Connection() {
    xcb_disconnect(connection_);
    // After the disconnect: the server may hand the range to another client from now on.
    OwnWindows::unregisterConnection(resourceBase_);
}

xcb_atom_t X11Connection::atom(std::string_view name) {
    {
        std::lock_guard lock(atomsMutex_);
        if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    }
    // The lock is not held during the round trip. Two threads may intern the same name at once,
    // but the server gives both the same atom and emplace keeps the first entry.
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data());
    auto reply = fetchReply(connection_, xcb_intern_atom_reply, cookie);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    // A failed lookup is not cached, so the next call asks the server again.
    if (value != XCB_ATOM_NONE) {
        std::lock_guard lock(atomsMutex_);
        atoms_.emplace(std::string(name), value);
    }
    return value;
}

bool X11Connection::hasExtension(xcb_extension_t* extension) const {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, extension);
    return data && data->present;
}

void X11Connection::check(xcb_void_cookie_t cookie, std::string_view what) const {
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        int code = error->error_code;
        std::free(error);
        throw X11Error(std::string(what) + " failed", code);
    }
}

void X11Connection::sync() const {
    // The reply's content is irrelevant: the server handles a connection's requests in order, so
    // its arrival proves the earlier ones were processed.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11Connection::checkReachable() {
    X11Connection probe;
}

void X11Connection::throwIfBroken() const {
    if (int code = xcb_connection_has_error(connection_))
        throw X11Error("the connection to the X server broke (xcb error " + std::to_string(code) + ")");
}

} // namespace movlark
