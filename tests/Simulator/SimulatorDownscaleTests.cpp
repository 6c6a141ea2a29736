/*
 * Checks how the frame-shrinking function is chosen and what it draws. The factory either returns
 * a function that maps one image to another or returns nothing, which means that frames stay at
 * their native size. An explicit size comes first, then the full-resolution flag, then the maximum
 * width; the fit mode and padding colour matter once an explicit size has a different shape from
 * the frame.
 */
#include "Capture/SimulatorDownscale.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// Fills all four bytes of each pixel with the same value, alpha included, so the image is opaque
// only for 255. The size test passes 200 and reads no pixels back.
Image opaque(int width, int height, uint8_t gray) {
    return Image::adopt(width, height,
                        std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 4, gray));
}

TEST(SimulatorDownscaleTest, ChoosesFitScaleOrNativeResolution) {
    EXPECT_EQ(SimulatorDownscale::defaultMaxWidth, 800);
    struct Row {
        const char* name;
        std::optional<SizeSpec> size;
        int maxWidth;
        bool fullResolution;
        std::optional<std::pair<int, int>>
            result; // size of a 1180 × 2560 frame afterwards; none: no function
    };
    // A width limit of 800 gives 2560 × 800 / 1180 = 1735.6, so 1736. An explicit 301 × 651 keeps
    // its odd numbers, and a limit above the frame width never enlarges the frame.
    const Row rows[] = {
        {"size wins over full resolution", SizeSpec{300, 200}, 800, true, std::pair{300, 200}},
        {"size wins over a zero width", SizeSpec{301, 651}, 0, false, std::pair{301, 651}},
        {"default width", std::nullopt, 800, false, std::pair{800, 1736}},
        {"zero width is native", std::nullopt, 0, false, std::nullopt},
        {"negative width is native", std::nullopt, -5, false, std::nullopt},
        {"full resolution", std::nullopt, 800, true, std::nullopt},
        {"wider than the frame keeps it", std::nullopt, 2000, false, std::pair{1180, 2560}},
    };
    const Image frame = opaque(1180, 2560, 200);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto downscale = SimulatorDownscale::make(row.size, FitMode::contain, std::nullopt, row.maxWidth,
                                                  row.fullResolution);
        ASSERT_EQ(downscale.has_value(), row.result.has_value());
        if (!downscale) continue;
        ASSERT_TRUE(*downscale);
        const Image out = (*downscale)(frame);
        EXPECT_EQ(out.width(), row.result->first);
        EXPECT_EQ(out.height(), row.result->second);
    }
}

// A 100 × 400 image contained in 200 × 200 is halved to 50 × 200 and centred, covering x from 75
// to 125. Column 2 therefore lies in the padding and column 100 in the picture.
TEST(SimulatorDownscaleTest, PadsWithOpaqueBlackUnlessAColourIsGiven) {
    const Image tall = opaque(100, 400, 255);
    auto black = SimulatorDownscale::make(SizeSpec{200, 200}, FitMode::contain, std::nullopt, 800, false);
    ASSERT_TRUE(black);
    const Image padded = (*black)(tall);
    EXPECT_EQ(padded.pixelBGRA(2, 100), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(padded.pixelBGRA(100, 100), (std::array<uint8_t, 4>{255, 255, 255, 255}));

    auto red = SimulatorDownscale::make(SizeSpec{200, 200}, FitMode::contain, Color{1, 0, 0, 1}, 800, false);
    ASSERT_TRUE(red);
    // Pixels are read in the order blue, green, red, alpha, so opaque red has its 255 in the third
    // place.
    EXPECT_EQ((*red)(tall).pixelBGRA(2, 100), (std::array<uint8_t, 4>{0, 0, 255, 255}));

    // Cover doubles the image to 200 × 800 and crops it to the square, so no padding is left at
    // column 2.
    auto cover = SimulatorDownscale::make(SizeSpec{200, 200}, FitMode::cover, std::nullopt, 800, false);
    ASSERT_TRUE(cover);
    EXPECT_EQ((*cover)(tall).pixelBGRA(2, 100), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

} // namespace
} // namespace movlark
