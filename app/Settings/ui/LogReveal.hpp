#pragma once

#include <filesystem>
#include <string_view>

namespace movlark::LogReveal {

// The program's log folder: $XDG_STATE_HOME/movlark/Logs (an unset or relative XDG_STATE_HOME
// means ~/.local/state); the same folder the diagnostics write to.
std::filesystem::path logFolder();

// Shows a log file to the user: creates the log folder (0700) when it is missing (a failure is
// logged and otherwise ignored); when `fileName` exists in it, asks the file manager to show and
// select it (org.freedesktop.FileManager1.ShowItems on the session bus), otherwise, or when no
// file manager answers, opens the folder with xdg-open. Reports nothing. Main thread.
void openLogInFileManager(std::string_view fileName);

} // namespace movlark::LogReveal
