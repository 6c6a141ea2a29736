#include "Recording/ScreenCoordinates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

// The main display at the root origin and two displays placed elsewhere in the root space: a
// conversion that subtracted the origin twice (or not at all) is off only on the latter.
TEST(ScreenCoordinates, ConvertsBetweenViewLocalAndRootOnAnyDisplay) {
    struct Row {
        std::string name;
        Rect rootBounds;
        double referenceHeight;
        Rect view;  // a rectangle in view space…
        Rect local; // …the same on the display…
        Rect root;  // …and in the root space
    };
    const std::vector<Row> rows = {
        {"main display",
         {0, 0, 1440, 900},
         900,
         {100, 700, 200, 100},
         {100, 100, 200, 100},
         {100, 100, 200, 100}},
        {"picker's window frame",
         {0, 0, 1440, 900},
         900,
         {100, 250, 800, 600},
         {100, 50, 800, 600},
         {100, 50, 800, 600}},
        {"display to the right, taller than the main one",
         {1440, 0, 1920, 1080},
         900,
         {1450, 830, 100, 50},
         {10, 20, 100, 50},
         {1450, 20, 100, 50}},
        {"display below the main one",
         {200, 900, 1024, 768},
         900,
         {200, -768, 1024, 768},
         {0, 0, 1024, 768},
         {200, 900, 1024, 768}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingScreen screen =
            ScreenCoordinates::screenForDisplay(7, row.rootBounds, row.referenceHeight, "d");
        EXPECT_EQ(screen.displayID, 7u);
        ScreenCoordinates c(screen);
        expectRect(c.viewToLocal(row.view), row.local);
        expectRect(c.localToView(row.local), row.view);
        expectRect(c.rootToLocal(row.root), row.local);
        expectRect(c.localToRoot(row.local), row.root);
        expectRect(c.rootToView(row.root), row.view);
        expectRect(c.viewToRoot(row.view), row.root);
        expectRect(c.localBounds(), {0, 0, row.rootBounds.width, row.rootBounds.height});
        // The view rectangle's top-left corner is the local origin of the rectangle.
        Point topLeft = c.viewToLocal(Point{row.view.x, row.view.y + row.view.height});
        EXPECT_DOUBLE_EQ(topLeft.x, row.local.x);
        EXPECT_DOUBLE_EQ(topLeft.y, row.local.y);
        Point back = c.localToView(topLeft);
        EXPECT_DOUBLE_EQ(back.y, row.view.y + row.view.height);
        Point rootCorner = c.viewToRoot(Point{row.view.x, row.view.y + row.view.height});
        EXPECT_DOUBLE_EQ(rootCorner.x, row.root.x);
        EXPECT_DOUBLE_EQ(rootCorner.y, row.root.y);
    }
}

TEST(ScreenCoordinates, NegativeSizesAreStandardizedFirst) {
    ScreenCoordinates c(ScreenCoordinates::screenForDisplay(1, {0, 0, 1440, 900}, 900, "main"));
    expectRect(c.viewToLocal(Rect{300, 800, -200, -100}), {100, 100, 200, 100});
}

} // namespace
} // namespace movlark::test
