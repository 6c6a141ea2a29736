#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace movlark {

// A library entry's reference to its file: our own bytes holding the file's absolute path and
// the identity of the file found there (st_dev, st_ino) when the bookmark was made. There is no
// sandbox here, so "security scope" is only remembered, and access is always granted.
//
// A bookmark resolves to its path for as long as the bytes read; it is stale when a different
// file (another device or inode) now stands at that path, for instance after a save that
// replaced the file. A file that was moved elsewhere is not followed: its path is then empty
// and the caller sees a missing file.
namespace Bookmark {

struct Resolution {
    std::filesystem::path path;
    bool isStale = false;
};

// Bookmark of the file at `file` (made absolute). Throws std::filesystem::filesystem_error when
// the file cannot be examined (it does not exist, say).
std::vector<uint8_t> create(const std::filesystem::path& file, bool withSecurityScope);

// None when the bytes are not a bookmark of ours.
std::optional<Resolution> resolve(const std::vector<uint8_t>& bookmark);

} // namespace Bookmark
} // namespace movlark
