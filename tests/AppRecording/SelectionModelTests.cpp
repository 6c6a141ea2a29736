/*
 * Drives a SelectionModel with synthetic mouse and key events and checks the rectangle it holds
 * and the callbacks it fires. Recorder wires the callbacks to vectors, so a test compares an
 * ordered log of names and, for the two events that carry one, the reported rectangles. The mode
 * decides what an event means: selecting, ready, recording, countdown or annotating. Ready-mode
 * tests therefore first drag out a rectangle, then enter the mode, then clear the logs.
 * Coordinates have y growing upwards, so a rectangle's origin is its bottom-left corner.
 */
#include "Recording/AnnotationStore.hpp"
#include "Recording/SelectionModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using Edge = SelectionModel::ResizeEdge;
using Cursor = SelectionModel::Cursor;

// Takes an optional because currentRect() is empty until something is selected. ASSERT_TRUE leaves
// only this helper on failure, which is enough to keep the dereferences below from touching an
// empty value; the calling test goes on.
void expectRect(const std::optional<Rect>& actual, const Rect& expected) {
    ASSERT_TRUE(actual.has_value());
    EXPECT_DOUBLE_EQ(actual->x, expected.x);
    EXPECT_DOUBLE_EQ(actual->y, expected.y);
    EXPECT_DOUBLE_EQ(actual->width, expected.width);
    EXPECT_DOUBLE_EQ(actual->height, expected.height);
}

// With no flags given, the event is a plain key press without modifiers.
KeyEvent key(uint16_t code, uint64_t flags = 0) {
    return KeyEvent{code, flags};
}

// A model over a 1440 × 900 screen that records what it reports.
struct Recorder {
    // The callbacks installed in the constructor capture this, so a Recorder has to stay where it
    // was built; a copy's callbacks would still write into the source object.
    SelectionModel model{Rect{0, 0, 1440, 900}};
    std::vector<std::string> events;
    // Filled only by "complete" and "moved", so its indexes match the positions in events only
    // while no other event has been logged.
    std::vector<Rect> rects;
    std::vector<Cursor> cursors;
    std::vector<std::string> announcements;

    Recorder() {
        auto& c = model.callbacks();
        // Builds a callback without arguments that logs a fixed name. Only the pointer is
        // captured, which is fine for the string literals passed below.
        auto note = [this](const char* name) { return [this, name] { events.push_back(name); }; };
        // The comma operator makes both pushes one statement: the name goes into the log and the
        // rectangle into rects.
        c.onSelectionComplete = [this](Rect r) { events.push_back("complete"), rects.push_back(r); };
        c.onSelectionMoved = [this](Rect r) { events.push_back("moved"), rects.push_back(r); };
        c.onCancel = note("cancel");
        c.onPauseResume = note("pause");
        c.onStop = note("stop");
        c.onSave = note("save");
        c.onShare = note("share");
        c.onReadyConfirm = note("confirm");
        c.onAnnotationToggle = note("toggle");
        c.onAnnotationUndo = note("undo");
        c.onCountdownSkip = note("skip");
        c.setCursor = [this](Cursor cursor) { cursors.push_back(cursor); };
        // The second argument of an announcement is ignored; only its text is checked.
        c.announce = [this](const std::string& text, int) { announcements.push_back(text); };
    }

    // One complete gesture with a single drag event, which already carries the end point that the
    // release repeats.
    void drag(Point from, Point to) {
        model.mouseDown(from);
        model.mouseDragged(to);
        model.mouseUp(to);
    }
    // Ready mode with the rectangle (100, 100, 200, 100).
    void ready() {
        // The drag itself reports "complete", so the logs are cleared afterwards and a test sees
        // only what it causes in ready mode. The announcements are not cleared.
        drag({100, 100}, {300, 200});
        model.enterReadyMode();
        events.clear();
        rects.clear();
        cursors.clear();
    }
};

// The drag runs down and to the left, so the origin must come from the end point: x 100 and y 50,
// with sizes 300 - 100 = 200 and 300 - 50 = 250.
TEST(SelectionModel, SelectingByMouseSpansTheDragAndAClickReportsNothing) {
    Recorder r;
    r.model.mouseDown({300, 300});
    r.model.mouseUp({300, 300});
    EXPECT_TRUE(r.events.empty());
    r.drag({300, 300}, {100, 50});
    // An exact comparison of the whole log: the click before the drag must not have added an entry
    // either.
    ASSERT_EQ(r.events, (std::vector<std::string>{"complete"}));
    expectRect(r.rects.back(), {100, 50, 200, 250});
}

TEST(SelectionModel, GrabZonesCornersWinOverSides) {
    Recorder r;
    EXPECT_EQ(r.model.hitTestEdge({100, 100}), std::nullopt) << "no rectangle yet";
    r.ready();
    struct Row {
        Point p;
        std::optional<Edge> edge;
    };
    // The rectangle spans x 100 to 300 and y 100 to 200. A point 8 away from an edge still grabs
    // it (92, 308), one 9 away does not (209, 309). The point (95, 203) is within reach of both
    // the left and the top side, and the corner wins.
    const std::vector<Row> rows = {
        {{95, 203}, Edge::topLeft}, {{200, 206}, Edge::top},        {{305, 195}, Edge::topRight},
        {{92, 150}, Edge::left},    {{308, 150}, Edge::right},      {{100, 100}, Edge::bottomLeft},
        {{200, 94}, Edge::bottom},  {{300, 92}, Edge::bottomRight}, {{200, 150}, std::nullopt},
        {{50, 150}, std::nullopt},  {{200, 209}, std::nullopt},     {{309, 150}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.p.x) + "," + std::to_string(row.p.y));
        EXPECT_EQ(r.model.hitTestEdge(row.p), row.edge);
    }
    // The pointer's shape follows: inside open hand, outside arrow, edges resize.
    r.model.mouseMoved({200, 150});
    r.model.mouseMoved({50, 150});
    r.model.mouseMoved({95, 203});
    r.model.mouseMoved({200, 206});
    // Each of the four moves lands in a different zone, so one shape is expected per move, in
    // order.
    EXPECT_EQ(r.cursors, (std::vector<Cursor>{Cursor::openHand, Cursor::arrow, Cursor::resizeDiagonalTopLeft,
                                              Cursor::resizeVertical}));
}

TEST(SelectionModel, ReadyDragsMoveClampAndRefuseTooSmallResizes) {
    struct Row {
        const char* name;
        Point from;
        Point to;
        Rect expected;
    };
    // The drag's offset is applied to the rectangle (100, 100, 200, 100). Moving by 1800 stops at
    // x = 1440 - 200 = 1240, keeping the size, while a resize past the screen loses width instead:
    // 1440 - 100 = 1340. The axes are judged apart: from the top-left corner to (295, 230) the
    // width would be 5 and is refused, but the height still becomes 130.
    const std::vector<Row> rows = {
        {"move", {200, 150}, {250, 170}, {150, 120, 200, 100}},
        {"move past the right edge stops flush", {200, 150}, {2000, 150}, {1240, 100, 200, 100}},
        {"move past the bottom stops at 0", {200, 150}, {200, -500}, {100, 0, 200, 100}},
        {"left edge +190 would leave 10: refused on x, height untouched",
         {100, 150},
         {290, 150},
         {100, 100, 200, 100}},
        {"left edge -50", {100, 150}, {50, 150}, {50, 100, 250, 100}},
        {"top-left corner grows up and left", {100, 200}, {90, 230}, {90, 100, 210, 130}},
        {"top-left: x refused, y applied", {100, 200}, {295, 230}, {100, 100, 200, 130}},
        {"bottom edge up", {200, 100}, {200, 150}, {100, 150, 200, 50}},
        {"right edge past the screen is clipped", {300, 150}, {1600, 150}, {100, 100, 1340, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh model per row, so that each drag starts from the same rectangle.
        Recorder r;
        r.ready();
        r.model.mouseDown(row.from);
        r.model.mouseDragged(row.to);
        r.model.mouseUp(row.to);
        expectRect(r.model.currentRect(), row.expected);
        // The whole gesture yields a single report. Stopping here on a mismatch also keeps
        // rects.back() from being called on an empty vector.
        ASSERT_EQ(r.events, (std::vector<std::string>{"moved"}));
        expectRect(r.rects.back(), row.expected);
    }
}

// Each drag event is worked out from the rectangle at mouse-down. The first gives 200 - 50 = 150;
// the second would give 200 - 190 = 10, and the refusal goes back to 200, not to the 150 just
// shown.
TEST(SelectionModel, ResizeRefusalKeepsTheDragStartValuesNotThePreviousEvent) {
    Recorder r;
    r.ready();
    r.model.mouseDown({300, 150}); // right edge
    r.model.mouseDragged({250, 150});
    expectRect(r.model.currentRect(), {100, 100, 150, 100});
    r.model.mouseDragged({110, 150}); // width 10: refused, the drag's start width stays
    expectRect(r.model.currentRect(), {100, 100, 200, 100});
}

// The point is far from the rectangle and its grab zones. Unlike a click while selecting, which
// reports nothing, this one fires "complete" with the rectangle unchanged.
TEST(SelectionModel, AClickOutsideInReadyModeReportsTheRectangleAgain) {
    Recorder r;
    r.ready();
    r.model.mouseDown({800, 800});
    r.model.mouseUp({800, 800});
    ASSERT_EQ(r.events, (std::vector<std::string>{"complete"}));
    expectRect(r.rects.back(), {100, 100, 200, 100});
}

TEST(SelectionModel, KeyboardSelectionPlacesMovesAndResizes) {
    Recorder r;
    r.model.keyDown(key(KeyEvent::keyLeftArrow));
    EXPECT_FALSE(r.model.currentRect()) << "arrows outside keyboard mode do nothing";
    r.model.keyDown(key(KeyEvent::keySpace));
    // The starting size of 400 by 300 is centred on the screen: x = (1440 - 400) / 2 = 520 and y =
    // (900 - 300) / 2 = 300.
    expectRect(r.model.currentRect(), {520, 300, 400, 300});
    ASSERT_EQ(r.announcements.size(), 1u);
    EXPECT_NE(r.announcements[0].find("400 by 300"), std::string::npos) << r.announcements[0];
    EXPECT_EQ(r.model.accessibilityValue(), "400 by 300");
    r.model.keyDown(key(KeyEvent::keySpace));
    EXPECT_EQ(r.announcements.size(), 1u) << "Space in keyboard mode does nothing";

    struct Row {
        const char* name;
        KeyEvent event;
        Rect expected;
    };
    // The rows build on one another, so their order matters. An arrow steps by 10, or by 50 with
    // shift; option changes the size instead of the place. Resizing keeps the origin: option down
    // takes the height from 300 to 310 with y still 290, so the top edge rises from 590 to 600.
    const std::vector<Row> rows = {
        {"shift right", key(KeyEvent::keyRightArrow, KeyEvent::shiftFlag), {570, 300, 400, 300}},
        {"left", key(KeyEvent::keyLeftArrow), {560, 300, 400, 300}},
        {"down", key(KeyEvent::keyDownArrow), {560, 290, 400, 300}},
        {"option down grows upward", key(KeyEvent::keyDownArrow, KeyEvent::optionFlag), {560, 290, 400, 310}},
        {"option up shrinks from the top",
         key(KeyEvent::keyUpArrow, KeyEvent::optionFlag),
         {560, 290, 400, 300}},
        {"option right widens",
         key(KeyEvent::keyRightArrow, KeyEvent::optionFlag | KeyEvent::shiftFlag),
         {560, 290, 450, 300}},
        {"shift up", key(KeyEvent::keyUpArrow, KeyEvent::shiftFlag), {560, 340, 450, 300}},
        {"shift right again", key(KeyEvent::keyRightArrow, KeyEvent::shiftFlag), {610, 340, 450, 300}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        r.model.keyDown(row.event);
        expectRect(r.model.currentRect(), row.expected);
    }
    // The keyboard rectangle never leaves the screen.
    for (int i = 0; i < 20; ++i)
        r.model.keyDown(key(KeyEvent::keyUpArrow, KeyEvent::shiftFlag));
    // From y = 340 the sixth step of 50 would reach 640 and is held at 900 - 300 = 600; the other
    // presses change nothing.
    expectRect(r.model.currentRect(), {610, 600, 450, 300});

    r.model.keyDown(key(KeyEvent::keyReturn));
    // This is the only entry so far: the arrow presses changed the rectangle without reporting
    // "moved". Return is what hands it over.
    ASSERT_EQ(r.events, (std::vector<std::string>{"complete"}));
    expectRect(r.rects.back(), {610, 600, 450, 300});
    r.model.keyDown(key(KeyEvent::keyEscape));
    EXPECT_EQ(r.events.back(), "cancel");
}

// The keyboard rectangle stays inside the screen at every edge and never outgrows it; the origin
// is held at the edge, so a press back moves it off the edge at once.
TEST(SelectionModel, KeyboardSelectionStaysOnTheScreen) {
    Recorder r;
    r.model.keyDown(key(KeyEvent::keySpace));
    struct Row {
        const char* name;
        KeyEvent event;
        int presses;
        Rect expected;
    };
    // The rows share one model. Twenty steps of 50 from x = 520 would end at -480, yet one press
    // back gives 50, so the overshoot is not remembered. Widening from x = 1040 stops at the full
    // 1440 and has to pull the origin back to 0 to fit.
    const std::vector<Row> rows = {
        {"shift left past the left edge",
         key(KeyEvent::keyLeftArrow, KeyEvent::shiftFlag),
         20,
         {0, 300, 400, 300}},
        {"shift right once", key(KeyEvent::keyRightArrow, KeyEvent::shiftFlag), 1, {50, 300, 400, 300}},
        {"shift down past the bottom",
         key(KeyEvent::keyDownArrow, KeyEvent::shiftFlag),
         20,
         {50, 0, 400, 300}},
        {"shift right past the right edge",
         key(KeyEvent::keyRightArrow, KeyEvent::shiftFlag),
         30,
         {1040, 0, 400, 300}},
        {"widened past the screen's width",
         key(KeyEvent::keyRightArrow, KeyEvent::optionFlag | KeyEvent::shiftFlag),
         30,
         {0, 0, 1440, 300}},
        {"heightened past the screen's height",
         key(KeyEvent::keyDownArrow, KeyEvent::optionFlag | KeyEvent::shiftFlag),
         30,
         {0, 0, 1440, 900}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int i = 0; i < row.presses; ++i)
            r.model.keyDown(row.event);
        expectRect(r.model.currentRect(), row.expected);
    }
}

TEST(SelectionModel, OptionLeftStopsAtTheMinimumWidth) {
    Recorder r;
    r.model.keyDown(key(KeyEvent::keySpace));
    for (int i = 0; i < 37; ++i)
        r.model.keyDown(key(KeyEvent::keyLeftArrow, KeyEvent::optionFlag));
    // 37 steps of 10 take the width from 400 to 30, one step above the minimum. The next press may
    // land exactly on 20, and the one after it is without effect.
    ASSERT_DOUBLE_EQ(r.model.currentRect()->width, 30);
    r.model.keyDown(key(KeyEvent::keyLeftArrow, KeyEvent::optionFlag));
    EXPECT_DOUBLE_EQ(r.model.currentRect()->width, 20) << "not 20 below";
    r.model.keyDown(key(KeyEvent::keyLeftArrow, KeyEvent::optionFlag));
    EXPECT_DOUBLE_EQ(r.model.currentRect()->width, 20);
    // A mouse-down leaves keyboard mode.
    r.model.mouseDown({5, 5});
    EXPECT_FALSE(r.model.isKeyboardMode());
}

TEST(SelectionModel, ReadyKeysNudgeConfirmAndCancel) {
    Recorder r;
    r.ready();
    r.model.keyDown(key(KeyEvent::keyUpArrow, KeyEvent::shiftFlag));
    r.model.keyDown(key(KeyEvent::keyLeftArrow));
    r.model.keyDown(key(KeyEvent::keyS)); // not a ready key
    r.model.keyDown(key(KeyEvent::keySpace));
    r.model.keyDown(key(KeyEvent::keyReturn));
    r.model.keyDown(key(KeyEvent::keyEscape));
    // Nudges in ready mode are finer than in keyboard selection: 10 with shift, so y goes from 100
    // to 110, and 1 without, so x goes from 100 to 99. Both Space and Return confirm, and S leaves
    // no entry.
    EXPECT_EQ(r.events, (std::vector<std::string>{"moved", "moved", "confirm", "confirm", "cancel"}));
    expectRect(r.rects[0], {100, 110, 200, 100});
    expectRect(r.rects[1], {99, 110, 200, 100});
}

// A nudge is clamped into the screen as a drag is: the region being recorded stops flush with
// the edge, keeps its size, and each press past the edge still reports it there.
TEST(SelectionModel, ReadyNudgesStopAtTheScreenEdges) {
    struct Row {
        const char* name;
        KeyEvent event;
        int presses;
        Rect expected;
    };
    // The press counts go one step past the edge. To the right there are 1240 - 100 = 1140 points,
    // or 114 steps of 10, and the 115th must be held. Upwards 70 steps reach y = 800 and the 71st
    // is held.
    const std::vector<Row> rows = {
        {"shift left past the left edge",
         key(KeyEvent::keyLeftArrow, KeyEvent::shiftFlag),
         11,
         {0, 100, 200, 100}},
        {"left a point at a time past the left edge", key(KeyEvent::keyLeftArrow), 101, {0, 100, 200, 100}},
        {"shift down past the bottom",
         key(KeyEvent::keyDownArrow, KeyEvent::shiftFlag),
         11,
         {100, 0, 200, 100}},
        {"shift right past the right edge",
         key(KeyEvent::keyRightArrow, KeyEvent::shiftFlag),
         115,
         {1240, 100, 200, 100}},
        {"shift up past the top", key(KeyEvent::keyUpArrow, KeyEvent::shiftFlag), 71, {100, 800, 200, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder r;
        r.ready();
        for (int i = 0; i < row.presses; ++i)
            r.model.keyDown(row.event);
        expectRect(r.model.currentRect(), row.expected);
        ASSERT_EQ(r.rects.size(), static_cast<std::size_t>(row.presses)) << "one report per press";
        expectRect(r.rects.back(), row.expected);
        // Looks at the reports along the way too: a nudge that was reported outside and corrected
        // afterwards would pass the checks above.
        for (const Rect& reported : r.rects) {
            EXPECT_GE(reported.minX(), 0);
            EXPECT_GE(reported.minY(), 0);
            EXPECT_LE(reported.maxX(), 1440);
            EXPECT_LE(reported.maxY(), 900);
        }
    }
}

TEST(SelectionModel, RecordingAndCountdownKeys) {
    struct Row {
        const char* name;
        bool countdown;
        bool annotation;
        KeyEvent event;
        std::vector<std::string> expected;
    };
    // The countdown takes precedence: Space and Return skip it, and S and A lose their recording
    // meaning. Escape depends on the mode as well: it cancels, except while annotating, where it
    // fires the toggle and the recording goes on.
    const std::vector<Row> rows = {
        {"countdown: space skips", true, false, key(KeyEvent::keySpace), {"skip"}},
        {"countdown: return skips", true, false, key(KeyEvent::keyReturn), {"skip"}},
        {"countdown: escape cancels", true, false, key(KeyEvent::keyEscape), {"cancel"}},
        {"countdown: S does nothing", true, false, key(KeyEvent::keyS), {}},
        {"countdown: A does nothing", true, false, key(KeyEvent::keyA), {}},
        {"command-Z undoes without annotation mode",
         false,
         false,
         key(KeyEvent::keyZ, KeyEvent::commandFlag),
         {"undo"}},
        {"Z alone does nothing", false, false, key(KeyEvent::keyZ), {}},
        {"A toggles", false, false, key(KeyEvent::keyA), {"toggle"}},
        {"S saves", false, false, key(KeyEvent::keyS), {"save"}},
        {"shift-S shares", false, false, key(KeyEvent::keyS, KeyEvent::shiftFlag), {"share"}},
        {"return stops", false, false, key(KeyEvent::keyReturn), {"stop"}},
        {"escape cancels", false, false, key(KeyEvent::keyEscape), {"cancel"}},
        {"escape while annotating leaves annotation mode", false, true, key(KeyEvent::keyEscape), {"toggle"}},
        {"space pauses", false, false, key(KeyEvent::keySpace), {"pause"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder r;
        r.model.enterRecordingMode();
        r.model.setCountdownMode(row.countdown);
        r.model.setAnnotationMode(row.annotation);
        r.model.keyDown(row.event);
        // An empty expected list means that the key must not fire a logged callback at all.
        EXPECT_EQ(r.events, row.expected);
    }
}

// Arrow is the tool in use at the start, so the first check shows that the second digit key is
// ignored while annotation mode is off.
TEST(SelectionModel, DigitsChooseTheToolOnlyWhileAnnotating) {
    Recorder r;
    AnnotationStore store;
    r.model.setAnnotationStore(&store);
    r.model.enterRecordingMode();
    r.model.keyDown(key(KeyEvent::keyDigit1 + 1));
    EXPECT_EQ(store.activeTool(), AnnotationTool::arrow);
    r.model.setAnnotationMode(true);
    const AnnotationTool tools[] = {AnnotationTool::arrow, AnnotationTool::rectangle,
                                    AnnotationTool::highlight, AnnotationTool::text};
    // Runs from the fourth digit down to the first. Starting with the first would prove nothing,
    // as its tool is already active; this way each press has to change the tool, and the loop ends
    // on arrow for the check below.
    for (uint16_t i = 0; i < 4; ++i) {
        r.model.keyDown(key(static_cast<uint16_t>(KeyEvent::keyDigit1 + 3 - i)));
        EXPECT_EQ(store.activeTool(), tools[3 - i]);
    }
    // Annotation mode stays on here, so it is the countdown alone that blocks the digit; otherwise
    // the fourth one would choose text.
    r.model.setCountdownMode(true);
    r.model.keyDown(key(KeyEvent::keyDigit4));
    EXPECT_EQ(store.activeTool(), AnnotationTool::arrow) << "digits do nothing during the countdown";
}

// The same gesture would draw a new rectangle while selecting. During recording the region must
// stay as it was, and nothing is reported.
TEST(SelectionModel, RecordingMouseWithoutAnnotationModeDoesNothing) {
    Recorder r;
    r.ready();
    r.model.enterRecordingMode();
    r.drag({10, 10}, {500, 500});
    EXPECT_TRUE(r.events.empty());
    expectRect(r.model.currentRect(), {100, 100, 200, 100});
}

} // namespace
} // namespace movlark::test
