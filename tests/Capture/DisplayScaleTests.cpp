/*
 * Checks how a rectangle or a display id leads to a display and then to its scale factor. The
 * selection test passes its display list in directly, while the other two install a fixed provider
 * that the id and factor lookups read, so the provider object has to stay alive while they run.
 */
#include "Capture/DisplayScale.hpp"
#include "Platform/DisplayProvider.hpp"
#include "TestDoubles/FixedDisplayProvider.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

DisplayInfo display(uint32_t id, Rect bounds, int modeWidth, int modePixelWidth) {
    return DisplayInfo{id, bounds, modeWidth, modePixelWidth};
}

// Overlap decides when the rectangle crosses displays: x from 900 to 1200 puts 100 points on the
// first and 200 on the second, so 2 wins. At 900 to 1100 both get 100 and the earlier entry is
// kept. A shared edge has no area and selects nothing.
TEST(DisplayScale, SelectsTheDisplayThatHoldsOrMostOverlapsTheRect) {
    const std::vector<DisplayScale::DisplayBounds> sideBySide{{1, {0, 0, 1000, 800}},
                                                              {2, {1000, 0, 1000, 800}}};
    struct Row {
        const char* name;
        std::vector<DisplayScale::DisplayBounds> displays;
        Rect rect;
        std::optional<uint32_t> expected;
    } rows[] = {
        {"inside the second display", sideBySide, {1100, 100, 200, 200}, 2},
        {"whole rect on the first wins over list order of overlaps", sideBySide, {0, 0, 1000, 800}, 1},
        {"straddling: the larger overlap", sideBySide, {900, 0, 300, 100}, 2},
        {"straddling equally: the earlier display", sideBySide, {900, 0, 200, 100}, 1},
        {"touching an edge only does not overlap", sideBySide, {-100, 0, 100, 100}, std::nullopt},
        {"nowhere near any display", sideBySide, {5000, 5000, 10, 10}, std::nullopt},
        {"no displays at all", {}, {0, 0, 10, 10}, std::nullopt},
        {"only the second display holds it whole",
         {{1, {0, 0, 1000, 800}}, {2, {0, 0, 2000, 2000}}},
         {900, 700, 200, 200},
         2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DisplayScale::selectDisplay(row.displays, row.rect), row.expected);
    }
}

TEST(DisplayScale, DisplayIDFallsBackToTheMainDisplayButNotWithoutDisplays) {
    {
        // The inner block ends this provider's lifetime before the empty one is installed below.
        ScopedDisplayProvider displays(std::make_shared<FixedDisplayProvider>(std::vector<DisplayInfo>{
            display(7, {0, 0, 1440, 900}, 1440, 2880), display(9, {1440, 0, 1920, 1080}, 1920, 1920)}));
        EXPECT_EQ(DisplayScale::displayID({1500, 10, 100, 100}), 9u);
        EXPECT_EQ(DisplayScale::displayID({-5000, -5000, 10, 10}), 7u); // main display, not none
        // The fallback carries through to the scale: display 7 gives 2880 / 1440 = 2.0.
        EXPECT_EQ(DisplayScale::factor(Rect{-5000, -5000, 10, 10}), 2.0);
        EXPECT_EQ(DisplayScale::factor(Rect{1500, 10, 100, 100}), 1.0);
    }
    ScopedDisplayProvider none(std::make_shared<FixedDisplayProvider>(std::vector<DisplayInfo>{}));
    EXPECT_EQ(DisplayScale::displayID({0, 0, 10, 10}), std::nullopt);
    EXPECT_EQ(DisplayScale::factor(Rect{0, 0, 10, 10}), DisplayScale::fallback);
}

// The divisor is the mode's width, not the width of the bounds: display 4 is 100 points wide in
// its bounds, yet 1500 / 1000 gives 1.5. A zero width or an unknown id yields 1.0 instead of a
// division by zero or a zero scale.
TEST(DisplayScale, FactorIsPixelWidthOverPointWidthOrOne) {
    ScopedDisplayProvider displays(std::make_shared<FixedDisplayProvider>(std::vector<DisplayInfo>{
        display(1, {0, 0, 1440, 900}, 1440, 2880), display(2, {1440, 0, 100, 100}, 0, 0),
        display(3, {1540, 0, 100, 100}, 100, 0), display(4, {1640, 0, 100, 100}, 1000, 1500)}));
    struct Row {
        const char* name;
        uint32_t id;
        double expected;
    } rows[] = {
        {"retina mode", 1, 2.0}, {"no current mode", 2, 1.0},  {"a zero pixel width", 3, 1.0},
        {"fractional", 4, 1.5},  {"no such display", 99, 1.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DisplayScale::factor(row.id), row.expected);
    }
}

} // namespace
} // namespace movlark
