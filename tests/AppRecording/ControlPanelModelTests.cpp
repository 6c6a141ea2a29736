/*
 * Checks the control panel model without a window: bar placement, button layouts, clock text, the
 * countdown, pausing, automatic stops and the switch from ready to recording. Static geometry is
 * compared with tables. The behavioural tests build a model, move a manual executor forward and
 * read back the model's state together with the callbacks it logged. A fake recorder supplies
 * disk, inactivity and window readings on the same clock as the panel. Limits and motion settings
 * come from the shared preference store, which the fixture clears before each test.
 */
#include "Platform/PreferencesStore.hpp"
#include "Recording/CaptureRecorder.hpp"
#include "Recording/ControlPanelModel.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using Action = ControlPanelModel::Button::Action;
using Mode = ControlPanel::Mode;

// Compares field by field with a tolerance of a few rounding steps, so a failure names the
// coordinate that differs. Callers looping over a table add a trace, because the reported line is
// in here.
void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

TEST(ControlPanelGeometry, PanelFramePlacesTheBarNextToTheRegionOnTheDisplay) {
    const Rect display{0, 0, 1440, 900};
    struct Row {
        const char* name;
        Rect screen;
        Rect region; // display-local, top-left origin
        double width;
        Rect expected; // global, bottom-left origin
    };
    // Regions count y down from the display's top and results count up from the bottom. In the
    // first row x is 520 + 200 - 87 = 633 and y is 900 - 600 - 12 - 44 = 244. The bar needs 56
    // below the region: with exactly 56 left it lands at 0, with 10 left it moves above, to 100 +
    // 12 = 112. When the bar is wider than the display, the left edge wins over the right. A
    // display's own origin is added last, as in 900 + 244 = 1144.
    const Row rows[] = {
        {"centred 12 under the region", display, {520, 300, 400, 300}, 174, {633, 244, 174, 44}},
        {"no room below: 12 over the region", display, {100, 800, 400, 90}, 174, {213, 112, 174, 44}},
        {"exactly room below stays below", display, {100, 744, 400, 100}, 174, {213, 0, 174, 44}},
        {"left edge keeps it on the display", display, {0, 300, 100, 100}, 442, {0, 444, 442, 44}},
        {"right edge keeps it on the display", display, {1400, 300, 40, 100}, 442, {998, 444, 442, 44}},
        {"wider than the display starts at its left",
         {1440, 0, 400, 300},
         {0, 0, 400, 100},
         442,
         {1440, 144, 442, 44}},
        {"a display above the main one",
         {0, 900, 1440, 900},
         {520, 300, 400, 300},
         174,
         {633, 1144, 174, 44}},
        // A region as tall as the display leaves no room below or above: the bar stays inside the
        // display's top edge, over the region, instead of leaving the screen.
        {"as tall as the display", display, {0, 0, 1440, 900}, 174, {633, 844, 174, 44}},
        {"as tall as a display with an origin",
         {0, 900, 1440, 900},
         {200, 0, 400, 900},
         486,
         {157, 1744, 486, 44}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRect(ControlPanelModel::panelFrame(row.region, row.screen, row.width), row.expected);
    }
}

TEST(ControlPanelGeometry, FullScreenBarSitsCentredAboveTheVisibleBottom) {
    // Centred at (1440 - 442) / 2 = 499, and 12 above the visible bottom of 30.
    expectRect(ControlPanelModel::fullScreenFrame({0, 30, 1440, 845}, 442), {499, 42, 442, 44});
}

TEST(ControlPanelGeometry, LayoutsFillTheirWidthsWithATenPointMargin) {
    struct Row {
        const char* name;
        std::vector<ControlPanelModel::Button> buttons;
        double width;
        std::vector<double> xs;
        std::vector<std::string> keys;
    };
    // Titled buttons advance by 82 and image-only ones by 44, so Annotate adds 44 to the width and
    // pushes only Cancel along, from 360 to 404. The recording layouts keep the first 70 points
    // free of buttons.
    const Row rows[] = {
        {"ready",
         ControlPanelModel::readyLayout(),
         174,
         {10, 92},
         {"controlPanel.accessibility.startRecording", "controlPanel.accessibility.cancelSelection"}},
        {"recording with Annotate",
         ControlPanelModel::recordingLayout(true),
         486,
         {70, 152, 234, 316, 360, 404},
         {"controlPanel.accessibility.pauseRecording", "controlPanel.accessibility.stopRecording",
          "controlPanel.accessibility.saveToFile", "controlPanel.accessibility.shareRecording",
          "controlPanel.accessibility.annotate", "controlPanel.accessibility.cancelRecording"}},
        {"recording without Annotate",
         ControlPanelModel::recordingLayout(false),
         442,
         {70, 152, 234, 316, 360},
         {"controlPanel.accessibility.pauseRecording", "controlPanel.accessibility.stopRecording",
          "controlPanel.accessibility.saveToFile", "controlPanel.accessibility.shareRecording",
          "controlPanel.accessibility.cancelRecording"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Stops the test on a wrong button count, since the loop below indexes the expected values
        // by button.
        ASSERT_EQ(row.buttons.size(), row.xs.size());
        for (size_t i = 0; i < row.buttons.size(); ++i) {
            EXPECT_DOUBLE_EQ(row.buttons[i].frame.x, row.xs[i]) << i;
            EXPECT_EQ(row.buttons[i].accessibilityKey, row.keys[i]);
            EXPECT_DOUBLE_EQ(row.buttons[i].frame.y, 6);
            EXPECT_DOUBLE_EQ(row.buttons[i].frame.height, 32);
        }
        // Ties the layout to the panel width: in the ready bar the last button must end at 164,
        // leaving 10 of the 174.
        EXPECT_DOUBLE_EQ(row.buttons.back().frame.maxX() + 10, row.width);
    }
    // The annotation flag makes no difference to a ready panel.
    EXPECT_DOUBLE_EQ(ControlPanelModel::panelWidth(Mode::ready, true), 174);
    EXPECT_DOUBLE_EQ(ControlPanelModel::panelWidth(Mode::recording, false), 442);
    EXPECT_DOUBLE_EQ(ControlPanelModel::panelWidth(Mode::recording, true), 486);
    // Image-only buttons carry no title or hint; Share names its shifted key in the tooltip.
    const auto share = ControlPanelModel::recordingLayout(false)[3];
    EXPECT_TRUE(share.title.empty());
    EXPECT_EQ(share.tooltip, "Stop & share GIF (Shift+S)");
}

TEST(ControlPanelGeometry, ClockShowsWholeMinutesAndSeconds) {
    struct Row {
        double seconds;
        const char* text;
        const char* spoken;
    };
    // Fractions are cut, not rounded, so 59.9 still reads 59. Minutes run past 60 without an hours
    // field (3665 = 61 * 60 + 5), and negative time reads as zero.
    const Row rows[] = {
        {0, "00:00", "0 minutes 0 seconds"},    {59.9, "00:59", "0 minutes 59 seconds"},
        {65, "01:05", "1 minutes 5 seconds"},   {3665, "61:05", "61 minutes 5 seconds"},
        {-2.5, "00:00", "0 minutes 0 seconds"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(ControlPanelModel::clockText(row.seconds), row.text);
        EXPECT_EQ(ControlPanelModel::clockAccessibilityValue(row.seconds), row.spoken);
    }
}

// A recorder whose disk and change figures the test sets.
class WatchedRecorder : public CaptureRecorder {
public:
    explicit WatchedRecorder(std::function<double()> now) : now_(std::move(now)) {}
    void start(const CaptureTarget&, int, bool) override {}
    CollectedFrames stopAndCollectFrameStore() override { return {}; }
    void pause() override {}
    // Restarts the inactivity count, so time spent paused is not taken for a still screen.
    void resume() override { lastChange = now_(); }
    bool isDiskCritical() const override { return diskCritical; }
    double secondsSinceLastChange() const override { return now_() - lastChange; }
    int64_t lostFrames() const override { return 0; }
    // The sign check is needed because the -1 default would otherwise count as a time already
    // passed.
    bool isTargetGone() override { return goneAt >= 0 && now_() >= goneAt; }

    bool diskCritical = false;
    double goneAt = -1; // when the recorded window closes; -1: never
    double lastChange = 0;

private:
    // Must read the same clock as the panel under test, or the readings would not line up with its
    // ticks.
    std::function<double()> now_;
};

class ControlPanelModelTest : public ::testing::Test {
protected:
    // Without this, a duration or inactivity limit set by one test would stop the panels of the
    // next.
    void SetUp() override { PreferencesStore::standard().clear(); }

    // The last constructor argument is 875 high while the screen is 900. Placement beside a region
    // is measured from the screen, which is why the tests below expect y = 244 and not 219.
    std::unique_ptr<ControlPanelModel> make(Mode mode, bool annotations = false) {
        ControlPanel::Settings settings;
        settings.mode = mode;
        settings.selectionRegion = {520, 300, 400, 300};
        settings.screen.frame = {0, 0, 1440, 900};
        settings.annotationsEnabled = annotations;
        auto model = std::make_unique<ControlPanelModel>(
            ControlPanelModel::Dependencies{executor, [this] { return executor.now(); }}, settings,
            Rect{0, 0, 1440, 875});
        ControlPanel::Callbacks callbacks;
        callbacks.onStop = [this] { events.push_back("stop"); };
        callbacks.onDiskCriticalStop = [this] { events.push_back("diskCritical"); };
        callbacks.onAnnotationModeToggled = [this](bool on) {
            events.push_back(on ? "annotate on" : "annotate off");
        };
        callbacks.onAnnotationToolSelected = [this](AnnotationTool t) {
            events.push_back(std::string(rawValue(t)));
        };
        callbacks.onAnnotationColorSelected = [this](AnnotationColor c) {
            events.push_back(std::string(rawValue(c)));
        };
        model->setCallbacks(callbacks);
        // Set after construction, so the log holds only later frame changes, each as its animation
        // length in seconds.
        model->onFrameChanged = [this](double seconds) { animations.push_back(seconds); };
        return model;
    }

    ManualExecutor executor;
    std::vector<std::string> events;
    std::vector<double> animations;
};

TEST_F(ControlPanelModelTest, CountdownShowsEachSecondThenCompletesOnce) {
    auto panel = make(Mode::recording);
    int completions = 0;
    panel->startCountdown(3, [&] { ++completions; });
    // Takes the first text before time moves: "3" shows at once, not after the first second.
    std::vector<std::string> shown{panel->timerText()};
    EXPECT_TRUE(panel->isCountdownAppearance());
    EXPECT_EQ(panel->timerAccessibilityValue(), "3 seconds remaining until recording starts");
    for (int i = 0; i < 3; ++i) {
        executor.advance(1.0);
        // The third second ends the countdown, so it adds nothing and no "0" is ever expected.
        if (panel->isCountdownRunning()) shown.push_back(panel->timerText());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(panel->isCountdownRunning());
    EXPECT_FALSE(panel->isCountdownAppearance());
    // Extra time shows that no leftover tick completes the countdown again.
    executor.advance(5);
    EXPECT_EQ(completions, 1);
}

TEST_F(ControlPanelModelTest, SkippingRestartingAndDismissingACountdown) {
    auto panel = make(Mode::recording);
    int first = 0, second = 0;
    panel->startCountdown(3, [&] { ++first; });
    // Leaves the first countdown part-way, so the restart must go back to a full 3 as well as
    // replace the completion.
    executor.advance(1.0);
    // A new countdown drops the running one's completion.
    panel->startCountdown(3, [&] { ++second; });
    EXPECT_EQ(panel->timerText(), "3");
    // Return or Space skip: the completion runs at once, and never again.
    panel->finishCountdown();
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(panel->isCountdownRunning());
    // Skipping with no countdown running must do nothing.
    panel->finishCountdown();
    executor.advance(10);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    int dismissed = 0;
    panel->startCountdown(2, [&] { ++dismissed; });
    // Dismissing ends the countdown without its completion, unlike skipping.
    panel->dismiss();
    executor.advance(5);
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(panel->isCountdownAppearance());
}

TEST_F(ControlPanelModelTest, TicksQueuedWhenThePanelGoesNeverRun) {
    // Dropped with its countdown and clock queued: nothing of it runs afterwards.
    auto panel = make(Mode::recording);
    int completions = 0;
    panel->startCountdown(2, [&] { ++completions; });
    panel->startTimer();
    // Destroys the panel while the executor still holds its ticks, so those ticks must notice that
    // the panel is gone before using it.
    panel.reset();
    executor.advance(10);
    EXPECT_EQ(completions, 0);

    // Dropped by the stop its own clock tick reports: the tick it queued first never runs.
    PreferencesStore::standard().setInteger("maxRecordingDuration", 30);
    panel = make(Mode::recording);
    ControlPanel::Callbacks callbacks;
    callbacks.onStop = [&] {
        events.push_back("stop");
        // Destroys the panel from inside its own tick. After reporting the stop, the tick must not
        // touch the panel's members again.
        panel.reset();
    };
    panel->setCallbacks(callbacks);
    panel->startTimer();
    // Runs far past the limit of 30, so a surviving tick would have time to report a second stop.
    executor.advance(120);
    EXPECT_EQ(events, (std::vector<std::string>{"stop"}));
}

TEST_F(ControlPanelModelTest, ClockLeavesOutPausesAndStandsStillWhilePaused) {
    auto panel = make(Mode::recording);
    panel->startTimer();
    EXPECT_EQ(panel->timerText(), "00:00");
    executor.advance(10);
    EXPECT_EQ(panel->timerText(), "00:10");
    panel->updatePauseButton(true);
    EXPECT_TRUE(panel->isPausedLook());
    // Pausing swaps the first button for Resume in place; the tests rely on its index staying 0.
    EXPECT_EQ(panel->buttons()[0].accessibilityKey, "controlPanel.accessibility.resumeRecording");
    executor.advance(10);
    EXPECT_EQ(panel->timerText(), "00:10");
    EXPECT_FALSE(panel->isDisplayTimerRunning());
    panel->updatePauseButton(false);
    EXPECT_EQ(panel->buttons()[0].accessibilityKey, "controlPanel.accessibility.pauseRecording");
    executor.advance(10);
    // The executor is at 30 seconds, of which 10 were paused, so the clock reads 20.
    EXPECT_EQ(panel->timerText(), "00:20");
    EXPECT_EQ(panel->timerAccessibilityValue(), "0 minutes 20 seconds");
}

TEST_F(ControlPanelModelTest, PauseButtonOnAReadyPanelChangesNothing) {
    auto panel = make(Mode::ready);
    const auto before = panel->buttons();
    // A ready panel's first button is Start, so swapping in Resume here would replace the wrong
    // button.
    panel->updatePauseButton(true);
    EXPECT_FALSE(panel->isPausedLook());
    EXPECT_EQ(panel->buttons().size(), before.size());
    EXPECT_EQ(panel->buttons()[0].accessibilityKey, before[0].accessibilityKey);
    EXPECT_FALSE(panel->isDisplayTimerRunning());
}

TEST_F(ControlPanelModelTest, AutomaticStopsReportOnceAtTheFirstTickPastTheirThreshold) {
    struct Row {
        const char* name;
        int64_t maxDuration;
        int64_t inactivity;
        bool diskCritical;
        double lastChange;
        double runFor;
        std::vector<std::string> expected;
        double stoppedAt; // -1: never
        double windowGoneAt = -1;
    };
    // A limit of 0 means none. Readings come at the start and then once a second, so a stop lands
    // on the first whole second at or after its threshold: a last change at 0.5 plus 5 gives 5.5,
    // reported at 6, and a window closing at 2.3 is reported at 3. The disk and window cases
    // report the general stop first and their own reason second.
    const Row rows[] = {
        {"max duration 30 s", 30, 0, false, 0, 100, {"stop"}, 30},
        {"unlimited never stops", 0, 0, false, 0, 700, {}, -1},
        {"inactivity 5 s", 0, 5, false, 0.5, 100, {"stop"}, 6},
        // The first reading, at the start, already finds the disk full.
        {"critical disk", 0, 0, true, 0, 10, {"stop", "diskCritical"}, 0},
        // The window closes at 2.3 s: the next reading stops, long before the inactivity limit.
        {"window closed", 0, 10, false, 0, 100, {"stop", "windowClosed"}, 3, 2.3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PreferencesStore::standard().setInteger("maxRecordingDuration", row.maxDuration);
        PreferencesStore::standard().setInteger("inactivityTimeout", row.inactivity);
        events.clear();
        // Each row gets its own clock starting from zero, because the expected stop times are
        // absolute. Being declared before the panel, it also outlives it.
        ManualExecutor fresh;
        auto panel = std::make_unique<ControlPanelModel>(
            ControlPanelModel::Dependencies{fresh, [&fresh] { return fresh.now(); }},
            ControlPanel::Settings{
                Mode::recording, {520, 300, 400, 300}, {{0, 0, 1440, 900}, "", 0, {}}, false, false},
            Rect{0, 0, 1440, 900});
        ControlPanel::Callbacks callbacks;
        // Stays -1 when no stop is reported, matching the table's value for never.
        double stoppedAt = -1;
        callbacks.onStop = [&] {
            events.push_back("stop");
            stoppedAt = fresh.now();
        };
        callbacks.onDiskCriticalStop = [&] { events.push_back("diskCritical"); };
        callbacks.onTargetGoneStop = [&] { events.push_back("windowClosed"); };
        panel->setCallbacks(callbacks);
        auto recorder = std::make_shared<WatchedRecorder>([&fresh] { return fresh.now(); });
        recorder->goneAt = row.windowGoneAt;
        recorder->diskCritical = row.diskCritical;
        recorder->lastChange = row.lastChange;
        // Has to come before the timer starts: the first reading is taken at the start, and the
        // critical disk row expects its stop at time 0.
        panel->setRecorder(recorder);
        panel->startTimer();
        // Half-second steps are finer than the panel's ticks, so time really passes through 5.5
        // without a stop there.
        for (double t = 0; t < row.runFor; t += 0.5)
            fresh.advance(0.5);
        EXPECT_EQ(events, row.expected);
        EXPECT_DOUBLE_EQ(stoppedAt, row.stoppedAt);
        // The display timer must end with a stop and keep running when there was none.
        EXPECT_EQ(panel->isDisplayTimerRunning(), row.expected.empty());
    }
}

TEST_F(ControlPanelModelTest, APauseDoesNotCountAsInactivity) {
    PreferencesStore::standard().setInteger("inactivityTimeout", 5);
    auto panel = make(Mode::recording);
    auto recorder = std::make_shared<WatchedRecorder>([this] { return executor.now(); });
    panel->setRecorder(recorder);
    panel->startTimer();
    executor.advance(3);
    panel->updatePauseButton(true);
    recorder->pause();
    // Four times the inactivity limit, yet no stop may come while paused.
    executor.advance(20);
    // The recorder resumes before the panel, so that a reading after the pause counts from 23 and
    // not from 0. At 27 only 4 seconds have passed; at 28 the limit of 5 is reached.
    recorder->resume();
    panel->updatePauseButton(false);
    executor.advance(4);
    EXPECT_TRUE(events.empty());
    executor.advance(1);
    EXPECT_EQ(events, std::vector<std::string>{"stop"});
}

TEST_F(ControlPanelModelTest, TransitionWidensInPlaceAnimatedAsMotionAllows) {
    struct Row {
        const char* preference;
        const char* systemReduce;
        double seconds;
    };
    // An explicit "full" or "reduced" overrides the system's setting; only "system" follows it.
    const Row rows[] = {{"system", "1", 0}, {"system", "0", 0.2}, {"full", "1", 0.2}, {"reduced", "0", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.preference) + " with system reduce " + row.systemReduce);
        ScopedEnvironment env;
        env.set("MOVLARK_REDUCE_MOTION", row.systemReduce);
        PreferencesStore::standard().setString("reduceMotionPreference", row.preference);
        // The log belongs to the fixture, so entries from the previous row must go first.
        animations.clear();
        auto panel = make(Mode::ready);
        expectRect(panel->frame(), {633, 244, 174, 44});
        panel->transitionToRecordingMode();
        EXPECT_EQ(panel->mode(), Mode::recording);
        EXPECT_EQ(panel->buttons().size(), 5u) << "a ready panel's bar has no Annotate button";
        // Widens around the same centre: 633 + 87 = 720 and 720 - 221 = 499, with y unchanged.
        expectRect(panel->frame(), {499, 244, 442, 44});
        // Without motion the change is still reported once, with a length of 0.
        EXPECT_EQ(animations, std::vector<double>{row.seconds});
    }
}

TEST_F(ControlPanelModelTest, RepositionFollowsTheMovedRegionAtOnce) {
    auto panel = make(Mode::ready);
    // This region fills the screen, leaving no room below or above, so the bar goes inside the top
    // edge: 900 - 12 - 44 = 844.
    panel->repositionBelow({0, 0, 1440, 900});
    expectRect(panel->frame(), {633, 844, 174, 44});
    EXPECT_EQ(animations, std::vector<double>{0});
}

} // namespace
} // namespace movlark::test
