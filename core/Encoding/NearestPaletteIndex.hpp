#pragma once

#include "Encoding/RGBColor.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace movlark {

// Maps colours to the nearest entry of a palette of at most 256 colours: the smallest squared
// RGB distance, the lowest index on ties.
//
// Two things keep a lookup cheap without ever changing its answer:
// - a coarse grid of 8 × 8 × 8 cells over the colour cube; each cell lists, in index order, only
//   the entries that can be nearest to some colour inside it (those whose distance to the cell
//   is no more than the smallest farthest-distance of any entry), so a search visits a few
//   entries instead of 256. Cells are filled on first use and shared by every copy;
// - a small direct-mapped cache of recent answers in front, per copy. Screen content repeats a
//   few colours; JPEG noise multiplies them, and then the grid keeps the misses cheap.
//
// One object is used by one thread at a time. Copies share the palette and the grid (safe from
// several threads at once) and start with an empty cache of their own: make one per thread. The
// cache (64 KiB) is allocated on the first lookup.
class NearestPaletteIndex {
public:
    // Uses the first min(palette.size(), 256) entries; the palette must not be empty.
    explicit NearestPaletteIndex(const std::vector<RGBColor>& palette);
    NearestPaletteIndex(const NearestPaletteIndex& other);
    NearestPaletteIndex& operator=(const NearestPaletteIndex&) = delete;

    uint8_t operator()(RGBColor color);

private:
    struct Grid;

    static constexpr int kCacheBits = 13;
    struct Slot {
        uint32_t key = 0; // 0x1RRGGBB when filled, 0 when empty
        uint8_t index = 0;
    };
    std::shared_ptr<Grid> grid_;
    std::vector<Slot> cache_;
};

} // namespace movlark
