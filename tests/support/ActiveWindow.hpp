#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace movlark::test {

// The root window's _NET_ACTIVE_WINDOW on the current display, if set.
std::optional<uint32_t> activeWindow();

// Whether `window` is mapped and viewable (it and every window holding it are mapped).
bool isViewable(uint32_t window);

// Whether `window` is mapped and viewable and the X server's input focus is on it or on one of
// its descendants: keys sent now reach it.
bool hasKeyboardFocus(uint32_t window);

// Asks the window manager to activate `window` (an EWMH request from a pager), again every
// 200 ms until it has, for up to 30 s: a window mapped while the manager is still starting may
// not get the focus by itself. True once it is the active window and has the keyboard focus
// (hasKeyboardFocus).
bool activateWindow(uint32_t window);

// Whether another client holds the pointer grabbed (an overlay that takes every press): asked by
// grabbing it for a moment, which fails while another grab is active. A client whose own grab
// collides with that moment sees it fail once; the overlays try again.
bool pointerGrabbedByAnotherClient();

// For a failure message about keys that went astray: the window holding the X input focus, the
// active window and the window under the pointer, each with its title and process, e.g.
// "input focus 0x400007 "Page - Chromium" (pid 812); active 0x400007 ...; pointer 640,400 over ...".
std::string describeKeyboardFocus();

} // namespace movlark::test
