#include "EncoderTestSupport.hpp"

#include "Encoding/InMemoryFrameStore.hpp"
#include "Encoding/KeepList.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using test::Bytes;

// A grey picture `level` steps above the base one.
Bytes greyAbove(int level) {
    const auto v = static_cast<uint8_t>(100 + level);
    return test::pngBlob({v, v, v});
}

// Frames are compared with the last kept frame, not the one just before, so a slow drift is
// dropped only until it has moved past the tolerance (10 per channel) from what is shown.
TEST(KeepList, ComparesWithTheLastKeptFrame) {
    struct Kept {
        int64_t index;
        int slots;
        bool operator==(const Kept&) const = default;
    };
    struct Row {
        const char* name;
        std::vector<int> levels;
        bool deduplicate;
        std::vector<Kept> kept;
    } rows[] = {
        {"A, A+9, A+11", {0, 9, 11}, true, {{0, 2}, {2, 1}}},
        {"a drift of 6 per frame", {0, 6, 12, 18, 24, 30}, true, {{0, 2}, {2, 2}, {4, 2}}},
        {"back and forth within the tolerance", {0, 9, 0, 9, 0}, true, {{0, 5}}},
        {"without deduplication every frame stays", {0, 9, 11}, false, {{0, 1}, {1, 1}, {2, 1}}},
    };
    constexpr double kSlot = 0.1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Bytes> blobs;
        for (int level : row.levels)
            blobs.push_back(greyAbove(level));
        const std::vector<KeepEntry> keep = buildKeepList(InMemoryFrameStore(blobs), kSlot, row.deduplicate);
        std::vector<Kept> kept;
        for (const KeepEntry& entry : keep) {
            kept.push_back({entry.dataIndex, static_cast<int>(std::lround(entry.delay / kSlot))});
            EXPECT_NEAR(entry.delay, kept.back().slots * kSlot, 1e-9);
        }
        EXPECT_EQ(kept, row.kept);
    }
}

} // namespace
} // namespace movlark
