#pragma once

#include "App/SettingsObservers.hpp"
#include "Hotkey/HotkeyManager.hpp"
#include "Platform/HotkeyBackend.hpp"
#include "Platform/XDGLoginItemService.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace movlark {

// The launch steps of the global shortcut and the settings window, kept for the life of the
// program: the desktop's shortcuts (X11, or none without a display), the HotkeyManager with the
// stored shortcut, the observers of settings changes, and the settings window's services. GUI
// thread, after the QApplication exists.
class SettingsShell {
public:
    // `trigger` runs on the main thread for each press of the shortcut; `ports` as for
    // SettingsObservers. `appProgram` locates the login helper beside the program.
    SettingsShell(const std::filesystem::path& appProgram, std::function<void()> trigger,
                  SettingsObservers::Ports ports);
    ~SettingsShell();
    SettingsShell(const SettingsShell&) = delete;
    SettingsShell& operator=(const SettingsShell&) = delete;

    HotkeyManager& hotkeys() { return *hotkeys_; }

private:
    std::unique_ptr<HotkeyBackend> backend_;
    XDGLoginItemService loginHelper_;
    std::unique_ptr<HotkeyManager> hotkeys_;
    std::unique_ptr<SettingsObservers> observers_;
};

} // namespace movlark
