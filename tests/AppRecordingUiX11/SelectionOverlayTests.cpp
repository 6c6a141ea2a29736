#include "Accessibility/Announcer.hpp"
#include "Recording/AnnotationDrawingHandler.hpp"
#include "Recording/AnnotationStore.hpp"
#include "Recording/ScreenCoordinates.hpp"
#include "Recording/ui/QtRecordingWindows.hpp"
#include "Recording/ui/QtSelectionOverlay.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/RecordingAnnouncer.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <future>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

int overrideCursors() {
    // Counts the override-cursor stack by popping it, then puts it back.
    int depth = 0;
    std::vector<Qt::CursorShape> shapes;
    while (QGuiApplication::overrideCursor()) {
        shapes.push_back(QGuiApplication::overrideCursor()->shape());
        QGuiApplication::restoreOverrideCursor();
        ++depth;
    }
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
        QGuiApplication::setOverrideCursor(*it);
    return depth;
}

struct Reports {
    std::vector<std::string> events;
    std::vector<Rect> regions;
    SelectionOverlay::Events make() {
        SelectionOverlay::Events e;
        e.selectionCancelled = [this] { events.push_back("cancelled"); };
        e.selectionConfirmedForReady = [this](Rect r) { events.push_back("ready"), regions.push_back(r); };
        e.selectionConfirmedForRecording = [this](Rect r) {
            events.push_back("recording"), regions.push_back(r);
        };
        e.readyConfirmed = [this] { events.push_back("confirmed"); };
        e.selectionMoved = [this](Rect r) { events.push_back("moved"), regions.push_back(r); };
        return e;
    }
};

// A drag on the real window reports the region display-local; Escape cancels once; the
// crosshair is pushed at most once whatever turns annotation mode on, and popped as often.
TEST(QtSelectionOverlay, DragReportsDisplayLocalRegionAndCrosshairPopsOncePerPush) {
    // The contrast setting is fixed here: reading the desktop's would open a session bus that
    // ends with the private X server and takes the test process with it.
    ScopedEnvironment environment;
    environment.set("MOVLARK_INCREASE_CONTRAST", "0");
    QApplication& app = qtApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QtRecordingWindows windows(QtMainExecutor::shared());
    std::optional<RecordingScreen> screen = windows.mainScreen();
    ASSERT_TRUE(screen);
    Reports reports;
    std::unique_ptr<SelectionOverlay> overlay = windows.makeSelectionOverlay(*screen, reports.make());
    QtSelectionOverlay* widget = QtRecordingWindows::overlayWidget(*overlay);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName(), "selectionOverlay");
    const int cursorsBefore = overrideCursors();
    overlay->makeKeyAndOrderFront();
    processEventsFor(400);
    EXPECT_EQ(widget->geometry(), QRect(0, 0, int(screen->frame.width), int(screen->frame.height)));
    EXPECT_EQ(overrideCursors(), cursorsBefore + 1);

    xdotool({"mousemove", "100", "150", "mousedown", "1"}, 150);
    xdotool({"mousemove", "200", "200"}, 150);
    xdotool({"mousemove", "300", "250", "mouseup", "1"}, 150);
    ASSERT_TRUE(processEventsUntil([&] { return !reports.events.empty(); }));
    EXPECT_EQ(reports.events, (std::vector<std::string>{"ready"}));
    EXPECT_EQ(reports.regions.back(), (Rect{100, 150, 200, 100}));

    overlay->enterReadyMode();
    overlay->popCrosshair();
    EXPECT_EQ(overrideCursors(), cursorsBefore);
    overlay->transitionToRecordingMode();
    overlay->setAnnotationMode(true);
    overlay->setAnnotationMode(true);
    EXPECT_EQ(overrideCursors(), cursorsBefore + 1) << "pushed again while pushed";
    overlay->setAnnotationMode(false);
    EXPECT_EQ(overrideCursors(), cursorsBefore);
    overlay->setAnnotationMode(false);
    EXPECT_EQ(overrideCursors(), cursorsBefore) << "popped what was not pushed";

    // Without a compositor the recording overlay paints no dimming, only its border.
    processEventsFor(100);
    // The fixture's display runs no compositor, so the overlay cuts its own shape.
    ASSERT_TRUE(widget->shapesItself());
    {
        const QImage& frame = widget->paintedFrame();
        EXPECT_EQ(qAlpha(frame.pixel(20, 20)), 0) << "the recording overlay dims the desktop";
        int painted = 0;
        for (int y = 155; y < 245; ++y)
            painted += qAlpha(frame.pixel(100, y)) > 0;
        EXPECT_GT(painted, 20) << "no border on the region's left edge";
        EXPECT_LT(painted, 90) << "the border is not dashed";
    }
    overlay.reset();
    processEventsFor(100);
    EXPECT_EQ(overrideCursors(), cursorsBefore);
    (void)app;
}

TEST(QtSelectionOverlay, EscapeCancelsOnceAndATooSmallSelectionLeavesItOpenForAnotherTry) {
    // The contrast setting is fixed here: reading the desktop's would open a session bus that
    // ends with the private X server and takes the test process with it.
    ScopedEnvironment environment;
    environment.set("MOVLARK_INCREASE_CONTRAST", "0");
    QApplication& app = qtApplication();
    QtRecordingWindows windows(QtMainExecutor::shared());
    std::optional<RecordingScreen> screen = windows.mainScreen();
    ASSERT_TRUE(screen);
    {
        Reports reports;
        auto overlay = windows.makeSelectionOverlay(*screen, reports.make());
        overlay->makeKeyAndOrderFront();
        processEventsFor(400);
        xdotool({"key", "Escape"}, 150);
        processEventsFor(200);
        EXPECT_EQ(reports.events, (std::vector<std::string>{"cancelled"}));
    }
    {
        Reports reports;
        auto overlay = windows.makeSelectionOverlay(*screen, reports.make());
        overlay->makeKeyAndOrderFront();
        processEventsFor(400);
        QtSelectionOverlay* widget = QtRecordingWindows::overlayWidget(*overlay);
        ASSERT_NE(widget, nullptr);
        RecordingAnnouncer announcer;
        Announcer::setShared(&announcer);
        const std::string tooSmall = "Selection too small (minimum 20\u00D720). Try again.";
        auto refused = [&] {
            for (const auto& a : announcer.announcements())
                if (a.text == tooSmall) return true;
            return false;
        };
        const QImage before = widget->paintedFrame().copy();
        xdotool({"mousemove", "100", "100", "mousedown", "1"}, 150);
        xdotool({"mousemove", "119", "200", "mouseup", "1"}, 150);
        const bool wasRefused = processEventsUntil(refused);
        Announcer::setShared(nullptr);
        ASSERT_TRUE(wasRefused);
        EXPECT_FALSE(widget->currentRect()) << "the refused selection is still drawn";
        EXPECT_TRUE(reports.events.empty()) << reports.events.front();
        EXPECT_TRUE(widget->isVisible());
        // Said on screen as well, over the dimmed screen where the help is.
        const QImage& after = widget->paintedFrame();
        ASSERT_EQ(after.size(), before.size());
        int changed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                changed += after.pixel(x, y) != before.pixel(x, y);
        EXPECT_GT(changed, 500) << "the refusal is not shown";
        // The next drag on the same overlay is taken.
        xdotool({"mousemove", "100", "100", "mousedown", "1"}, 150);
        xdotool({"mousemove", "300", "250", "mouseup", "1"}, 150);
        ASSERT_TRUE(processEventsUntil([&] { return !reports.events.empty(); }));
        EXPECT_EQ(reports.events, (std::vector<std::string>{"ready"}));
    }
    processEventsFor(100);
    (void)app;
}

// Drawing repaints and reshapes only the stroke's area, yet what is shown stays exactly what is
// painted: the stroke while it is drawn (not the box around it, which would show black without
// a compositor), the finished drawing, and nothing of it once undone.
TEST(QtSelectionOverlay, TheShownRegionFollowsTheStrokeBeingDrawn) {
    ScopedEnvironment environment;
    environment.set("MOVLARK_INCREASE_CONTRAST", "0");
    QApplication& app = qtApplication();
    QtRecordingWindows windows(QtMainExecutor::shared());
    std::optional<RecordingScreen> screen = windows.mainScreen();
    ASSERT_TRUE(screen);
    Reports reports;
    std::unique_ptr<SelectionOverlay> overlay = windows.makeSelectionOverlay(*screen, reports.make());
    QtSelectionOverlay* widget = QtRecordingWindows::overlayWidget(*overlay);
    ASSERT_NE(widget, nullptr);
    overlay->makeKeyAndOrderFront();
    processEventsFor(400);
    ASSERT_TRUE(widget->shapesItself());
    xdotool({"mousemove", "100", "100", "mousedown", "1"}, 150);
    xdotool({"mousemove", "300", "250"}, 150);
    xdotool({"mousemove", "500", "400", "mouseup", "1"}, 150);
    ASSERT_TRUE(processEventsUntil([&] { return !reports.regions.empty(); }));
    const Rect region = reports.regions.back();

    AnnotationStore store;
    AnnotationDrawingHandler handler;
    handler.captureRegion = ScreenCoordinates(*screen).localToView(region);
    SelectionOverlay::RecordingCallbacks callbacks;
    callbacks.onAnnotationUndo = [&] { store.undoLastAnnotation(); };
    overlay->enterReadyMode();
    overlay->transitionToRecordingMode();
    overlay->setRecordingCallbacks(callbacks);
    overlay->setAnnotationObjects(&store, &handler);
    store.beginRecording();
    overlay->setAnnotationMode(true);
    processEventsFor(300);
    const QRegion before = widget->shownRegion();
    ASSERT_FALSE(before.isEmpty()) << "the border is not shown";

    // An arrow from (150, 150) to (450, 350), looked at while it is drawn.
    const QPoint middle(300, 250), boxCorner(440, 160);
    EXPECT_FALSE(before.contains(middle));
    xdotool({"mousemove", "150", "150", "mousedown", "1"}, 100);
    for (int step = 1; step <= 6; ++step)
        xdotool({"mousemove", std::to_string(150 + 50 * step), std::to_string(150 + step * 100 / 3)}, 30);
    ASSERT_TRUE(processEventsUntil([&] { return handler.inProgress.has_value(); }));
    processEventsFor(300);
    {
        const QRegion drawing = widget->shownRegion();
        EXPECT_TRUE(drawing.contains(middle)) << "the stroke being drawn is not shown";
        EXPECT_FALSE(drawing.contains(boxCorner)) << "the box around the stroke is shown";
        EXPECT_TRUE(before.subtracted(drawing).isEmpty()) << "the border went while drawing";
        EXPECT_GT(qAlpha(widget->paintedFrame().pixel(middle)), 0);
    }
    xdotool({"mouseup", "1"}, 100);
    ASSERT_TRUE(processEventsUntil([&] { return store.annotations().size() == 1; }));
    processEventsFor(200);
    EXPECT_TRUE(widget->shownRegion().contains(middle)) << "the finished arrow is not shown";
    EXPECT_FALSE(widget->shownRegion().contains(boxCorner));

    xdotool({"key", "super+z"}, 100);
    ASSERT_TRUE(processEventsUntil([&] { return store.annotations().empty(); }));
    processEventsFor(200);
    EXPECT_FALSE(widget->shownRegion().contains(middle)) << "the undone arrow is still shown";
    EXPECT_EQ(qAlpha(widget->paintedFrame().pixel(middle)), 0) << "the undone arrow is still painted";
    overlay->setAnnotationMode(false);
    overlay.reset();
    processEventsFor(100);
    (void)app;
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
