#pragma once

#include "Platform/X11Connection.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small reads and requests on the window manager's (EWMH) and clients' (ICCCM) properties, for
// the window control of the script engine and the tools.
namespace movlark::ewmh {

// EWMH source indication "pager": window managers honour such requests without focus-stealing
// checks, which is what a script acting for the user wants.
constexpr uint32_t kSourcePager = 2;

// The property, or null when it is absent, of another type, or the atom cannot be interned.
XcbReply<xcb_get_property_reply_t> property(X11Connection& x, xcb_window_t window, std::string_view name,
                                            xcb_atom_t type, uint32_t longs);
// A 32-bit property's values; empty for a null reply or another format.
std::vector<uint32_t> cardinals(const XcbReply<xcb_get_property_reply_t>& reply);
// _NET_WM_PID.
std::optional<int32_t> pidOf(X11Connection& x, xcb_window_t window);
// The class part of WM_CLASS ("instance\0class\0").
std::optional<std::string> classOf(X11Connection& x, xcb_window_t window);
// Managed client windows, front to back (minimised ones included).
std::vector<xcb_window_t> clientList(X11Connection& x);
// _NET_ACTIVE_WINDOW; XCB_WINDOW_NONE when nothing is active.
xcb_window_t activeWindow(X11Connection& x);
bool isViewable(X11Connection& x, xcb_window_t window);
// A dialog window type, or transient for another window.
bool isDialog(X11Connection& x, xcb_window_t window);
// An EWMH request: a client message about `window` sent to the root window, where the window
// manager listens. Throws X11Error when it cannot be sent.
void sendRootMessage(X11Connection& x, xcb_window_t window, std::string_view type, std::array<uint32_t, 5> data);
// Polls `condition` every 10 ms until it holds (true) or `timeout` has passed (false).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

} // namespace movlark::ewmh
