// Where a toolkit's element extents are on the screen, and how tall a window's title bar is when
// the window manager draws it or the window draws its own.
#include "Capture/CaptureGeometry.hpp"
#include "Driving/ToolkitWindowGeometry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(ToolkitWindowGeometry, ExtentsGetTheWindowPositionOnlyWhereTheToolkitAnswersWindowCoordinates) {
    struct Row {
        const char* name;
        Rect asScreen, asWindow, client;
        std::vector<uint32_t> margins;
        Point expected;
    } rows[] = {
        // GTK 4 under a window manager without compositing: the top-level widget sits 5 pixels
        // inside its X window on every side, and both answers are window coordinates.
        {"window coordinates, margins from the size",
         {0, 0, 355, 498},
         {0, 0, 355, 498},
         {457, 164, 365, 508},
         {},
         {462, 169}},
        // With shadows the window announces its margins, which need not be even.
        {"window coordinates, announced margins",
         {0, 0, 400, 300},
         {0, 0, 400, 300},
         {100, 50, 446, 356},
         {23, 23, 18, 38},
         {123, 68}},
        {"window coordinates, same size",
         {0, 0, 640, 480},
         {0, 0, 640, 480},
         {30, 40, 640, 480},
         {},
         {30, 40}},
        // Toolkits that know the screen (GTK 3, Qt) answer the two differently: nothing to add.
        {"screen coordinates", {300, 220, 640, 480}, {0, 0, 640, 480}, {300, 220, 640, 480}, {}, {0, 0}},
        {"screen coordinates below a title bar",
         {0, 28, 640, 480},
         {0, 0, 640, 480},
         {0, 28, 640, 480},
         {},
         {0, 0}},
        // A window at the screen's origin answers the same both ways either way.
        {"at the origin", {0, 0, 640, 480}, {0, 0, 640, 480}, {0, 0, 640, 480}, {}, {0, 0}},
        // A top-level widget larger than its X window is not moved outwards.
        {"widget larger than its window",
         {0, 0, 700, 500},
         {0, 0, 700, 500},
         {10, 20, 640, 480},
         {},
         {10, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Point offset =
            ToolkitWindowGeometry::extentsOffset(row.asScreen, row.asWindow, row.client, row.margins);
        EXPECT_EQ(offset, row.expected);
    }
    // The calculator's "7" key as GTK 4 reports it lands on the key on the screen.
    const Point offset =
        ToolkitWindowGeometry::extentsOffset({0, 0, 355, 498}, {0, 0, 355, 498}, {457, 164, 365, 508}, {});
    const Rect key{16 + offset.x, 300 + offset.y, 55, 40};
    EXPECT_EQ(key, (Rect{478, 469, 55, 40}));
}

TEST(ToolkitWindowGeometry, TitleBarIsTheFirstFullWidthStripAtTheTop) {
    const Rect toplevel{0, 0, 355, 498};
    struct Row {
        const char* name;
        std::vector<Rect> elements;
        double toplevelTop;
        std::optional<double> expected;
    } rows[] = {
        // GTK 4's header bar reaches a pixel past the window on each side.
        {"header bar", {{0, 0, 355, 498}, {-1, -1, 357, 48}, {0, 47, 355, 451}, {15, 11, 63, 24}}, 5, 52},
        {"no margin", {{-1, -1, 357, 48}}, 0, 47},
        {"a button at the top is no title bar", {{320, 11, 24, 24}, {0, 0, 100, 40}}, 0, std::nullopt},
        {"a full-width element in the middle is no title bar", {{0, 200, 355, 40}}, 0, std::nullopt},
        {"the whole contents are no title bar", {{0, 0, 355, 498}, {0, 0, 355, 200}}, 0, std::nullopt},
        {"nothing", {}, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ToolkitWindowGeometry::titleBarBottom(toplevel, row.elements, row.toplevelTop),
                  row.expected);
    }
    // Elements in screen coordinates (a toolkit that knows them) measure from the window's top.
    EXPECT_EQ(ToolkitWindowGeometry::titleBarBottom({300, 200, 400, 300},
                                                    std::vector<Rect>{{300, 200, 400, 37}}, 0),
              37);
}

TEST(ToolkitWindowGeometry, TitleBarHeightFromManagerFrameOrTheWindowsOwn) {
    struct Row {
        const char* name;
        std::vector<uint32_t> manager, margins;
        std::optional<double> clientBottom;
        double expected;
    } rows[] = {
        {"manager frame", {1, 1, 24, 1}, {}, std::nullopt, 24},
        {"manager frame wins over a measured one", {1, 1, 24, 1}, {}, 52, 24},
        // A window drawing its own title bar has an empty manager frame: its own bar counts.
        {"own title bar", {0, 0, 0, 0}, {}, 52, 52},
        {"own title bar below announced margins", {0, 0, 0, 0}, {23, 23, 18, 28}, 65, 65},
        {"only the announced margin known", {0, 0, 0, 0}, {23, 23, 18, 28}, std::nullopt, 18},
        {"no manager", {}, {}, std::nullopt, 0},
        {"no manager, own title bar", {}, {}, 40, 40},
        {"nothing measured", {0, 0, 0, 0}, {}, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CaptureGeometry::titleBarHeight(row.manager, row.margins, row.clientBottom), row.expected);
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
