/*
 * Takes a snapshot of a file's identity, size and timestamps through stat, and compares two
 * snapshots field by field to tell whether they describe the same version.
 */
#include "Foundation/FileVersion.hpp"

namespace movlark {

std::optional<FileVersion> FileVersion::of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return of(info);
}

FileVersion FileVersion::of(const struct stat& info) {
    return FileVersion{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// timespec is a C struct without an operator==, so its seconds and nanoseconds are compared one by
// one.
bool FileVersion::operator==(const FileVersion& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

} // namespace movlark
