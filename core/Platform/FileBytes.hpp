#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// Files larger than this are not read into memory whole: a picture or clip the program shows or
// copies is far smaller, and a stray multi-gigabyte file must not exhaust memory.
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;

// The whole content of a regular file (an empty file gives no bytes). None when the path is
// missing, is not a regular file, is larger than `maxBytes`, cannot be read, or memory runs out.
std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path,
                                                  std::uintmax_t maxBytes = kMaxFileBytes);

// readFileBytes's content as a string of the same bytes (no decoding), for text files.
std::optional<std::string> readFileString(const std::filesystem::path& path,
                                          std::uintmax_t maxBytes = kMaxFileBytes);

// The same read into storage the caller owns (a QByteArray, say), so that a large file is held
// once: `storage(size)` returns room for `size` bytes (throwing std::bad_alloc when there is
// none). The number of bytes read (fewer than asked when the file shrank meanwhile), or none as
// for readFileBytes.
std::optional<std::size_t> readFileInto(const std::filesystem::path& path,
                                        const std::function<uint8_t*(std::size_t size)>& storage,
                                        std::uintmax_t maxBytes = kMaxFileBytes);

} // namespace movlark
