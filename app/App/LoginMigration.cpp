/*
 * Builds the preference callbacks and the two login items that the LaunchAtLogin migration works
 * on. One function writes through a store it obtains itself, the other through an edit the caller
 * already holds. The second declines before calling the migration when a move is pending or the
 * application's own item is enabled.
 */
#include "App/LoginMigration.hpp"

#include "Platform/LaunchAtLogin.hpp"
#include "Platform/LoginItemStatus.hpp"
#include "Settings/SettingsManager.hpp"

#include <string_view>

namespace movlark {

void migrateLoginItemAtLaunch(const std::filesystem::path& appProgram) {
    PreferencesStore store = SettingsManager::store();
    LaunchAtLogin::Preferences preferences{
        [store](std::string_view key) { return store.boolean(key).value_or(false); },
        [store](std::string_view key, bool value) mutable { store.setBoolean(key, value); },
        [store](std::string_view key) mutable { store.remove(key); }};
    XDGLoginItemService mainApp = LaunchAtLogin::mainAppItem(appProgram);
    XDGLoginItemService helper = LaunchAtLogin::helperItem(LaunchAtLogin::helperBeside(appProgram));
    LaunchAtLogin::migrateLaunchAtLoginToHelper(mainApp, helper, preferences);
}

bool migrateLoginItemWithin(const std::filesystem::path& appProgram, PreferencesStore::Edit& edit) {
    // Tested before the pending flag, so a finished migration answers true even if that flag is
    // also set. An absent key counts as false.
    if (edit.boolean(LaunchAtLogin::migratedKey).value_or(false)) return true;
    if (edit.boolean(LaunchAtLogin::pendingRegisterKey).value_or(false)) return false;
    XDGLoginItemService mainApp = LaunchAtLogin::mainAppItem(appProgram);
    if (mainApp.status() == LoginItemStatus::enabled) return false;
    // The callbacks hold `edit` by reference, so they are valid only during the caller's change.
    LaunchAtLogin::Preferences preferences{
        [&edit](std::string_view key) { return edit.boolean(key).value_or(false); },
        [&edit](std::string_view key, bool value) { edit.setBoolean(key, value); },
        [&edit](std::string_view key) { edit.remove(key); }};
    XDGLoginItemService helper = LaunchAtLogin::helperItem(LaunchAtLogin::helperBeside(appProgram));
    LaunchAtLogin::migrateLaunchAtLoginToHelper(mainApp, helper, preferences);
    return true;
}

} // namespace movlark
