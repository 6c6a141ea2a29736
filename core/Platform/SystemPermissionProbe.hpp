#pragma once

#include "Platform/PermissionProbe.hpp"

namespace movlark {

// The real probe: XCB for the screen, libdbus for the AT-SPI bus.
class SystemPermissionProbe : public PermissionProbe {
public:
    // Opens $DISPLAY and reads one pixel of the first screen's root window.
    bool screenRecordingGranted() override;
    // Asks the session bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; never an
    // autolaunched one) for the accessibility bus address (org.a11y.Bus.GetAddress) and connects
    // to it.
    bool accessibilityTrusted() override;
};

} // namespace movlark
