#pragma once

#include <string>

namespace movlark::PermissionTexts {

// What the recording and driving features tell a person when one of the two things they need is
// missing (PermissionProbe): on X11 nobody grants these, so the texts name the cause and the fix.

// Screen capture needs an X display that opens and whose root window can be read.
inline constexpr const char* screenCaptureUnavailable =
    "Screen recording is not possible: no X display can be reached, or its screen cannot be read. Run "
    "inside an X11 session, or set DISPLAY (and XAUTHORITY) to an X server this user may use.";

// Element driving and inspection need the accessibility bus (AT-SPI) on the session bus.
inline constexpr const char* accessibilityBusUnreachable = "the accessibility bus (AT-SPI) cannot be reached";
inline constexpr const char* accessibilityBusFix =
    "Install at-spi2-core and run inside a desktop session with a D-Bus session bus "
    "(DBUS_SESSION_BUS_ADDRESS set).";

// "Accessibility is required to <purpose>: the accessibility bus (AT-SPI) cannot be reached. Install …".
inline std::string accessibilityRequired(const std::string& purpose) {
    return "Accessibility is required to " + purpose + ": " + accessibilityBusUnreachable + ". " +
           accessibilityBusFix;
}

} // namespace movlark::PermissionTexts
