#include "Encoding/NearestPaletteIndex.hpp"

#include <algorithm>

namespace movlark {

NearestPaletteIndex::NearestPaletteIndex(const std::vector<RGBColor>& palette)
    : count_(static_cast<int>(std::min<std::size_t>(palette.size(), 256))),
      cache_(std::size_t{1} << kCacheBits) {
    for (int i = 0; i < count_; ++i) {
        r_[i] = palette[i].r;
        g_[i] = palette[i].g;
        b_[i] = palette[i].b;
    }
}

uint8_t NearestPaletteIndex::search(RGBColor color) const {
    int best = 0;
    int bestDistance = -1;
    for (int i = 0; i < count_; ++i) {
        const int dr = r_[i] - color.r, dg = g_[i] - color.g, db = b_[i] - color.b;
        const int distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return static_cast<uint8_t>(best);
}

uint8_t NearestPaletteIndex::operator()(RGBColor color) {
    const uint32_t key = color.packed() | 0x1000000u;
    Slot& slot = cache_[(key * 2654435761u) >> (32 - kCacheBits)];
    if (slot.key == key) return slot.index;
    slot.key = key;
    slot.index = search(color);
    return slot.index;
}

} // namespace movlark
