#pragma once

#include <filesystem>

namespace movlark::LogFolder {

// The log folder that holds "analytics.log", "crash.log" and their rotations:
// $XDG_STATE_HOME/movlark/Logs (an unset or relative XDG_STATE_HOME means $HOME/.local/state).
// Computed from the environment on every call; neither created nor inspected.
std::filesystem::path path();

// Creates the log folder with its missing parents; the folder itself gets mode 0700 (only the
// user may read the logs). An existing folder is success (its mode is tightened to 0700).
// Throws std::filesystem::filesystem_error.
void ensure();

} // namespace movlark::LogFolder
