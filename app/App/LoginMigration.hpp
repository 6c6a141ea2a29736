#pragma once

#include "Platform/PreferencesStore.hpp"

#include <filesystem>

namespace movlark {

// The launch step that moves an older "start the application at login" entry over to the login
// helper beside `appProgram`, once, keeping its state in the application's preferences. Every
// failure is logged and tried again at the next launch.
void migrateLoginItemAtLaunch(const std::filesystem::path& appProgram);

// The same step within a change of the preferences the caller is making anyway (the launch's
// one write), when that is safe: when the migration is done already, or it only has a flag to
// store. An enabled own item (or a move left half done) is moved in steps that are each stored
// before the next begins, so that a crash between them resumes rather than loses the item: then
// nothing is done here and false says the caller must run migrateLoginItemAtLaunch() after its
// change. Must not use a store (it runs under the caller's update).
bool migrateLoginItemWithin(const std::filesystem::path& appProgram, PreferencesStore::Edit& preferences);

} // namespace movlark
