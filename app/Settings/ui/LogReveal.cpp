/*
 * Makes sure the log folder is there before looking for the named file in it, so the fallback of
 * opening the folder has something to show.
 */
#include "Settings/ui/LogReveal.hpp"

#include "Diagnostics/LogFolder.hpp"
#include "Platform/Log.hpp"
#include "Platform/Workspace.hpp"

#include <exception>
#include <system_error>

namespace movlark::LogReveal {

std::filesystem::path logFolder() {
    return LogFolder::path();
}

void openLogInFileManager(std::string_view fileName) {
    const std::filesystem::path folder = LogFolder::path();
    try {
        LogFolder::ensure(); // private to the user, like every writer of the logs makes it
    } catch (const std::exception& error) {
        log::warning("Movlark: could not create the log folder " + folder.string() + ": " + error.what());
    }
    const std::filesystem::path file = folder / fileName;
    // With the error_code overload a failed lookup does not throw: it counts as a missing file,
    // and the folder is opened.
    std::error_code error;
    if (std::filesystem::exists(file, error))
        Workspace::revealSelecting(file);
    else
        Workspace::open(folder);
}

} // namespace movlark::LogReveal
