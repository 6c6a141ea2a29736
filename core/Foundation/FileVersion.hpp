#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>

#include <filesystem>
#include <optional>

namespace movlark {

// What identifies one version of a file: a write by anyone changes at least one of these (a write
// through a part file and a rename always the inode).
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    // The version at `path` now (following a symbolic link); none when it cannot be read.
    static std::optional<FileVersion> of(const std::filesystem::path& path);
    static FileVersion of(const struct stat& info);
    bool operator==(const FileVersion& other) const;
};

} // namespace movlark
