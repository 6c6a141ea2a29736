/*
 * Pins down how frame times become a whole number of frames per second. The nominal rate is an
 * average, taken from the sum of the delays or from the first and last timestamps; the active rate
 * comes from the median delay, so one long pause barely moves it. When the times give no usable
 * rate, the caller's fallback is returned. The frames carry empty images, since only their times
 * matter.
 */
#include "Encoding/FrameRateEstimator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace movlark {
namespace MOVLARK_UNITY_ID {

std::vector<ProcessedFrame> withDelays(std::vector<double> delays) {
    std::vector<ProcessedFrame> frames;
    for (double delay : delays)
        frames.push_back({Image(), delay, std::nullopt});
    return frames;
}

std::vector<TimestampedFrame> atTimes(std::vector<double> times) {
    std::vector<TimestampedFrame> frames;
    for (double time : times)
        frames.emplace_back(Image(), time);
    return frames;
}

TEST(FrameRateEstimator, NominalRateFromDelays) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rate is the frame count over the summed delays, rounded and then held to 1 to 120; the
    // fallback is held to the same range. Ten frames in 4 s give 2.5 and so 3, where rounding half
    // to even would give 2.
    struct Row {
        const char* name;
        std::vector<double> delays;
        int fallback;
        int expected;
    } rows[] = {
        {"three tenths", {0.1, 0.1, 0.1}, 30, 10},
        {"delays summing to zero", {0.1, -0.1}, 30, 30},
        {"NaN delay", {0.1, nan}, 25, 25},
        {"empty, fallback 0", {}, 0, 1},
        {"empty, negative fallback", {}, -5, 1},
        {"empty, fallback 500", {}, 500, 120},
        {"ten frames in 4 s: 2.5 rounds half away from zero",
         {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0, 0},
         30,
         3},
        {"1.5 rounds to 2", {2, 0, 0}, 30, 2},
        {"below 1 gives 1, not the fallback", {2, 2, 2}, 30, 1},
        {"very short delays clamp to 120", {0.001, 0.001}, 30, 120},
        {"119.5 rounds to 120",
         [] {
             // 239 frames over 2 s are exactly 119.5, with no binary rounding error to blur the
             // halfway case.
             std::vector<double> d(239, 0.0);
             d[0] = 2;
             return d;
         }(),
         30, 120},
        {"119 stays 119",
         [] {
             // 119 frames in 1 s stay just under the upper limit, so the clamp must leave them
             // alone.
             std::vector<double> d(119, 0.0);
             d[0] = 1;
             return d;
         }(),
         30, 119},
        {"active frames and a pause: 4 in 2.15 s", {0.05, 0.05, 0.05, 2.0}, 30, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FrameRateEstimator::nominalFPS(withDelays(row.delays), row.fallback), row.expected);
    }
}

TEST(FrameRateEstimator, NominalRateFromTimestamps) {
    // Timestamps mark the starts of frames, so n frames span n - 1 intervals: four frames from
    // 10.0 to 10.5 give 3 / 0.5 = 6. A span of zero or less, or fewer than two frames, leads to
    // the fallback.
    struct Row {
        const char* name;
        std::vector<double> times;
        int expected;
    } rows[] = {
        {"0, 0.5, 1.0", {0.0, 0.5, 1.0}, 2},
        {"only the first and last are read", {10.0, 99.0, -3.0, 10.5}, 6},
        {"single frame", {4.0}, 30},
        {"no frames", {}, 30},
        {"equal first and last", {1.0, 2.0, 1.0}, 30},
        {"last before first", {2.0, 1.0}, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FrameRateEstimator::nominalFPS(atTimes(row.times), 30), row.expected);
    }
}

TEST(FrameRateEstimator, ActiveRateFromTheMedianDelay) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rate is one over the median. Sorted, the fourth-frame pause in the first row leaves 0.05
    // in both middle places and gives 20, where the average rate gives 2. NaN compares false with
    // everything, which std::sort does not allow as an ordering, so it needs a place of its own:
    // last, leaving 0.04 in the middle.
    struct Row {
        const char* name;
        std::vector<double> delays;
        int expected;
    } rows[] = {
        {"a pause does not count", {0.05, 0.05, 0.05, 2.0}, 20},
        {"odd count takes the middle", {1.0, 0.1, 0.02}, 10},
        {"even count averages the middle two", {0.1, 0.9, 0.1, 0.15}, 8}, // median 0.125
        {"zero median falls back", {0, 0, 1}, 30},
        {"empty falls back", {}, 30},
        {"NaN sorts last instead of breaking the sort", {nan, 0.04, 0.04}, 25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FrameRateEstimator::activeFrameFPS(withDelays(row.delays), 30), row.expected);
    }
}

} // namespace
} // namespace movlark
