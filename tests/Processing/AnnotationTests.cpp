/*
 * Checks annotations in three layers: raw names and colour values, the geometry helpers of
 * AnnotationRenderer, and pixels read back from rendered images. Annotation points are fractions
 * of the frame with y counted down from the top, canvasPoint turns them into canvas pixels with y
 * counted up, and pixelBGRA reads rows from the top again. Expected pixels therefore need a flip,
 * row = height − canvas y. The rendering tests share one black frame and use sharesStorageWith to
 * tell an untouched input from a newly drawn image.
 */
#include "EffectsTestSupport.hpp"

#include "Processing/AnnotationRenderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace effects_test;

// The default start time of 0 matters only to renderAnnotations, which is given a time; renderAll
// takes none. Lists with two annotations hold the same first field "A" twice.
Annotation make(AnnotationTool tool, Point start, Point end, AnnotationColor color = AnnotationColor::red,
                double lineWidth = 4, double startTime = 0, std::optional<std::string> text = std::nullopt) {
    // The initialiser order differs from the parameter order: startTime is third here but sixth
    // among the parameters. Both it and lineWidth are doubles, so a swap would still compile.
    return Annotation{"A", tool, startTime, start, end, {color, lineWidth}, std::move(text)};
}

TEST(AnnotationTypes, RawValuesAndColours) {
    // Parsing a tool's own raw value must give that tool back, so two tools sharing one name would
    // fail here.
    for (AnnotationTool tool : allAnnotationTools)
        EXPECT_EQ(annotationToolFromRawValue(rawValue(tool)), tool);
    EXPECT_EQ(rawValue(AnnotationTool::highlight), "highlight");
    EXPECT_FALSE(annotationToolFromRawValue("Arrow"));

    // Components run R, G, B, A, while pixelBGRA returns B, G, R, A. Green (0.2, 0.8, 0.3) is
    // therefore read back as {77, 204, 51, 255} in the rectangle test.
    struct Row {
        AnnotationColor color;
        const char* raw;
        std::array<double, 4> rgba;
    } rows[] = {
        {AnnotationColor::red, "red", {1.0, 0.2, 0.2, 1.0}},
        {AnnotationColor::blue, "blue", {0.2, 0.5, 1.0, 1.0}},
        {AnnotationColor::green, "green", {0.2, 0.8, 0.3, 1.0}},
        {AnnotationColor::yellow, "yellow", {1.0, 0.85, 0.0, 1.0}},
        {AnnotationColor::white, "white", {1.0, 1.0, 1.0, 1.0}},
        {AnnotationColor::black, "black", {0.0, 0.0, 0.0, 1.0}},
    };
    // The loop indexes both arrays with one i, so a difference in size has to stop the test before
    // it reads past an end.
    ASSERT_EQ(allAnnotationColors.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].raw);
        // The order of allAnnotationColors is pinned too, not just its contents.
        EXPECT_EQ(allAnnotationColors[i], rows[i].color);
        EXPECT_EQ(rawValue(rows[i].color), rows[i].raw);
        EXPECT_EQ(annotationColorFromRawValue(rows[i].raw), rows[i].color);
        EXPECT_EQ(rgbaComponents(rows[i].color), rows[i].rgba);
    }
    // Case counts: "red" parses above, "Red" gives an empty result.
    EXPECT_FALSE(annotationColorFromRawValue("Red"));
}

TEST(AnnotationGeometry, ArrowHeadReachesBackThirtyDegreesEitherSide) {
    struct Row {
        const char* name;
        Point start, end;
        // The expected head length is the smaller of 0.3 × arrow length and 5 × line width. The
        // first row gives min(30, 20) = 20 and the second min(15, 20) = 15. The diagonal spans 60
        // by 80, so it is 100 long and gets min(30, 10) = 10.
        double lineWidth, headLength;
    } rows[] = {
        {"100 px, width 4: capped by the line width", {0, 0}, {100, 0}, 4, 20},
        {"50 px, width 4: 0.3 of the length", {10, 10}, {10, 60}, 4, 15},
        {"diagonal", {100, 100}, {40, 20}, 2, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto corners = AnnotationRenderer::arrowHeadCorners(row.start, row.end, row.lineWidth);
        ASSERT_TRUE(corners);
        const double shaft = std::atan2(row.start.y - row.end.y, row.start.x - row.end.x); // pointing back
        for (const Point& corner : *corners) {
            EXPECT_NEAR(std::hypot(corner.x - row.end.x, corner.y - row.end.y), row.headLength, 1e-9);
            double off = std::atan2(corner.y - row.end.y, corner.x - row.end.x) - shaft;
            // Brings the difference into −π..π, since atan2 jumps at ±π. In the first row the
            // shaft points back at π and the corners lie at 5π/6 and −5π/6; the raw differences
            // are −π/6 and −11π/6, and the second becomes π/6.
            off = std::remainder(off, 2 * std::numbers::pi);
            EXPECT_NEAR(std::fabs(off), std::numbers::pi / 6, 1e-9);
        }
        // One corner on each side of the shaft.
        auto side = [&](Point p) {
            // The cross product of the shaft with the vector to p: its sign tells the side, and
            // zero means on the line. In the first row the corners are 10 px off a 100 px shaft,
            // giving +1000 and −1000.
            return (row.end.x - row.start.x) * (p.y - row.start.y) -
                   (row.end.y - row.start.y) * (p.x - row.start.x);
        };
        // Two corners on the same side would pass the length and angle checks above, so opposite
        // signs are required as well.
        EXPECT_LT(side((*corners)[0]) * side((*corners)[1]), 0);
    }
    // A zero-length arrow has no direction, so there are no corners to return.
    EXPECT_FALSE(AnnotationRenderer::arrowHeadCorners({5, 5}, {5, 5}, 4));
}

TEST(AnnotationGeometry, RectanglesAreTheSameWhicheverWayTheyWereDragged) {
    // (0.75, 0.25) → (0.25, 0.75) on 400 × 200: canvas (300, 150) and (100, 50).
    const Point s = AnnotationRenderer::canvasPoint({0.75, 0.25}, 400, 200);
    const Point e = AnnotationRenderer::canvasPoint({0.25, 0.75}, 400, 200);
    // The flip in numbers: 200 − 0.25 × 200 = 150. Exact comparison works because these fractions
    // and products are exact in binary.
    EXPECT_EQ(s, (Point{300, 150}));
    EXPECT_EQ(e, (Point{100, 50}));
    // The origin is the smaller x and the smaller y, and the size is the absolute difference, so
    // swapping the two points changes nothing.
    EXPECT_EQ(AnnotationRenderer::rectangleBetween(s, e), (Rect{100, 50, 200, 100}));
    EXPECT_EQ(AnnotationRenderer::rectangleBetween(e, s), (Rect{100, 50, 200, 100}));
}

TEST(AnnotationGeometry, TextSizeAndBox) {
    // Size is not simply proportional to width. The rows fit 3 % of the width held between 14 and
    // 40: 12 is raised to 14, 30 stays, and 60 is cut to 40.
    struct Row {
        int width;
        double size;
    } rows[] = {{400, 14}, {1000, 30}, {2000, 40}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        EXPECT_DOUBLE_EQ(AnnotationRenderer::textFont(row.width).size, row.size);
    }
    const TextMetrics metrics{80, 20, 15, 5};
    // The point is on the baseline and y runs up, so box.y is the lower edge: 100 − 5 − 4 = 91.
    // The height is 20 + 2 × 4 = 28, the left edge 50 − 6 = 44 and the width 80 + 2 × 6 = 92.
    const Rect box = AnnotationRenderer::textBackground({50, 100}, metrics);
    // 6 pixels beside the line, 4 below its descent and 4 above its ascent.
    EXPECT_EQ(box, (Rect{44, 91, 92, 28}));
    EXPECT_DOUBLE_EQ(box.y + box.height, 100 + metrics.ascent + 4);
}

class AnnotationRendering : public ::testing::Test {
protected:
    // Serves both as the input and as the reference for sharesStorageWith. Over black, a blended
    // channel is just colour × alpha × 255, which keeps the expected values easy to work out.
    const Image black = solidImage(400, 200, 0, 0, 0);
};

TEST_F(AnnotationRendering, ShowsAnnotationsFromTheirStartTimeOn) {
    const std::vector<Annotation> list{
        make(AnnotationTool::highlight, {0, 0}, {1, 1}, AnnotationColor::red, 4, 2.0)};
    EXPECT_TRUE(AnnotationRenderer::renderAnnotations(list, 1.99, black).sharesStorageWith(black));
    // The start time itself counts as shown, and there is no end time: the annotation is still
    // drawn at 1000 s.
    for (double t : {2.0, 2.5, 1000.0}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(AnnotationRenderer::renderAnnotations(list, t, black).sharesStorageWith(black));
    }
    // Without a time to compare, renderAll draws the annotation although it starts at 2.0.
    EXPECT_FALSE(AnnotationRenderer::renderAll(list, black).sharesStorageWith(black));
    EXPECT_TRUE(AnnotationRenderer::renderAnnotations({}, 5, black).sharesStorageWith(black));
    EXPECT_TRUE(AnnotationRenderer::renderAll({}, black).sharesStorageWith(black));
}

TEST_F(AnnotationRendering, HighlightFillsWithTheColourAtThreeTenths) {
    const Image out = AnnotationRenderer::renderAll(
        {make(AnnotationTool::highlight, {0.25, 0.25}, {0.75, 0.75}, AnnotationColor::red)}, black);
    // Red (1, 0.2, 0.2) at 0.3 over black gives 76.5 and 15.3, hence 77 and 15 in B, G, R order.
    // The fill covers x 100 to 300 and y 50 to 150; the probes sit just inside a corner and two
    // pixels outside two edges.
    EXPECT_TRUE(near(out.pixelBGRA(200, 100), {15, 15, 77, 255}, 1));
    EXPECT_TRUE(near(out.pixelBGRA(101, 51), {15, 15, 77, 255}, 1));
    EXPECT_TRUE(near(out.pixelBGRA(98, 100), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(near(out.pixelBGRA(200, 48), {0, 0, 0, 255}, 0));
}

TEST_F(AnnotationRendering, RectangleIsStrokedNotFilled) {
    const Image out = AnnotationRenderer::renderAll(
        {make(AnnotationTool::rectangle, {0.75, 0.25}, {0.25, 0.75}, AnnotationColor::green, 4)}, black);
    const std::array<uint8_t, 4> green{77, 204, 51, 255};
    // Edges at frame pixels x = 100 and 300, y = 50 and 150, 4 pixels wide.
    EXPECT_TRUE(near(out.pixelBGRA(100, 100), green, 1));
    // The stroke is centred on the edge, so the right side covers x 298 to 302 and column 299 lies
    // within it.
    EXPECT_TRUE(near(out.pixelBGRA(299, 100), green, 1));
    EXPECT_TRUE(near(out.pixelBGRA(200, 50), green, 1));
    EXPECT_TRUE(near(out.pixelBGRA(200, 148), green, 1));
    // Mitred corners are square.
    EXPECT_TRUE(near(out.pixelBGRA(98, 48), green, 1));
    // The middle stays black because only the outline is painted, and column 95 lies beyond the
    // stroke's outer limit at 98.
    EXPECT_TRUE(near(out.pixelBGRA(200, 100), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(near(out.pixelBGRA(95, 100), {0, 0, 0, 255}, 0));
}

TEST_F(AnnotationRendering, ArrowDrawsShaftAndHeadInTheColour) {
    // From (0.1, 0.5) to (0.6, 0.5): canvas (40, 100) → (240, 100), line width 4, head 20 long.
    const Image out = AnnotationRenderer::renderAll(
        {make(AnnotationTool::arrow, {0.1, 0.5}, {0.6, 0.5}, AnnotationColor::white, 4)}, black);
    // The shaft covers rows 98 to 102 around y = 100.
    EXPECT_GT(out.pixelBGRA(140, 99)[0], 250);
    // The head is wider than the shaft just behind the tip: 20 · sin 30° = 10 px either side at its back.
    EXPECT_GT(out.pixelBGRA(224, 106)[0], 250);
    EXPECT_LT(out.pixelBGRA(140, 106)[0], 5);
    // At x = 224, 16 px behind the tip, the head's edges are about 16 · tan 30° ≈ 9 px from the
    // centre line. Row 106 is inside them, and row 115 is past even the 10 px maximum.
    EXPECT_LT(out.pixelBGRA(224, 115)[0], 5);
}

TEST_F(AnnotationRendering, TextSitsOnADarkBoxAtItsStartPoint) {
    // A black box would not show on the fixture's black frame, so this test draws on white.
    const Image white = solidImage(400, 200, 255, 255, 255);
    const std::string label = "Hello";
    const Image out = AnnotationRenderer::renderAll(
        {make(AnnotationTool::text, {0.25, 0.5}, {0.9, 0.9}, AnnotationColor::yellow, 4, 0, label)}, white);
    const Point start{100, 100}; // canvas, y up; the same row in frame pixels for a 200-pixel-tall frame
    // The box comes from measured metrics because glyph sizes depend on the font. It uses the
    // start point alone; the end point (0.9, 0.9) plays no part.
    const TextMetrics metrics = Canvas::measureText(label, AnnotationRenderer::textFont(400));
    const Rect box = AnnotationRenderer::textBackground(start, metrics);
    // Just inside the box's left edge: black at 0.6 over white.
    const int insideX = static_cast<int>(box.x) + 2;
    // Black at 0.6 leaves 0.4 × 255 = 102 of the white.
    EXPECT_TRUE(near(out.pixelBGRA(insideX, 100), {102, 102, 102, 255}, 2));
    // Outside the box on every side: untouched.
    EXPECT_TRUE(near(out.pixelBGRA(static_cast<int>(box.x) - 2, 100), {255, 255, 255, 255}, 0));
    EXPECT_TRUE(near(out.pixelBGRA(static_cast<int>(box.maxX()) + 2, 100), {255, 255, 255, 255}, 0));
    // With y flipped, the box's top row is 200 − maxY. Truncating maxY can move that row down by
    // up to one pixel, so stepping back 3 keeps the probe clear of the box.
    EXPECT_TRUE(near(out.pixelBGRA(120, 200 - static_cast<int>(box.maxY()) - 3), {255, 255, 255, 255}, 0));
    EXPECT_TRUE(near(out.pixelBGRA(120, 200 - static_cast<int>(box.y) + 2), {255, 255, 255, 255}, 0));
    // Some yellow ink (red and green high, blue low) inside the box.
    bool yellow = false;
    for (int y = 200 - static_cast<int>(box.maxY()); y < 200 - static_cast<int>(box.y); ++y)
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.maxX()); ++x) {
            auto p = out.pixelBGRA(x, y);
            // Full yellow reads B 0, G 217, R 255. Box grey at 102 fails the red test and white at
            // 255 fails the blue one, so only text ink can match.
            yellow = yellow || (p[2] > 200 && p[1] > 170 && p[0] < 60);
        }
    EXPECT_TRUE(yellow);
}

TEST_F(AnnotationRendering, EmptyTextDrawsNothingAtAll) {
    // A missing text and an empty one must behave alike.
    for (std::optional<std::string> text : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        const std::vector<Annotation> list{
            make(AnnotationTool::text, {0.5, 0.5}, {0.5, 0.5}, AnnotationColor::red, 4, 0, text)};
        // Shared storage also rules out a stray background box, which the padding alone could
        // otherwise produce.
        EXPECT_TRUE(AnnotationRenderer::renderAll(list, black).sharesStorageWith(black));
    }
}

TEST_F(AnnotationRendering, LaterAnnotationsDrawOverEarlierOnesWithoutLeakingSettings) {
    const Image out = AnnotationRenderer::renderAll(
        {make(AnnotationTool::highlight, {0, 0}, {1, 1}, AnnotationColor::white),
         make(AnnotationTool::highlight, {0, 0}, {0.5, 1}, AnnotationColor::blue)},
        black);
    // White at 0.3 over black: 77; then blue (0.2, 0.5, 1) at 0.3 over that.
    EXPECT_TRUE(near(out.pixelBGRA(300, 100), {77, 77, 77, 255}, 1));
    // Blue: 0.7 × 77 + 0.3 × 255 ≈ 130; green: 54 + 38 = 92; red: 54 + 15 = 69. Drawn in the other
    // order, green and red would be about 103 and 87. If the first alpha carried over, blue would
    // mix at 0.09 and come to only about 93.
    EXPECT_TRUE(near(out.pixelBGRA(100, 100), {130, 92, 69, 255}, 2));
}

} // namespace
} // namespace movlark
