/*
 * Checks how a picture is placed on a canvas of another size, how wide pictures are shrunk, and
 * how both steps turn timestamped frames into frames with delays. Sizes are checked as plain
 * numbers and again on the finished images, whose pixels are compared with a small tolerance for
 * rounding. Where nothing has to change, the tests demand the same pixel storage and not just an
 * equal copy. The process calls run at 10 fps, so a lone frame without a duration lasts 0.1 s.
 */
#include "EffectsTestSupport.hpp"

#include "Processing/ResolutionScaler.hpp"
#include "Processing/SizeFitter.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace effects_test;

const Color kBlack{0, 0, 0, 1};

// Contain scales by the smaller of the two side ratios and cover by the larger; both then centre
// the result. For 200 × 100 into 100 × 100 the ratios are 0.5 and 1: contain gives 100 × 50 with
// (100 − 50) / 2 = 25 above it, cover gives 200 × 100 starting at (100 − 200) / 2 = −50.
TEST(SizeFitter, PlacesTheImageByMode) {
    struct Row {
        FitMode mode;
        int targetW, targetH, sourceW, sourceH;
        // In target pixels; x or y is negative where the scaled source overhangs the target.
        Rect placement;
    } rows[] = {
        {FitMode::contain, 100, 100, 200, 100, {0, 25, 100, 50}},
        {FitMode::cover, 100, 100, 200, 100, {-50, 0, 200, 100}},
        {FitMode::stretch, 100, 100, 200, 100, {0, 0, 100, 100}},
        {FitMode::contain, 1320, 2868, 1000, 1000, {0, 774, 1320, 1320}},
        {FitMode::cover, 1320, 2868, 1000, 1000, {-774, 0, 2868, 2868}},
        {FitMode::contain, 300, 200, 30, 20, {0, 0, 300, 200}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.mode)) + " " + std::to_string(row.sourceW) + "x" +
                     std::to_string(row.sourceH));
        const SizeFitter fitter(row.targetW, row.targetH, row.mode, kBlack);
        const Rect r = fitter.placement(row.sourceW, row.sourceH);
        EXPECT_NEAR(r.x, row.placement.x, 1e-9);
        EXPECT_NEAR(r.y, row.placement.y, 1e-9);
        EXPECT_NEAR(r.width, row.placement.width, 1e-9);
        EXPECT_NEAR(r.height, row.placement.height, 1e-9);
    }
}

TEST(SizeFitter, ContainPadsCoverCropsAndStretchSqueezes) {
    // 200 × 100: left half red, right half blue.
    std::vector<uint8_t> pixels(200 * 100 * 4);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            // Rows are packed without gaps, so pixel (100, 1) starts at byte (200 + 100) * 4 =
            // 1200.
            uint8_t* p = &pixels[(y * 200 + x) * 4];
            p[0] = x < 100 ? 0 : 255, p[1] = 0, p[2] = x < 100 ? 255 : 0, p[3] = 255;
        }
    const Image source = Image::adopt(200, 100, std::move(pixels));
    const std::array<uint8_t, 4> red{0, 0, 255, 255}, blue{255, 0, 0, 255}, pad{0, 128, 0, 255};
    // Channels run from 0 to 1 here, so this is the byte 128 of `pad`; the 255.0 keeps the
    // division out of whole numbers.
    const Color padColor{0, 128 / 255.0, 0, 1};

    // The picture lands on rows 25 to 74, so rows 10 and 90 are padding, and the seam between red
    // and blue falls at column 50, well away from the sampled columns.
    const Image contain = SizeFitter(100, 100, FitMode::contain, padColor).fit(source);
    ASSERT_EQ(contain.width(), 100);
    ASSERT_EQ(contain.height(), 100);
    EXPECT_TRUE(near(contain.pixelBGRA(10, 10), pad, 1)); // above the image
    EXPECT_TRUE(near(contain.pixelBGRA(10, 50), red, 1));
    EXPECT_TRUE(near(contain.pixelBGRA(90, 50), blue, 1));
    EXPECT_TRUE(near(contain.pixelBGRA(50, 90), pad, 1)); // below it

    // Cover keeps the middle 100 columns: red on the left half, blue on the right.
    const Image cover = SizeFitter(100, 100, FitMode::cover, padColor).fit(source);
    // With an offset of −50, target column 2 shows source column 52 and column 97 shows 147.
    // Contain would have padding at these corners.
    EXPECT_TRUE(near(cover.pixelBGRA(2, 2), red, 1));
    EXPECT_TRUE(near(cover.pixelBGRA(97, 97), blue, 1));

    const Image stretch = SizeFitter(100, 100, FitMode::stretch, padColor).fit(source);
    // Columns 10 and 90 come from around source columns 20 and 180, and rows 2 and 97 are covered
    // too, so the whole source fills the square.
    EXPECT_TRUE(near(stretch.pixelBGRA(10, 2), red, 1));
    EXPECT_TRUE(near(stretch.pixelBGRA(90, 97), blue, 1));
}

TEST(SizeFitter, PadColourShowsUnderTransparentPixels) {
    const Image clear = Image::transparent(10, 10);
    for (FitMode mode : allFitModes) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        const Image out = SizeFitter(20, 30, mode, Color{1, 1, 1, 1}).fit(clear);
        // The centre lies under the picture in each mode, even in contain, which puts it on rows 5
        // to 24, so the white must come through the picture and not from a bar beside it.
        EXPECT_TRUE(near(out.pixelBGRA(10, 15), {255, 255, 255, 255}, 0));
    }
}

// A target side of zero or less cannot be drawn, and 64 × 48 is already the source's size; in both
// cases fit hands back the source itself.
TEST(SizeFitter, PassesImagesItNeedNotOrCannotChange) {
    const Image image = solidImage(64, 48, 1, 2, 3);
    for (auto [w, h] : {std::pair{0, 100}, std::pair{100, 0}, std::pair{-5, -5}, std::pair{64, 48}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        EXPECT_TRUE(SizeFitter(w, h, FitMode::contain, kBlack).fit(image).sharesStorageWith(image));
    }
}

TEST(SizeFitter, ProcessKeepsNaturalDelaysAndSourceTimes) {
    const Image image = solidImage(64, 48, 1, 2, 3);
    // The second number is the timestamp and the third the source time. The first delay is the gap
    // 0.25 − 0.0, and the last frame repeats it.
    const auto out =
        SizeFitter(32, 32, FitMode::cover, kBlack).process({{image, 0.0, 4.0}, {image, 0.25, 4.25}}, {}, 10);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].image.width(), 32);
    EXPECT_DOUBLE_EQ(out[0].delay, 0.25);
    EXPECT_DOUBLE_EQ(out[1].delay, 0.25);
    EXPECT_EQ(out[0].sourceTimestamp, 4.0);
    EXPECT_EQ(out[1].sourceTimestamp, 4.25);
    // An only frame lasts its duration (a recording of a still screen is one frame held to the
    // stop), and 1/fps without one.
    EXPECT_DOUBLE_EQ(
        SizeFitter(32, 32, FitMode::cover, kBlack).process({{image, 0.0, 0.0, 2.0}}, {}, 10)[0].delay, 2.0);
    EXPECT_DOUBLE_EQ(SizeFitter(32, 32, FitMode::cover, kBlack).process({{image, 0.0}}, {}, 10)[0].delay, 0.1);
}

// The height follows the cap as given, before the width is made even: 900 × 801 / 1602 = 450.
// Working from the evened width 800 would give 449.4 and end at 448.
TEST(ResolutionScaler, CapsWidthWithEvenSides) {
    struct Row {
        int maxWidth, sourceW, sourceH;
        // Empty when the source is already within the cap.
        std::optional<std::pair<int, int>> size;
    } rows[] = {
        {800, 1600, 901, std::pair{800, 450}}, // 450.5 rounds to 451, then down to even
        {800, 800, 600, std::nullopt},         // never enlarged, never touched
        {800, 400, 600, std::nullopt},         {801, 1602, 900, std::pair{800, 450}},
        {640, 1280, 2, std::pair{640, 0}}, // a height that rounds to 0 cannot be drawn
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.maxWidth) + " on " + std::to_string(row.sourceW) + "x" +
                     std::to_string(row.sourceH));
        const ResolutionScaler scaler(row.maxWidth);
        EXPECT_EQ(scaler.scaledSize(row.sourceW, row.sourceH), row.size);
        const Image source = solidImage(row.sourceW, row.sourceH, 10, 20, 30);
        const Image out = scaler.scale(source);
        // A size with a zero side is still reported by scaledSize, but scale then returns the
        // source: 1280 × 2 at half size has height 1, which goes down to 0.
        if (row.size && row.size->second > 0) {
            EXPECT_EQ(out.width(), row.size->first);
            EXPECT_EQ(out.height(), row.size->second);
            EXPECT_TRUE(near(out.pixelBGRA(out.width() / 2, out.height() / 2), {10, 20, 30, 255}, 1));
        } else {
            EXPECT_TRUE(out.sharesStorageWith(source));
        }
    }
}

TEST(ResolutionScaler, ProcessGivesAnOnlyFrameItsOwnDuration) {
    const Image image = solidImage(100, 50, 0, 0, 0);
    const ResolutionScaler scaler(50);
    EXPECT_DOUBLE_EQ(scaler.process({{image, 1.0, 1.0, 0.75}}, {}, 10)[0].delay, 0.75);
    EXPECT_DOUBLE_EQ(scaler.process({{image, 1.0}}, {}, 10)[0].delay, 0.1);
    // A frame's own duration counts only when no frame follows: the first lasts 1.5 − 1.0 = 0.5
    // despite its 0.75.
    const auto out = scaler.process({{image, 1.0, 7.0, 0.75}, {image, 1.5, 7.5}}, {}, 10);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(out[0].delay, 0.5);
    EXPECT_DOUBLE_EQ(out[1].delay, 0.5);
    // The scaler does not pass on the source time 7.0; in a chain, FrameProcessor fills it in from
    // the input.
    EXPECT_FALSE(out[0].sourceTimestamp);
    EXPECT_EQ(out[0].image.width(), 50);
    // 50 halves to 25, which goes down to the even 24.
    EXPECT_EQ(out[0].image.height(), 24);
}

} // namespace
} // namespace movlark
