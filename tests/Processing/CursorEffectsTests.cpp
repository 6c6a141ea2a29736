/*
 * Runs the cursor smoother, click indicator and cursor zoom over synthetic frames and checks the
 * pixels, timings and window positions that result. Each effect takes timestamped frames, input
 * events and a frame rate, and returns one processed frame per input. Mouse events become control
 * points in time order, and the smoother and the zoom interpolate the cursor between them. Plain
 * frames make drawn shapes measurable, while a picture that encodes its own coordinates reveals
 * where a zoom window was cut. Shared storage shows that a frame was passed on untouched.
 */
#include "EffectsTestSupport.hpp"

#include "Processing/ClickIndicator.hpp"
#include "Processing/CursorSmoother.hpp"
#include "Processing/CursorZoom.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace effects_test;

// The bounding box (frame pixels, top-left origin) of near-black pixels, if any.
std::optional<Rect> blackBox(const Image& image) {
    // The minimums start past the last pixel and the maximums at −1, so the first match sets all
    // four. A maxX still at −1 at the end means nothing matched.
    int minX = image.width(), minY = image.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            auto p = image.pixelBGRA(x, y);
            // The low limit leaves out the 128 grey background and the lighter blended pixels at
            // the arrow's edge.
            if (p[0] < 20 && p[1] < 20 && p[2] < 20) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
    if (maxX < 0) return std::nullopt;
    // The limits are inclusive pixel indices, so the size needs + 1: a single matching pixel gives
    // a 1 × 1 box.
    return Rect{double(minX), double(minY), double(maxX - minX + 1), double(maxY - minY + 1)};
}

TEST(CursorSmoother, FollowsTheCurveThroughTheMousePositions) {
    // Mid-grey lets both the black body and the white outline stand out.
    const Image grey = solidImage(400, 300, 128, 128, 128);
    const CursorSmoother smoother(Rect{0, 0, 400, 300}, 1.0);
    const std::vector<InputEvent> events{mouseMove(0.0, 100, 100), mouseMove(1.0, 200, 100)};
    const auto out = smoother.process(framesAt(grey, {0.0, 0.5, 1.0, 1.5}), events, 30);
    ASSERT_EQ(out.size(), 4u);

    // Halfway through the one-second move from 100 to 200 the tip is at 150. After the last event,
    // at 1.5 s, it holds the final position.
    const double expectedTipX[] = {100, 150, 200, 200};
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(out[i].image.sharesStorageWith(grey));
        EXPECT_FALSE(out[i].sourceTimestamp);
        auto box = blackBox(out[i].image);
        ASSERT_TRUE(box);
        // The black body starts at the tip (the white outline lies outside it) and spans the
        // 16 × 26 arrow, less the outline's half width on the far sides.
        EXPECT_NEAR(box->x, expectedTipX[i], 1);
        EXPECT_NEAR(box->y, 100, 1);
        EXPECT_NEAR(box->width, 16, 2);
        EXPECT_NEAR(box->height, 26, 2);
        // One pixel of white outline left of the tip's column.
        EXPECT_TRUE(near(out[i].image.pixelBGRA(int(expectedTipX[i]) - 1, 110), {255, 255, 255, 255}, 8));
    }
    // Delays come from the gaps between timestamps, not from the 30 fps argument, and the last
    // frame repeats the gap before it.
    EXPECT_DOUBLE_EQ(out[0].delay, 0.5);
    EXPECT_DOUBLE_EQ(out[3].delay, 0.5);
}

TEST(CursorSmoother, PassesFramesOnWithoutACopyWhenThereIsNothingToDraw) {
    const Image grey = solidImage(40, 30, 128, 128, 128);
    // The captured area runs from (10, 10) to (50, 40). The single event at (20, 20) is inside it,
    // so that row shows that one control point is not enough to draw a cursor.
    const CursorSmoother smoother(Rect{10, 10, 40, 30}, 1.0);
    struct Row {
        const char* name;
        std::vector<InputEvent> events;
    } rows[] = {
        {"no events", {}},
        {"one mouse event", {mouseMove(0, 20, 20)}},
        {"key events only", {keyDown(0, 8, 0x100000), keyDown(1, 9, 0x100000)}},
        {"cursor outside the captured rectangle", {mouseMove(0, 5, 5), mouseMove(1, 0, 0)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = smoother.process(framesAt(grey, {0.0, 0.25, 1.0}), row.events, 10);
        ASSERT_EQ(out.size(), 3u);
        for (const auto& frame : out)
            EXPECT_TRUE(frame.image.sharesStorageWith(grey));
        // Passing the image through does not skip the timing: gaps of 0.25 and 0.75, with the last
        // repeated.
        EXPECT_DOUBLE_EQ(out[0].delay, 0.25);
        EXPECT_DOUBLE_EQ(out[1].delay, 0.75);
        EXPECT_DOUBLE_EQ(out[2].delay, 0.75);
    }
    // An only frame takes 1/fps.
    EXPECT_DOUBLE_EQ(smoother.process(framesAt(grey, {3.0}), {}, 20)[0].delay, 0.05);
}

TEST(CursorSmoother, UsesTheScaleAndTheCapturedRectangle) {
    const Image grey = solidImage(200, 160, 128, 128, 128);
    // Captured area at (500, 300) in screen points on a 2× display.
    const CursorSmoother smoother(Rect{500, 300, 100, 80}, 2.0);
    // The same position is sent twice because a single mouse event would draw nothing.
    const auto out =
        smoother.process(framesAt(grey, {0.0}), {mouseMove(0, 530, 310), mouseMove(1, 530, 310)}, 30);
    auto box = blackBox(out[0].image);
    ASSERT_TRUE(box);
    // Subtracting the origin and scaling gives (530 − 500) × 2 = 60 and (310 − 300) × 2 = 20.
    EXPECT_NEAR(box->x, 60, 1);
    EXPECT_NEAR(box->y, 20, 1);
    // The arrow keeps its pixel size whatever the scale factor.
    EXPECT_NEAR(box->height, 26, 2);
}

TEST(CursorPath, InterpolationSearchesAgreeExceptOnRepeatedTimes) {
    using P = MouseControlPoint;
    const std::vector<P> points{{0, 0, 0}, {1, 10, 0}, {2, 20, 10}, {3, 30, 0}};
    // The times cover both sides outside the range, exact control points and places between them.
    for (double t : {-1.0, 0.0, 0.3, 1.0, 1.5, 2.7, 3.0, 9.0}) {
        SCOPED_TRACE(t);
        const P a = CursorSmoother::interpolatePosition(t, points);
        const P b = CursorZoom::interpolatePosition(t, points);
        EXPECT_NEAR(a.x, b.x, 1e-12);
        EXPECT_NEAR(a.y, b.y, 1e-12);
    }
    // The curve passes through every control point.
    EXPECT_NEAR(CursorSmoother::interpolatePosition(2.0, points).y, 10, 1e-12);

    // With a repeated time the smoother takes the later segment and the zoom the earlier one.
    const std::vector<P> repeated{{0, 0, 0}, {1, 10, 0}, {1, 50, 0}, {2, 60, 0}};
    // Points two and three share t = 1. The smoother starts from the segment beginning at x = 50,
    // the zoom ends the one reaching x = 10, and neither uses the zero-length segment between
    // them, which has no duration to divide by.
    EXPECT_NEAR(CursorSmoother::interpolatePosition(1.0, repeated).x, 50, 1e-12);
    EXPECT_NEAR(CursorZoom::interpolatePosition(1.0, repeated).x, 10, 1e-12);
}

TEST(CursorPath, ControlPointsComeFromEveryMouseEventInStableTimeOrder) {
    const std::vector<InputEvent> events{mouseMove(2, 1, 1), keyDown(0.5, 3), mouseDown(1, 2, 2),
                                         InputEvent{InputEvent::MouseUp{3, 3, MouseButton::right}, 1},
                                         mouseMove(0, 4, 4)};
    // The key press at 0.5 is dropped. The press and the release at time 1 keep their list order,
    // (2, 2) before (3, 3), which needs a stable sort.
    EXPECT_EQ(MouseTrack::controlPoints(events),
              (std::vector<MouseControlPoint>{{0, 4, 4}, {1, 2, 2}, {1, 3, 3}, {2, 1, 1}}));
}

class ClickIndicatorTest : public ::testing::Test {
protected:
    // Black 800 × 600 frames every 10 ms from 0.9 s to 1.4 s; a click at 1.0 s at (400, 300).
    const Image black = solidImage(800, 600, 0, 0, 0);
    const ClickIndicator indicator{Rect{0, 0, 800, 600}, 1.0};

    // Makes one frame per given time, so each test picks only the moments it needs. The frames
    // share black's storage, which lets a test recognise one that was not drawn on.
    std::vector<ProcessedFrame> run(std::vector<double> times, std::vector<InputEvent> events) const {
        return indicator.process(framesAt(black, times), events, 60);
    }
};

TEST_F(ClickIndicatorTest, RingGrowsAndFadesOverThreeTenthsOfASecond) {
    const std::vector<ClickIndicator::Click> clicks{{1.0, 400, 300, MouseButton::left}};
    // With p = (t − 1.0) / 0.3, the radius is 5 + 20p and the alpha 0.6 × (1 − p). At 1.15, p is
    // 0.5, giving 15 and 0.3. The start is included and the end is not, so 1.3 has no ring.
    struct Row {
        double t;
        std::optional<double> radius, alpha;
    } rows[] = {
        {0.99, std::nullopt, std::nullopt},
        {1.0, 5, 0.6},
        {1.15, 15, 0.3},
        {1.299, 5 + 20 * 0.299 / 0.3, 0.6 * 0.001 / 0.3},
        {1.3, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.t);
        auto rings = indicator.ringsAt(row.t, clicks, {800, 600});
        ASSERT_EQ(rings.size(), row.radius ? 1u : 0u);
        if (!row.radius) continue;
        EXPECT_NEAR(rings[0].radius, *row.radius, 1e-6);
        EXPECT_NEAR(rings[0].alpha, *row.alpha, 1e-6);
        // This point is the middle of an 800 × 600 frame, so the check holds whether or not y is
        // flipped.
        EXPECT_EQ(rings[0].center, (Point{400, 300}));
    }
}

TEST_F(ClickIndicatorTest, DrawsTheRingOnTheFramesItCovers) {
    const auto out = run({0.99, 1.0, 1.15, 1.3}, {mouseDown(1.0, 400, 300)});
    ASSERT_EQ(out.size(), 4u);
    // Frames outside the ring's lifetime must come back as the input itself, not as an equal copy.
    EXPECT_TRUE(out[0].image.sharesStorageWith(black));
    EXPECT_TRUE(out[3].image.sharesStorageWith(black));

    // At 1.0 s: blue (0, 0.478, 1) at alpha 0.6 inside radius 5, nothing beyond.
    const Image& first = out[1].image;
    // Blue is 0.6 × 255 = 153 and green 0.6 × 0.478 × 255 ≈ 73.
    EXPECT_TRUE(near(first.pixelBGRA(400, 300), {153, 73, 0, 255}, 3));
    EXPECT_TRUE(near(first.pixelBGRA(402, 301), {153, 73, 0, 255}, 3));
    EXPECT_TRUE(near(first.pixelBGRA(408, 300), {0, 0, 0, 255}, 0));
    // Its white outline at radius 5, alpha 0.6.
    EXPECT_GT(first.pixelBGRA(400, 295)[2], 60);

    // At 1.15 s: radius 15, alpha 0.3.
    const Image& middle = out[2].image;
    // Ten pixels from the centre is outside the first ring's radius of 5 but inside 15, so colour
    // here proves the ring grew. The values are 0.3 × 255 ≈ 77 and 0.3 × 122 ≈ 37.
    EXPECT_TRUE(near(middle.pixelBGRA(410, 300), {77, 37, 0, 255}, 3));
    EXPECT_TRUE(near(middle.pixelBGRA(418, 300), {0, 0, 0, 255}, 0));
}

TEST_F(ClickIndicatorTest, ColoursTheRingByButton) {
    // Dividing by 0.6 × 255 = 153 gives the plain colours: for the right button full red with
    // about 0.23 green and 0.19 blue, for other buttons 0.5 in each channel.
    struct Row {
        MouseButton button;
        std::array<uint8_t, 4> centre; // B, G, R at alpha 0.6 over black
    } rows[] = {
        {MouseButton::left, {153, 73, 0, 255}},
        {MouseButton::right, {29, 35, 153, 255}},
        {MouseButton::other, {77, 77, 77, 255}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.button));
        const auto out = run({1.0}, {mouseDown(1.0, 400, 300, row.button)});
        EXPECT_TRUE(near(out[0].image.pixelBGRA(400, 300), row.centre, 3));
    }
}

TEST_F(ClickIndicatorTest, DrawsOnTheEdgeOfTheCapturedRectangleButNotBeyond) {
    // Column 800 is one past the last pixel, yet the click counts as inside and part of its 5 px
    // ring reaches the frame.
    EXPECT_FALSE(run({1.0}, {mouseDown(1.0, 800, 300)})[0].image.sharesStorageWith(black));
    EXPECT_FALSE(run({1.0}, {mouseDown(1.0, 0, 0)})[0].image.sharesStorageWith(black));
    EXPECT_TRUE(run({1.0}, {mouseDown(1.0, 801, 300)})[0].image.sharesStorageWith(black));
    // The centre decides. A ring one pixel outside would still overlap the frame, but it is not
    // drawn.
    EXPECT_TRUE(run({1.0}, {mouseDown(1.0, 400, -1)})[0].image.sharesStorageWith(black));
    // Mouse moves and releases are not clicks.
    EXPECT_TRUE(run({1.0}, {mouseMove(1.0, 400, 300), InputEvent{InputEvent::MouseUp{400, 300}, 1.0}})[0]
                    .image.sharesStorageWith(black));
}

TEST_F(ClickIndicatorTest, KeepsFrameCountWithNaturalDelays) {
    const auto out = run({0.0, 0.1, 0.3}, {mouseDown(0.1, 10, 10)});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_DOUBLE_EQ(out[0].delay, 0.1);
    // In doubles, 0.3 − 0.1 gives 0.19999999999999998. The last frame repeats that gap.
    EXPECT_DOUBLE_EQ(out[1].delay, 0.19999999999999998);
    EXPECT_DOUBLE_EQ(out[2].delay, 0.19999999999999998);
    for (const auto& frame : out)
        EXPECT_FALSE(frame.sourceTimestamp);
}

// A picture whose every pixel says where it is: B = x mod 256, G = y mod 256, R = x / 256 + 16 × (y / 256).
Image coordinateImage(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The cast comes before the multiplication so the offset is computed in size_t rather
            // than int.
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // Red keeps x / 256 in its low four bits and y / 256 in its high four, so coordinates
            // up to 4095 fit. The point (750, 337) is stored as B 238, G 81, R 2 + 16 = 18.
            p[0] = uint8_t(x & 255), p[1] = uint8_t(y & 255), p[2] = uint8_t((x >> 8) + 16 * (y >> 8)),
            p[3] = 255;
        }
    return Image::adopt(width, height, std::move(pixels));
}

Point originOf(const Image& cut) {
    // Reverses the encoding from the cut's top-left pixel: 238 + 256 × 2 = 750 and 81 + 256 × 1 =
    // 337.
    auto p = cut.pixelBGRA(0, 0);
    return {double(p[0] + 256 * (p[2] & 15)), double(p[1] + 256 * (p[2] >> 4))};
}

TEST(CursorZoom, WindowFollowsTheCursorAtThePaddingMargin) {
    // The height follows the source's aspect ratio: 400 × 900 / 1600 = 225.
    const CursorZoom zoom(Rect{0, 0, 1600, 900}, 1.0, 400, 50, 1600, 900);
    EXPECT_EQ(zoom.zoomWidth(), 400);
    EXPECT_EQ(zoom.zoomHeight(), 225);

    const Image source = coordinateImage(1600, 900);
    const std::vector<InputEvent> events{mouseMove(0, 800, 450),  mouseMove(1, 800, 450),
                                         mouseMove(2, 1100, 450), mouseMove(3, 1100, 450),
                                         mouseMove(4, 1000, 450), mouseMove(5, 0, 0)};
    const auto out = zoom.process(framesAt(source, {0, 1, 2, 3, 4, 5}), events, 30);
    ASSERT_EQ(out.size(), 6u);
    // The first window is centred: 800 − 200 = 600 and 450 − 112.5 = 337.5, cut to 337. It moves
    // only when the cursor comes within 50 px of an edge. At x = 750 the free zone is 800 to 1100,
    // so a cursor back at 1000 changes nothing. At (0, 0) the margin asks for −50, which is held
    // at 0.
    const Point expected[] = {
        {600, 337},             // centred on the cursor, truncated
        {600, 337},             // still inside the margins: the window stays
        {750, 337},             // 1100 − 400 + 50
        {750, 337}, {750, 337}, // moving back inside the margins does not move the window
        {0, 0},                 // clamped to the frame
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(out[i].image.width(), 400);
        ASSERT_EQ(out[i].image.height(), 225);
        EXPECT_EQ(originOf(out[i].image), expected[i]);
        EXPECT_DOUBLE_EQ(out[i].delay, 1.0);
    }
}

TEST(CursorZoom, PassesWholeFramesWhenItCannotZoom) {
    const Image source = coordinateImage(300, 200);
    // Two events are enough to zoom, so in the first row only the window size prevents it.
    const std::vector<InputEvent> two{mouseMove(0, 10, 10), mouseMove(1, 290, 190)};
    struct Row {
        const char* name;
        int zoomSize;
        std::vector<InputEvent> events;
    } rows[] = {
        {"window larger than the frame", 800, two},
        {"one mouse event", 100, {mouseMove(0, 10, 10)}},
        {"no events", 100, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A 300 × 300 source makes the window square, and 100 × 100 fits the frame, so in the
        // other rows only the shortage of mouse events prevents zooming.
        const CursorZoom zoom(Rect{0, 0, 300, 200}, 1.0, row.zoomSize, 20, 300, 300);
        const auto out = zoom.process(framesAt(source, {0, 0.5, 1}), row.events, 30);
        ASSERT_EQ(out.size(), 3u);
        for (const auto& frame : out)
            EXPECT_TRUE(frame.image.sharesStorageWith(source));
    }
    // The aspect ratio falls back to a square without a source width.
    EXPECT_EQ(CursorZoom(Rect{}, 1.0, 300, 0, 0, 500).zoomHeight(), 300);
}

} // namespace
} // namespace movlark
