#pragma once

#include <cstdint>
#include <string_view>

namespace movlark {

// An exact output size in pixels, read from text such as "1320x2868". Both sides are at least 1
// when produced by parse().
struct SizeSpec {
    int64_t width = 0;
    int64_t height = 0;

    // "WxH" (an upper-case X works too). Each side is a decimal integer with an optional sign
    // and nothing else; throws SizeSpecError::malformed when the text is not of that form and
    // SizeSpecError::nonPositive when a side is below 1.
    static SizeSpec parse(std::string_view text);

    friend bool operator==(const SizeSpec&, const SizeSpec&) = default;
};

} // namespace movlark
