/*
 * Checks the steps that crop a window's title bar, paint a substitute bar in its place, or put a
 * colour behind transparent areas. The cases build small pictures with known rows or colours, run
 * them through crop() or process(), and read pixels back. Bar heights are given in points and
 * multiplied by the scale to get rows. Those rows count down from the top, while Canvas rectangles
 * measure y up from the bottom, which is why the drawing code subtracts from the height.
 */
#include "Effects2Support.hpp"

#include "Processing/BackgroundFill.hpp"
#include "Processing/FauxTitleBar.hpp"
#include "Processing/TitleBarCropper.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace test;

// A picture whose every row is a different grey, so a crop shows which rows it kept.
Image rowNumbered(int width, int height) {
    // Bytes are in blue, green, red, alpha order. The high byte of the row number goes in red, so
    // rows past 255 stay distinct: row 699 is red 2 and blue 187, as 2 × 256 + 187 = 699.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = p[1] = static_cast<uint8_t>(y % 256);
            p[2] = static_cast<uint8_t>(y / 256);
            p[3] = 255;
        }
    return Image::adopt(width, height, std::move(pixels));
}

// Inverse of rowNumbered. Column 0 is enough, since a row has one colour throughout.
int rowNumber(const Image& image, int y) {
    auto [b, g, r, a] = image.pixelBGRA(0, y);
    (void)g, (void)a;
    return r * 256 + b;
}

TEST(TitleBarCropper, CutsTheBarRows) {
    const Image frame = rowNumbered(1000, 700);
    // The cut is height × scale, rounded to whole rows: 5 × 1.5 = 7.5 becomes 8, leaving 692.
    // firstRow is the source row that must come out on top.
    struct Row {
        const char* name;
        int height;
        double scale;
        int expectedHeight;
        int firstRow;
    } rows[] = {
        {"28 points at 2x", 28, 2.0, 644, 56},
        {"28 points at 1.5x", 28, 1.5, 658, 42},
        {"half a pixel rounds away from zero", 5, 1.5, 692, 8},
        {"no bar", 0, 2.0, 700, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Image cropped = TitleBarCropper(row.height, row.scale).crop(frame);
        EXPECT_EQ(cropped.width(), 1000);
        ASSERT_EQ(cropped.height(), row.expectedHeight);
        EXPECT_EQ(rowNumber(cropped, 0), row.firstRow);
        // The last source row survives, so rows are taken from the top alone.
        EXPECT_EQ(rowNumber(cropped, cropped.height() - 1), 699);
    }
    // The bar would take 56 rows but the picture has 50, so it comes back uncut, sharing its
    // storage.
    const Image shortFrame = rowNumbered(1000, 50);
    EXPECT_TRUE(TitleBarCropper(28, 2).crop(shortFrame).sharesStorageWith(shortFrame))
        << "not taller than the bar";
    EXPECT_TRUE(TitleBarCropper(0, 2).crop(frame).sharesStorageWith(frame));
}

TEST(TitleBarCropper, ProcessKeepsCountAndNaturalDelays) {
    std::vector<TimestampedFrame> frames{{rowNumbered(10, 100), 5.0}, {rowNumbered(10, 100), 5.25}};
    // The 0.25 s gap also serves as the last frame's delay; the 30 frames per second don't enter
    // into it.
    const auto out = TitleBarCropper(28, 1).process(frames, {}, 30);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].image.height(), 72);
    EXPECT_DOUBLE_EQ(out[0].delay, 0.25);
    EXPECT_DOUBLE_EQ(out[1].delay, 0.25);
    EXPECT_FALSE(out[0].sourceTimestamp);
}

// A content colour and the palette it must lead to. FauxTitleBar is given no palette here and has
// to choose by the content's luminance.
struct PaletteCase {
    const char* name;
    Color content;
    FauxTitleBar::Palette palette;
};

TEST(FauxTitleBar, BarSeparatorAndButtonsInTheContentsPalette) {
    const PaletteCase cases[] = {
        {"white content, light palette", kWhite, FauxTitleBar::kLightPalette},
        {"dark content, dark palette", {0.1, 0.1, 0.12, 1}, FauxTitleBar::kDarkPalette},
        // Luminance 0.587 × 0.8 = 0.47: below one half.
        {"green content just below the threshold", {0, 0.8, 0, 1}, FauxTitleBar::kDarkPalette},
    };
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Image frame = solidImage(400, 300, c.content);
        // A real bar of 28 points matches the painted one, so the height stays 300. At 2x the bar
        // takes rows 0 to 55, of which the last point, rows 54 and 55, is the separator.
        const auto out = FauxTitleBar(28, 2, "").process(framesOf(frame, 1, 30), {}, 30);
        ASSERT_EQ(out.size(), 1u);
        const Image& painted = out[0].image;
        ASSERT_EQ(painted.height(), 300);
        const int x = 300; // clear of buttons and title
        for (int y : {0, 27, 53})
            EXPECT_TRUE(near(pixel(painted, x, y), c.palette.bar)) << "row " << y;
        for (int y : {54, 55})
            EXPECT_TRUE(near(pixel(painted, x, y), c.palette.separator)) << "row " << y;
        EXPECT_TRUE(near(pixel(painted, x, 56), c.content)) << "content starts below the bar";

        // Buttons: diameter 22 pixels, centred 28 pixels from the top at x = 28, 66 and 104.
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const int cx = static_cast<int>(FauxTitleBar::kButtonCentresX[i] * 2);
            constexpr int kExpectedCentres[3] = {28, 66, 104};
            EXPECT_EQ(cx, kExpectedCentres[i]);
            const Color button = FauxTitleBar::kButtonColors[i];
            // Samples up to 10 pixels from the centre lie within the radius of 11; those 12 away
            // must already show the bar.
            EXPECT_TRUE(near(pixel(painted, cx, 28), button));
            EXPECT_TRUE(near(pixel(painted, cx - 10, 28), button));
            EXPECT_TRUE(near(pixel(painted, cx + 9, 28), button));
            EXPECT_TRUE(near(pixel(painted, cx, 18), button));
            EXPECT_TRUE(near(pixel(painted, cx - 12, 28), c.palette.bar));
            EXPECT_TRUE(near(pixel(painted, cx + 12, 28), c.palette.bar));
            EXPECT_TRUE(near(pixel(painted, cx, 16), c.palette.bar));
        }
    }
}

TEST(FauxTitleBar, TallerRealBarIsCoveredWithTheContentColour) {
    // A real bar (and toolbar) of 52 points at 2x: rows 0…103 grey, content from row 104.
    const Color toolbar{0.5, 0.5, 0.5, 1}, content{0.9, 0.95, 1, 1};
    const Image frame = solidImage(400, 300, content, [&](Canvas& canvas) {
        canvas.fillRect({0, 196, 400, 104}, toolbar);
    });
    // The painted bar reaches down to row 55. Rows 56 to 103 of the grey toolbar would still show
    // below it, so they have to take the content colour.
    const auto out = FauxTitleBar(52, 2, "").process(framesOf(frame, 1, 30), {}, 30);
    const Image& painted = out[0].image;
    EXPECT_TRUE(near(pixel(painted, 300, 40), FauxTitleBar::kLightPalette.bar));
    for (int y : {56, 80, 103})
        EXPECT_TRUE(near(pixel(painted, 300, y), content)) << "row " << y;
}

TEST(FauxTitleBar, NoContentRowIsCovered) {
    // A window frame whose real bar is `real` points tall, with a terminal's first text line
    // starting 2 points below it: the fake bar takes the real bar's rows and, where it is taller,
    // new rows added on top; every content row shows in the output, shifted by the added rows.
    struct Case {
        const char* name;
        int real;  // points
        int scale; // pixels per point
        // (28 − real) × scale, or 0 once the real bar has 28 points or more. For 20 points at 2x
        // that is 8 × 2 = 16.
        int addedRows;
    };
    const Case cases[] = {
        {"a 20-point bar, as openbox draws it", 20, 1, 8},
        {"the same at 2x", 20, 2, 16},
        {"no bar at all", 0, 1, 28},
        {"exactly 28 points", 28, 1, 0},
        {"a taller bar", 40, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 300, height = 200;
        const int realRows = c.real * c.scale;
        // For 20 points at 2x the real bar has 40 rows and the text covers 24 rows from row 44, so
        // its lower edge is 200 − 44 − 24 = 132 up from the bottom.
        const int textTop = realRows + 2 * c.scale, textRows = 12 * c.scale;
        const Image frame = solidImage(width, height, kWhite, [&](Canvas& canvas) {
            canvas.fillRect({0, double(height - realRows), double(width), double(realRows)}, {0.4, 0.4, 0.4, 1});
            // "Glyphs" of the first line: black blocks across the line's full height.
            for (int x = 4; x < width - 8; x += 12)
                canvas.fillRect({double(x), double(height - textTop - textRows), 6, double(textRows)}, kBlack);
        });
        const FauxTitleBar bar(c.real, c.scale, "terminal");
        EXPECT_EQ(bar.addedRows(), c.addedRows);
        const auto out = bar.process(framesOf(frame, 1, 30), {}, 30);
        ASSERT_EQ(out.size(), 1u);
        const Image& painted = out[0].image;
        ASSERT_EQ(painted.width(), width);
        ASSERT_EQ(painted.height(), height + c.addedRows);
        const int barRows = 28 * c.scale;
        EXPECT_TRUE(near(pixel(painted, width - 10, barRows / 2), FauxTitleBar::kLightPalette.bar));
        // Every row below the real bar, the text line included, is the frame's own.
        const int firstContent = std::max(realRows, barRows - c.addedRows);
        // Source row y must appear addedRows further down. For 20 points at 2x the check starts at
        // max(40, 56 − 16) = 40, the first row below the real bar.
        for (int y = firstContent; y < height; ++y)
            for (int x = 0; x < width; x += 5) {
                // Colours are compared exactly, without the tolerance of near(), so even slight
                // blending of a content row fails.
                const RGBA want = pixel(frame, x, y), got = pixel(painted, x, y + c.addedRows);
                ASSERT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b)
                    << "content row " << y << " at x " << x;
            }
        EXPECT_LE(firstContent, textTop) << "the text line starts below the bar";
    }
}

TEST(FauxTitleBar, TitleCentredInTheBar) {
    const Image frame = solidImage(600, 200, kWhite);
    const auto titled = FauxTitleBar(28, 2, "HHHHHH").process(framesOf(frame, 1, 30), {}, 30);
    // Dark strokes count as ink. The scan includes separator rows 54 and 55, so the cut-off works
    // as long as bar and separator keep red at 120 or more.
    const auto isTitle = [](const test::RGBA& p) { return p.r < 120; };
    // Search right of the buttons (which end at x = 115).
    test::InkBox ink;
    for (int y = 0; y < 56; ++y)
        for (int x = 120; x < 600; ++x)
            if (isTitle(pixel(titled[0].image, x, y))) {
                // A negative edge means unset. Rows are visited downward, so top is set once while
                // bottom takes the latest row with ink.
                if (ink.left < 0 || x < ink.left) ink.left = x;
                ink.right = std::max(ink.right, x);
                if (ink.top < 0) ink.top = y;
                ink.bottom = y;
            }
    ASSERT_FALSE(ink.empty());
    // 599 − right is the free space to the right of the ink in a 600-pixel row; it should equal
    // the space on the left.
    EXPECT_NEAR(ink.left, 599 - ink.right, 4);
    EXPECT_GT(ink.top, 0);
    EXPECT_LT(ink.bottom, 54) << "within the bar, above the separator";

    const auto untitled = FauxTitleBar(28, 2, "").process(framesOf(frame, 1, 30), {}, 30);
    for (int x = 120; x < 600; x += 7)
        EXPECT_TRUE(near(pixel(untitled[0].image, x, 28), FauxTitleBar::kLightPalette.bar)) << "x " << x;

    // A title wider than the frame is centred and cut by both edges.
    const auto wide = FauxTitleBar(28, 2, std::string(200, 'H')).process(framesOf(frame, 1, 30), {}, 30);
    EXPECT_EQ(wide[0].image.width(), 600);
}

TEST(BackgroundFill, TransparentCornersTakeTheColour) {
    // A picture with a transparent corner and an opaque middle.
    std::optional<Canvas> canvas = Canvas::create(40, 40);
    ASSERT_TRUE(canvas);
    // A radius of 12 leaves pixel (0, 0) uncovered and so transparent, giving the fill a place to
    // show, while the middle stays opaque.
    canvas->fillRoundedRect({0, 0, 40, 40}, 12, kWhite);
    const Image window = canvas->makeImage();
    ASSERT_EQ(pixel(window, 0, 0).a, 0);

    const Color navy{26 / 255.0, 26 / 255.0, 46 / 255.0, 1};
    struct Row {
        const char* name;
        const char* hex;
        Color corner;
    } rows[] = {{"hex colour", "#1a1a2e", navy}, {"wrong length", "#1a1a2", kBlack}};
    // 0x1a is 26 and 0x2e is 46, which gives navy. A text of the wrong length yields black instead
    // of an error.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = BackgroundFill(row.hex).process(framesOf(window, 2, 10), {}, 10);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_TRUE(near(pixel(out[0].image, 0, 0), row.corner));
        EXPECT_TRUE(near(pixel(out[0].image, 20, 20), kWhite));
        EXPECT_DOUBLE_EQ(out[1].delay, 0.1);
    }
}

} // namespace
} // namespace movlark
