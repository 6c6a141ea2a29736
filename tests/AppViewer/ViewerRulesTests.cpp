#include "Viewer/ScrubBarModel.hpp"
#include "Viewer/ViewerCascade.hpp"
#include "Viewer/ViewerSizing.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(ViewerSizing, ViewerContentFitsEightyPercentAndKeepsTheMinimums) {
    const Size screen{1440, 875};
    struct Row {
        double w, h;
        Size expected;
    };
    for (const Row& row : std::vector<Row>{{4000, 1000, {1152, 288}},
                                           {120, 90, {200, 150}},
                                           {300, 100, {300, 150}},
                                           {5000, 400, {1152, 150}}, // 92.16 raised to 150
                                           {0, 0, {200, 150}}}) {
        SCOPED_TRACE(testing::Message() << row.w << "x" << row.h);
        Size size = ViewerSizing::viewerContentSize(row.w, row.h, screen);
        EXPECT_NEAR(size.width, row.expected.width, 1e-9);
        EXPECT_NEAR(size.height, row.expected.height, 1e-9);
    }
    // A 1080p recording on a 1280 × 800 screen plays at 1024 × 576.
    Size hd = ViewerSizing::viewerContentSize(1920, 1080, {1280, 800});
    EXPECT_NEAR(hd.width, 1024, 1e-9);
    EXPECT_NEAR(hd.height, 576, 1e-9);
}

TEST(ViewerSizing, ActualSizeIsCappedAtNinetyPercentOrTheImageWithoutAScreen) {
    auto size = ViewerSizing::actualSizeContent(3000, 2000, Size{1440, 875});
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->width, 1296, 1e-9);
    EXPECT_NEAR(size->height, 787.5, 1e-9);
    EXPECT_EQ(ViewerSizing::actualSizeContent(640, 480, std::nullopt), (Size{640, 480}));
    EXPECT_EQ(ViewerSizing::actualSizeContent(0, 480, Size{1440, 875}), std::nullopt);
}

TEST(ViewerSizing, PreviewPlayerAreaFollowsTheEditorsRules) {
    const Size screen{1440, 875};
    struct Row {
        double w, h;
        Size player; // the window adds 48 points below
    };
    for (const Row& row : std::vector<Row>{{1280, 720, {600, 337.5}},
                                           {960, 540, {600, 337.5}},
                                           {200, 100, {320, 200}},
                                           {2000, 300, {600, 200}},
                                           {400, 400, {400, 400}},
                                           {300, 1000, {320, 452}},
                                           {0, 100, {320, 200}}}) {
        SCOPED_TRACE(testing::Message() << row.w << "x" << row.h);
        Size size = ViewerSizing::previewPlayerSize(row.w, row.h, screen);
        EXPECT_NEAR(size.width, row.player.width, 1e-9);
        EXPECT_NEAR(size.height, row.player.height, 1e-9);
    }
}

// Viewers opened one after another (the screen's usable area 1000 x 800 at 0, 24; a 400 x 300
// window centred at 300, 274) each keep clear of the corners of those open, and stay on it.
TEST(ViewerCascade, NewViewersStepAwayFromOpenOnesWithinTheScreen) {
    const Rect area{0, 24, 1000, 800};
    const Size window{400, 300};
    const double s = ViewerCascade::kStep;
    struct Row {
        const char* name;
        std::vector<Point> open;
        Point expected;
    };
    const std::vector<Row> rows = {
        {"none open: centred", {}, {300, 274}},
        {"one at the centre", {{300, 274}}, {300 + s, 274 + s}},
        {"one moved a little off it", {{305, 270}}, {300 + s, 274 + s}},
        {"one moved away", {{10, 30}}, {300, 274}},
        {"two down the diagonal", {{300, 274}, {300 + s, 274 + s}}, {300 + 2 * s, 274 + 2 * s}},
        // The diagonal reaches the bottom edge (524 is the lowest top): on from the top edge.
        {"the diagonal full",
         {{300, 274}, {300 + s, 274 + s}, {300 + 2 * s, 274 + 2 * s}, {300 + 3 * s, 274 + 3 * s},
          {300 + 4 * s, 274 + 4 * s}, {300 + 5 * s, 274 + 5 * s}, {300 + 6 * s, 274 + 6 * s},
          {300 + 7 * s, 274 + 7 * s}, {300 + 8 * s, 274 + 8 * s}},
         {s, 24}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Point corner = ViewerCascade::topLeft(window, area, row.open);
        EXPECT_EQ(corner, row.expected);
        EXPECT_GE(corner.x, area.x);
        EXPECT_GE(corner.y, area.y);
        EXPECT_LE(corner.x + window.width, area.maxX());
        EXPECT_LE(corner.y + window.height, area.maxY());
    }
    // A window larger than the screen: its top-left corner.
    EXPECT_EQ(ViewerCascade::topLeft({1200, 300}, area, {}), (Point{0, 24}));
}

TEST(ScrubBarModel, PointerTruncatesAndAccessibilitySteppingStaysInRange) {
    ScrubBarModel bar(10);
    EXPECT_EQ(bar.pointerAt(99, 100), 8); // 99% of 9 truncates to 8
    EXPECT_EQ(bar.pointerAt(-20, 100), 0);
    EXPECT_EQ(bar.pointerAt(500, 100), 9);
    EXPECT_EQ(bar.pointerAt(10, 0), 0); // a bar with no width yet

    ScrubBarModel still(1);
    EXPECT_EQ(still.lastIndex(), 1);
    EXPECT_EQ(still.pointerAt(100, 100), 1); // one past the only frame: the player ignores it

    ScrubBarModel atStart(10);
    EXPECT_EQ(atStart.decrement(), 0);
    EXPECT_EQ(atStart.frameNumber(), 1);
    atStart.showFrame(9);
    EXPECT_EQ(atStart.increment(), 9);
    EXPECT_EQ(atStart.frameNumber(), 10);
}

TEST(ScrubBarModel, PlayerFramesDoNotMoveTheKnobWhileDragging) {
    ScrubBarModel bar(5);
    bar.beginDrag();
    bar.pointerAt(25, 100);
    EXPECT_FALSE(bar.showFrame(4));
    EXPECT_DOUBLE_EQ(bar.position(), 0.25);
    bar.endDrag();
    EXPECT_TRUE(bar.showFrame(4));
    EXPECT_DOUBLE_EQ(bar.position(), 1.0);
}

TEST(ViewerText, FileSizesAndMetadataLine) {
    struct Row {
        int64_t bytes;
        const char* text;
    };
    for (const Row& row : std::vector<Row>{{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"},
                                           {1048576, "1.0 MB"}, {1572864, "1.5 MB"}}) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(ViewerText::formatFileSize(row.bytes), row.text);
    }
    EXPECT_EQ(ViewerText::metadataLine(640, 480, 1, 1024), "640 \u00d7 480 \u2022 1 frame \u2022 1.0 KB");
    EXPECT_EQ(ViewerText::metadataLine(2, 3, 12, 5), "2 \u00d7 3 \u2022 12 frames \u2022 5 B");
}

} // namespace
} // namespace movlark::test
