#pragma once

#include "Encoding/RGBColor.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace movlark {

// Maps colours to the nearest entry of a palette of at most 256 colours: the smallest squared
// RGB distance, the lowest index on ties. Screen content repeats few colours, so each answer is
// remembered in a fixed direct-mapped cache in front of the linear search; the cache only saves
// work and never changes an answer, and unlike a growing map it costs the same memory for a
// frame of noise as for a frame of flat colour.
class NearestPaletteIndex {
public:
    // Uses the first min(palette.size(), 256) entries; the palette must not be empty.
    explicit NearestPaletteIndex(const std::vector<RGBColor>& palette);

    uint8_t operator()(RGBColor color);

private:
    uint8_t search(RGBColor color) const;

    static constexpr int kCacheBits = 14;
    struct Slot {
        uint32_t key = 0; // 0x1RRGGBB when filled, 0 when empty
        uint8_t index = 0;
    };
    int count_ = 0;
    std::array<int, 256> r_{}, g_{}, b_{};
    std::vector<Slot> cache_;
};

} // namespace movlark
