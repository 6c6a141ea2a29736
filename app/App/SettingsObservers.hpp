#pragma once

#include "Shell/NotificationCenter.hpp"
#include "Concurrency/MainExecutor.hpp"

#include <functional>

namespace movlark {

class HotkeyManager;

// The application's answers to settings changes, installed at launch and kept for the process.
// Each observer runs on the main executor:
// - hotkeyChanged: while `mayReconfigure` says the recording phase allows it (idle, selecting,
//   ready), makes the stored shortcut the live one (HotkeyManager::reconfigure) and posts
//   hotkeyRegistrationFailed when that fails; in other phases the notice is dropped and the stored
//   shortcut goes live at the next notice or launch.
// - crashReportingChanged: hands the stored consent to `crashConsentChanged`.
// - analyticsChanged: calls `analyticsEnabled` when the stored value is true.
class SettingsObservers {
public:
    struct Ports {
        std::function<bool()> mayReconfigure;
        std::function<void(bool enabled)> crashConsentChanged;
        std::function<void()> analyticsEnabled;
    };

    // `hotkeys`, `center` and `mainExecutor` must outlive this.
    SettingsObservers(HotkeyManager& hotkeys, NotificationCenter& center, MainExecutor& mainExecutor,
                      Ports ports);

private:
    NotificationCenter::Observation hotkeyChanged_;
    NotificationCenter::Observation crashReportingChanged_;
    NotificationCenter::Observation analyticsChanged_;
};

} // namespace movlark
