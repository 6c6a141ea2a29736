#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace movlark::LogFolder {

// The log folder that holds "analytics.log", "crash.log" and their rotations:
// $XDG_STATE_HOME/movlark/Logs (an unset or relative XDG_STATE_HOME means $HOME/.local/state).
// Computed from the environment on every call; neither created nor inspected.
std::filesystem::path path();

// Creates the log folder with its missing parents; the folder itself gets mode 0700 (only the
// user may read the logs). An existing folder is success (its mode is tightened to 0700).
// Throws std::filesystem::filesystem_error.
void ensure();

// Size rotation of the log "<stem>.log" in `folder`, once it holds `maxSize` bytes or more: it
// becomes "<stem>.1.log", the older ones move up one index, and every index from `maxFiles` up
// to 10 (left by builds that kept more) is removed, so the live log and `maxFiles` − 1 older ones
// remain. Anything but a regular file (a symlink included) is left alone. Every step may fail
// (usually: nothing there) and the next one runs regardless; nothing is thrown.
void rotate(const std::filesystem::path& folder, std::string_view stem, std::uintmax_t maxSize, int maxFiles);

} // namespace movlark::LogFolder
