/*
 * Wires the global shortcut and the settings window together in order of dependence: the backend,
 * the HotkeyManager that uses it, then the observers that use the manager. If the X11 backend
 * throws, an UnavailableHotkeyBackend carrying the error text takes its place and the remaining
 * steps stay the same.
 */
#include "App/ui/SettingsShell.hpp"

#include "Shell/ui/QtMainExecutor.hpp"
#include "Platform/LaunchAtLogin.hpp"
#include "Platform/Log.hpp"
#include "Platform/UnavailableHotkeyBackend.hpp"
#include "Platform/X11HotkeyBackend.hpp"
#include "Settings/SettingsManager.hpp"
#include "Settings/ui/SettingsWindowController.hpp"

namespace movlark {

namespace {

std::unique_ptr<HotkeyBackend> makeBackend() {
    try {
        return std::make_unique<X11HotkeyBackend>();
    } catch (const std::exception& e) {
        log::warning(std::string("Movlark: no global shortcut on this display: ") + e.what());
        return std::make_unique<UnavailableHotkeyBackend>(e.what());
    }
}

} // namespace

SettingsShell::SettingsShell(const std::filesystem::path& appProgram, std::function<void()> trigger,
                             SettingsObservers::Ports ports)
    : backend_(makeBackend()),
      loginHelper_(LaunchAtLogin::helperItem(LaunchAtLogin::helperBeside(appProgram))) {
    QtMainExecutor& main = QtMainExecutor::shared();
    hotkeys_ = std::make_unique<HotkeyManager>(*backend_, main, SettingsManager::hotkeyKeyCode(),
                                               SettingsManager::hotkeyModifiers(), std::move(trigger));
    observers_ = std::make_unique<SettingsObservers>(*hotkeys_, NotificationCenter::defaultCenter(), main,
                                                     std::move(ports));
    SettingsWindowController::setServices(loginHelper_, *backend_);
}

// Tears down users before what they use: the window was given loginHelper_ and backend_, and the
// observers refer to the manager. The backend outlives this body, so its press handler is cleared.
SettingsShell::~SettingsShell() {
    SettingsWindowController::discard();
    observers_.reset();
    hotkeys_.reset();
    backend_->setPressHandler(nullptr);
}

} // namespace movlark
