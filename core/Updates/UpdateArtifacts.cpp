/*
 * Builds the previous binary's path beside a destination and recognises that same name, or a
 * staging prefix, as stale.
 */
#include "Updates/UpdateArtifacts.hpp"

#include <filesystem>

namespace movlark {

std::string UpdateArtifacts::previousBinaryPath(std::string_view destination) {
    std::filesystem::path path{std::string(destination)};
    if (path.is_relative()) {
        std::error_code error;
        const auto current = std::filesystem::current_path(error);
        // If the current folder can't be read, the path stays relative.
        if (!error) path = current / path;
    }
    return (path.parent_path() / std::string(previousBinaryName)).string();
}

bool UpdateArtifacts::isStaleArtifact(std::string_view filename) {
    // Compares from the first character, so pass names without their folder.
    return filename == previousBinaryName || filename.starts_with(stagingPrefix);
}

} // namespace movlark
