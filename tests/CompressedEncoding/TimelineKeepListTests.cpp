/*
 * These tests build a frame store from short text patterns, pair it with a timeline of capture
 * times, and check the list of entries that buildKeepList returns: which blob each entry shows,
 * for how long and from when. The rate limit sets a slot, the shortest delay an entry should get,
 * and frames that come too early are moved, dropped or merged so that the recording keeps its
 * length. Further tests cover splits at annotation times, input that gives an error or an empty
 * list, and how FrameTimeline corrects times that are out of order.
 */
#include "EncoderTestSupport.hpp"

#include "Encoding/FrameTimeline.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Encoding/KeepList.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using test::Bytes;

// One expected row. The index is the blob's position in the store, not in the result, so it skips
// numbers when frames are dropped: thinning six frames to half the rate gives 0, 2, 4.
struct Entry {
    int64_t index;
    double delay;
    double time;
};

void expectEntries(const std::vector<KeepEntry>& keep, const std::vector<Entry>& expected) {
    // A size mismatch returns from this helper here, before the loop could index past the end of
    // the shorter list.
    ASSERT_EQ(keep.size(), expected.size());
    for (std::size_t i = 0; i < keep.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(keep[i].dataIndex, expected[i].index);
        // Delays and times are sums and differences of fractions such as 1/24, so they are
        // compared with a tolerance; the index must match exactly.
        EXPECT_NEAR(keep[i].delay, expected[i].delay, 1e-9);
        EXPECT_NEAR(keep[i].time, expected[i].time, 1e-9);
    }
}

// Blob i is distinct colour i unless the row names it: 'A' repeats one colour, '!' is undecodable.
std::vector<Bytes> blobsFor(const std::string& pattern) {
    // The position in the pattern becomes the blob's index in the store. In "AA." blobs 0 and 1
    // are equal pictures and blob 2 has a colour of its own.
    std::vector<Bytes> blobs;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '!')
            blobs.push_back(Bytes{1, 2, 3});
        else if (pattern[i] == 'A')
            blobs.push_back(test::pngBlob({90, 90, 90}));
        else
            blobs.push_back(test::pngBlob(test::distinctColor(static_cast<int>(i))));
    }
    return blobs;
}

// The slot at 24 frames per second, about 0.0417 s.
constexpr double k24 = 1.0 / 24;

// In the second row blob 2 is captured at 0.0813, only 0.0376 after blob 1 at 0.0437, which is
// less than a slot. It moves to 0.0437 + 1/24, about 0.0854, and blob 3 then moves from 0.127 to
// about 0.1270 + 0.00003 for the same reason. The last delay shrinks to match, so the delays still
// add up to 0.2.
TEST(TimelineKeepList, DelaysFollowCaptureTimesAndThinningKeepsTheDuration) {
    struct Row {
        const char* name;
        std::string pattern;
        std::vector<double> starts;
        // The time the recording stopped. It gives the last kept frame its delay: in the first row
        // 3.0 - 2.0 = 1.0.
        double end;
        // A value of 0 does not mean unlimited: the last row still uses a slot of 0.02 s, so the
        // frame at 0.045 is merged, as its slot at 0.06 would lie past the end at 0.055.
        double maxFps;
        bool deduplicate;
        std::vector<Entry> expected;
    } rows[] = {
        {"delays are the gaps between capture times; the first frame shows from 0",
         "....", {0.02, 0.5, 0.6, 2.0}, 3.0, 24, false,
         {{0, 0.5, 0}, {1, 0.1, 0.5}, {2, 1.4, 0.6}, {3, 1.0, 2.0}}},
        {"a capture at the maximum rate keeps every frame; one early for its slot moves onto it",
         "....", {0, 0.0437, 0.0813, 0.127}, 0.2, 24, false,
         {{0, 0.0437, 0}, {1, k24, 0.0437}, {2, k24, 0.0437 + k24}, {3, 0.2 - 0.0437 - 2 * k24, 0.0437 + 2 * k24}}},
        {"half the capture rate keeps every other frame, each twice as long, same duration",
         "......", {0, k24, 2 * k24, 3 * k24, 4 * k24, 5 * k24}, 6 * k24, 12, false,
         {{0, 2 * k24, 0}, {2, 2 * k24, 2 * k24}, {4, 2 * k24, 4 * k24}}},
        {"a frame too soon after the last waits for its slot when nothing follows it",
         "...", {0, 0.03, 2.0}, 3.0, 12, false,
         {{0, 1.0 / 12, 0}, {1, 2.0 - 1.0 / 12, 1.0 / 12}, {2, 1.0, 2.0}}},
        {"a last frame just before the stop merges into the one before it",
         "..", {0, 0.99}, 1.0, 12, false, {{0, 1.0, 0}}},
        {"a lone frame lasts at least a slot", ".", {0}, 0, 10, false, {{0, 0.1, 0}}},
        {"repeated pictures merge into the kept one with deduplication",
         "AA.", {0, 0.5, 1.0}, 1.5, 24, true, {{0, 1.0, 0}, {2, 0.5, 1.0}}},
        {"...and stay without it", "AA.", {0, 0.5, 1.0}, 1.5, 24, false,
         {{0, 0.5, 0}, {1, 0.5, 0.5}, {2, 0.5, 1.0}}},
        {"an undecodable blob lengthens the frame before it", ".!.", {0, 0.5, 1.0}, 1.5, 24, false,
         {{0, 1.0, 0}, {2, 0.5, 1.0}}},
        {"no usable maximum rate thins to the finest GIF delay only", "....", {0, 0.02, 0.04, 0.045}, 0.055, 0,
         false, {{0, 0.02, 0}, {1, 0.02, 0.02}, {2, 0.015, 0.04}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const InMemoryFrameStore store(blobsFor(row.pattern));
        // The store and the timeline are built from the same row, so there must be one start per
        // character of the pattern, undecodable blobs included; a differing count throws.
        expectEntries(buildKeepList(store, FrameTimeline(row.starts, row.end), row.maxFps, row.deduplicate),
                      row.expected);
    }
}

// An annotation drawn over a still picture appears when it was made: the frame is split there.
TEST(TimelineKeepList, KeptFramesAreSplitAtAnnotationStarts) {
    // A split repeats the blob's index in a second entry. The delays still add up to 2, while an
    // entry's time can differ from the sum of the delays before it: the split at 1.95 begins
    // playing at 1 + 0.9 = 1.9 to leave a full slot of 0.1, yet keeps 1.95 as its time.
    struct Row {
        const char* name;
        std::vector<double> splits;
        std::vector<Entry> expected;
    } rows[] = {
        // Frames: blob 0 from 0 to 1, blob 1 from 1 to 2; maximum rate 10 (slot 0.1).
        {"a split inside a frame", {0.5}, {{0, 0.5, 0}, {0, 0.5, 0.5}, {1, 1, 1}}},
        {"several splits, unsorted", {1.6, 0.25, 1.3},
         {{0, 0.25, 0}, {0, 0.75, 0.25}, {1, 0.3, 1}, {1, 0.3, 1.3}, {1, 0.4, 1.6}}},
        {"a split near the frame's end is pulled back a slot", {1.95}, {{0, 1, 0}, {1, 0.9, 1}, {1, 0.1, 1.95}}},
        {"a split just after a part starts gives that part its time", {1.03}, {{0, 1, 0}, {1, 1, 1.03}}},
        {"splits at frame starts or outside the recording change nothing", {0, 1, 5, -1},
         {{0, 1, 0}, {1, 1, 1}}},
    };
    const InMemoryFrameStore store(blobsFor(".."));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // At 1.03 the first part would last 0.03, less than the slot, so no entry is added and
        // blob 1 takes 1.03 as its time with its delay of 1 unchanged.
        expectEntries(buildKeepList(store, FrameTimeline({0, 1}, 2), 10, false, row.splits), row.expected);
    }
}

TEST(TimelineKeepList, ATimelineThatDoesNotMatchTheStoreIsRefused) {
    const InMemoryFrameStore store(blobsFor(".."));
    // Two blobs but a single start: the counts differ, which throws rather than guessing a time
    // for the second blob.
    EXPECT_THROW(buildKeepList(store, FrameTimeline({0}, 1), 10, false), std::invalid_argument);
    EXPECT_TRUE(buildKeepList(InMemoryFrameStore({}), FrameTimeline(), 10, false).empty());
    // Here the counts match, so nothing is thrown; with no decodable blob there is no entry to
    // lengthen and the list is empty.
    EXPECT_TRUE(buildKeepList(InMemoryFrameStore(blobsFor("!!")), FrameTimeline({0, 1}, 2), 10, false).empty());
}

TEST(FrameTimeline, StartsNeverGoBackAndTheEndIsNotBeforeTheLastStart) {
    // The start 0.2 is raised to 0.5, the one before it, and the end 0.6 is raised to the last
    // start, 0.7.
    const FrameTimeline timeline({0.5, 0.2, 0.7}, 0.6);
    EXPECT_EQ(timeline.starts(), (std::vector<double>{0.5, 0.5, 0.7}));
    EXPECT_EQ(timeline.end(), 0.7);
    // Three frames at 4 per second. A step of 0.25 has an exact binary form, which is why these
    // comparisons need no tolerance.
    const FrameTimeline uniform = FrameTimeline::uniform(3, 4);
    EXPECT_EQ(uniform.starts(), (std::vector<double>{0, 0.25, 0.5}));
    EXPECT_EQ(uniform.end(), 0.75);
}

} // namespace
} // namespace movlark
