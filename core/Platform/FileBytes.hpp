#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace movlark {

// Files larger than this are not read into memory whole: a picture or clip the program shows or
// copies is far smaller, and a stray multi-gigabyte file must not exhaust memory.
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;

// The whole content of a regular file (an empty file gives no bytes). None when the path is
// missing, is not a regular file, is larger than `maxBytes`, cannot be read, or memory runs out.
std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path,
                                                  std::uintmax_t maxBytes = kMaxFileBytes);

} // namespace movlark
