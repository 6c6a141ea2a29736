/*
 * Locates the log folder, creates it for the user alone, and rotates a log that has grown too
 * large. Rotation works on the folder it is given and does not call the other two functions.
 */
#include "Diagnostics/LogFolder.hpp"

#include <cstdlib>
#include <string>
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

void rotate(const std::filesystem::path& folder, std::string_view stem, std::uintmax_t maxSize,
            int maxFiles) {
    namespace fs = std::filesystem;
    constexpr int kHighestClearedRotation = 10;
    const auto numbered = [&](int index) {
        return folder / (std::string(stem) + "." + std::to_string(index) + ".log");
    };
    const fs::path live = folder / (std::string(stem) + ".log");
    std::error_code error;
    // symlink_status() looks at the link itself, so a linked log is not taken for a regular file.
    const auto status = fs::symlink_status(live, error);
    if (error || !fs::is_regular_file(status)) return;
    const auto size = fs::file_size(live, error);
    if (error || size < maxSize) return;
    // Goes from the highest index down so that each target is free before its rename. With
    // maxFiles 3, ".2" becomes ".3", ".1" becomes ".2", the live log becomes ".1", and the last
    // loop removes ".3" to ".10".
    for (int i = maxFiles - 1; i >= 1; --i) {
        fs::remove(numbered(i + 1), error);
        fs::rename(numbered(i), numbered(i + 1), error);
    }
    fs::remove(numbered(1), error);
    fs::rename(live, numbered(1), error);
    for (int i = maxFiles; i <= kHighestClearedRotation; ++i)
        fs::remove(numbered(i), error);
}

} // namespace movlark::LogFolder
