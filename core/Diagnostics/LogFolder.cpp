#include "Diagnostics/LogFolder.hpp"

#include <cstdlib>
#include <system_error>

namespace movlark::LogFolder {

std::filesystem::path path() {
    std::filesystem::path state;
    if (const char* value = std::getenv("XDG_STATE_HOME"); value && *value && value[0] == '/') {
        state = value;
    } else {
        const char* home = std::getenv("HOME");
        state = std::filesystem::path(home ? home : "") / ".local" / "state";
    }
    return state / "movlark" / "Logs";
}

void ensure() {
    namespace fs = std::filesystem;
    const fs::path folder = path();
    fs::create_directories(folder);
    // The logs hold what the user did and how the program crashed: theirs alone.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

} // namespace movlark::LogFolder
