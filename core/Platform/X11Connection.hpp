#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace movlark {

// Owns what libxcb hands out with malloc (replies, errors, lists).
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbReply = std::unique_ptr<T, XcbFree>;

// A failure of the X server or of the connection to it. what() names the request or step
// that failed and carries the X error code when there is one.
class X11Error : public std::runtime_error {
public:
    explicit X11Error(const std::string& what, int errorCode = 0)
        : std::runtime_error(errorCode ? what + " (X error " + std::to_string(errorCode) + ")" : what),
          errorCode_(errorCode) {}
    int errorCode() const { return errorCode_; }

private:
    int errorCode_;
};

// Waits for the reply to `cookie` through libxcb's reply function for it, e.g.
//     auto geometry = fetchReply(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
// The error, if any, is freed (never left in the event queue); the reply is owned. Empty on error.
template <class ReplyFunction, class Cookie>
auto fetchReply(xcb_connection_t* connection, ReplyFunction replyFunction, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = replyFunction(connection, cookie, &error);
    std::free(error);
    return XcbReply<std::remove_pointer_t<decltype(reply)>>(reply);
}

// Same, but throws X11Error (naming `what` and the X error code) when there is no reply.
template <class ReplyFunction, class Cookie>
auto requireReply(xcb_connection_t* connection, ReplyFunction replyFunction, Cookie cookie,
                  std::string_view what) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = replyFunction(connection, cookie, &error);
    int code = error ? error->error_code : 0;
    std::free(error);
    if (!reply) throw X11Error(std::string(what) + " failed", code);
    return XcbReply<std::remove_pointer_t<decltype(reply)>>(reply);
}

// One connection to the X server (the first screen of $DISPLAY unless a name is given).
//
// Every connection this process opens through this class registers its resource-id range in
// OwnWindows, so windows created on it count as the process's own and are left out of
// recordings. libxcb connections are thread-safe; the atom cache has its own lock.
class X11Connection {
public:
    // Throws X11Error when the display cannot be opened.
    explicit X11Connection(const char* displayName = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }
    // The screen's number on its display (the part of the display name after the dot).
    int screenNumber() const { return screenNumber_; }

    // Interned on first use and cached. XCB_ATOM_NONE when the server refuses.
    xcb_atom_t atom(std::string_view name);

    // True when the server offers the extension (query cached by libxcb).
    bool hasExtension(xcb_extension_t* extension) const;

    // Waits for a void request sent with the _checked variant; throws X11Error on failure.
    void check(xcb_void_cookie_t cookie, std::string_view what) const;

    // Round trip: every request sent so far has been handled when this returns.
    void sync() const;

    // Throws X11Error when the connection has broken (server gone, protocol error).
    void throwIfBroken() const;

    // Throws X11Error when $DISPLAY cannot be opened: the "can we see the screen at all" step
    // before anything else is asked of the displays.
    static void checkReachable();

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    uint32_t resourceBase_ = 0;
    std::mutex atomsMutex_;
    std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

} // namespace movlark
