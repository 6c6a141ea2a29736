/*
 * Connects three settings notices to the hotkey manager and to the callbacks in `ports`. Each
 * observer reads the current value from SettingsManager when it runs, so a notice only says that
 * something changed. The ports are copied into the observers, while the hotkey manager and the
 * center are held by reference.
 */
#include "App/SettingsObservers.hpp"

#include "Hotkey/HotkeyManager.hpp"
#include "Settings/SettingsManager.hpp"
#include "Settings/SettingsNotification.hpp"

#include <string>

namespace movlark {

SettingsObservers::SettingsObservers(HotkeyManager& hotkeys, NotificationCenter& center,
                                     MainExecutor& mainExecutor, Ports ports) {
    hotkeyChanged_ = center.addObserver(
        std::string(SettingsNotification::hotkeyChanged), &mainExecutor,
        [&hotkeys, &center, mayReconfigure = ports.mayReconfigure] {
            // An empty `mayReconfigure` puts no restriction on the change.
            if (mayReconfigure && !mayReconfigure()) return;
            if (!hotkeys.reconfigure(SettingsManager::hotkeyKeyCode(), SettingsManager::hotkeyModifiers()))
                center.post(SettingsNotification::hotkeyRegistrationFailed);
        });
    crashReportingChanged_ = center.addObserver(std::string(SettingsNotification::crashReportingChanged),
                                                &mainExecutor, [changed = ports.crashConsentChanged] {
                                                    // Both true and false are passed on, so withdrawn
                                                    // consent reaches the callback too.
                                                    if (changed)
                                                        changed(SettingsManager::crashReportingEnabled());
                                                });
    analyticsChanged_ = center.addObserver(std::string(SettingsNotification::analyticsChanged), &mainExecutor,
                                           [enabled = ports.analyticsEnabled] {
                                               // Unlike crash reporting, a stored false calls
                                               // nothing here.
                                               if (enabled && SettingsManager::analyticsEnabled()) enabled();
                                           });
}

} // namespace movlark
