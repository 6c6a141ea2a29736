#include "App/LoginMigration.hpp"

#include "Platform/LaunchAtLogin.hpp"
#include "Settings/SettingsManager.hpp"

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

} // namespace movlark
