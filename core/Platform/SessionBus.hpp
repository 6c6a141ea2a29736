#pragma once

#include <string>

namespace movlark {

// The address of the user's D-Bus session bus: $DBUS_SESSION_BUS_ADDRESS, else the per-user bus
// of a systemd session ($XDG_RUNTIME_DIR/bus) when that socket exists; empty otherwise. Nothing
// else: libdbus would autolaunch a bus daemon through X11, a side effect no caller wants.
std::string sessionBusAddress();

} // namespace movlark
