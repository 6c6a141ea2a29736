/*
 * Checks the viewer's arithmetic without opening a window: sizes, cascade placement, scrub bar
 * positions and text. Most tests run a table of inputs and expected results, with a trace that
 * tells which row failed. The cascade tests build on one another: coveredShare is first checked
 * against areas worked out by hand, then used to judge the places topLeft picks. The scrub bar
 * tests depend on call order, because a drag in progress changes what showFrame does.
 */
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
    // The limit here is 1152 x 700. A 4000 x 1000 image is scaled by 0.288, the smaller of
    // 1152/4000 and 700/1000, and becomes 1152 x 288. Small images are not enlarged to the limit;
    // each side is raised to its minimum by itself, so 300 x 100 becomes 300 x 150 and loses its
    // proportions.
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
    // The limit is 1024 x 640 and the width binds: 1024/1920 of 1080 is 576.
    EXPECT_NEAR(hd.width, 1024, 1e-9);
    EXPECT_NEAR(hd.height, 576, 1e-9);
}

TEST(ViewerSizing, ActualSizeIsCappedAtNinetyPercentOrTheImageWithoutAScreen) {
    // Each side is capped by itself, 0.9 x 1440 = 1296 and 0.9 x 875 = 787.5. Scaling in
    // proportion to the width would have given a height of 864.
    auto size = ViewerSizing::actualSizeContent(3000, 2000, Size{1440, 875});
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->width, 1296, 1e-9);
    EXPECT_NEAR(size->height, 787.5, 1e-9);
    EXPECT_EQ(ViewerSizing::actualSizeContent(640, 480, std::nullopt), (Size{640, 480}));
    // An image without width has no actual size, so the result is empty rather than a minimum
    // size.
    EXPECT_EQ(ViewerSizing::actualSizeContent(0, 480, Size{1440, 875}), std::nullopt);
}

TEST(ViewerSizing, PreviewPlayerAreaFollowsTheEditorsRules) {
    const Size screen{1440, 875};
    struct Row {
        double w, h;
        Size player; // the window adds 48 points below
    };
    // Width stops at 600, so 1280 x 720 shrinks by 0.46875 to 600 x 337.5, while 400 x 400 is left
    // alone. Minimums of 320 x 200 come after scaling: 2000 x 300 would be 600 x 90 and is raised
    // to 200. The 300 x 1000 row stops at a height of 452, where its width of 135.6 is raised to
    // 320.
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

TEST(ViewerCascade, CoveredShareCountsOverlapsOnce) {
    const Rect viewer{100, 100, 200, 100};
    struct Row {
        const char* name;
        std::vector<Rect> over;
        double share;
    };
    // The viewer spans x 100 to 300 and y 100 to 200, an area of 20000. A window starting at x =
    // 300 only touches it and covers nothing. The overlapping pair covers 15000 and 7500 with 5000
    // in common, so 17500/20000 = 0.875; adding the shares would give 1.125. The last row leaves a
    // 20 x 20 hole.
    for (const Row& row : std::vector<Row>{
             {"nothing over it", {}, 0},
             {"beside it", {{300, 100, 50, 50}}, 0},
             {"a quarter", {{200, 150, 500, 500}}, 0.25},
             {"the same quarter twice", {{200, 150, 100, 50}, {200, 150, 100, 50}}, 0.25},
             {"two overlapping halves", {{0, 0, 250, 500}, {150, 0, 250, 150}}, 0.875},
             {"all of it", {{0, 0, 1000, 1000}}, 1},
             {"a hole left in the middle",
              {{100, 100, 200, 40}, {100, 160, 200, 40}, {100, 140, 90, 20}, {210, 140, 90, 20}},
              1 - 20.0 * 20 / 20000},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(ViewerCascade::coveredShare(viewer, row.over), row.share, 1e-12);
    }
}

// Viewers of mixed sizes opened one after another, into an empty screen or beside viewers the
// user moved: each lands wholly on the usable area, and no viewer ends up more than 90 % covered
// by those opened after it. A 240 x 160 viewer opened before an 800 x 500 one is the case a
// placement from the screen's centre cannot serve: wherever the large one goes, it covers the
// centre.
TEST(ViewerCascade, EveryViewerStaysInSightWhateverTheSizes) {
    struct Row {
        const char* name;
        Rect area;
        std::vector<Rect> moved; // viewers open before, where the user left them
        std::vector<Size> sizes; // opened in this order
    };
    const Size a{320, 200}, b{240, 160}, c{800, 500}, large{1000, 700}, wide{1200, 300};
    const Rect screen{0, 0, 1280, 800}, belowPanel{0, 24, 1280, 776};
    std::vector<Size> mixed;
    // Three rounds of the five sizes, so every size is also placed among viewers already open.
    for (int i = 0; i < 15; ++i)
        mixed.push_back(std::vector<Size>{a, b, c, {400, 300}, {640, 360}}[i % 5]);
    const std::vector<Row> rows = {
        {"small then smaller", screen, {}, {a, b}},
        {"smaller then small", screen, {}, {b, a}},
        {"small ones then a large one", screen, {}, {b, a, c}},
        {"large one first", screen, {}, {c, b, a}},
        {"below a panel", belowPanel, {}, {b, a, c, a, b}},
        {"one size, a dozen", screen, {}, std::vector<Size>(12, a)},
        {"nearly the screen's size", screen, {}, {large, large, large}},
        {"wider than half the screen", belowPanel, {}, {wide, wide, wide, b}},
        {"fifteen of five sizes", belowPanel, {}, mixed},
        {"beside a viewer moved to the bottom right", screen, {{900, 550, 320, 200}}, {b, c, a}},
        {"a viewer over the corner", screen, {{0, 0, 640, 400}}, {a, c}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Moved viewers go in first, so they count as opened earliest and must stay in sight too.
        std::vector<Rect> open = row.moved;
        for (const Size size : row.sizes) {
            const Point corner = ViewerCascade::topLeft(size, row.area, open);
            const Rect placed{corner.x, corner.y, size.width, size.height};
            EXPECT_GE(placed.minX(), row.area.minX());
            EXPECT_GE(placed.minY(), row.area.minY());
            EXPECT_LE(placed.maxX(), row.area.maxX());
            EXPECT_LE(placed.maxY(), row.area.maxY());
            // The list stays in opening order, which both the next topLeft call and the check
            // below rely on.
            open.push_back(placed);
        }
        // Checked only once all are placed, since a later viewer can still cover one that was in
        // sight before.
        for (std::size_t i = 0; i < open.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "viewer " << i << " at " << open[i].x << "," << open[i].y);
            // Only viewers opened afterwards can lie on top. For the last one the list is empty.
            const std::vector<Rect> later(open.begin() + std::ptrdiff_t(i) + 1, open.end());
            EXPECT_LE(ViewerCascade::coveredShare(open[i], later), ViewerCascade::kMostCovered);
        }
    }
}

// Where they go: a cascade down from the usable area's top-left corner, a step apart for
// viewers of one size, further when a step would hide too much of a large one.
TEST(ViewerCascade, ViewersCascadeFromTheTopLeftCorner) {
    const Rect area{0, 24, 1000, 800};
    const double s = ViewerCascade::kStep;
    struct Row {
        const char* name;
        Size window;
        std::vector<Rect> open;
        Point expected;
    };
    // One step of s leaves (900 - s)(700 - s)/630000 of the large viewer covered, which is over
    // the limit, so the next one goes two steps away. A viewer moved off the corner frees it for
    // reuse. A window wider than the area still starts at its corner and runs past the right edge.
    const std::vector<Row> rows = {
        {"none open", {400, 300}, {}, {0, 24}},
        {"one at the corner", {400, 300}, {{0, 24, 400, 300}}, {s, 24 + s}},
        {"one moved away", {400, 300}, {{500, 400, 400, 300}}, {0, 24}},
        {"a step would hide 93 % of a large one", {900, 700}, {{0, 24, 900, 700}}, {2 * s, 24 + 2 * s}},
        {"larger than the screen", {1200, 300}, {}, {0, 24}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ViewerCascade::topLeft(row.window, area, row.open), row.expected);
    }
}

TEST(ScrubBarModel, PointerTruncatesAndAccessibilitySteppingStaysInRange) {
    ScrubBarModel bar(10);
    EXPECT_EQ(bar.pointerAt(99, 100), 8); // 99% of 9 truncates to 8
    // Pointer positions beyond either end give the first or last frame.
    EXPECT_EQ(bar.pointerAt(-20, 100), 0);
    EXPECT_EQ(bar.pointerAt(500, 100), 9);
    EXPECT_EQ(bar.pointerAt(10, 0), 0); // a bar with no width yet

    ScrubBarModel still(1);
    // Count minus one would be 0 here; the model reports 1, which keeps the bar's range from being
    // empty.
    EXPECT_EQ(still.lastIndex(), 1);
    EXPECT_EQ(still.pointerAt(100, 100), 1); // one past the only frame: the player ignores it

    ScrubBarModel atStart(10);
    EXPECT_EQ(atStart.decrement(), 0);
    // Frame numbers count from 1, indices from 0.
    EXPECT_EQ(atStart.frameNumber(), 1);
    atStart.showFrame(9);
    EXPECT_EQ(atStart.increment(), 9);
    EXPECT_EQ(atStart.frameNumber(), 10);
}

TEST(ScrubBarModel, PlayerFramesDoNotMoveTheKnobWhileDragging) {
    ScrubBarModel bar(5);
    bar.beginDrag();
    bar.pointerAt(25, 100);
    // False means the frame was refused: while the drag lasts the pointer owns the knob, which
    // stays at 25/100.
    EXPECT_FALSE(bar.showFrame(4));
    EXPECT_DOUBLE_EQ(bar.position(), 0.25);
    bar.endDrag();
    EXPECT_TRUE(bar.showFrame(4));
    // Frame 4 is the last of five, so the knob reaches the far end.
    EXPECT_DOUBLE_EQ(bar.position(), 1.0);
}

TEST(ViewerText, FileSizesAndMetadataLine) {
    struct Row {
        int64_t bytes;
        const char* text;
    };
    // Units change at exact powers of 1024, and the unit is picked before rounding: 1048575 bytes
    // is still under a megabyte, so it reads 1024.0 KB.
    for (const Row& row : std::vector<Row>{{0, "0 B"},
                                           {1023, "1023 B"},
                                           {1024, "1.0 KB"},
                                           {1048575, "1024.0 KB"},
                                           {1048576, "1.0 MB"},
                                           {1572864, "1.5 MB"}}) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(ViewerText::formatFileSize(row.bytes), row.text);
    }
    // A single frame takes the singular; the escapes are the multiplication sign and the bullet.
    EXPECT_EQ(ViewerText::metadataLine(640, 480, 1, 1024), "640 \u00d7 480 \u2022 1 frame \u2022 1.0 KB");
    EXPECT_EQ(ViewerText::metadataLine(2, 3, 12, 5), "2 \u00d7 3 \u2022 12 frames \u2022 5 B");
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
