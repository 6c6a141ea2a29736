#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movlark::dev {

// The comma lists the editing and decoding commands take ("3,0,12", "2..5,9..9", "0,0,64,48").

// Every item between commas, empty ones included: "" is one empty item, "1," two.
std::vector<std::string> splitCommas(const std::string& text);
// The whole of `text` as a whole number (a leading minus allowed); none otherwise.
std::optional<int64_t> wholeNumber(const std::string& text);
// As wholeNumber; a UsageError naming `option` otherwise.
int64_t parseIndex(const std::string& text, const std::string& option);
// Frame indexes in the order given, each below `frameCount`; a UsageError naming `option` and the
// valid range otherwise.
std::vector<std::size_t> parseFrameList(const std::string& text, std::size_t frameCount,
                                        const std::string& option);

} // namespace movlark::dev
