/*
 * Packs a file's path and identity into a byte vector and reads them back. create and resolve
 * share one fixed header layout, so a change to either must be matched in the other. resolve
 * checks size, magic and path before it looks at the disk, and reports a changed identity without
 * rejecting the bookmark.
 */
#include "Library/Bookmark.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

namespace movlark::Bookmark {

namespace {

// "MVLBKMK1", then one flag byte (1: made with security scope), st_dev and st_ino as 64-bit
// little-endian numbers, then the absolute path's bytes to the end.
constexpr std::string_view kMagic = "MVLBKMK1";
// 8 + 1 + 8 + 8 = 25 bytes, so the path starts at index 25.
constexpr std::size_t kHeaderSize = kMagic.size() + 1 + 8 + 8;

void putNumber(std::vector<uint8_t>& out, uint64_t value) {
    // Shifting makes the byte order independent of the machine: 0x0102 is stored as 02 01 and six
    // zero bytes.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t getNumber(const uint8_t* at) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return value;
}

} // namespace

std::vector<uint8_t> create(const std::filesystem::path& file, bool withSecurityScope) {
    // Normalizing works on the text alone: "/a/../b" becomes "/b", and symbolic links stay in the
    // path. stat follows them, so the identity stored is that of the target.
    const std::filesystem::path absolute = std::filesystem::absolute(file).lexically_normal();
    struct stat info {};
    if (::stat(absolute.c_str(), &info) != 0)
        throw std::filesystem::filesystem_error("cannot make a bookmark", absolute,
                                                std::error_code(errno, std::generic_category()));
    std::vector<uint8_t> bytes(kMagic.begin(), kMagic.end());
    bytes.push_back(withSecurityScope ? 1 : 0);
    putNumber(bytes, static_cast<uint64_t>(info.st_dev));
    putNumber(bytes, static_cast<uint64_t>(info.st_ino));
    const std::string& path = absolute.native();
    bytes.insert(bytes.end(), path.begin(), path.end());
    return bytes;
}

std::optional<Resolution> resolve(const std::vector<uint8_t>& bookmark) {
    // A bare header is refused too, so the path has at least one byte and front() below is valid.
    if (bookmark.size() <= kHeaderSize) return std::nullopt;
    if (std::memcmp(bookmark.data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
    // Skips the flag byte at index 8, which has no effect on the result.
    const uint8_t* numbers = bookmark.data() + kMagic.size() + 1;
    const uint64_t device = getNumber(numbers);
    const uint64_t inode = getNumber(numbers + 8);
    std::string path(bookmark.begin() + static_cast<std::ptrdiff_t>(kHeaderSize), bookmark.end());
    if (path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    Resolution resolution{std::filesystem::path(std::move(path)), false};
    struct stat info {};
    // When stat fails, isStale stays false and the path is still returned, so a caller cannot take
    // "not stale" to mean that the file exists.
    if (::stat(resolution.path.c_str(), &info) == 0)
        resolution.isStale =
            static_cast<uint64_t>(info.st_dev) != device || static_cast<uint64_t>(info.st_ino) != inode;
    return resolution;
}

} // namespace movlark::Bookmark
