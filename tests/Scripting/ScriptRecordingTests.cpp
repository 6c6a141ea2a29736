/*
 * Runs small scripts through an engine built on fakes and checks what the recording statements
 * leave behind. A test queues fake recorders and input events first, because a record statement
 * takes them when it starts. A stop, a duration or the next record then closes the recording and
 * turns it into a segment with an audio entry beside it. The checks read the printed lines, the
 * requests that reached the fake capture and the engine's own state. Waits in scripts are measured
 * on the fake clock, while the dialog watchdog tests run in real time.
 */
#include "EngineTestSupport.hpp"
#include "ScriptTestSupport.hpp"

#include "Audio/MicRecorder.hpp"
#include "Audio/SyntheticAudioGenerator.hpp"
#include "Scripting/ScriptDialogWatchdog.hpp"
#include "support/Eventually.hpp"
#include "support/FakeWindowManager.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// Frames sit 1/30 s apart from zero, so three frames are at 0, 0.033 and 0.067 s. The origin is
// the instant on the fake clock at which frame time zero falls. Without one, the recorder reports
// no origin to align other times with.
std::shared_ptr<FakeRecorder> recorderWithFrames(int count, std::optional<double> origin = std::nullopt) {
    FakeRecorder::Options options;
    for (int i = 0; i < count; ++i)
        options.frames.emplace_back(solidBGRA(4, 4, {0, 0, 0, 255}), i / 30.0);
    options.clockOrigin = origin;
    return std::make_shared<FakeRecorder>(options);
}

// xterm's window 7 at (10, 20), 640×480 points with a 24-point frame top, owned by process 321.
void addTerminalWindow(FakeWindowManager& windows) {
    CaptureWindow window;
    window.windowID = 7;
    window.frame = {10, 20, 640, 480};
    window.titleBarHeight = 24;
    window.captureTarget = 70; // the manager's frame window
    window.applicationName = "xterm";
    window.processID = 321;
    // The fake holds the window in two tables, one keyed by window ID and one that carries the
    // application name and process. Both entries must agree on ID, frame and process, or a lookup
    // by ID and one by application would describe different windows.
    windows.captureWindows[7] = window;
    windows.windows.push_back({"xterm", 321, {7, window.frame}});
}

// Each row runs its script on a fresh engine, compares the printed lines in full and then lets its
// own check look at the requests and segments. A new row therefore has to list each line its
// script prints, apart from the ones filtered out below.
TEST(ScriptRecording, TargetsStartTheirRecorderAndBecomeSegments) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> lines;
        std::function<void(EngineOnFakes&)> check;
    };
    const std::vector<Case> cases = {
        {"region with a duration blocks, then makes the segment",
         "record region 10.7 20.2 300.9 200 duration 2",
         {"Recording region 10,20 300\u00D7200 for 2.0s...", "Segment 1: 3 frames, 0 events (2.0s)"},
         [](EngineOnFakes& e) {
             const auto& request = e.fakes.capture->regionRequests.at(0);
             // The request and the segment keep the fractions of the script, while the printed
             // line cuts them off: 10.7 shows as 10 and 300.9 as 300, where rounding would have
             // given 11 and 301.
             EXPECT_EQ(request.region, (Rect{10.7, 20.2, 300.9, 200}));
             EXPECT_EQ(request.fps, 30);
             EXPECT_TRUE(request.showCursor);
             EXPECT_FALSE(request.captureSystemAudio);
             const RecordedSegment& segment = e.engine.context().segments.at(0);
             EXPECT_EQ(segment.windowFrame, (Rect{10.7, 20.2, 300.9, 200}));
             EXPECT_TRUE(segment.isRegionCapture);
             EXPECT_FALSE(segment.titleBarHeight);
             // The script asks for no audio, yet an audio entry is still added with the segment.
             // This keeps the two lists equally long, so one index serves both.
             EXPECT_EQ(e.engine.audioSegments.size(), 1u);
             EXPECT_FALSE(e.engine.activeRecorder);
         }},
        {"window keeps its frame top as the title bar and aims input at its process",
         "set fps 12\nset cursor-smoothing on\nrecord 7\nstop",
         {"Recording xterm (ID: 7)...", "Segment 1: 3 frames, 0 events (0.0s)"},
         [](EngineOnFakes& e) {
             const auto& request = e.fakes.capture->windowRequests.at(0);
             EXPECT_EQ(request.window.windowID, 7u);
             // The rate set by the script has to show up twice: in the request, where it drives
             // the capture, and in the finished segment.
             EXPECT_EQ(request.fps, 12);
             EXPECT_TRUE(request.cursorSmoothing);
             EXPECT_FALSE(request.cropRect);
             const RecordedSegment& segment = e.engine.context().segments.at(0);
             EXPECT_EQ(segment.windowFrame, (Rect{10, 20, 640, 480}));
             EXPECT_EQ(segment.titleBarHeight, 24);
             EXPECT_FALSE(segment.isRegionCapture);
             EXPECT_EQ(segment.fps, 12);
         }},
        {"window crop is a region capture of the recorder's frame",
         "record 7 crop 5 6 100 50\nstop",
         {"Recording xterm crop 5,6 100\u00D750...", "Segment 1: 3 frames, 0 events (0.0s)"},
         [](EngineOnFakes& e) {
             // The crop reaches the capture exactly as written, without the window's origin (10,
             // 20) being added to it.
             EXPECT_EQ(e.fakes.capture->windowRequests.at(0).cropRect, (Rect{5, 6, 100, 50}));
             EXPECT_TRUE(e.engine.context().segments.at(0).isRegionCapture);
         }},
        {"a second record closes the first before it starts",
         "record region 0 0 10 10\nrecord region 0 0 20 20\nstop",
         {"Recording region 0,0 10\u00D710...", "Segment 1: 3 frames, 0 events (0.0s)",
          "Recording region 0,0 20\u00D720...", "Segment 2: 3 frames, 0 events (0.0s)"},
         [](EngineOnFakes& e) {
             EXPECT_EQ(e.engine.context().segments.size(), 2u);
             // The second record has to stop and clean up the first recorder itself. The count of
             // exactly one also shows that the final stop does not touch that recorder again.
             EXPECT_EQ(e.fakes.capture->started.at(0)->stops(), 1);
             EXPECT_EQ(e.fakes.capture->started.at(0)->cleanups(), 1);
         }},
        {"stop without a recording changes nothing",
         "stop",
         {},
         [](EngineOnFakes& e) {
             EXPECT_TRUE(e.engine.context().segments.empty());
             EXPECT_TRUE(e.engine.audioSegments.empty());
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        addTerminalWindow(*e.fakes.windows);
        // One row records twice, so two recorders are queued for each engine. Rows that record
        // once or not at all leave the rest unused.
        for (int i = 0; i < 2; ++i)
            e.fakes.capture->recordings.push_back(recorderWithFrames(3));
        e.statements(row.script);
        std::vector<std::string> printed;
        // Lines that begin with a carriage return rewrite the current terminal line, and they and
        // the blank ones are left out of the comparison. The rfind with position 0 looks at the
        // start of the line and nowhere else.
        for (const std::string& line : e.lines())
            if (line.rfind("\r", 0) != 0 && !line.empty()) printed.push_back(line);
        EXPECT_EQ(printed, row.lines);
        row.check(e);
    }
}

// An ID has to be a finite number that fits in 32 bits: 4294967296 is 2^32, one past the largest.
// Window 99 passes that test and fails later, because this engine has no windows at all, and that
// error carries no line number.
TEST(ScriptRecording, RejectedValues) {
    struct Case {
        const char* name;
        std::string script;
        std::string error;
        std::string w = {}; // the text in $w, when set
    };
    const std::vector<Case> cases = {
        {"window text", "record $w", "Line 1: Invalid window ID: abc", "abc"},
        {"window beyond 32 bits", "record 4294967296", "Line 1: Invalid window ID: 4294967296"},
        {"negative window", "record $w", "Line 1: Invalid window ID: -1", "-1"},
        {"capture-window id beyond 32 bits", "capture-window id 1e12",
         "Line 1: Invalid window ID: 1000000000000"},
        {"capture-window id not finite", "capture-window id $w", "Line 1: Invalid window ID: inf", "inf"},
        {"unknown window", "record 99", "Window not found: ID 99"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        // Text such as abc or -1 reaches the statement through a variable, so the ID check has to
        // work on the value after substitution and not on the script as written.
        if (!row.w.empty()) e.engine.context().variables["w"] = ScriptVariableValue::string(row.w);
        ScriptError error = expectScriptError([&] { e.statements(row.script); });
        EXPECT_EQ(error.errorDescription(), row.error);
        EXPECT_FALSE(e.engine.activeRecorder);
    }
}

// A number the engine could only misread (a default in its place, a recording of nothing) is
// refused at its own line, in the words the MCP tools use for the same values: by the run before
// the statement does anything, and by validation before anything runs.
TEST(ScriptRecording, NumbersTheEngineCannotUseAreRefusedAtTheirLine) {
    struct Row {
        const char* name;
        std::string script;
        std::string error; // empty: the run and validation accept it
    };
    const Row rows[] = {
        {"fps with a fraction", "wait 0\nset fps 2.5",
         "Line 2: fps must be a whole number of frames per second (got 2.5)"},
        {"fps as a word", "set fps \"fast\"",
         "Line 1: fps must be a whole number of frames per second (got fast)"},
        {"fps of zero", "set fps 0\nrecord region 0 0 10 10",
         "Line 1: fps must be between 1 and 120 (got 0)"},
        {"fps beyond 120", "set fps 121", "Line 1: fps must be between 1 and 120 (got 121)"},
        {"negative duration", "record region 0 0 100 100 duration -1",
         "Line 1: duration must be greater than 0 seconds (got -1)"},
        {"duration of zero", "wait 0\nrecord region 0 0 100 100 duration 0 continue",
         "Line 2: duration must be greater than 0 seconds (got 0)"},
        {"max-width with a fraction", "set max-width 800.5",
         "Line 1: max-width must be a whole number (got 800.5)"},
        {"loop-count as a word", "set loop-count \"forever\"",
         "Line 1: loop-count must be a whole number (got forever)"},
        {"title-bar-height with a fraction", "set title-bar-height 28.5",
         "Line 1: title-bar-height must be a whole number (got 28.5)"},
        {"fps in hexadecimal", "set fps 0x10",
         "Line 1: fps must be a whole number of frames per second (got 0x10)"},
        {"max-width in hexadecimal", "set max-width -0X1p3",
         "Line 1: max-width must be a whole number (got -0X1p3)"},
        {"transition as a name", "set transition abc",
         "Line 1: transition must be a number of seconds (got abc)"},
        {"typing-delay as a word", "wait 0\nset typing-delay \"slow\"",
         "Line 2: typing-delay must be a number of seconds (got slow)"},
        {"region of no area", "record region 0 0 0 0 duration 1",
         "Line 1: width and height must be positive (got 0\u00D70)"},
        {"region of negative width", "wait 0\nrecord region 10 10 -200 100 continue",
         "Line 2: width and height must be positive (got -200\u00D7100)"},
        {"crop of no height", "record $w crop 0 0 50 0",
         "Line 1: crop width and height must be positive (got 50\u00D70)"},
        {"region size with a unit", "record region 0 0 100px 0", "Line 1: Expected number, got '100px'"},
        {"wait with a unit", "wait 2s", "Line 1: Expected number, got '2s'"},
        {"resize with a garbage tail", "resize 800 0x258g", "Line 1: Expected number, got '0x258g'"},
        {"intro-font-size written with an exponent", "set intro-font-size 4.8e1", ""},
        {"whole rates at both ends, and as text",
         "set fps 1\nset fps 120\nset fps \"24\"\nset fps +7\nset fps 4.8e1", ""},
        {"no width limit, endless loops, a short recording",
         "set max-width 0\nset loop-count 0\nset transition 0\nrecord region 0 0 100 100 duration 0.1", ""},
        {"seconds in any number form, hexadecimal outside whole-number settings",
         "set transition -1\nset transition 0x1\nset run-timeout 1e3\nset typing-delay \"0.02\"\nwait 0x0",
         ""},
        {"sizes as quoted numbers", "record region \"0\" 0 \"1e2\" \"100\" duration 0.1", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        // An empty error means that both paths must accept the script. Validation gets a new
        // engine, so nothing the run has set can influence it.
        if (row.error.empty()) {
            EXPECT_NO_THROW(e.statements(row.script));
            EXPECT_NO_THROW(ScriptEngine(true, false).validate(row.script));
            continue;
        }
        EXPECT_EQ(expectScriptError([&] { e.statements(row.script); }).errorDescription(), row.error);
        // The refusal has to come before the statement acts. A recorder left active or a segment
        // already made would mean the value was checked too late.
        EXPECT_FALSE(e.engine.activeRecorder);
        EXPECT_TRUE(e.engine.context().segments.empty());
        // Run and validation must agree word for word, so a change to one message has to be made
        // for both.
        EXPECT_EQ(
            expectScriptError([&] { ScriptEngine(true, false).validate(row.script); }).errorDescription(),
            row.error);
    }
    // A value known only when the run reaches it, as a variable or within a quoted text, is
    // checked then (validation checks the quoted text of the other settings as written).
    const Row late[] = {
        {"fps", "set fps $f", "Line 1: fps must be a whole number of frames per second (got 2.5)"},
        {"transition within a text", "set transition \"$name\"",
         "Line 1: transition must be a number of seconds (got abc)"},
        {"region width", "record region 0 0 $zero 10",
         "Line 1: width and height must be positive (got 0\u00D710)"},
        {"wait within a text", "wait \"$f s\"", "Line 1: Expected number, got '2.5 s'"},
        {"values that work", "set transition \"$f\"\nwait \"$zero\"", ""},
    };
    for (const Row& row : late) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        // The variables hold text, not numbers, so the number check has to read the substituted
        // text. "$f s" becomes 2.5 s and is refused for its tail, while "$f" alone is a valid
        // number of seconds.
        e.engine.context().variables["f"] = ScriptVariableValue::string("2.5");
        e.engine.context().variables["zero"] = ScriptVariableValue::string("0");
        e.engine.context().variables["name"] = ScriptVariableValue::string("abc");
        // The validating engine has none of these variables and must still accept each script,
        // since a value it cannot know yet is no error.
        EXPECT_NO_THROW(ScriptEngine(true, false).validate(row.script));
        if (row.error.empty()) {
            EXPECT_NO_THROW(e.statements(row.script));
            continue;
        }
        EXPECT_EQ(expectScriptError([&] { e.statements(row.script); }).errorDescription(), row.error);
        // A refused set must leave the setting as it was. For the fps row this shows that 2.5 was
        // not stored before the check failed.
        EXPECT_EQ(e.engine.context().settings.at("fps"), "30");
        EXPECT_FALSE(e.engine.activeRecorder);
    }
}

TEST(ScriptRecording, CaptureWindowBindsAndRemembersTheApplication) {
    EngineOnFakes e;
    addTerminalWindow(*e.fakes.windows);
    // The text "term" is enough to find xterm, and the fraction in 7.9 is cut off to give window
    // 7.
    e.statements("capture-window app \"term\" as $win\ncapture-window id 7.9");
    EXPECT_EQ(e.lines(),
              (std::vector<std::string>{"Captured window for term (ID: 7)", "Captured window ID 7"}));
    EXPECT_EQ(e.engine.context().variables.at("win"), ScriptVariableValue::windowID(7));
    // The printed line repeats the script's "term", but the engine remembers the window's own
    // application name together with its process.
    EXPECT_EQ(e.engine.lastCapturedAppName, "xterm");
    EXPECT_EQ(e.engine.lastCapturedPID, 321);
}

// Everything of a segment ends up on the frames' clock, whose zero is the first kept frame:
// here that frame came 0.5 s after the engine's recording start and 0.25 s after the input
// capture started. Equal times keep the order capture, drawn cursor.
TEST(ScriptRecording, OneClockPerSegment) {
    EngineOnFakes e;
    // The recording starts at 100, the input capture at 100.25 and the first frame arrives at
    // 100.5. The recorder and the capture must be given these instants before the record statement
    // runs.
    e.fakes.clock->advance(100);
    e.fakes.capture->recordings.push_back(recorderWithFrames(3, 100.5));
    e.fakes.capture->eventStartInstant = 100.25;
    // Captured input counts from its own start. The click is at 100.25 + 0.5 = 100.75, which is
    // 0.25 on the frames' clock, and the key at 100.25 + 0.75 = 101, which is 0.5.
    e.fakes.capture->events = {{InputEvent::MouseDown{1, 1, MouseButton::left}, 0.5},
                               {InputEvent::KeyDown{4, 0}, 0.75}};
    e.statements("record region 0 0 10 10");
    // The entries added here count from the engine's recording start, so each one moves back by
    // 0.5: the cursor from 1.0 to 0.5, the spotlight from 1.5 to 1.0 and the highlight from 2.0 to
    // 1.5. They have to be added while the recording is open, because stop is what gathers them
    // into the segment.
    e.engine.syntheticCursor.events.push_back({InputEvent::MouseMove{5, 5}, 1.0});
    e.engine.segmentEffects.push_back({EffectAnnotation::Spotlight{{0, 0, 1, 1}}, 1.5, 1});
    e.engine.segmentDemoEffects.push_back({DemoVisualEvent::Highlight{}, {0, 0, 1, 1}, 2.0, 1});
    e.engine.context().chromeTyping = ChromeTypingAnimation{"https://example.org", 0.75, 1};
    e.statements("stop");

    const RecordedSegment& segment = e.engine.context().segments.at(0);
    ASSERT_EQ(segment.events.size(), 3u);
    EXPECT_DOUBLE_EQ(segment.events[0].timestamp, 0.25);
    EXPECT_DOUBLE_EQ(segment.events[1].timestamp, 0.5);
    // The key and the drawn cursor move both end up at 0.5. Checking their kinds is what pins the
    // order of the tie, as the times alone would pass either way round.
    EXPECT_TRUE(std::holds_alternative<InputEvent::KeyDown>(segment.events[1].kind));
    EXPECT_DOUBLE_EQ(segment.events[2].timestamp, 0.5);
    EXPECT_TRUE(std::holds_alternative<InputEvent::MouseMove>(segment.events[2].kind));
    EXPECT_DOUBLE_EQ(segment.effects.at(0).startTime, 1.0);
    EXPECT_DOUBLE_EQ(segment.demoEvents.at(0).startTime, 1.5);
    EXPECT_DOUBLE_EQ(segment.chromeTyping->start, 0.25);
    EXPECT_DOUBLE_EQ(e.engine.context().chromeTyping->start, 0.75); // the context keeps its own
    // The printed count covers the two captured inputs and leaves out the drawn cursor move,
    // although the segment holds three events.
    EXPECT_EQ(e.lines().back(), "Segment 1: 3 frames, 2 events (0.0s)");
}

// The capture hands its first picture over a moment after the recording started (later on a busy
// machine), and a segment's seconds count from that picture: a timed recording and `remain` wait
// until the segment holds its seconds in full.
TEST(ScriptRecording, ATimedSegmentHoldsItsSecondsFromItsFirstPicture) {
    struct Case {
        const char* name;
        std::string script;
        double slept;
    };
    const std::vector<Case> cases = {
        {"a recording with a duration", "record region 0 0 10 10 duration 2", 2.4},
        {"remain at once", "record region 0 0 10 10 duration 3 continue\nremain\nstop", 3.4},
        {"remain after a second", "record region 0 0 10 10 duration 3 continue\nwait 1\nremain\nstop", 3.4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        e.fakes.clock->advance(100);
        e.fakes.capture->recordings.push_back(recorderWithFrames(3, 100.4));
        e.statements(row.script);
        // The first picture comes 0.4 s after the start, so 2 seconds of segment take 2.4 s of
        // sleeping. In the last row the earlier wait counts towards the total: 1 s is already
        // slept, and remain adds 2.4 s to reach 3.4.
        EXPECT_NEAR(e.fakes.clock->totalSlept(), row.slept, 0.002);
        EXPECT_EQ(e.engine.context().segments.size(), 1u);
    }
}

TEST(ScriptRecording, NothingCapturedMakesNoSegment) {
    EngineOnFakes e;
    e.fakes.capture->recordings.push_back(recorderWithFrames(0));
    e.statements("record region 0 0 10 10");
    // An effect is queued so that the test can see it dropped. If it stayed in the list, it would
    // turn up in the next segment, where it does not belong.
    e.engine.segmentEffects.push_back({EffectAnnotation::Spotlight{{0, 0, 1, 1}}, 0, 1});
    e.statements("stop");
    EXPECT_EQ(e.lines().back(), "Warning: segment captured 0 frames");
    EXPECT_TRUE(e.engine.context().segments.empty());
    EXPECT_TRUE(e.engine.audioSegments.empty());
    EXPECT_TRUE(e.engine.segmentEffects.empty());
    // The input capture has to be shut down on this path too, even though no segment comes of it.
    EXPECT_TRUE(e.fakes.capture->eventCaptures.at(0)->stopped);
}

// Audio is dropped with a warning when the output is a GIF, and a microphone that fails does not
// end the recording. In both cases the script carries on without that sound.
TEST(ScriptRecording, AudioRequests) {
    struct Case {
        const char* name;
        std::string script;
        std::string micFailure;
        std::string warning; // empty: none
        bool systemAudio;
        bool micStarted;
    };
    const std::vector<Case> cases = {
        {"not for a GIF", "record region 0 0 10 10 audio mic", "",
         "Warning: line 1: audio is only captured for MP4 output; ignoring for GIF", false, false},
        {"MP4 with both", "set format mp4\nrecord region 0 0 10 10 audio both", "", "", true, true},
        {"MP4 with system", "set format mp4\nrecord region 0 0 10 10 audio system", "", "", true, false},
        {"a microphone that fails only warns", "set format mp4\nrecord region 0 0 10 10 audio mic", "busy",
         "Warning: line 2: microphone capture failed (busy); continuing without mic audio", false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        e.fakes.capture->micFailure = row.micFailure;
        e.fakes.capture->micAudio = SyntheticAudioGenerator::sine(660, 0.2);
        e.statements(row.script);
        const std::vector<std::string> lines = e.lines();
        // A warning is printed just before the line that announces the recording, so it is looked
        // for second to last. The size test comes first because the index would otherwise run
        // below zero.
        const bool warned = lines.size() >= 2 && lines[lines.size() - 2].rfind("Warning", 0) == 0;
        EXPECT_EQ(warned ? lines[lines.size() - 2] : "", row.warning);
        EXPECT_EQ(e.fakes.capture->regionRequests.at(0).captureSystemAudio, row.systemAudio);
        EXPECT_EQ(e.engine.activeAudioRecorder != nullptr, row.micStarted);
        e.statements("stop");
        // The audio entry exists in each case, and its microphone samples are filled exactly when
        // a microphone was started.
        EXPECT_EQ(e.engine.audioSegments.at(0).micSamples.empty(), !row.micStarted);
    }
}

// The dash in the expected call stands where a button name would be: "cancel" names no button to
// press, while other text is passed on unchanged. Both the setting and continue are needed, as the
// first and last rows show.
TEST(ScriptRecording, DialogWatchdogRunsOnlyForContinueWithOnDialog) {
    struct Case {
        const char* name;
        std::string script;
        std::string expectedCall; // empty: no watchdog
    };
    const std::vector<Case> cases = {
        {"no on-dialog", "record 7 continue", ""},
        {"cancel presses no button", "set on-dialog \"cancel\"\nrecord 7 continue",
         "dismissDialog xterm - loud"},
        {"a button name is kept as written", "set on-dialog \"save\"\nrecord 7 continue",
         "dismissDialog xterm save loud"},
        {"without continue", "set on-dialog \"cancel\"\nrecord 7", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        addTerminalWindow(*e.fakes.windows);
        e.statements(row.script);
        EXPECT_EQ(e.engine.dialogWatchdog != nullptr, !row.expectedCall.empty());
        if (!row.expectedCall.empty()) {
            // The watchdog works beside the test, so its call may come a little later. The test
            // polls for up to 5 seconds and accepts the call anywhere in the list, since other
            // window calls are recorded there as well.
            EXPECT_TRUE(eventually(
                [&] {
                    for (const std::string& call : e.fakes.windows->calls())
                        if (call == row.expectedCall) return true;
                    return false;
                },
                5s));
        }
        e.statements("stop");
        // Stopping the recording must also end its watchdog, or it would go on dismissing dialogs
        // after the segment is closed.
        EXPECT_FALSE(e.engine.dialogWatchdog);
    }
}

// A stop ends the watchdog's wait at once, not after the interval, and no dismissal follows.
TEST(ScriptRecording, WatchdogStopsWithinOneWait) {
    auto windows = std::make_shared<FakeWindowManager>();
    {
        ScriptDialogWatchdog fast(windows, "xterm", std::nullopt, true, 10ms);
        // Waiting for two calls shows that the watchdog repeats, and that it is in the middle of
        // its cycle when stop is called.
        EXPECT_TRUE(eventually([&] { return windows->calls().size() >= 2; }, 5s));
        fast.stop();
        // The count is read after stop returns, so a call that was already under way is included.
        // The 50 ms that follow cover five intervals of 10 ms, enough for a watchdog still running
        // to add another call.
        const std::size_t calls = windows->calls().size();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(windows->calls().size(), calls);
    }
    const auto started = std::chrono::steady_clock::now();
    { ScriptDialogWatchdog slow(windows, "xterm", std::nullopt, true, 60s); } // destroyed: stops and joins
    // With an interval of 60 seconds, a destructor that let the wait run out would miss this limit
    // by far. The 2 seconds leave room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(ScriptRecording, CleanupDropsTheRecording) {
    EngineOnFakes e;
    addTerminalWindow(*e.fakes.windows);
    e.fakes.capture->micAudio = SyntheticAudioGenerator::sine(660, 0.2);
    // The script turns on the microphone, the dialog watchdog and a window recording together, so
    // that cleanup has each of these to close.
    e.statements("set format mp4\nset on-dialog \"cancel\"\nrecord 7 continue audio mic");
    auto recorder = e.fakes.capture->started.at(0);
    // Unlike stop, cleanup throws the recording away. The recorder is still stopped and cleaned up
    // once, but neither a segment nor an audio entry is made from it.
    e.engine.cleanupActiveRecording();
    EXPECT_EQ(recorder->stops(), 1);
    EXPECT_EQ(recorder->cleanups(), 1);
    EXPECT_TRUE(e.fakes.capture->microphones.at(0)->stopped);
    EXPECT_TRUE(e.fakes.capture->eventCaptures.at(0)->stopped);
    EXPECT_FALSE(e.engine.activeRecorder);
    EXPECT_FALSE(e.engine.dialogWatchdog);
    // The input target has to be cleared as well, or later input would still be aimed at the
    // process of the dropped recording.
    EXPECT_FALSE(e.engine.inputSimulator->targetPID);
    EXPECT_TRUE(e.engine.context().segments.empty());
    EXPECT_TRUE(e.engine.audioSegments.empty());
}

} // namespace
} // namespace movlark::test
