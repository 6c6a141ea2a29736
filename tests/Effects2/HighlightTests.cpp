/*
 * Checks how element highlights are timed, placed and drawn, from the pure calculations up to
 * finished pixels. The fade and geometry functions are called directly with numbers, while the
 * drawing tests send frames through process and read single pixels back. Those tests use a window
 * at the origin and scale 1, so that points and pixels agree, and a frame at 5 s, the middle of
 * the default event, where the fade is complete.
 */
#include "Effects2Support.hpp"

#include "Processing/ElementHighlight.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace test;

// The defaults run from 0 to 10 s, so a frame at 5 s has progress 0.5 and is drawn at full
// opacity.
DemoVisualEvent highlight(HighlightStyle style, Rect screenRect, double start = 0, double duration = 10) {
    return {DemoVisualEvent::Highlight{style}, screenRect, start, duration};
}

// Each unequal pair differs in a single value, so a comparison that skipped the style, the
// rectangle's height, the zoom mode or the zoom factor would fail.
TEST(DemoVisualEvent, EqualWhenEveryFieldIs) {
    const DemoVisualEvent a = highlight(HighlightStyle::glow, {1, 2, 3, 4}, 1, 2);
    EXPECT_EQ(a, highlight(HighlightStyle::glow, {1, 2, 3, 4}, 1, 2));
    EXPECT_NE(a, highlight(HighlightStyle::box, {1, 2, 3, 4}, 1, 2));
    EXPECT_NE(a, highlight(HighlightStyle::glow, {1, 2, 3, 5}, 1, 2));
    const DemoVisualEvent zoom{DemoVisualEvent::Zoom{2, ZoomMode::digital}, {1, 2, 3, 4}, 1, 2};
    EXPECT_NE(zoom, (DemoVisualEvent{DemoVisualEvent::Zoom{2, ZoomMode::page}, {1, 2, 3, 4}, 1, 2}));
    EXPECT_NE(zoom, (DemoVisualEvent{DemoVisualEvent::Zoom{2.5, ZoomMode::digital}, {1, 2, 3, 4}, 1, 2}));
}

TEST(ElementHighlight, FadesInAndOut) {
    // An event of 2 s from 1 s: progress (t − 1) / 2.
    struct Row {
        double t, alpha;
    } rows[] = {{1.0, 0},  {1.15, 0.5}, {1.31, 1},       {2.0, 1},
                {2.69, 1}, {2.85, 0.5}, {2.999, 0.0033}, {3.0, 0}};
    // The fade takes 0.15 of the progress at each end, here 0.3 s. At 1.15 s progress is 0.075 and
    // alpha 0.075 / 0.15 = 0.5; at 2.999 s it is 0.9995, which leaves 0.0005 / 0.15 = 0.0033.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.t);
        EXPECT_NEAR(ElementHighlight::fadeAlpha((row.t - 1.0) / 2.0), row.alpha, 1e-3);
    }
    EXPECT_EQ(ElementHighlight::fadeAlpha(-0.1), 0);
}

TEST(ElementHighlight, GeometryAtScaleTwo) {
    const ElementHighlight effect({}, {100, 50, 400, 300}, 2);
    // The element lies 50 and 20 points from the window's corner, which is 100 and 40 pixels at
    // scale 2. Screen y runs down and the canvas's y runs up, so its lower edge is at 600 - 40 -
    // 80 = 480. The outline then adds 4 pixels on every side.
    const auto g = effect.geometry({150, 70, 100, 40}, HighlightStyle::box, 600);
    EXPECT_EQ(g.element, (Rect{100, 600 - 40 - 80, 200, 80}));
    EXPECT_EQ(g.outline, (Rect{96, 476, 208, 88}));
    EXPECT_NEAR(g.cornerRadius, 14.4, 1e-9);
    EXPECT_EQ(g.lineWidth, 5);
    EXPECT_EQ(effect.geometry({150, 70, 100, 40}, HighlightStyle::outline, 600).lineWidth, 6);
}

TEST(ElementHighlight, ZoomAndInactiveEventsLeaveFramesAlone) {
    const Image frame = solidImage(100, 100, kWhite);
    const DemoVisualEvent zoom{DemoVisualEvent::Zoom{2, ZoomMode::digital}, {10, 10, 20, 20}, 0, 10};
    const ElementHighlight zoomOnly({zoom}, {0, 0, 100, 100}, 1);
    EXPECT_TRUE(zoomOnly.events().empty());
    // The event starts exactly at the first frame's time but lasts 0 s, so it must draw nothing
    // and its progress must not lead to a division by zero.
    const ElementHighlight zeroLength({highlight(HighlightStyle::box, {10, 10, 20, 20}, 1, 0)},
                                      {0, 0, 100, 100}, 1);
    for (const ElementHighlight* effect : {&zoomOnly, &zeroLength}) {
        const auto out = effect->process({{frame, 1.0}, {frame, 5.0}}, {}, 25);
        ASSERT_EQ(out.size(), 2u);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Shared storage shows that the frame was passed on without a copy, which equal pixels
            // could not prove.
            EXPECT_TRUE(out[i].image.sharesStorageWith(frame));
            EXPECT_DOUBLE_EQ(out[i].delay, 4.0) << "until the next frame, the last as long as the gap";
            EXPECT_EQ(out[i].sourceTimestamp, i == 0 ? 1.0 : 5.0);
        }
    }
}

// A white 400 × 300 frame with one highlight of the element (100, 100, 100, 50) at full opacity.
Image highlighted(HighlightStyle style) {
    const Image frame = solidImage(400, 300, kWhite);
    const ElementHighlight effect({highlight(style, {100, 100, 100, 50})}, {0, 0, 400, 300}, 1);
    return effect.process({{frame, 5.0}}, {}, 30).at(0).image;
}

TEST(ElementHighlight, StylesDrawOutlineBoxAndGlow) {
    const Color blue = ElementHighlight::kColor;
    // White under an 18% layer of the highlight's colour: a channel c becomes 1 - 0.18 × (1 - c),
    // so c = 0.5 would give 0.91. Blue stays at 1.
    const Color tint{1 - 0.18 * (1 - blue.red), 1 - 0.18 * (1 - blue.green), 1, 1};
    struct Row {
        const char* name;
        HighlightStyle style;
        int x, y;
        Color expected;
        int tolerance;
    } rows[] = {
        // The outline path runs 4 pixels outside the element: x = 96 on the left.
        {"outline: on the path", HighlightStyle::outline, 96, 125, blue, 12},
        {"outline: inside is untouched", HighlightStyle::outline, 150, 125, kWhite, 0},
        {"outline: nothing beyond the line", HighlightStyle::outline, 84, 125, kWhite, 0},
        {"box: on the path", HighlightStyle::box, 96, 125, blue, 12},
        {"box: tinted inside", HighlightStyle::box, 150, 125, tint, 2},
        {"glow: on the path", HighlightStyle::glow, 96, 125, blue, 12},
        {"glow: inside stays clear far from the line", HighlightStyle::glow, 150, 125, kWhite, 8},
        {"glow: far outside is untouched", HighlightStyle::glow, 20, 125, kWhite, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(near(pixel(highlighted(row.style), row.x, row.y), row.expected, row.tolerance));
    }

    // The glow is a soft halo: beyond the line it tints, less with distance.
    const Image glow = highlighted(HighlightStyle::glow);
    // Columns 84 and 72 lie 12 and 24 pixels outside the path at 96. Red is measured because the
    // blue halo lowers it from 255, while the blue channel stays full, as it would not under a
    // grey shadow.
    const int near12 = pixel(glow, 84, 125).r, near24 = pixel(glow, 72, 125).r;
    EXPECT_LT(near12, 245);
    EXPECT_LT(near12, near24);
    EXPECT_LT(near24, 255);
    EXPECT_EQ(pixel(glow, 84, 125).b, 255);
}

TEST(ElementHighlight, OverlappingHighlightsDrawInOrder) {
    const Image frame = solidImage(200, 200, kWhite);
    const ElementHighlight one({highlight(HighlightStyle::box, {50, 50, 100, 100})}, {0, 0, 200, 200}, 1);
    const ElementHighlight two({highlight(HighlightStyle::box, {50, 50, 100, 100}),
                                highlight(HighlightStyle::box, {50, 50, 100, 100})},
                               {0, 0, 200, 200}, 1);
    // The sample is inside the box, away from its line. One tint leaves 0.82 of the white and a
    // second leaves 0.82 × 0.82 = 0.67, so red falls further.
    const int once = pixel(one.process({{frame, 5}}, {}, 30)[0].image, 100, 100).r;
    const int twice = pixel(two.process({{frame, 5}}, {}, 30)[0].image, 100, 100).r;
    EXPECT_LT(twice, once) << "the second box tints over the first";
}

} // namespace
} // namespace movlark
