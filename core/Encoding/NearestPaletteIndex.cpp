#include "Encoding/NearestPaletteIndex.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

namespace movlark {

namespace {

// Every palette index in order, for the full search. A plain array: the ranges library does not
// build with every compiler we use (clang 14 with this standard library).
constexpr std::array<uint8_t, 256> kAllIndexes = [] {
    std::array<uint8_t, 256> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    return all;
}();

constexpr int kCellShift = 5; // cells of 32 × 32 × 32 colours
constexpr int kCellsPerSide = 256 >> kCellShift;
constexpr int kCells = kCellsPerSide * kCellsPerSide * kCellsPerSide;

// The squared distance along one channel from `value` to the nearest and the farthest point of
// the span low … low + 31.
int nearestAlong(int value, int low) {
    const int high = low + (1 << kCellShift) - 1;
    const int d = value < low ? low - value : value > high ? value - high : 0;
    return d * d;
}
int farthestAlong(int value, int low) {
    const int high = low + (1 << kCellShift) - 1;
    const int d = std::max(value - low, high - value);
    return d * d;
}

} // namespace

struct NearestPaletteIndex::Grid {
    enum : uint8_t { empty, filling, filled };
    struct Cell {
        std::atomic<uint8_t> state{empty};
        std::vector<uint8_t> candidates; // written once, before `state` becomes filled
    };

    int count = 0;
    std::array<int, 256> r{}, g{}, b{};
    std::array<Cell, kCells> cells;

    // The lowest index among the entries at the smallest distance, over `candidates` (in index
    // order) or over the whole palette.
    template <typename Indexes> uint8_t nearestOf(RGBColor color, const Indexes& indexes) const {
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (const auto index : indexes) {
            const int i = static_cast<int>(index);
            const int dr = r[i] - color.r, dg = g[i] - color.g, db = b[i] - color.b;
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                best = i;
                bestDistance = distance;
                if (distance == 0) break;
            }
        }
        return static_cast<uint8_t>(best);
    }

    void fill(Cell& cell, int cellIndex) const {
        const int lowR = (cellIndex / (kCellsPerSide * kCellsPerSide)) << kCellShift;
        const int lowG = ((cellIndex / kCellsPerSide) % kCellsPerSide) << kCellShift;
        const int lowB = (cellIndex % kCellsPerSide) << kCellShift;
        // No colour of the cell is farther than this from its nearest entry, so an entry
        // whose nearest point lies beyond it can never win there (nor tie).
        int bound = std::numeric_limits<int>::max();
        for (int i = 0; i < count; ++i)
            bound = std::min(bound, farthestAlong(r[i], lowR) + farthestAlong(g[i], lowG) +
                                        farthestAlong(b[i], lowB));
        for (int i = 0; i < count; ++i)
            if (nearestAlong(r[i], lowR) + nearestAlong(g[i], lowG) + nearestAlong(b[i], lowB) <= bound)
                cell.candidates.push_back(static_cast<uint8_t>(i));
    }

    uint8_t search(RGBColor color) {
        const int cellIndex =
            ((color.r >> kCellShift) * kCellsPerSide + (color.g >> kCellShift)) * kCellsPerSide +
            (color.b >> kCellShift);
        Cell& cell = cells[static_cast<std::size_t>(cellIndex)];
        uint8_t state = cell.state.load(std::memory_order_acquire);
        if (state == empty && cell.state.compare_exchange_strong(state, filling, std::memory_order_acq_rel)) {
            fill(cell, cellIndex);
            cell.state.store(filled, std::memory_order_release);
            state = filled;
        }
        if (state == filled) return nearestOf(color, cell.candidates);
        // Another thread is filling this cell right now: the full search gives the same answer.
        return nearestOf(color,
                         std::span<const uint8_t>(kAllIndexes.data(), static_cast<std::size_t>(count)));
    }
};

NearestPaletteIndex::NearestPaletteIndex(const std::vector<RGBColor>& palette)
    : grid_(std::make_shared<Grid>()) {
    grid_->count = static_cast<int>(std::min<std::size_t>(palette.size(), 256));
    for (int i = 0; i < grid_->count; ++i) {
        grid_->r[i] = palette[i].r;
        grid_->g[i] = palette[i].g;
        grid_->b[i] = palette[i].b;
    }
}

NearestPaletteIndex::NearestPaletteIndex(const NearestPaletteIndex& other) : grid_(other.grid_) {}

uint8_t NearestPaletteIndex::operator()(RGBColor color) {
    // Made on the first lookup: a copy that only hands the grid on to others never needs one.
    if (cache_.empty()) cache_.resize(std::size_t{1} << kCacheBits);
    const uint32_t key = color.packed() | 0x1000000u;
    Slot& slot = cache_[(key * 2654435761u) >> (32 - kCacheBits)];
    if (slot.key == key) return slot.index;
    slot.key = key;
    slot.index = grid_->search(color);
    return slot.index;
}

} // namespace movlark
