/*
 * Builds each size error through a named factory and words its message around the quoted text.
 */
#include "Processing/SizeSpecError.hpp"

namespace movlark {

// The base class is initialised before the members, so describe() reads the text before it is
// moved into text_.
SizeSpecError::SizeSpecError(Case errorCase, std::string text)
    : std::runtime_error(describe(errorCase, text)), case_(errorCase), text_(std::move(text)) {}

SizeSpecError SizeSpecError::malformed(std::string text) {
    return {Case::malformed, std::move(text)};
}

SizeSpecError SizeSpecError::nonPositive(std::string text) {
    return {Case::nonPositive, std::move(text)};
}

std::string SizeSpecError::describe(Case errorCase, const std::string& text) {
    switch (errorCase) {
    case Case::malformed:
        return "Invalid size '" + text + "'. Expected WxH, for example 1320x2868.";
    case Case::nonPositive:
        return "Size dimensions must be positive: '" + text + "'.";
    }
    return {};
}

} // namespace movlark
