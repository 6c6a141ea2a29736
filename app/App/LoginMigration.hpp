#pragma once

#include <filesystem>

namespace movlark {

// The launch step that moves an older "start the application at login" entry over to the login
// helper beside `appProgram`, once, keeping its state in the application's preferences. Every
// failure is logged and tried again at the next launch.
void migrateLoginItemAtLaunch(const std::filesystem::path& appProgram);

} // namespace movlark
