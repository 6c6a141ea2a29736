/*
 * Tests the recording clock, the annotation store that reads it, and the handler that turns a drag
 * into an annotation. Time comes from a variable the tests set, so elapsed times can be worked out
 * exactly. The store tells its observers about changes, and the tests collect these to see that a
 * call with nothing to do stays silent. The handler depends on its capture region, which the tests
 * set before they expect useful points from it.
 */
#include "Recording/AnnotationDrawingHandler.hpp"
#include "Recording/AnnotationStore.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// The clock reads `now` through `this`, so a rig must stay where it was built: a copy would share
// a clock that still follows the first rig. Members are initialised in this order, and the store
// needs the clock to exist first.
struct ClockRig {
    double now = 50;
    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>([this] { return now; });
    AnnotationStore store{clock};
};

Annotation annotationAt(double t) {
    Annotation annotation;
    annotation.id = std::to_string(t);
    annotation.startTime = t;
    return annotation;
}

TEST(AnnotationClock, StandsStillWhilePausedAndReadsZeroWhenStopped) {
    ClockRig rig;
    EXPECT_EQ(rig.store.elapsedRecordingTime(), 0);
    rig.store.resumeRecording(); // no pause in progress: nothing changes
    rig.store.beginRecording();  // clock starts at 50
    struct Step {
        double at;
        enum { pause, resume, read } action;
        double reads;
    } steps[] = {
        {60, Step::pause, 10}, {62, Step::read, 10},   {64, Step::resume, 10},
        {70, Step::read, 16},  {71, Step::pause, 17},  {72, Step::pause, 18}, // the later pause start wins
        {75, Step::resume, 18}, {75, Step::resume, 18}, {80, Step::read, 23},
    };
    // Elapsed time is now, less the start at 50, less the finished pauses. The first pause lasts
    // 64 - 60 = 4, so 70 reads 16. The second counts from 72, not 71, and adds 3, so 80 reads 80 -
    // 50 - 7 = 23. The repeated resume at 75 adds nothing.
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "at " << step.at);
        rig.now = step.at;
        if (step.action == Step::pause) rig.store.pauseRecording();
        if (step.action == Step::resume) rig.store.resumeRecording();
        EXPECT_DOUBLE_EQ(rig.store.elapsedRecordingTime(), step.reads);
    }
    // A frame grabbed inside a pause reads as the pause's start; one before the beginning as 0.
    EXPECT_DOUBLE_EQ(rig.clock->elapsedAt(61), 10);
    // Only pauses before the asked time are taken off: 66 - 50 - 4 = 12, although 7 seconds have
    // been paused in all by now.
    EXPECT_DOUBLE_EQ(rig.clock->elapsedAt(66), 12);
    EXPECT_DOUBLE_EQ(rig.clock->elapsedAt(40), 0);
    rig.store.reset();
    EXPECT_EQ(rig.store.elapsedRecordingTime(), 0);
}

TEST(AnnotationStore, ListUndoResetAndNotifications) {
    ClockRig rig;
    std::vector<AnnotationStore::Change> changes;
    const int token = rig.store.addObserver([&](AnnotationStore::Change change) { changes.push_back(change); });

    rig.store.undoLastAnnotation(); // empty: no change
    EXPECT_TRUE(changes.empty());
    for (double t : {1.0, 2.0, 3.0})
        rig.store.append(annotationAt(t));
    rig.store.undoLastAnnotation();
    // Fatal on a mismatch, because the next line indexes the second element.
    ASSERT_EQ(rig.store.annotations().size(), 2u);
    EXPECT_EQ(rig.store.annotations()[1].startTime, 2.0);

    rig.store.setActiveTool(AnnotationTool::highlight);
    rig.store.setActiveColor(AnnotationColor::yellow);
    rig.store.setActiveLineWidth(5);
    // A reset empties the list but keeps the chosen tool, colour and line width.
    rig.store.reset();
    EXPECT_TRUE(rig.store.annotations().empty());
    EXPECT_EQ(rig.store.activeTool(), AnnotationTool::highlight);
    EXPECT_EQ(rig.store.activeColor(), AnnotationColor::yellow);
    EXPECT_EQ(rig.store.activeLineWidth(), 5);

    // A list left from an earlier recording is emptied by the next beginning, in one change.
    rig.store.append(annotationAt(4));
    // Drops the notifications gathered so far, so the comparison below sees only what
    // beginRecording sends.
    changes.clear();
    rig.store.beginRecording();
    EXPECT_TRUE(rig.store.annotations().empty());
    EXPECT_EQ(changes, (std::vector<AnnotationStore::Change>{AnnotationStore::Change::annotations}));

    rig.store.removeObserver(token);
    rig.store.append(annotationAt(5));
    // Still the one change from beginRecording: the append after the removal reached no observer.
    EXPECT_EQ(changes.size(), 1u);
}

// Overlay y grows downwards and normalised y upwards. With this region x becomes (x - 100) / 400
// and y becomes (500 - y) / 300, so (0, 650) gives (-0.25, -0.5): points outside the region are
// not clamped.
TEST(AnnotationDrawingHandler, NormalisesOverlayPointsToTheRegion) {
    AnnotationDrawingHandler handler;
    EXPECT_EQ(handler.normalize({300, 350}), (Point{0, 0})); // no region yet
    handler.captureRegion = {100, 200, 400, 300};
    struct Row {
        Point overlay;
        Point normalised;
    } rows[] = {
        {{300, 350}, {0.5, 0.5}}, {{100, 500}, {0, 0}}, {{500, 200}, {1, 1}}, {{0, 650}, {-0.25, -0.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.overlay.x << "," << row.overlay.y);
        EXPECT_EQ(handler.normalize(row.overlay), row.normalised);
    }
}

// On this 1000 by 1000 region the click ends at (0.505, 0.495), about 0.007 from the start, and is
// rejected, while a move of 0.01 is accepted. The limit lies between the two.
TEST(AnnotationDrawingHandler, FinishingADragMakesAnAnnotationUnlessItIsTooShort) {
    AnnotationDrawingHandler handler;
    handler.captureRegion = {0, 0, 1000, 1000};
    EXPECT_FALSE(handler.finishDraw({10, 10}, 1)); // no drag

    struct Row {
        const char* name;
        AnnotationTool tool;
        Point end; // overlay; the drag starts at normalised (0.5, 0.5) = overlay (500, 500)
        bool makes;
    } rows[] = {
        {"a real drag", AnnotationTool::arrow, {700, 300}, true},
        {"a click", AnnotationTool::rectangle, {505, 505}, false}, // 0.007 normalised
        {"just long enough", AnnotationTool::highlight, {510, 500}, true},
        {"text skips the distance test", AnnotationTool::text, {500, 500}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Sets the drag state directly. Both points start at the centre, so a correct end point
        // below can only come from the argument of finishDraw.
        handler.inProgress = AnnotationDrawingHandler::InProgressAnnotation{
            row.tool, {AnnotationColor::blue, 4}, {0.5, 0.5}, {0.5, 0.5}};
        const std::optional<Annotation> made = handler.finishDraw(row.end, 7.5);
        // The drag is over even when it was too short to keep, so a rejected click leaves no state
        // behind.
        EXPECT_FALSE(handler.inProgress);
        ASSERT_EQ(made.has_value(), row.makes);
        if (!made) continue;
        EXPECT_EQ(made->tool, row.tool);
        EXPECT_EQ(made->startTime, 7.5);
        EXPECT_EQ(made->startPoint, (Point{0.5, 0.5}));
        EXPECT_EQ(made->endPoint, handler.normalize(row.end));
        EXPECT_EQ(made->style, (AnnotationStyle{AnnotationColor::blue, 4}));
        // The text stays unset even for the text tool; finishing the drag does not fill it in.
        EXPECT_FALSE(made->text);
        EXPECT_EQ(made->id.size(), 36u);
    }
}

} // namespace
} // namespace movlark
