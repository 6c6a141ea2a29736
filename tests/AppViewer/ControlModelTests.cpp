#include "Viewer/CropModel.hpp"
#include "Viewer/FrameScrubberModel.hpp"
#include "Viewer/TrimBarModel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using Change = TrimBarModel::Change;

TEST(TrimBarModel, DegenerateBarsMapEverythingToFrameZero) {
    for (int64_t count : {-3, 0, 1}) {
        SCOPED_TRACE(count);
        TrimBarModel bar(count);
        bar.setBounds({200, 28});
        EXPECT_EQ(bar.frameCount(), 1);
        EXPECT_EQ(bar.outFrame(), 0);
        EXPECT_EQ(bar.track().xForFrame(0), 10);
        EXPECT_EQ(bar.mouseDown(150), (Change{0, 0, false})); // right of the knobs: the out knob
        bar.mouseUp();
        EXPECT_EQ(bar.mouseDown(5), (Change{0, 0, true}));
    }
    TrimBarModel narrow(11);
    narrow.setBounds({20, 28}); // a track of no width
    EXPECT_EQ(narrow.mouseDown(15), (Change{0, 10, true}));
    narrow.mouseUp();
    EXPECT_EQ(narrow.mouseDown(19), (Change{0, 10, true})); // tie between knobs apart: in knob
}

// Knobs on the same frame are at the same x, so every click there is a tie: the side of the click
// decides, or the out knob could never be grabbed again once both sit at frame 0. A tie between
// knobs apart (a click midway) still goes to the in knob.
TEST(TrimBarModel, ATieGoesToTheKnobOnTheClickedSide) {
    struct Row {
        int64_t in, out;
        double x;
        Change expected;
    };
    for (const Row& row : std::vector<Row>{{0, 0, 60, {0, 5, false}},
                                           {0, 0, 10, {0, 0, true}},
                                           {10, 10, 60, {5, 10, true}},
                                           {5, 5, 90, {5, 8, false}},
                                           {5, 5, 30, {2, 5, true}},
                                           {2, 6, 50, {4, 6, true}}}) {
        SCOPED_TRACE(testing::Message() << row.in << "-" << row.out << " at " << row.x);
        TrimBarModel bar(11);
        bar.setBounds({120, 28}); // track 10 … 110: 10 points per frame
        bar.mouseDown(110);
        bar.mouseDragged(bar.track().xForFrame(row.out));
        bar.mouseUp();
        bar.mouseDown(10);
        bar.mouseDragged(bar.track().xForFrame(row.in));
        bar.mouseUp();
        ASSERT_EQ(bar.inFrame(), row.in);
        ASSERT_EQ(bar.outFrame(), row.out);
        EXPECT_EQ(bar.mouseDown(row.x), row.expected);
    }
}

TEST(TrimBarModel, RoundingClampingAndTheKnobsNeverCross) {
    TrimBarModel bar(11);
    bar.setBounds({120, 28}); // track 10 … 110: 10 points per frame
    struct Row {
        double x;
        int64_t frame;
    };
    for (const Row& row : std::vector<Row>{{25, 2}, {24.9, 1}, {-50, 0}, {500, 10}}) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(bar.track().frameForX(row.x), row.frame);
    }
    // Out knob to 5, then the in knob dragged past it stops at 5; mouse up reports nothing more.
    EXPECT_EQ(bar.mouseDown(100), (Change{0, 9, false}));
    EXPECT_EQ(bar.mouseDragged(60), (Change{0, 5, false}));
    EXPECT_EQ(bar.mouseDragged(60), (Change{0, 5, false})); // every step reports, changed or not
    bar.mouseUp();
    EXPECT_EQ(bar.mouseDragged(60), std::nullopt);
    EXPECT_EQ(bar.mouseDown(12), (Change{0, 5, true}));
    EXPECT_EQ(bar.mouseDragged(105), (Change{5, 5, true}));
    EXPECT_EQ(bar.valueDescription(), "6 to 6");
    bar.mouseUp();
    // Equal knobs: a click picks the in knob; dragging left moves it and frees the out knob.
    EXPECT_EQ(bar.mouseDown(30), (Change{2, 5, true}));
    bar.mouseUp();
    EXPECT_EQ(bar.mouseDown(100), (Change{2, 9, false}));
}

// The keyboard moves one knob to a frame; the knobs never cross, and a move that leaves the knob
// where it was reports nothing.
TEST(TrimBarModel, KeyMovesClampAndReportOnlyChanges) {
    using Knob = TrimBarModel::Knob;
    struct Row {
        Knob knob;
        int64_t to;
        std::optional<Change> expected;
        const char* description;
    };
    TrimBarModel bar(100);
    for (const Row& row : std::vector<Row>{{Knob::inKnob, 9, Change{9, 99, true}, "10 to 100"},
                                           {Knob::outKnob, 49, Change{9, 49, false}, "10 to 50"},
                                           {Knob::outKnob, 49, std::nullopt, "10 to 50"},
                                           {Knob::inKnob, 70, Change{49, 49, true}, "50 to 50"},
                                           {Knob::outKnob, 10, std::nullopt, "50 to 50"},
                                           {Knob::inKnob, -5, Change{0, 49, true}, "1 to 50"},
                                           {Knob::outKnob, 500, Change{0, 99, false}, "1 to 100"},
                                           {Knob::none, 3, std::nullopt, "1 to 100"}}) {
        SCOPED_TRACE(testing::Message() << (row.knob == Knob::inKnob ? "in" : "out") << " to " << row.to);
        EXPECT_EQ(bar.moveKnob(row.knob, row.to), row.expected);
        EXPECT_EQ(bar.valueDescription(), row.description);
    }
    TrimBarModel one(1);
    EXPECT_EQ(one.moveKnob(Knob::outKnob, 5), std::nullopt);
    EXPECT_EQ(one.outFrame(), 0);
}

TEST(FrameScrubberModel, GesturesReportOnlyFrameChanges) {
    FrameScrubberModel scrubber(0);
    EXPECT_EQ(scrubber.frameCount(), 1);
    EXPECT_EQ(scrubber.valueDescription(), "1 / 1");
    EXPECT_EQ(scrubber.mouseDown(300), std::nullopt);

    FrameScrubberModel five(5);
    five.setBounds({100, 28}); // 80-point track, 20 per frame
    EXPECT_EQ(five.filledWidth(), 0);
    EXPECT_EQ(five.mouseDragged(50), std::nullopt); // no gesture yet
    EXPECT_EQ(five.mouseDown(40), 2);               // 1.5 rounds away from zero
    EXPECT_EQ(five.mouseDragged(45), std::nullopt); // jitter within the same frame
    EXPECT_EQ(five.mouseDragged(60), 3);
    EXPECT_EQ(five.mouseDragged(80), 4);
    EXPECT_EQ(five.mouseDragged(-40), 0);
    five.mouseUp();
    EXPECT_EQ(five.mouseDragged(90), std::nullopt);
    five.setCurrentFrame(4);
    EXPECT_EQ(five.filledWidth(), 80);

    five.setFrameCount(3);
    five.setCurrentFrame(std::min<int64_t>(2, 7));
    EXPECT_EQ(five.valueDescription(), "3 / 3");

    // The keyboard's moves clamp to the track and report only a change of frame.
    five.setFrameCount(5);
    five.setCurrentFrame(0);
    EXPECT_EQ(five.moveToFrame(3), 3);
    EXPECT_EQ(five.moveToFrame(3), std::nullopt);
    EXPECT_EQ(five.moveToFrame(13), 4);
    EXPECT_EQ(five.moveToFrame(-1), 0);
    EXPECT_EQ(five.moveToFrame(-1), std::nullopt);
    EXPECT_EQ(FrameScrubberModel(1).moveToFrame(1), std::nullopt);
}

TEST(CropModel, FitsTheImageAndNormalisesFromTheTopLeft) {
    CropModel crop({400, 200});
    Size report = crop.layout({300, 300});
    EXPECT_EQ(crop.imageRect(), (Rect{0, 75, 300, 150}));
    EXPECT_EQ(crop.selection(), crop.imageRect());
    EXPECT_EQ(report, (Size{400, 200}));

    struct Row {
        Rect selection;
        Rect normalized;
        Size report;
    };
    for (const Row& row : std::vector<Row>{{{0, 150, 150, 75}, {0, 0, 0.5, 0.5}, {200, 100}},
                                           {{150, 75, 150, 75}, {0.5, 0.5, 0.5, 0.5}, {200, 100}},
                                           {{400, 400, 10, 10}, {0, 0, 1, 1}, {400, 200}}}) {
        crop.setSelection(row.selection);
        EXPECT_EQ(crop.normalizedCropRect(), row.normalized);
        EXPECT_EQ(crop.reportedSize(), row.report);
    }
}

TEST(CropModel, AClickDrawsAMinimumSelectionAndMovesStopAtTheEdges) {
    CropModel crop({400, 200});
    crop.layout({300, 300});
    crop.setSelection({100, 100, 100, 100});
    // Inside the image, outside the selection and the corners' reach.
    crop.mouseDown({20, 200});
    EXPECT_EQ(crop.active(), CropModel::Handle::newDrag);
    auto report = crop.mouseUp();
    ASSERT_TRUE(report);
    EXPECT_EQ(crop.selection(), (Rect{20, 200, 24, 24}));
    // Near the upper edge the grown selection is clipped to the image.
    crop.mouseDown({250, 220});
    crop.mouseUp();
    EXPECT_EQ(crop.selection(), (Rect{250, 220, 24, 5}));

    crop.setSelection({100, 100, 100, 100});
    crop.mouseDown({150, 150});
    EXPECT_EQ(crop.active(), CropModel::Handle::move);
    crop.mouseDragged({900, -900});
    EXPECT_EQ(crop.selection(), (Rect{200, 75, 100, 100}));
    EXPECT_EQ(crop.mouseUp(), std::nullopt);
    EXPECT_EQ(crop.active(), CropModel::Handle::none);
    EXPECT_EQ(crop.mouseDragged({10, 10}), std::nullopt);
}

TEST(CropModel, CornersWinInOrderAndFlipAroundTheFixedCorner) {
    CropModel crop({400, 200});
    crop.layout({300, 300});
    crop.setSelection({100, 100, 30, 30}); // reaches of all four corners overlap in the middle
    EXPECT_EQ(crop.hitTest({115, 115}), CropModel::Handle::topLeft);
    EXPECT_EQ(crop.hitTest({150, 140}), CropModel::Handle::topRight);
    EXPECT_EQ(crop.hitTest({150, 90}), CropModel::Handle::bottomRight);
    EXPECT_EQ(crop.hitTest({80, 80}), CropModel::Handle::bottomLeft); // outside the selection
    EXPECT_EQ(crop.hitTest({10, 10}), CropModel::Handle::none);       // outside the image

    crop.setSelection({100, 100, 100, 60});
    crop.mouseDown({100, 160}); // top-left handle; anchor is the bottom-right corner (200, 100)
    crop.mouseDragged({250, 80});
    EXPECT_EQ(crop.selection(), (Rect{200, 80, 50, 20}));
    EXPECT_EQ(crop.active(), CropModel::Handle::topLeft);
}

// The keyboard moves one edge by whole pixels of the recording, whatever the scale it is shown at
// (here 0.75 points a pixel); an edge stops a pixel short of the opposite one.
TEST(CropModel, EdgesMoveByImagePixels) {
    using Edge = CropModel::Edge;
    CropModel crop({400, 200});
    EXPECT_EQ(crop.moveEdge(Edge::left, 10), std::nullopt) << "nothing laid out yet";
    crop.layout({300, 300}); // image at (0, 75, 300, 150)
    struct Row {
        Edge edge;
        int64_t to;
        std::optional<Size> report;
        int64_t at;
    };
    for (const Row& row : std::vector<Row>{{Edge::left, 10, Size{390, 200}, 10},
                                           {Edge::left, 10, std::nullopt, 10},
                                           {Edge::top, 50, Size{390, 150}, 50},
                                           {Edge::bottom, 20, Size{390, 1}, 51},
                                           {Edge::bottom, 900, Size{390, 150}, 200},
                                           {Edge::right, 0, Size{1, 150}, 11},
                                           {Edge::right, 395, Size{385, 150}, 395}}) {
        SCOPED_TRACE(testing::Message() << int(row.edge) << " to " << row.to);
        EXPECT_EQ(crop.moveEdge(row.edge, row.to), row.report);
        EXPECT_EQ(crop.edgePixel(row.edge), row.at);
    }
    // What the editing operation gets: exact fractions of the picture, from its top-left corner.
    const Rect n = crop.normalizedCropRect();
    EXPECT_DOUBLE_EQ(n.x * 400, 10);
    EXPECT_DOUBLE_EQ(n.y * 200, 50);
    EXPECT_DOUBLE_EQ(n.width * 400, 385);
    EXPECT_DOUBLE_EQ(n.height * 200, 150);
    EXPECT_EQ(crop.edgeRange(Edge::left).highest, 394);
    EXPECT_EQ(crop.edgeRange(Edge::bottom).lowest, 51);
}

TEST(CropModel, DegenerateImagesAndTheFlipToWidgetSpace) {
    CropModel flat({400, 0});
    EXPECT_EQ(flat.imageAspect(), 1);
    CropModel thin({0, 200});
    EXPECT_EQ(thin.imageAspect(), 0);
    thin.layout({300, 300});
    EXPECT_EQ(thin.imageRect(), (Rect{0, 0, 300, 300}));
    CropModel unsized({640, 480});
    EXPECT_EQ(unsized.normalizedCropRect(), (Rect{0, 0, 1, 1}));
    EXPECT_EQ(unsized.reportedSize(), (Size{640, 480}));

    // The widget's top-left quarter of a 300 × 300 overlay is the model's upper-left quarter.
    Rect widgetRect{0, 0, 150, 150};
    EXPECT_EQ(FlippedSpace::flip(widgetRect, 300), (Rect{0, 150, 150, 150}));
    EXPECT_EQ(FlippedSpace::flip(FlippedSpace::flip(widgetRect, 300), 300), widgetRect);
    EXPECT_EQ(FlippedSpace::flip(Point{10, 20}, 300), (Point{10, 280}));
}

} // namespace
} // namespace movlark::test
