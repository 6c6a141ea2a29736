/*
 * Checks how mouse input over a selected region becomes stored annotations, and the geometry for
 * drawing them and the selection overlay. The input tests feed screen points to the input object,
 * which works through the drawing handler and the store, and then read the results back from
 * those. Screen y grows upwards while normalized y grows downwards from the region's top. The
 * arrow, text background and overlay checks need none of that wiring and compare plain function
 * results with worked numbers.
 */
#include "Recording/AnnotationDrawingHandler.hpp"
#include "Recording/AnnotationInput.hpp"
#include "Recording/AnnotationStore.hpp"
#include "Recording/OverlayGeometry.hpp"
#include "Recording/RecordingClock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// The store, the handler over the selection (100, 100, 400, 200) and the input, with the text
// field's opening and closing counted.
struct Fixture {
    // The input is given pointers to the store and the handler, so both are declared before it and
    // outlive it on destruction.
    AnnotationStore store;
    AnnotationDrawingHandler handler;
    AnnotationInput input;
    std::vector<Rect> opened;
    int closed = 0;

    // The callbacks capture this and the input holds addresses of members, so a fixture must stay
    // where it was built and not be copied or moved.
    Fixture() {
        handler.captureRegion = Rect{100, 100, 400, 200};
        input.setObjects(&store, &handler);
        input.callbacks().openTextField = [this](Rect frame, AnnotationColor) { opened.push_back(frame); };
        input.callbacks().closeTextField = [this] { ++closed; };
    }
};

TEST(AnnotationInput, DragsBecomeAnnotationsAndShortOnesAreDropped) {
    struct Row {
        const char* name;
        AnnotationTool tool;
        Point from;
        Point to;
        bool added;
    };
    // The third row covers 3 / 400 = 0.0075 of the region's width and no height, which is too
    // short to keep.
    const std::vector<Row> rows = {
        {"arrow corner to corner", AnnotationTool::arrow, {100, 300}, {500, 100}, true},
        {"rectangle", AnnotationTool::rectangle, {150, 150}, {250, 250}, true},
        {"3 points across a 400-point region", AnnotationTool::highlight, {200, 200}, {203, 200}, false},
        {"a click", AnnotationTool::arrow, {200, 200}, {200, 200}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.store.setActiveTool(row.tool);
        f.store.setActiveColor(AnnotationColor::blue);
        f.input.mouseDown(row.from);
        f.input.mouseDragged(row.to);
        // Rows that end up dropped are in progress here too: the length is judged on release, not
        // while dragging.
        ASSERT_TRUE(f.handler.inProgress);
        f.input.mouseUp(row.to);
        EXPECT_FALSE(f.handler.inProgress);
        ASSERT_EQ(f.store.annotations().size(), row.added ? 1u : 0u);
        if (!row.added) continue;
        const Annotation& a = f.store.annotations()[0];
        EXPECT_EQ(a.tool, row.tool);
        EXPECT_EQ(a.style.color, AnnotationColor::blue);
        Point start = f.handler.normalize(row.from), end = f.handler.normalize(row.to);
        EXPECT_EQ(a.startPoint, start);
        EXPECT_EQ(a.endPoint, end);
        // Drawn back where it was drawn.
        EXPECT_EQ(f.input.denormalize(a.startPoint), row.from);
        EXPECT_EQ(f.input.denormalize(a.endPoint), row.to);
    }
    Fixture f;
    // The region spans x 100 to 500 and y 100 to 300. Its top left corner (100, 300) gives (300 -
    // 300) / 200 = 0 for y, and the bottom right (500, 100) gives (300 - 100) / 200 = 1.
    EXPECT_EQ(f.handler.normalize({100, 300}), (Point{0, 0}));
    EXPECT_EQ(f.handler.normalize({500, 100}), (Point{1, 1}));
}

TEST(AnnotationInput, WithoutStoreOrHandlerInputIsIgnored) {
    AnnotationDrawingHandler handler;
    AnnotationInput input;
    input.setObjects(nullptr, &handler);
    input.mouseDown({1, 1});
    EXPECT_FALSE(handler.inProgress);
    // There is no store to inspect, so this call only has to return without crashing.
    input.confirmText("ab");
}

TEST(AnnotationInput, TextFieldsOpenReplaceAndConfirm) {
    // The clock's function shares this value, so the test moves time by assigning to it and needs
    // no sleeping. Recording begins at 0, which makes the later 2.5 the expected start time.
    auto time = std::make_shared<double>(0);
    AnnotationStore store(std::make_shared<RecordingClock>([time] { return *time; }));
    Fixture f;
    f.input.setObjects(&store, &f.handler);
    store.setActiveTool(AnnotationTool::text);
    store.beginRecording();

    f.input.mouseDown({200, 250});
    ASSERT_EQ(f.opened.size(), 1u);
    // The field starts at the click's x and is centred on its y: 250 - 24 / 2 = 238.
    EXPECT_EQ(f.opened[0], (Rect{200, 238, 200, 24}));
    f.input.mouseDown({300, 150}); // the first field is dropped
    EXPECT_EQ(f.closed, 1);
    EXPECT_EQ(f.opened.size(), 2u);
    EXPECT_FALSE(f.handler.inProgress) << "text starts no drag";

    *time = 2.5; // stamped when confirmed, not when clicked
    f.input.confirmText("Hi");
    EXPECT_EQ(f.closed, 2);
    ASSERT_EQ(store.annotations().size(), 1u);
    const Annotation& a = store.annotations()[0];
    EXPECT_EQ(a.tool, AnnotationTool::text);
    EXPECT_EQ(a.text, std::optional<std::string>("Hi"));
    EXPECT_DOUBLE_EQ(a.startTime, 2.5);
    EXPECT_EQ(a.startPoint, f.handler.normalize({300, 150}));
    EXPECT_EQ(a.endPoint, a.startPoint);

    // Confirming an empty text still closes the field and forgets its point, taking the count from
    // 2 to 3.
    f.input.mouseDown({200, 200});
    f.input.confirmText("");
    EXPECT_EQ(store.annotations().size(), 1u) << "an empty text adds nothing";
    EXPECT_EQ(f.closed, 3);
    EXPECT_FALSE(f.input.textFieldPoint());
}

TEST(AnnotationInput, ArrowHeads) {
    struct Row {
        double shaft;
        double lineWidth;
        double head;
    };
    // The expected heads fit the smaller of five line widths and 30% of the shaft: min(20, 30) =
    // 20, min(20, 6) = 6 and min(15, 300) = 15.
    for (const Row& row : std::vector<Row>{{100, 4, 20}, {20, 4, 6}, {1000, 3, 15}}) {
        SCOPED_TRACE(row.shaft);
        auto head = AnnotationInput::arrowHead({0, 0}, {row.shaft, 0}, row.lineWidth);
        ASSERT_TRUE(head);
        EXPECT_EQ((*head)[0], (Point{row.shaft, 0}));
        // Both sides lie behind the tip at ±30°.
        for (int i = 1; i < 3; ++i) {
            EXPECT_NEAR((*head)[i].x, row.shaft - row.head * std::cos(M_PI / 6), 1e-9);
            EXPECT_NEAR(std::fabs((*head)[i].y), row.head * std::sin(M_PI / 6), 1e-9);
        }
        // A negative product means the two sides lie on opposite sides of the shaft.
        EXPECT_LT((*head)[1].y * (*head)[2].y, 0);
    }
    // A shaft without length has no direction, so there is no head.
    EXPECT_FALSE(AnnotationInput::arrowHead({5, 5}, {5, 5}, 3));
    // The padding is 4 at the left and right and 2 above and below: 10 - 4 = 6 and 50 + 8 = 58, 20
    // - 2 = 18 and 16 + 4 = 20.
    EXPECT_EQ(AnnotationInput::textBackground({10, 20}, {50, 16}), (Rect{6, 18, 58, 20}));
}

TEST(OverlayGeometry, LabelsHandlesAndContrast) {
    // Both sides must reach 20, which itself is enough; a long side doesn't make up for a short
    // one.
    EXPECT_TRUE(OverlayGeometry::isLargeEnough({0, 0, 20, 20}));
    EXPECT_FALSE(OverlayGeometry::isLargeEnough({0, 0, 19, 40}));
    EXPECT_FALSE(OverlayGeometry::isLargeEnough({0, 0, 40, 19.9}));
    // Fractions are cut off, not rounded: 400.7 is shown as 400.
    EXPECT_EQ(OverlayGeometry::sizeLabelText({0, 0, 400.7, 300.2}), "400 \u00D7 300");

    struct Row {
        const char* name;
        Rect selection;
        Point origin;
    };
    // Labels are centred: 100 + 200 / 2 - 60 / 2 = 170. Below, the origin is 100 - 14 - 12 = 74;
    // for the selection at y 10 that would be -16, off the screen, so the label goes 6 above the
    // top edge, at 10 + 100 + 6 = 116.
    const Size text{60, 14};
    for (const Row& row :
         std::vector<Row>{{"10 above the bottom: label above", {100, 10, 200, 100}, {170, 116}},
                          {"100 above: label below", {100, 100, 200, 100}, {170, 74}}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OverlayGeometry::sizeLabelOrigin(row.selection, text), row.origin);
    }
    EXPECT_EQ(OverlayGeometry::sizeLabelBackground({170, 74}, text), (Rect{164, 71, 72, 20}));

    // The order matters to code that picks a handle by index: 0 is the corner with the smallest x
    // and y, 4 the middle of the right side, 7 the corner with the largest x and y.
    auto handles = OverlayGeometry::handlePoints({100, 100, 200, 100});
    EXPECT_EQ(handles[0], (Point{100, 100}));
    EXPECT_EQ(handles[4], (Point{300, 150}));
    EXPECT_EQ(handles[7], (Point{300, 200}));
    EXPECT_EQ(OverlayGeometry::handleSquare(handles[7]), (Rect{297, 197, 6, 6}));

    EXPECT_DOUBLE_EQ(OverlayGeometry::dimmingAlpha(false), 0.35);
    EXPECT_DOUBLE_EQ(OverlayGeometry::dimmingAlpha(true), 0.45);
    EXPECT_DOUBLE_EQ(OverlayGeometry::outlineWidth(false), 2);
    EXPECT_DOUBLE_EQ(OverlayGeometry::outlineWidth(true), 3);
    EXPECT_DOUBLE_EQ(OverlayGeometry::pickerDimmingAlpha(true), 0.4);
    EXPECT_DOUBLE_EQ(OverlayGeometry::pickerLineWidth(true), 4);
}

} // namespace
} // namespace movlark::test
