/*
 * Checks the search for a device screenshot inside a picture of a window, from its building blocks
 * up to the final coordinates. The first tests cover reduction to gray values between 0 and 1 and
 * the summed tables that give block sums. The calibrator tests then draw a screenshot at a known
 * zoom and origin and expect the search to recover both, or to give no result when the input is
 * unusable or ambiguous. The last test turns a screenshot pixel into a screen point. Expected
 * values are mostly worked out by hand, so a change in rounding or sampling shows up here.
 */
#include "Capture/GrayImage.hpp"
#include "Capture/IntegralImage.hpp"
#include "Capture/SimulatorCalibrator.hpp"
#include "Platform/Canvas.hpp"
#include "TestDoubles/FakeSimulatorScreen.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// Takes the channels in memory order, blue first: pure red is (0, 0, 255).
Image solidImage(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    return test::solidBGRA(width, height, {b, g, r, a});
}

// A grayscale image from rows of byte values.
Image grayBytes(int width, int height, const std::vector<uint8_t>& values) {
    // Four bytes per pixel, with equal colour channels and full opacity. As the luminance weights
    // add up to 1, each pixel's gray value is then the given byte over 255. `values` must hold
    // width times height entries, row by row.
    std::vector<uint8_t> pixels;
    for (uint8_t v : values)
        pixels.insert(pixels.end(), {v, v, v, 255});
    return Image::adopt(width, height, std::move(pixels));
}

TEST(GrayImageTest, RefusesMissingBitmapsAndEmptySizes) {
    const Image white = solidImage(4, 4, 255, 255, 255);
    EXPECT_FALSE(GrayImage::create(Image(), 2, 2));
    EXPECT_FALSE(GrayImage::create(white, 0, 2));
    EXPECT_FALSE(GrayImage::create(white, 2, -1));
    auto gray = GrayImage::create(white, 3, 5);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->width, 3);
    EXPECT_EQ(gray->height, 5);
    // Compared exactly: resampling a plain white image to another size must not let the weights
    // drift from 1.
    for (double v : gray->pixels)
        EXPECT_EQ(v, 1.0);
}

TEST(GrayImageTest, LuminanceOfColoursAndTransparency) {
    struct Row {
        const char* name;
        Image pixel;
        double expected;
    };
    // Luminance is rounded to a whole byte before it is divided by 255. Red gives 0.299 * 255 =
    // 76.245, so 76 / 255; green gives 149.685, so 150 / 255; blue gives 29.07, so 29 / 255.
    const Row rows[] = {
        {"white", solidImage(1, 1, 255, 255, 255), 1.0},
        {"black", solidImage(1, 1, 0, 0, 0), 0.0},
        {"red", solidImage(1, 1, 0, 0, 255), std::round(0.299 * 255) / 255},
        {"green", solidImage(1, 1, 0, 255, 0), std::round(0.587 * 255) / 255},
        {"blue", solidImage(1, 1, 255, 0, 0), std::round(0.114 * 255) / 255},
        {"transparent reads as black", solidImage(1, 1, 0, 0, 0, 0), 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto gray = GrayImage::create(row.pixel, 1, 1);
        ASSERT_TRUE(gray);
        EXPECT_NEAR(gray->pixels[0], row.expected, 1e-12);
    }
}

TEST(GrayImageTest, AveragesWhenShrinkingAndInterpolatesWhenEnlarging) {
    const Image halves = grayBytes(4, 2, {255, 255, 0, 0, 255, 255, 0, 0});
    auto two = GrayImage::create(halves, 2, 1);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->pixels, (std::vector<double>{1.0, 0.0}));
    auto one = GrayImage::create(halves, 1, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pixels[0], 128 / 255.0); // 127.5 rounds up
    // Three source columns into two: each output covers 1.5 columns.
    auto thirds = GrayImage::create(grayBytes(3, 1, {255, 0, 0}), 2, 1);
    ASSERT_TRUE(thirds);
    // The first output takes all of the white column and half of a black one: 255 * 1 / 1.5 = 170.
    // The second covers only black.
    EXPECT_EQ(thirds->pixels, (std::vector<double>{170 / 255.0, 0.0}));

    auto wide = GrayImage::create(grayBytes(2, 1, {0, 255}), 4, 1);
    ASSERT_TRUE(wide);
    // Samples are taken at pixel centres, which fall at -0.25, 0.25, 0.75 and 1.25 in source
    // columns. The outer two are held at the edge pixels; the inner two give 63.75 and 191.25,
    // rounded to 64 and 191.
    EXPECT_EQ(wide->pixels, (std::vector<double>{0.0, 64 / 255.0, 191 / 255.0, 1.0}));
}

TEST(IntegralImageTest, BlockSumsMatchDirectSums) {
    GrayImage gray{7, 5, {}};
    // The fixed seed gives the generator the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 35; ++i)
        gray.pixels.push_back(byte(random) / 255.0);
    const IntegralImage integral(gray);
    // The table has one more column and one more row than the image, 8 by 6 for 7 by 5. The extra
    // zeros let a block touching the top or left edge be summed without a special case.
    ASSERT_EQ(integral.sums.size(), 8u * 6u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(integral.sums[i], 0.0);
    // Goes through each rectangle that fits in the image, 28 spans across times 15 down, 420 in
    // total, so blocks of one pixel, blocks on the edges and the full image are covered. Sums of
    // squares are checked against the same direct loop.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int h = 1; y + h <= 5; ++h)
                for (int w = 1; x + w <= 7; ++w) {
                    double sum = 0, squares = 0;
                    for (int r = y; r < y + h; ++r)
                        for (int c = x; c < x + w; ++c) {
                            sum += gray.at(c, r);
                            squares += gray.at(c, r) * gray.at(c, r);
                        }
                    ASSERT_NEAR(integral.blockSum(x, y, w, h), sum, 1e-9)
                        << x << "," << y << " " << w << "x" << h;
                    ASSERT_NEAR(integral.blockSquareSum(x, y, w, h), squares, 1e-9);
                }
}

// From 0.1 to 1.0 in steps of 0.05 makes 18 steps and so 19 values. The exact comparison with
// `std::fma` holds only if a value is its index times the step plus the start, rounded once;
// adding up steps or rounding the product first can differ in the last bit.
TEST(SimulatorCalibratorTest, CoarseZoomsAreNineteenSteps) {
    const auto& zooms = SimulatorCalibrator::coarseZooms();
    ASSERT_EQ(zooms.size(), 19u);
    EXPECT_EQ(zooms.front(), 0.1);
    EXPECT_EQ(zooms[4], std::fma(4.0, 0.05, 0.1));
    EXPECT_NEAR(zooms.back(), 1.0, 1e-15);
}

// A window `windowPoints` big at `scale` pixels per point with the screenshot placed at
// `zoom` with its top-left at `origin` (window points).
Image placeScreenshot(const Image& shot, Size windowPoints, double scale, double zoom, Point origin) {
    // `zoom` is window points per screenshot pixel, and `scale` then turns points into pixels of
    // the window picture. A screenshot 1290 wide at zoom 0.3333 covers about 430 points, or about
    // 860 pixels at scale 2.
    const Rect screenPixels{origin.x * scale, origin.y * scale, shot.width() * zoom * scale,
                            shot.height() * zoom * scale};
    return FakeSimulatorScreen::windowPicture(shot, static_cast<int>(windowPoints.width * scale),
                                              static_cast<int>(windowPoints.height * scale), screenPixels);
}

TEST(SimulatorCalibratorTest, FindsAScreenshotPlacedInsideAWindow) {
    struct Row {
        const char* name;
        int shotWidth, shotHeight;
        Size window;
        double scale;
        double zoom;
        Point origin;
    };
    // The first two rows differ only in `scale`. Their expected results are the same, because the
    // rectangle and the zoom come back in points and not in pixels of the picture.
    const Row rows[] = {
        {"third size in a plain bezel", 1290, 2796, {500, 1000}, 1.0, 0.3333, {35, 50}},
        {"same at two pixels per point", 1290, 2796, {500, 1000}, 2.0, 0.3333, {35, 50}},
        {"half size", 1179, 2556, {800, 1400}, 1.0, 0.5, {100, 60}},
        {"small, off centre", 1290, 2796, {500, 1000}, 1.0, 0.2, {230, 300}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Image shot = FakeSimulatorScreen::devicePicture(row.shotWidth, row.shotHeight, 0.5);
        const Image window = placeScreenshot(shot, row.window, row.scale, row.zoom, row.origin);
        ASSERT_TRUE(window);
        auto found = SimulatorCalibrator::calibrate(window, row.scale, shot, 0.75);
        ASSERT_TRUE(found);
        // The fine pass steps zoom by 0.01, so the rectangle may be a step smaller or larger than
        // the placement; it then sits centred on it, within a fine working pixel.
        const double finePixel = row.window.width / SimulatorCalibrator::fineWorkingWidth;
        const Rect placed{row.origin.x, row.origin.y, row.shotWidth * row.zoom, row.shotHeight * row.zoom};
        EXPECT_NEAR(found->zoom, row.zoom, 0.01);
        EXPECT_GT(found->confidence, 0.95);
        EXPECT_NEAR(found->screenRect.midX(), placed.midX(), finePixel);
        EXPECT_NEAR(found->screenRect.midY(), placed.midY(), finePixel);
        // One zoom step changes the width by 1% of the screenshot's width, 12.9 points for 1290,
        // so size needs a wider tolerance than the centre.
        EXPECT_NEAR(found->screenRect.width, placed.width, row.shotWidth * 0.01 + finePixel);
        EXPECT_NEAR(found->screenRect.height, placed.height, row.shotHeight * 0.01 + finePixel);
    }
}

TEST(SimulatorCalibratorTest, FindsNothingTrustworthy) {
    const Image shot = FakeSimulatorScreen::devicePicture(1290, 2796, 0);
    // A usable window and screenshot pair. Rows below reuse it and spoil a single argument, so
    // that argument is the reason for the refusal.
    const Image goodWindow = placeScreenshot(shot, {500, 1000}, 1.0, 0.3333, {35, 50});

    auto twoScreens = Canvas::create(1000, 1000);
    ASSERT_TRUE(twoScreens);
    twoScreens->fillRect({0, 0, 1000, 1000}, {0.9, 0.9, 0.9, 1});
    // Two copies of the same size, 500 points apart on a plain ground, match equally well. No
    // result is expected, since choosing either would be arbitrary.
    twoScreens->drawImage(shot, {35, 30, 430, 932});
    twoScreens->drawImage(shot, {535, 30, 430, 932});

    struct Row {
        const char* name;
        Image window;
        double scale;
        Image shot;
        double minConfidence;
    };
    // A scale that is not a number needs its own row: comparisons such as `scale <= 0` are false
    // for it, so a check written that way lets it through. In the row with a small screenshot, 100
    // of 1000 points at full zoom come to only 4 pixels at a working width of 40. A minimum of
    // 1.01 refuses even a perfect match of 1.
    const Row rows[] = {
        {"all-black window", solidImage(500, 1000, 0, 0, 0), 1.0, shot, 0.75},
        {"uniform screenshot", goodWindow, 1.0, solidImage(1290, 2796, 40, 40, 40), 0.75},
        {"templates below 8 working pixels", solidImage(1000, 600, 90, 20, 200), 1.0,
         FakeSimulatorScreen::devicePicture(100, 216, 0), 0.75},
        {"two identical screens side by side", twoScreens->makeImage(), 1.0, shot, 0.75},
        {"confidence below the minimum", goodWindow, 1.0, shot, 1.01},
        {"zero window scale", goodWindow, 0.0, shot, 0.75},
        {"negative window scale", goodWindow, -1.0, shot, 0.75},
        {"not-a-number window scale", goodWindow, std::nan(""), shot, 0.75},
        {"no window image", Image(), 1.0, shot, 0.75},
        {"no screenshot", goodWindow, 1.0, Image(), 0.75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(SimulatorCalibrator::calibrate(row.window, row.scale, row.shot, row.minConfidence));
    }
}

TEST(SimulatorCalibratorTest, CoarsePassReportsADistinctRival) {
    const Image shot = FakeSimulatorScreen::devicePicture(1290, 2796, 0);
    const Image window = placeScreenshot(shot, {500, 1000}, 1.0, 0.3333, {35, 50});
    auto coarse = SimulatorCalibrator::exhaustiveSearch(window, {500, 1000}, shot, 2796.0 / 1290.0, 40,
                                                        SimulatorCalibrator::coarseZooms());
    ASSERT_TRUE(coarse);
    // The rival is optional, so its presence must be asserted before it is read. The gap to the
    // best match has to exceed the margin, or a clear placement would count as ambiguous.
    ASSERT_TRUE(coarse->rivalConfidence);
    EXPECT_GT(coarse->best.confidence - *coarse->rivalConfidence, SimulatorCalibrator::ambiguityMargin);
    // The local search starts from the coarse pass's own best rectangle, yet the empty `{}` after
    // the working width leaves it with no result.
    EXPECT_FALSE(SimulatorCalibrator::localizedSearch(window, {500, 1000}, shot, 2796.0 / 1290.0, 128, {},
                                                      coarse->best.screenRect, 12));
}

// Screenshot pixels are scaled by the zoom, then moved by the rectangle's origin and the window's.
// For pixel (100, 200) that is 200 + 35 + 50 = 285 across and 100 + 50 + 100 = 250 down. The
// window's width and height play no part: pixel row 5000 lands at 2650, far below its bottom edge
// at 1100.
TEST(SimulatorCalibrationTest, ScreenPointAddsWindowOriginRectOriginAndZoomedPixel) {
    const SimulatorCalibration calibration{{35, 50, 430, 932}, 0.5, 0.99};
    const Rect window{200, 100, 500, 1000};
    EXPECT_EQ(calibration.screenPoint({0, 0}, window), (Point{235, 150}));
    EXPECT_EQ(calibration.screenPoint({100, 200}, window), (Point{285, 250}));
    EXPECT_EQ(calibration.screenPoint({-10, 5000}, window), (Point{230, 2650})); // not clamped
}

} // namespace
} // namespace movlark
