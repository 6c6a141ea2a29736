#pragma once

#include "Platform/LoginItemService.hpp"
#include "Platform/XDGLoginItemService.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace movlark::LaunchAtLogin {

// The login helper's identifier: the name of its autostart entry and the item the settings
// toggle controls. The application's own item (from older versions, which started the
// application itself at login) is named by the application's identifier.
inline constexpr std::string_view helperIdentifier = "com.movlark.Movlark.LoginHelper";
inline constexpr std::string_view mainAppIdentifier = "com.movlark.Movlark";
inline constexpr std::string_view helperProgramName = "movlark-login-helper";

// Preference keys of the one-time move from the application's own item to the helper's.
inline constexpr std::string_view migratedKey = "loginHelperMigrated";
inline constexpr std::string_view pendingRegisterKey = "loginHelperPendingRegister";

// The two items as autostart entries. The helper is looked for beside the application
// (helperBeside), where the build and the package put both programs.
XDGLoginItemService helperItem(const std::filesystem::path& helperProgram);
XDGLoginItemService mainAppItem(const std::filesystem::path& appProgram);
std::filesystem::path helperBeside(const std::filesystem::path& appProgram);

// The preferences the migration reads and writes, supplied by the caller (the application wires
// its preferences store here). readBool answers false for an absent key.
struct Preferences {
    std::function<bool(std::string_view key)> readBool;
    std::function<void(std::string_view key, bool value)> storeBool;
    std::function<void(std::string_view key)> remove;
};

// The settings toggle: registers (on) or unregisters (off) the helper. A failure is logged as
// "Movlark: Failed to register launch at login: <description>" (or "unregister") and otherwise
// swallowed: nothing is stored and the item stays as the service left it. Returns whether the call
// succeeded, for callers that report it (the developer tool); the toggle ignores it.
bool setLaunchAtLogin(LoginItemService& helper, bool enabled);

// Run once during every launch, before anything that may start the helper's work: replaces a
// registration of the application itself by the helper's, once. The state lives in the two keys
// above: done ("loginHelperMigrated" true) does nothing; pending ("loginHelperPendingRegister"
// true) registers the helper again; otherwise an enabled own item is unregistered and the helper
// registered, an own item waiting for approval is unregistered only (launch at login ends up off),
// and any other status just marks the migration done. Every failure is logged and swallowed; a
// failed step is tried again at the next launch.
void migrateLaunchAtLoginToHelper(LoginItemService& mainApp, LoginItemService& helper,
                                  const Preferences& preferences);

// The migration's steps. unregisterMainApp logs "Movlark: login-helper migration could not
// unregister the main app: <description>" and returns false on failure.
bool unregisterMainApp(LoginItemService& mainApp);
// Registers the helper; on success removes "loginHelperPendingRegister" and stores true under
// "loginHelperMigrated". On failure logs "Movlark: login-helper migration could not register the
// helper: <description>" and changes nothing, so the next launch tries again.
void registerHelperFinishingMigration(LoginItemService& helper, const Preferences& preferences);

} // namespace movlark::LaunchAtLogin
