/*
 * Switches launch at login on or off through autostart entries and moves an older registration of
 * the application itself over to a helper program. The migration reads its two preference keys
 * first, then the application item's status, and passes through the step functions, which turn a
 * LoginItemError into a log line. Progress lives only in those keys, so a launch that stops
 * halfway is picked up by the next one.
 */
#include "Platform/LaunchAtLogin.hpp"

#include "Platform/Log.hpp"
#include "Platform/LoginItemError.hpp"

namespace movlark::LaunchAtLogin {

XDGLoginItemService helperItem(const std::filesystem::path& helperProgram) {
    return XDGLoginItemService(std::string(helperIdentifier), "Movlark Login Helper", helperProgram);
}

XDGLoginItemService mainAppItem(const std::filesystem::path& appProgram) {
    return XDGLoginItemService(std::string(mainAppIdentifier), "Movlark", appProgram);
}

std::filesystem::path helperBeside(const std::filesystem::path& appProgram) {
    // "/opt/x/movlark" gives "/opt/x/movlark-login-helper"; a bare program name gives a relative
    // path.
    return appProgram.parent_path() / helperProgramName;
}

bool setLaunchAtLogin(LoginItemService& helper, bool enabled) {
    try {
        if (enabled)
            helper.registerItem();
        else
            helper.unregisterItem();
        return true;
    } catch (const LoginItemError& error) {
        log::error(std::string("Movlark: Failed to ") + (enabled ? "register" : "unregister") +
                   " launch at login: " + error.what());
        return false;
    }
}

bool unregisterMainApp(LoginItemService& mainApp) {
    try {
        mainApp.unregisterItem();
        return true;
    } catch (const LoginItemError& error) {
        log::error(std::string("Movlark: login-helper migration could not unregister the main app: ") +
                   error.what());
        return false;
    }
}

void registerHelperFinishingMigration(LoginItemService& helper, const Preferences& preferences) {
    try {
        helper.registerItem();
    } catch (const LoginItemError& error) {
        log::error(std::string("Movlark: login-helper migration could not register the helper: ") +
                   error.what());
        return;
    }
    // Reached only once the helper is registered, so a failure keeps the pending key for the next
    // launch.
    preferences.remove(pendingRegisterKey);
    preferences.storeBool(migratedKey, true);
}

void migrateLaunchAtLoginToHelper(LoginItemService& mainApp, LoginItemService& helper,
                                  const Preferences& preferences) {
    const bool migrated = preferences.readBool(migratedKey);
    const bool pendingRegister = preferences.readBool(pendingRegisterKey);
    if (migrated) return;
    if (pendingRegister) {
        registerHelperFinishingMigration(helper, preferences);
        return;
    }
    switch (mainApp.status()) {
    case LoginItemStatus::enabled:
        if (!unregisterMainApp(mainApp)) return;
        // Stored before the helper is tried: with the application's item gone, its status no
        // longer says enabled, and without this key the next launch would mark the migration done
        // with no helper registered.
        preferences.storeBool(pendingRegisterKey, true);
        registerHelperFinishingMigration(helper, preferences);
        return;
    case LoginItemStatus::requiresApproval:
        // On failure neither key changes, so the next launch asks for the status again.
        if (!unregisterMainApp(mainApp)) return;
        preferences.storeBool(migratedKey, true);
        return;
    case LoginItemStatus::notRegistered:
    case LoginItemStatus::notFound:
        preferences.storeBool(migratedKey, true);
        return;
    }
}

} // namespace movlark::LaunchAtLogin
