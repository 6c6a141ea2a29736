#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark::Base64 {

// Standard alphabet with "=" padding, no line breaks.
std::string encode(std::string_view data);
std::string encode(const std::vector<uint8_t>& data);
// Strict: only the standard alphabet, padding only at the end, a length that is a multiple of
// four. None for anything else.
std::optional<std::vector<uint8_t>> decode(std::string_view text);

} // namespace movlark::Base64
