/*
 * Copies out the span between the first and last non-blank characters; empty or all-blank text
 * gives an empty string.
 */
#include "Platform/TrimmedText.hpp"

namespace movlark {

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

} // namespace movlark
