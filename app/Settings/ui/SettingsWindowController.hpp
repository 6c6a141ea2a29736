#pragma once

#include "Settings/SettingsTabSelection.hpp"

#include <optional>

namespace movlark {

class HotkeyBackend;
class LoginItemService;
class SettingsWindow;

// Opens the settings window. At most one is open: showing it again brings that one to the front
// and activates it; a closed window is not reused (the next show builds a new one, whose tabs read
// the preferences afresh). While it is open it holds AppPresentation's `settings`. Main thread.
struct SettingsWindowController {
    // What the General tab needs: the launch-at-login item and the shortcut probe. Set once by
    // the application before the first show(); both must outlive every window.
    static void setServices(LoginItemService& loginHelper, HotkeyBackend& hotkeys);
    // Selects `tab` when given (else the tab last shown stays), then shows the window.
    static void show(std::optional<SettingsTab> tab = std::nullopt);
    // The window last built, or null.
    static SettingsWindow* window();
    // Destroys the window (before the services go away at quit).
    static void discard();
};

} // namespace movlark
