#pragma once

#include <filesystem>

namespace movlark::DialogFolder {

// Where a file dialog opens: the folder of the last file or folder the user picked in any of our
// dialogs during this run, while it still exists, else the user's home folder. Never the
// process's working folder, which for an application started from the desktop is meaningless
// to the user. Main thread.
std::filesystem::path start();

// Remembers the folder of a pick: `picked` itself when it is a folder, else its parent.
void remember(const std::filesystem::path& picked);

} // namespace movlark::DialogFolder
