/*
 * Shares one remembered folder between all callers for the life of the process; it is checked on
 * disk at each start(), since it may have been deleted meanwhile.
 */
#include "Settings/DialogFolder.hpp"

#include "Foundation/UserHome.hpp"

#include <optional>
#include <system_error>

namespace movlark::DialogFolder {

namespace {
std::optional<std::filesystem::path>& last() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}
} // namespace

std::filesystem::path start() {
    std::error_code error;
    if (last() && std::filesystem::is_directory(*last(), error)) return *last();
    return userHomeFolder();
}

void remember(const std::filesystem::path& picked) {
    if (picked.empty()) return;
    std::error_code error;
    // A path that cannot be examined counts as a file, so its parent is kept.
    last() = std::filesystem::is_directory(picked, error) ? picked : picked.parent_path();
}

} // namespace movlark::DialogFolder
