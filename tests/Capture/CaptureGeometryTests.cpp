/*
 * Checks the arithmetic that turns point sizes into even pixel counts, and a window frame with an
 * optional crop or source rectangle into a capture plan. Both tests walk a table of inputs and
 * expected results, tracing each row so a failure names it.
 */
#include "Capture/CaptureGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// The product is truncated, then lowered to an even number: 401.5 points at 2.0 give 803, hence
// 802. Negative, NaN and infinite sizes give 0.
TEST(CaptureGeometry, PixelCountsAreTruncatedThenMadeEven) {
    struct Row {
        double points, scale;
        int64_t expected;
    } rows[] = {
        {401, 1.0, 400},
        {401.5, 2.0, 802},
        {400.9, 2.0, 800},
        {300.5, 2.0, 600},
        {300.5, 1.0, 300},
        {801, 2.0, 1602},
        {1.9, 1.0, 0},
        {0, 2.0, 0},
        {-10, 1.0, 0},
        {3, 1.5, 4},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, 0},
        {std::numeric_limits<double>::infinity(), 1.0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.points) + " points at scale " + std::to_string(row.scale));
        EXPECT_EQ(CaptureGeometry::evenPixelCount(row.points, row.scale), row.expected);
    }
}

// A crop's y gains the 28-point bar, so 20 becomes 48 in the source rectangle and 200 + 48 = 248
// in the effective frame. A source rectangle is taken without that shift.
TEST(CaptureGeometry, WindowPlansWholeCroppedAndSourceRect) {
    const Rect window{100, 200, 801, 600};
    struct Row {
        const char* name;
        std::optional<Rect> crop, source;
        // Relative to the window's origin, and empty when the whole window is captured.
        std::optional<Rect> expectedSource;
        int64_t width, height;
        Rect effective;
        bool cropped;
    } rows[] = {
        {"whole window", std::nullopt, std::nullopt, std::nullopt, 1602, 1200, {100, 200, 801, 600}, false},
        {"crop below the title bar",
         Rect{10, 20, 300, 150},
         std::nullopt,
         Rect{10, 48, 300, 150},
         600,
         300,
         {110, 248, 300, 150},
         true},
        {"a source rectangle wins over a crop",
         Rect{10, 20, 300, 150},
         Rect{0, 50, 801, 550},
         Rect{0, 50, 801, 550},
         1602,
         1100,
         {100, 250, 801, 550},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto plan = CaptureGeometry::planWindowCapture(window, 2.0, 28, row.crop, row.source);
        EXPECT_EQ(plan.sourceRect, row.expectedSource);
        EXPECT_EQ(plan.outputWidth, row.width);
        EXPECT_EQ(plan.outputHeight, row.height);
        EXPECT_EQ(plan.effectiveFrame, row.effective);
        EXPECT_EQ(plan.isCropped, row.cropped);
    }
}

} // namespace
} // namespace movlark
