/*
 * Checks how screen points become frame pixels and then bottom-up context points, and how
 * frameDelay picks the time a frame stays on screen. Both parts are pure calculations, so the
 * tests compare numbers without drawing anything.
 */
#include "Processing/CoordinateMapper.hpp"
#include "Processing/FrameDelay.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(CoordinateMapper, EdgesOfTheWindowFrameAreInside) {
    // The frame starts at (100, 50) and measures 400 × 300 points, so its far edges are x = 500
    // and y = 350. Both count as inside.
    CoordinateMapper mapper{{100, 50, 400, 300}, 2};
    struct Row {
        const char* name;
        double x, y;
        bool inside;
    } rows[] = {
        {"left edge", 100, 200, true},      {"right edge", 500, 200, true},
        {"top edge", 300, 50, true},        {"bottom edge", 300, 350, true},
        {"top-left corner", 100, 50, true}, {"bottom-right corner", 500, 350, true},
        {"left of it", 99.999, 200, false}, {"right of it", 500.001, 200, false},
        {"above it", 300, 49.999, false},   {"below it", 300, 350.001, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mapper.isInsideFrame(row.x, row.y), row.inside);
    }
}

TEST(CoordinateMapper, ScreenToFramePixelToCanvas) {
    CoordinateMapper mapper{{100, 50, 400, 300}, 2};
    // The origin is subtracted before scaling: (150 − 100) × 2 = 100 and (60 − 50) × 2 = 20.
    EXPECT_EQ(mapper.screenToFramePixel(150, 60), (Point{100, 20}));
    EXPECT_EQ(mapper.screenToFramePixel(90.25, 40), (Point{-19.5, -20})) << "no clamping, no rounding";
    // Only y changes, as 600 − 20 = 580; x passes through.
    EXPECT_EQ(mapper.framePixelToContext(100, 20, 600), (Point{100, 580}));
}

TEST(FrameDelay, NaturalDelay) {
    Image image = Image::transparent(1, 1);
    std::vector<TimestampedFrame> three{{image, 1.0}, {image, 1.25}, {image, 2.0}};
    std::vector<TimestampedFrame> one{{image, 3.0, std::nullopt, 9.0}};
    std::vector<TimestampedFrame> oneWithoutDuration{{image, 3.0}};
    // A capture's last frame knows how long it stood: until the recording stopped.
    std::vector<TimestampedFrame> held{{image, 1.0}, {image, 1.25}, {image, 2.0, std::nullopt, 4.0}};
    struct Row {
        const char* name;
        const std::vector<TimestampedFrame>* frames;
        std::size_t index;
        double delay;
    } rows[] = {
        {"gap to the next frame", &three, 0, 0.25},
        {"middle frame", &three, 1, 0.75},
        {"last frame repeats the gap before it", &three, 2, 0.75},
        {"last frame with a duration lasts it", &held, 2, 4.0},
        {"a duration does not change an earlier frame's gap", &held, 1, 0.75},
        {"only frame lasts its duration", &one, 0, 9.0},
        {"only frame without one takes the default", &oneWithoutDuration, 0, 0.05},
        {"index past the end takes the default", &three, 3, 0.05},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A following frame decides first, through the gap to it. The last frame uses its own
        // duration, then the gap before it, then the 0.05 default. An index past the end also gets
        // the default.
        EXPECT_DOUBLE_EQ(frameDelay(*row.frames, row.index, 0.05), row.delay);
    }
}

} // namespace
} // namespace movlark
