#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace movlark {

// One opaque sRGB colour of a palette or a colour sample.
struct RGBColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    bool operator==(const RGBColor&) const = default;
    // r, g, b packed as 0xRRGGBB: the key of colour sets and caches.
    uint32_t packed() const { return (uint32_t{r} << 16) | (uint32_t{g} << 8) | uint32_t{b}; }
};

} // namespace movlark

template <> struct std::hash<movlark::RGBColor> {
    std::size_t operator()(const movlark::RGBColor& c) const noexcept {
        return std::hash<uint32_t>{}(c.packed());
    }
};
