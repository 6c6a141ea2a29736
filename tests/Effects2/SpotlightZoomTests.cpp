/*
 * Checks how spotlights, dims and zooms change frames, along with a cubic easing curve. The
 * spotlight cases run timed annotations over white pictures and read single pixels, so the
 * brightness left tells how often a spot was darkened. The zoom cases look at keyframes and
 * interpolated state, then at processed frames of a four-coloured picture whose colours tell which
 * source area is shown. Pixel rows count down from the top, while Canvas rectangles measure y up
 * from the bottom.
 */
#include "Effects2Support.hpp"

#include "Processing/DemoEasing.hpp"
#include "Processing/SpotlightEffect.hpp"
#include "Processing/ZoomTransform.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace test;

// White at 0.5 black is 127.5: either neighbour.
const Color kHalf{0.5, 0.5, 0.5, 1};
// Two layers of 0.5 black leave a quarter: 255 × 0.5 × 0.5 = 63.75. Rounding may add up over the
// layers, hence the tolerance of 2 in the comparisons.
const Color kQuarter{0.25, 0.25, 0.25, 1};

EffectAnnotation spotlight(Rect rect, double start = 0, double duration = 10) {
    return {EffectAnnotation::Spotlight{rect}, start, duration};
}

// Runs the effect over one white frame stamped t. The default time of 1 falls inside the 0 to 10 s
// span that spotlight() gives by default, so such annotations are active.
Image spotlit(const std::vector<EffectAnnotation>& effects, double t = 1, int width = 800, int height = 600) {
    const Image frame = solidImage(width, height, kWhite);
    const auto out = SpotlightEffect(effects, 0.5).process({{frame, t}}, {}, 30);
    return out.at(0).image;
}

TEST(SpotlightEffect, InsideUnchangedOutsideDimmed) {
    // The lit area spans columns 100 to 299 and rows 50 to 149. The two edge samples sit 5 rows
    // further in, because the rounded corners take up the outermost 5 rows.
    const Image image = spotlit({spotlight({100, 50, 200, 100})});
    struct Row {
        const char* name;
        int x, y;
        Color expected;
    } rows[] = {
        {"middle of the spotlight", 200, 100, kWhite},
        {"just inside its top-left edge", 101, 51 + 5, kWhite},
        {"just inside its bottom-right edge", 298, 148 - 5, kWhite},
        {"outside, top-left of the frame", 5, 5, kHalf},
        {"outside, below the spotlight", 200, 151, kHalf},
        {"outside, right of it", 301, 100, kHalf},
        {"the rounded corner (radius 5) is outside", 100, 50, kHalf},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(near(pixel(image, row.x, row.y), row.expected));
    }
}

TEST(SpotlightEffect, OnlyActiveAnnotationsDrawAndFramesPassOtherwise) {
    const Image frame = solidImage(80, 60, kWhite);
    // Active for 1.0 ≤ t < 1.5. Shared storage shows that an inactive frame is handed on without
    // being redrawn.
    const SpotlightEffect effect({spotlight({10, 10, 20, 20}, 1.0, 0.5)}, 0.5);
    const auto out = effect.process({{frame, 0.5}, {frame, 1.0}, {frame, 1.49}, {frame, 1.5}}, {}, 20);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0].image.sharesStorageWith(frame));
    EXPECT_TRUE(near(pixel(out[1].image, 0, 0), kHalf)) << "active from its start";
    EXPECT_TRUE(near(pixel(out[2].image, 0, 0), kHalf));
    EXPECT_TRUE(out[3].image.sharesStorageWith(frame)) << "inactive at start + duration";
    // Natural delays; each frame shows its own capture time.
    const double delays[] = {0.5, 0.49, 0.01, 0.01}, sources[] = {0.5, 1.0, 1.49, 1.5};
    // A delay is the gap to the next timestamp, and the last frame repeats the gap before it:
    // 0.01, not the 0.05 that 20 frames per second would give.
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i].delay, delays[i], 1e-9);
        EXPECT_EQ(out[i].sourceTimestamp, sources[i]);
    }
}

TEST(SpotlightEffect, OverlapsAndDimLayerInListOrder) {
    // Two spotlights side by side, overlapping in x 50…100.
    const Image both = spotlit({spotlight({0, 0, 100, 100}), spotlight({50, 0, 100, 100})});
    // A spotlight darkens everything outside its own rectangle, so x 25 is lit by the first but
    // dimmed once by the second, which starts at x 50.
    EXPECT_TRUE(near(pixel(both, 75, 50), kWhite)) << "inside both: clear";
    EXPECT_TRUE(near(pixel(both, 25, 50), kHalf)) << "inside one: darkened by the other";
    EXPECT_TRUE(near(pixel(both, 300, 300), kQuarter, 2)) << "outside both: darkened twice";

    const Image dimmed = spotlit({spotlight({0, 0, 100, 100}), {EffectAnnotation::Dim{0.5}, 0, 10}});
    EXPECT_TRUE(near(pixel(dimmed, 50, 50), kHalf)) << "a later dim covers the spotlight too";
    EXPECT_TRUE(near(pixel(dimmed, 300, 300), kQuarter, 2));
}

TEST(SpotlightEffect, ShiftEasesBetweenTheRectangles) {
    const EffectAnnotation shift{EffectAnnotation::SpotlightShift{{0, 0, 100, 50}, {160, 80, 200, 90}}, 2.0,
                                 1.0};
    struct Row {
        double t;
        double fraction;
    } rows[] = {{2.0, 0}, {2.25, 0.0625}, {2.5, 0.5}, {2.75, 0.9375}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.t);
        // Position and size share one eased fraction. At 2.25 a quarter of the time has passed,
        // giving 4 × 0.25³ = 0.0625, so x is 160 × 0.0625 = 10.
        const std::optional<Rect> r = SpotlightEffect::spotlightRect(shift, row.t);
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->x, 160 * row.fraction, 1e-9);
        EXPECT_NEAR(r->y, 80 * row.fraction, 1e-9);
        EXPECT_NEAR(r->width, 100 + 100 * row.fraction, 1e-9);
        EXPECT_NEAR(r->height, 50 + 40 * row.fraction, 1e-9);
    }
    // A plain dim has no rectangle to report, so the result is empty even while it is active.
    EXPECT_FALSE(SpotlightEffect::spotlightRect({EffectAnnotation::Dim{0.3}, 0, 1}, 0.5));

    // Drawn at half way: the lit rectangle is (80, 40, 150, 70).
    const Image image = spotlit({shift}, 2.5);
    EXPECT_TRUE(near(pixel(image, 155, 75), kWhite));
    EXPECT_TRUE(near(pixel(image, 155, 35), kHalf));
    EXPECT_TRUE(near(pixel(image, 235, 75), kHalf));
}

// Progress outside 0 to 1 is clamped and NaN counts as 0. The second half mirrors the first: at
// 0.75 the result is 1 − 4 × 0.25³ = 0.9375.
TEST(DemoEasing, CubicEaseInOut) {
    struct Row {
        double p, eased;
    } rows[] = {{-1, 0},        {0, 0}, {0.25, 0.0625}, {0.5, 0.5},
                {0.75, 0.9375}, {1, 1}, {2, 1},         {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.p);
        EXPECT_NEAR(cubicEaseInOut(row.p), row.eased, 1e-12);
    }
}

DemoVisualEvent zoomEvent(double scale, Rect screenRect, double start, double duration) {
    return {DemoVisualEvent::Zoom{scale, ZoomMode::digital}, screenRect, start, duration};
}

TEST(ZoomTransform, KeyframesFromZoomEventsSortedStably) {
    // The events are out of order and two zooms start at 1 s; the stable sort keeps scale 2 ahead
    // of scale 1.5 there, as listed.
    const ZoomTransform zoom({zoomEvent(3, {0, 0, 10, 10}, 3, 1),
                              zoomEvent(2, {100, 50, 20, 40}, 1, 1),
                              {DemoVisualEvent::Highlight{HighlightStyle::box}, {0, 0, 1, 1}, 0, 1},
                              {DemoVisualEvent::Zoom{1.5, ZoomMode::page}, {100, 50, 0, 0}, 1, 2}},
                             {90, 40, 400, 300}, 2);
    const auto& k = zoom.keyframes();
    ASSERT_EQ(k.size(), 3u) << "highlights are not zoom keyframes; page zooms are";
    EXPECT_EQ(k[0], (ZoomTransform::Keyframe{1, 1, 2, {40, 60}})) << "centre ((110 − 90) × 2, (70 − 40) × 2)";
    EXPECT_EQ(k[1], (ZoomTransform::Keyframe{1, 2, 1.5, {20, 20}}));
    EXPECT_EQ(k[2].time, 3);
}

// A 200 × 100 picture in four coloured quarters.
Image quarters() {
    // y 50 to 100 is the upper half here, since Canvas measures upward. The bottom-right quarter
    // keeps the white base.
    return solidImage(200, 100, {1, 1, 1, 1}, [](Canvas& c) {
        c.fillRect({0, 50, 100, 50}, {1, 0, 0, 1});   // top-left: red
        c.fillRect({100, 50, 100, 50}, {0, 1, 0, 1}); // top-right: green
        c.fillRect({0, 0, 100, 50}, {0, 0, 1, 1});    // bottom-left: blue
    });
}

TEST(ZoomTransform, ZoomsTowardTheElementAndBack) {
    const Image frame = quarters();
    // Zoom 2 toward the top-left corner over 0…1 s, back to 1 over 2…3 s.
    const ZoomTransform zoom({zoomEvent(2, {0, 0, 0, 0}, 0, 1), zoomEvent(1, {50, 50, 0, 0}, 2, 1)},
                             {0, 0, 200, 100}, 1);
    // A target scale of 1 aims at the picture centre (100, 50), not at the event's own point (50,
    // 50), so half way from (0, 0) is (50, 25).
    const ZoomTransform::State halfOut = zoom.state(2.5, {200, 100});
    EXPECT_DOUBLE_EQ(halfOut.scale, 1.5);
    EXPECT_DOUBLE_EQ(halfOut.center.x, 50) << "half way from the corner back to the image centre";
    EXPECT_DOUBLE_EQ(halfOut.center.y, 25);

    // Frames that stand through a keyframe are shown again while it moves; the one at 1.5 stands
    // at full zoom until the zoom back out begins at 2.
    const auto out = zoom.process({{frame, -0.5}, {frame, 1.5}, {frame, 3.5, std::nullopt, 0.5}}, {}, 10);
    ASSERT_GE(out.size(), 3u);
    EXPECT_TRUE(out.front().image.sharesStorageWith(frame)) << "before the first keyframe";
    EXPECT_TRUE(out.back().image.sharesStorageWith(frame)) << "after zooming back out";
    // The first output with source time 1.5 is the still one, lasting until the keyframe at 2;
    // repeats of the same source frame follow while it zooms out.
    auto atFull = std::find_if(out.begin(), out.end(), [](const ProcessedFrame& f) { return f.sourceTimestamp == 1.5; });
    ASSERT_NE(atFull, out.end());
    // At scale 2 toward the top-left corner the frame shows the top-left quarter only.
    for (auto [x, y] : {std::pair{0, 0}, {190, 10}, {10, 90}, {190, 90}, {100, 50}})
        EXPECT_TRUE(near(pixel(atFull->image, x, y), {1, 0, 0, 1})) << x << ", " << y;
    EXPECT_NEAR(atFull->delay, 0.5, 1e-9);
    double total = 0;
    for (const ProcessedFrame& f : out)
        total += f.delay;
    EXPECT_NEAR(total, 4.5, 1e-9) << "from -0.5 to the end of the last frame's hold";
}

TEST(ZoomTransform, ShrunkPictureSitsBottomLeft) {
    const Image frame = quarters();
    // A zero-length zoom is complete at once. At scale 0.5 the picture fills columns 0 to 99 and
    // rows 50 to 99, so (25, 60) shows source pixel (50, 20), which is red.
    const ZoomTransform zoom({zoomEvent(0.5, {0, 0, 0, 0}, 0, 0)}, {0, 0, 200, 100}, 1);
    const auto out = zoom.process({{frame, 1}}, {}, 10);
    const Image& image = out[0].image;
    EXPECT_EQ(pixel(image, 150, 20).a, 0) << "outside the shrunken picture: transparent";
    EXPECT_TRUE(near(pixel(image, 25, 60), {1, 0, 0, 1})) << "its top-left quarter";
    EXPECT_TRUE(near(pixel(image, 25, 90), {0, 0, 1, 1})) << "its bottom-left quarter";
}

} // namespace
} // namespace movlark
