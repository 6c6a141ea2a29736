#include "Processing/TimeMap.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Breakpoint = TimeMap::Breakpoint;

TEST(TimeMap, BuildsFromProcessedFrames) {
    std::vector<ProcessedFrame> frames{
        {Image(), 0.5, 1.0}, {Image(), 0.5, std::nullopt}, {Image(), 1.0, 3.0}};
    TimeMap map = TimeMap::build(frames);
    EXPECT_EQ(map.breakpoints(), (std::vector<Breakpoint>{{1.0, 0.0}, {3.0, 1.0}}));
    EXPECT_DOUBLE_EQ(map.editedDuration(), 2.0);

    TimeMap empty = TimeMap::build(std::vector<ProcessedFrame>{});
    EXPECT_TRUE(empty.breakpoints().empty());
    EXPECT_EQ(empty.editedDuration(), 0.0);
    EXPECT_FALSE(empty.map(0.0));
}

TEST(TimeMap, BuildsFromConstantRate) {
    TimeMap map = TimeMap::build(std::vector<double>{2.0, 2.5, 4.0}, 0.1);
    EXPECT_EQ(map.breakpoints(), (std::vector<Breakpoint>{{2.0, 0.0}, {2.5, 0.1}, {4.0, 0.2}}));
    EXPECT_NEAR(map.editedDuration(), 0.3, 1e-12);

    for (double delay : {0.0, -1.0, std::nan("")}) {
        SCOPED_TRACE(delay);
        TimeMap fallback = TimeMap::build(std::vector<double>{0.0, 1.0}, delay);
        EXPECT_DOUBLE_EQ(fallback.breakpoints()[1].edited, 1.0 / 30.0);
        EXPECT_DOUBLE_EQ(fallback.editedDuration(), 2.0 / 30.0);
    }
}

TEST(TimeMap, MapsCaptureTimesThroughCutsAndStretches) {
    TimeMap map({{0, 0}, {1, 1}, {10, 1.5}, {11, 2.5}}, 3.0);
    struct Row {
        double source;
        std::optional<double> edited;
    } rows[] = {
        {0.5, 0.5},
        {1.3, 1.3},          // inside the cut, within its 0.5 s of edited time
        {1.5, 1.5},          // the last moment of the cut that still has a place
        {1.6, std::nullopt}, // cut away
        {10.5, 2.0},
        {11.4, 2.9},
        {11.6, std::nullopt}, // past the end
        {-1, -1},             // before the first breakpoint: speed 1, no lower bound
        {0, 0},
        {11, 2.5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        auto edited = map.map(row.source);
        ASSERT_EQ(edited.has_value(), row.edited.has_value());
        if (edited) {
            EXPECT_NEAR(*edited, *row.edited, 1e-12);
        }
    }
}

TEST(TimeMap, InterpolatesSpeedUpsOfUpToTwiceAndSlowDowns) {
    // Exactly twice as fast still interpolates; a hair more is a cut.
    TimeMap twice({{0, 0}, {2, 1}, {3, 2}}, 2.0);
    EXPECT_NEAR(*twice.map(1.5), 0.75, 1e-12);
    TimeMap cut({{0, 0}, {2.001, 1}, {3, 2}}, 2.0);
    EXPECT_NEAR(*cut.map(0.5), 0.5, 1e-12);
    EXPECT_FALSE(cut.map(1.5));
    // A slow-down (held frames): source 1 s spread over 3 s.
    TimeMap slow({{0, 0}, {1, 3}, {2, 4}}, 5.0);
    EXPECT_NEAR(*slow.map(0.5), 1.5, 1e-12);
}

TEST(TimeMap, NearlyCoincidentBreakpointsGiveTheEarlierTime) {
    TimeMap map({{0, 0}, {1.0, 0.4}, {1.0 + 5e-10, 0.9}, {2, 2}}, 3.0);
    EXPECT_DOUBLE_EQ(*map.map(1.0 + 2e-10), 0.4);
}

} // namespace
} // namespace movlark
