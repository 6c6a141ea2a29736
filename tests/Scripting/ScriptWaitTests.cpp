/*
 * Checks how long a running script pauses, in what slices, what it prints meanwhile and how a
 * pause ends early. Each test builds an engine on fakes, usually starts a recording, runs a
 * statement or calls `recordingWait`, then reads the sleeps from the fake clock and the text from
 * the transcript. The clock's `onSleep` hook runs with each sleep; that is where tests add frames
 * or raise the interrupt, and so it must be set before the wait starts. Flags such as `terminal`
 * also have to be set first.
 */
#include "EngineTestSupport.hpp"
#include "ScriptTestSupport.hpp"

#include "Foundation/CurrentTask.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Covers one slice cut short by less than a millisecond, with a little room for floating point.
constexpr double slack = 0.0015; // slices are whole milliseconds, truncated

// Compares sleep by sleep within `slack`. The size check has to be fatal, because the loop indexes
// `expected` by the length of `actual`.
void expectSleeps(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], slack) << "sleep " << i;
}

TEST(ScriptWaits, RecordingWaitShowsProgressEveryQuarterSecond) {
    EngineOnFakes e;
    e.terminal = true;
    auto recorder = e.startRecording();
    // Progress is printed before each sleep, so the first line shows 0.5 s and 0 frames, and the 7
    // frames added by the last sleep never show. Times have one decimal with exact halves going to
    // the even digit: 0.75 prints as 0.8 and 1.25 as 1.2.
    e.engine.recordingStartTime -= 0.5; // the recording began half a second ago
    e.fakes.clock->onSleep = [&](double) { recorder->frames += 7; };
    e.engine.recordingWait(1.0);
    expectSleeps(e.fakes.clock->sleeps(), {0.25, 0.25, 0.25, 0.25});
    EXPECT_EQ(e.transcript, "\r  Recording: 0.5s, 0 frames"
                            "\r  Recording: 0.8s, 7 frames"
                            "\r  Recording: 1.0s, 14 frames"
                            "\r  Recording: 1.2s, 21 frames\n");
}

// Rewritten in place, the progress line is only for a terminal: a log or a pipe gets nothing.
TEST(ScriptWaits, RecordingWaitIsSilentWhenOutputIsNoTerminal) {
    EngineOnFakes e;
    e.startRecording();
    e.engine.recordingWait(1.0);
    expectSleeps(e.fakes.clock->sleeps(), {0.25, 0.25, 0.25, 0.25});
    EXPECT_EQ(e.transcript, "");
    // The quiet flag wins over the terminal: even with `terminal` set, no progress appears.
    EngineOnFakes quiet(true);
    quiet.terminal = true;
    quiet.startRecording();
    quiet.engine.recordingWait(1.0);
    EXPECT_EQ(quiet.transcript, "");
}

// Each wait ends within one slice of an interrupt, returning normally; what it printed so far
// stays (no closing line end).
TEST(ScriptWaits, InterruptEndsEachWaitWithinASlice) {
    // The expected time is the number of slices times their length: the recording wait is stopped
    // in its second slice of 0.25 s, so 0.5 s is slept out of 30. The transcript then holds two
    // progress lines, one printed before each slice.
    struct Case {
        const char* name;
        std::function<void(EngineOnFakes&)> wait;
        int slicesBeforeInterrupt;
        double slice;
        std::string transcript;
    };
    const std::vector<Case> cases = {
        {"recording wait", [](EngineOnFakes& e) { e.engine.recordingWait(30); }, 2, 0.25,
         "\r  Recording: 0.0s, 0 frames\r  Recording: 0.2s, 1 frames"},
        {"wait statement", [](EngineOnFakes& e) { e.statements("wait 30"); }, 3, 0.1, ""},
        {"auto-pace pause",
         [](EngineOnFakes& e) {
             // `key a` asks for no wait itself; the pause under test comes from these two
             // settings. At 40 s it is far longer than the three slices of 0.1 s that pass before
             // the interrupt.
             e.engine.context().settings["auto-pace"] = "on";
             e.engine.context().settings["auto-pace-delay"] = "40";
             e.statements("key a");
         },
         3, 0.1, ""},
        {"screen idle on a changing screen", [](EngineOnFakes& e) { e.statements("wait-for-idle 30"); }, 4,
         0.2, ""},
        {"remain",
         [](EngineOnFakes& e) {
             e.engine.segmentTargetDuration = 30;
             e.statements("remain");
         },
         1, 0.25, "Remaining: 30.0s...\n\r  Recording: 0.0s, 0 frames"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        e.terminal = true;
        auto recorder = e.startRecording();
        int slices = 0;
        // The interrupt is raised inside a sleep, so that slice still counts in full and the wait
        // must stop before the next. The frame added each time matters to the idle row: a still
        // screen would end that wait after two polls, 0.4 s, before the fourth poll raises the
        // interrupt.
        e.fakes.clock->onSleep = [&](double) {
            ++recorder->frames; // a screen that never settles
            if (++slices == row.slicesBeforeInterrupt) e.engine.shouldStop = true;
        };
        row.wait(e);
        EXPECT_NEAR(e.fakes.clock->totalSlept(), row.slicesBeforeInterrupt * row.slice, slack);
        EXPECT_EQ(e.transcript, row.transcript);
    }
}

TEST(ScriptWaits, PlainPausesSleepInTenthSlices) {
    EngineOnFakes e;
    e.statements("wait 0.35");
    const std::vector<double> sleeps = e.fakes.clock->sleeps();
    // A lower bound, not an exact count: what is left after three slices may fall just under 0.05
    // s and be truncated to 49 ms, leaving room for one more tiny sleep. The total below is what
    // must hold.
    ASSERT_GE(sleeps.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(sleeps[i], 0.1, slack);
    EXPECT_NEAR(e.fakes.clock->totalSlept(), 0.35, slack);
    EXPECT_EQ(e.transcript, "");
}

// The wait ends after two polls in a row without a new frame. A change in poll 1 gives 0.2 + 0.4 =
// 0.6 s. A change in poll 2 wastes the still poll before it, so polls 3 and 4 are needed and 0.8 s
// passes. A time-out of 0.1 s still costs one whole poll of 0.2 s, while a time-out of 0 sleeps
// not at all.
TEST(ScriptWaits, ScreenIdleAfterTwoStillPolls) {
    struct Case {
        const char* name;
        std::function<void(EngineOnFakes&, CountingRecorder&, int poll)> onPoll; // after each 0.2 s poll
        std::string script;
        double slept;
    };
    const std::vector<Case> cases = {
        {"still screen", {}, "wait-for-idle 5", 0.4},
        {"one change, then still",
         [](EngineOnFakes&, CountingRecorder& r, int poll) { r.frames += poll == 1; }, "wait-for-idle 5",
         0.6},
        {"a change between two still polls starts over",
         [](EngineOnFakes&, CountingRecorder& r, int poll) { r.frames += poll == 2; }, "wait-for-idle 5",
         0.8},
        {"changing screen until the time-out", [](EngineOnFakes&, CountingRecorder& r, int) { ++r.frames; },
         "wait-for-idle 1", 1.0},
        {"time-out shorter than a poll still polls once",
         [](EngineOnFakes&, CountingRecorder& r, int) { ++r.frames; }, "wait-for-idle 0.1", 0.2},
        {"zero time-out", {}, "wait-for-idle 0", 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        auto recorder = e.startRecording();
        int poll = 0;
        e.fakes.clock->onSleep = [&](double) {
            // Polls are numbered from 1. An empty callback stands for a still screen and must be
            // skipped, as calling an empty std::function throws.
            if (row.onPoll) row.onPoll(e, *recorder, ++poll);
        };
        e.statements(row.script);
        EXPECT_NEAR(e.fakes.clock->totalSlept(), row.slept, 1e-9);
        EXPECT_EQ(e.transcript, "");
    }
}

TEST(ScriptWaits, WaitsWithoutSomethingToWatch) {
    // An empty `setUp` leaves the engine without a recording. `slept` covers only what the
    // statement itself waits, since moving the clock with `advance` does not count as sleep.
    struct Case {
        const char* name;
        std::function<void(EngineOnFakes&)> setUp;
        std::string script;
        double slept;
        std::optional<std::string> transcript; // none: only the remaining-time line is checked
    };
    auto recording = [](EngineOnFakes& e) { e.startRecording(); };
    const std::vector<Case> cases = {
        {"idle without a recording", {}, "wait-for-idle 5", 0, ""},
        {"idle during a simulator recording warns",
         [](EngineOnFakes& e) {
             e.startRecording();
             e.engine.activeIsDeviceCapture = true;
         },
         "wait-for-idle 5", 0,
         "Warning: 'wait until idle' has no effect during a simulator recording (frames arrive only when the "
         "capture stops). Use 'wait <seconds>' instead.\n"},
        {"remain without a recording", {}, "remain", 0, ""},
        {"remain without a target duration pauses half a second", recording, "remain", 0.5, ""},
        {"remain after the target duration passed",
         [](EngineOnFakes& e) {
             e.startRecording();
             e.engine.segmentTargetDuration = 3;
             e.fakes.clock->advance(3.5);
         },
         "remain", 0, ""},
        {"remain 1.2 s into a 3 s recording",
         [](EngineOnFakes& e) {
             e.startRecording();
             e.engine.segmentTargetDuration = 3;
             e.fakes.clock->advance(1.2);
         },
         "remain",
         1.8,
         {}},
        {"remain 1 s into a 3 s recording, with progress",
         [](EngineOnFakes& e) {
             e.startRecording();
             // With 1 s gone of 3, two seconds remain: eight slices of 0.25 s, with progress lines
             // from 1.0 s up to 2.75 s, printed as 2.8.
             e.engine.segmentTargetDuration = 3;
             e.fakes.clock->advance(1);
         },
         "remain", 2,
         "Remaining: 2.0s...\n"
         "\r  Recording: 1.0s, 0 frames\r  Recording: 1.2s, 0 frames\r  Recording: 1.5s, 0 frames"
         "\r  Recording: 1.8s, 0 frames\r  Recording: 2.0s, 0 frames\r  Recording: 2.2s, 0 frames"
         "\r  Recording: 2.5s, 0 frames\r  Recording: 2.8s, 0 frames\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        e.terminal = true;
        if (row.setUp) row.setUp(e);
        e.statements(row.script);
        EXPECT_NEAR(e.fakes.clock->totalSlept(), row.slept, 0.002);
        // In the row without a transcript, 1.8 s is not a multiple of 0.25 s, so truncation may
        // change the number of progress lines at the end. Only the opening line is fixed.
        if (row.transcript)
            EXPECT_EQ(e.transcript, *row.transcript);
        else
            EXPECT_TRUE(e.transcript.starts_with("Remaining: 1.8s...\n")) << e.transcript;
    }
}

// Unlike an interrupt through `shouldStop`, which lets a wait return normally, a cancelled task
// makes the sleep throw. The stop is requested before the statement starts, so no sleep has to
// pass first.
TEST(ScriptWaits, CancellationThrowsFromEverySleep) {
    for (const char* script : {"wait 5", "clear", "wait-for-idle 5", "resize 10 10"}) {
        SCOPED_TRACE(script);
        EngineOnFakes e;
        e.startRecording();
        e.engine.lastCapturedAppName = "XTerm";
        std::stop_source stop;
        stop.request_stop();
        // Puts the token in force for the rest of this pass of the loop; it has to be in place
        // before the script runs.
        CurrentTask::Scope scope(stop.get_token());
        EXPECT_THROW(e.statements(script), CancellationError);
    }
}

} // namespace
} // namespace movlark::test
