/*
 * Runs short scripts on an engine whose input, windows, clock and output are fakes, then compares
 * what those fakes recorded with expected values. The main test is a table: a row may prepare the
 * engine, its script runs, and the recorded calls, slept time and printed lines are compared
 * before an optional check looks at engine state. Every row builds its own engine, so nothing
 * carries over from one to the next. Further tests cover the log message for an ended process,
 * quiet mode, and a second table of scripts that must fail with an exact error text.
 */
#include "EngineTestSupport.hpp"
#include "ScriptTestSupport.hpp"

#include "Scripting/PacePreset.hpp"
#include "Driving/ScriptError.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// A process id that certainly belongs to no running process: a child that has been reaped.
int32_t endedProcessID() {
    pid_t child = ::fork();
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process, so output buffered before the fork is not written a second time.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The number is handed out only after waitpid has collected the child. Until then an exited
    // child stays in the process table as a zombie and its id still counts as existing.
    return child;
}

// One row: statements run on fakes, then what reached the input simulator (each call with
// "@PID" when a target process was set), the window manager, the clock and the output.
struct DispatchCase {
    // Passed to SCOPED_TRACE, so a failing expectation names its row.
    const char* name;
    std::string script;
    // Runs on the fresh engine before the script. An empty function leaves the engine in its
    // starting state.
    std::function<void(EngineOnFakes&)> setUp;
    // Compared as a whole and in order. A call aimed at a process ends in " @" and its id, so a
    // row without that suffix also demands that no target was set.
    std::vector<std::string> input;
    // Queries count as well as actions: "runningApplications" alone means the list was read and
    // nothing activated, while an empty list means the window manager was not even asked.
    std::vector<std::string> windows;
    // Seconds the script adds to the fake clock's slept total. Whatever the set-up does to the
    // clock is left out.
    double slept = 0;
    // The complete output, so an empty list demands silence.
    std::vector<std::string> lines;
    // Runs last, for state that the lists above cannot show, such as settings, effects or the
    // target left behind.
    std::function<void(EngineOnFakes&)> check;
};

// Joins description and target into one string so that a row can state both: "key l ctrl" sent to
// process 4711 becomes "key l ctrl @4711", and without a target the text stays as it is.
std::vector<std::string> inputWithTargets(const FakeInputSimulator& input) {
    std::vector<std::string> result;
    for (const auto& call : input.calls())
        result.push_back(call.description + (call.targetPID ? " @" + std::to_string(*call.targetPID) : ""));
    return result;
}

TEST(ScriptDispatch, StatementsOnFakes) {
    // The test's own process stands in for a live one, since its id is sure to exist while the
    // rows run. A made-up number could belong to nothing and be taken for an ended process.
    const int32_t self = ::getpid();
    const std::string selfText = std::to_string(self);
    auto recording = [](EngineOnFakes& e) { e.startRecording(); };
    auto autoPaceWhileRecording = [](EngineOnFakes& e) {
        e.startRecording();
        e.engine.context().settings["auto-pace"] = "true";
        e.engine.context().settings["auto-pace-delay"] = "0.8";
    };
    // The name "term" matches two of the three applications, XTerm and Terminal, by part of the
    // name and regardless of case. XTerm comes first and carries the live process id, so
    // "activate" with that id proves that the first match in list order wins.
    auto terminalApps = [self](EngineOnFakes& e) {
        e.engine.activeAppName = "term";
        e.fakes.windows->applications = {
            {11, "gedit", false}, {self, "XTerm", false}, {13, "Terminal", false}};
    };
    // Needs a script that left at least one effect, because back() on an empty vector is
    // undefined.
    auto lastEffect = [](EngineOnFakes& e) { return e.engine.segmentEffects.back(); };

    // The braces are positional: name, script, set-up, input, windows, slept seconds, lines,
    // check. An empty pair in third place means no set-up, while in the fourth, fifth or seventh
    // it is an expectation that nothing was recorded there.
    const std::vector<DispatchCase> cases = {
        // Typing: delays and the pause after Enter.
        {"type with the default delay", "type \"hi\"", {}, {"type \"hi\" 0.05"}, {}, 0, {}, {}},
        {"type enter while recording with auto-pace pauses 0.625 x 0.8",
         "type \"ls\" enter",
         autoPaceWhileRecording,
         {"type \"ls\" 0.05 enter"},
         {},
         0.5,
         {},
         {}},
        {"type without enter does not pause",
         "type \"ls\"",
         autoPaceWhileRecording,
         {"type \"ls\" 0.05"},
         {},
         0,
         {},
         {}},
        {"auto-pace without a recording does not pause",
         "set auto-pace true\ntype \"ls\" enter",
         {},
         {"type \"ls\" 0.05 enter"},
         {},
         0,
         {},
         {}},
        {"typing-delay setting replaces the default",
         "set typing-delay 0.1\ntype \"a\"",
         {},
         {"type \"a\" 0.1"},
         {},
         0,
         {},
         {}},
        {"typing-delay 0 keeps the default",
         "set typing-delay 0\ntype \"a\"",
         {},
         {"type \"a\" 0.05"},
         {},
         0,
         {},
         {}},
        {"typing-delay below zero keeps the default",
         "set typing-delay -1\ntype \"a\"",
         {},
         {"type \"a\" 0.05"},
         {},
         0,
         {},
         {}},
        {"own delay ignores the setting",
         "set typing-delay 0.1\ntype \"a\" delay 0.2",
         {},
         {"type \"a\" 0.2"},
         {},
         0,
         {},
         {}},
        {"type stops once interrupted",
         "type \"abc\" enter",
         [](EngineOnFakes& e) { e.engine.shouldStop = true; },
         {"type \"\" 0.05"},
         {},
         0,
         {},
         {}},

        // Pointer and keys.
        {"click at coordinates, pause 0.25 x 0.8 while recording",
         "click 10 20",
         autoPaceWhileRecording,
         {"click 10 20 left"},
         {},
         0.2,
         {},
         {}},
        {"click without coordinates clicks at the pointer",
         "click right",
         [](EngineOnFakes& e) {
             // A position other than 0,0, which is what a click falls back to when the pointer
             // location is unknown. This way the two rows cannot pass for the same reason.
             e.fakes.pointer->setPosition(Point{5, 6});
         },
         {"click 5 6 right"},
         {},
         0,
         {},
         {}},
        {"click without a pointer location clicks at 0,0",
         "click",
         [](EngineOnFakes& e) { e.fakes.pointer->setPosition(std::nullopt); },
         {"click 0 0 left"},
         {},
         0,
         {},
         {}},
        {"key with modifiers, pause 0.375 x 0.8",
         "key cmd+shift+return",
         autoPaceWhileRecording,
         {"key return cmd+shift"},
         {},
         0.3,
         {},
         {}},
        {"scroll never pauses", "scroll up 2", autoPaceWhileRecording, {"scroll up 2"}, {}, 0, {}, {}},
        {"move glides without focusing",
         "move 100 200 duration 0.5",
         terminalApps,
         {"move 100 200 0.5"},
         {},
         0,
         {},
         {}},
        {"cursor jumps the pointer and posts no input",
         "cursor 100 200",
         {},
         {},
         {},
         0,
         {},
         [](EngineOnFakes& e) {
             // ASSERT leaves the lambda on a wrong count, so the index on the next line is not
             // reached with an empty list.
             ASSERT_EQ(e.fakes.pointer->jumps().size(), 1u);
             EXPECT_EQ(e.fakes.pointer->jumps()[0], (Point{100, 200}));
         }},

        // Focus prelude.
        {"focus prelude activates the first matching application",
         "type \"x\"",
         terminalApps,
         {"type \"x\" 0.05"},
         {"runningApplications", "activate " + selfText},
         0.1,
         {},
         {}},
        {"an active application is left alone",
         "key a",
         [&](EngineOnFakes& e) {
             terminalApps(e);
             // Index 1 is XTerm, the entry that "term" finds first. As it is already active, the
             // list is still read, but there is no activation and no 0.1 s pause.
             e.fakes.windows->applications[1].isActive = true;
         },
         {"key a"},
         {"runningApplications"},
         0,
         {},
         {}},
        {"recording with a live target process needs no focus",
         "scroll down",
         [&](EngineOnFakes& e) {
             terminalApps(e);
             e.startRecording();
             // The applications are set up as well, so focusing by name would be possible. The
             // empty window list shows that a live target makes even the lookup unnecessary.
             e.fakes.input->targetPID = self;
         },
         {"scroll down 3 @" + selfText},
         {},
         0,
         {},
         {}},
        {"an ended target process is dropped, then the name is focused",
         "click 1 2",
         [&](EngineOnFakes& e) {
             terminalApps(e);
             e.startRecording();
             // The target is tested before it is used. Being gone, it is cleared, so the click
             // carries no "@" suffix, and focus falls back to the name "term", which activates
             // XTerm and costs the usual 0.1 s.
             e.fakes.input->targetPID = endedProcessID();
         },
         {"click 1 2 left"},
         {"runningApplications", "activate " + selfText},
         0.1,
         {},
         [](EngineOnFakes& e) { EXPECT_FALSE(e.fakes.input->targetPID); }},
        {"the captured process is focused, not another window of its program in front",
         "type \"x\"",
         [self](EngineOnFakes& e) {
             e.engine.lastCapturedAppName = "xterm";
             e.engine.lastCapturedPID = self;
             // Both entries have the same name and the wrong one is active. Matching by name would
             // find an active XTerm and do nothing; the expected activation shows that the
             // captured process id decides.
             e.fakes.windows->applications = {{12, "XTerm", true}, {self, "XTerm", false}};
         },
         {"type \"x\" 0.05"},
         {"runningApplications", "activate " + selfText},
         0.1,
         {},
         {}},
        {"no prelude for wait, run-free statements", "wait 0\nset fps 10", terminalApps, {}, {}, 0, {}, {}},

        // clear: Ctrl+L, 0.5 s, the target only for its key stroke.
        {"clear without any process",
         "clear",
         {},
         {"key l ctrl"},
         {},
         0.5,
         {},
         [](EngineOnFakes& e) { EXPECT_FALSE(e.fakes.input->targetPID); }},
        {"clear aims at the last captured process",
         "clear",
         [self](EngineOnFakes& e) { e.engine.lastCapturedPID = self; },
         {"key l ctrl @" + selfText},
         {"runningApplications"},
         0.5,
         {},
         [](EngineOnFakes& e) { EXPECT_FALSE(e.fakes.input->targetPID); }},
        {"clear keeps a target it found",
         "clear",
         [self](EngineOnFakes& e) {
             e.fakes.input->targetPID = self;
             // A different id from the target, so choosing the captured process over the existing
             // target would show up as "@1". In contrast to the row above, where `clear` sets a
             // target itself and removes it again, this target must still be there afterwards.
             e.engine.lastCapturedPID = 1;
         },
         {"key l ctrl @" + selfText},
         {"runningApplications"},
         0.5,
         {},
         [self](EngineOnFakes& e) { EXPECT_EQ(e.fakes.input->targetPID, self); }},

        // Windows and dialogs.
        {"open prints and opens",
         "open \"Terminal\"",
         {},
         {},
         {"openApp Terminal"},
         0,
         {"Opening Terminal..."},
         {}},
        {"focus", "focus \"Terminal\"", {}, {}, {"focusApp Terminal"}, 0, {}, {}},
        {"dismiss-dialog falls back to the recorded application",
         "dismiss-dialog",
         [](EngineOnFakes& e) {
             e.engine.activeAppName = "Editor";
             // Both names are set and differ, which makes the order visible: the recorded
             // application comes before the captured one. The next row sets only the captured name
             // and gets that.
             e.engine.lastCapturedAppName = "Other";
         },
         {},
         {"dismissDialog Editor - loud"},
         0,
         {},
         {}},
        {"click-button-in-dialog falls back to the captured application",
         "click-button-in-dialog button \"OK\"",
         [](EngineOnFakes& e) { e.engine.lastCapturedAppName = "Other"; },
         {},
         {"clickButtonInDialog Other OK loud"},
         0,
         {},
         {}},
        {"resize, print, settle 0.3 s",
         "resize 1280.9 720",
         [](EngineOnFakes& e) { e.engine.lastCapturedAppName = "XTerm"; },
         {},
         {"resizeWindow XTerm 1280 720"},
         0.3,
         {"Resized to 1280x720"},
         {}},

        // Waits and settings.
        {"wait", "wait 2", {}, {}, {}, 2, {}, {}},
        {"wait 0 and a negative wait return at once", "wait 0\nwait -3", {}, {}, {}, 0, {}, {}},
        {"wait-for-idle with a text variable waits like the literal",
         "wait-for-idle $w",
         [](EngineOnFakes& e) {
             // Stored as text, not as a number, so the statement has to convert it. The error
             // table has the counterpart, where "soon" cannot be converted.
             e.engine.context().variables["w"] = ScriptVariableValue::string("2");
             e.startRecording();
         },
         {},
         {},
         0.4,
         {},
         {}},
        {"pace preset",
         "set pace demo",
         {},
         {},
         {},
         0,
         {"Applied 'demo' timing preset"},
         [](EngineOnFakes& e) {
             // `pace` is expanded into the settings of its preset and is not stored under its own
             // name.
             EXPECT_FALSE(e.engine.context().settings.contains("pace"));
             // The expected values come from the preset itself, so changing its numbers needs no
             // change here. A key that was not written makes at() throw, which fails the test too.
             for (const auto& [key, value] : settings(PacePreset::demo))
                 EXPECT_EQ(e.engine.context().settings.at(key), value) << key;
         }},
        {"on-dialog",
         "set on-dialog save",
         {},
         {},
         {},
         0,
         {},
         [](EngineOnFakes& e) { EXPECT_EQ(e.engine.context().settings.at("on-dialog"), "save"); }},
        {"unknown setting warns and is stored",
         "set colour blue",
         {},
         {},
         {},
         0,
         {"Warning: line 1: unknown setting 'colour'"},
         [](EngineOnFakes& e) { EXPECT_EQ(e.engine.context().settings.at("colour"), "blue"); }},
        {"background", "set-background \"#FF0000\"", {}, {}, {}, 0, {"Background set to #FF0000"}, {}},
        {"intro keeps an earlier subtitle",
         "intro \"A\" subtitle \"S\" duration 2\nintro \"B\" duration 1",
         {},
         {},
         {},
         0,
         {},
         [](EngineOnFakes& e) {
             EXPECT_EQ(e.engine.context().introTitle, "B");
             // The second `intro` replaces title and duration but names no subtitle, and that
             // leaves the stored "S" in place instead of clearing it.
             EXPECT_EQ(e.engine.context().introSubtitle, "S");
             EXPECT_EQ(e.engine.context().introDuration, 1.0);
         }},

        // Spotlights.
        {"spotlight region 1.5 s into a recording",
         "spotlight region 100 50 300 40 duration 2",
         [](EngineOnFakes& e) {
             e.startRecording();
             // The clock moves after the recording has started, which gives the effect its start
             // time of 1.5. The slept total is read after the set-up, so this step does not count
             // against the row's 0.
             e.fakes.clock->advance(1.5);
         },
         {},
         {},
         0,
         {},
         [&](EngineOnFakes& e) {
             EXPECT_EQ(lastEffect(e),
                       (EffectAnnotation{EffectAnnotation::Spotlight{{100, 50, 300, 40}}, 1.5, 2}));
             // An effect is entered in two places, the list of the current segment and the active
             // effects in the context, and here both must hold the same single entry.
             EXPECT_EQ(e.engine.context().activeEffects, e.engine.segmentEffects);
         }},
        {"spotlight of output line 3 in an 800-point window at scale 2",
         "spotlight stdout $out[3]",
         [](EngineOnFakes& e) {
             e.startRecording(2.0);
             // The window is optional and must hold a value before its frame can be written
             // through the arrow on the next line.
             e.engine.activeWindow = CaptureWindow{};
             e.engine.activeWindow->frame = Rect{0, 0, 800, 600};
         },
         {},
         {},
         0,
         {},
         [&](EngineOnFakes& e) {
             // The width follows the window and the scale: 800 x 2 = 1600, less 8 on either side,
             // gives 1584.
             EXPECT_EQ(std::get<EffectAnnotation::Spotlight>(lastEffect(e).kind).rect,
                       (Rect{8, 116, 1584, 36}));
         }},
        {"spotlight of output line 3 with no recording and no window (variable never set)",
         "spotlight stdout $never[3]",
         {},
         {},
         {},
         0,
         {},
         [&](EngineOnFakes& e) {
             // Without a window the width falls back to 600, while position and height stay as in
             // the row above. The index 3 is enough to place the rectangle, so a variable that was
             // never set is no error here, unlike in `type $nope`.
             EXPECT_EQ(std::get<EffectAnnotation::Spotlight>(lastEffect(e).kind).rect,
                       (Rect{8, 116, 600, 36}));
         }},
        {"two shifts in a new segment: a spotlight, then a shift from it",
         "spotlight-shift region 1 2 3 4\nspotlight-shift region 5 6 7 8",
         recording,
         {},
         {},
         0,
         {},
         [](EngineOnFakes& e) {
             // The first shift finds no spotlight to start from and is stored as a plain one at
             // 1,2,3,4. The second finds that spotlight and is stored with both rectangles, from
             // 1,2,3,4 to 5,6,7,8.
             ASSERT_EQ(e.engine.segmentEffects.size(), 2u);
             EXPECT_EQ(e.engine.segmentEffects[0].kind,
                       EffectAnnotation::Kind(EffectAnnotation::Spotlight{{1, 2, 3, 4}}));
             EXPECT_EQ(e.engine.segmentEffects[1].kind,
                       EffectAnnotation::Kind(EffectAnnotation::SpotlightShift{{1, 2, 3, 4}, {5, 6, 7, 8}}));
         }},
        {"a shift after a shift is a plain spotlight",
         "spotlight region 1 2 3 4\nspotlight-shift region 5 6 7 8\nspotlight-shift region 9 9 9 9",
         recording,
         {},
         {},
         0,
         {},
         [](EngineOnFakes& e) {
             // The second statement has become a shift, and a shift does not serve as the starting
             // point of another. The third therefore begins afresh at 9,9,9,9.
             EXPECT_EQ(e.engine.segmentEffects.back().kind,
                       EffectAnnotation::Kind(EffectAnnotation::Spotlight{{9, 9, 9, 9}}));
         }},
        {"clear-fx makes the next shift a plain spotlight",
         "spotlight region 1 2 3 4\nclear-fx\nspotlight-shift region 5 6 7 8",
         recording,
         {},
         {},
         0,
         {},
         [](EngineOnFakes& e) {
             // One effect after two spotlight statements: `clear-fx` has emptied the segment's
             // list, and with it the rectangle that the shift would have started from.
             ASSERT_EQ(e.engine.segmentEffects.size(), 1u);
             EXPECT_EQ(e.engine.segmentEffects[0].kind,
                       EffectAnnotation::Kind(EffectAnnotation::Spotlight{{5, 6, 7, 8}}));
             // The active effects are emptied by `clear-fx` as well; otherwise the first spotlight
             // would still be counted here.
             EXPECT_EQ(e.engine.context().activeEffects.size(), 1u);
         }},
    };

    for (const DispatchCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Declared before the engine and so destroyed after it, which keeps the capture in place
        // while the engine is torn down.
        LogCapture log;
        EngineOnFakes e;
        // An empty std::function tests false, and calling it would throw, hence the test here and
        // before the check below.
        if (row.setUp) row.setUp(e);
        // Read between set-up and script, so that the difference below covers the script alone.
        const double sleptBefore = e.fakes.clock->totalSlept();
        e.statements(row.script);
        EXPECT_EQ(inputWithTargets(*e.fakes.input), row.input);
        EXPECT_EQ(e.fakes.windows->calls(), row.windows);
        // Pauses are products of fractions such as 0.375 x 0.8, which floating point does not hold
        // exactly, so they are compared with a small tolerance.
        EXPECT_NEAR(e.fakes.clock->totalSlept() - sleptBefore, row.slept, 1e-6);
        EXPECT_EQ(e.lines(), row.lines);
        if (row.check) row.check(e);
    }
}

// Both statements find the same ended process, and both must report it: the message is not held
// back after its first appearance.
TEST(ScriptDispatch, EndedTargetProcessIsLoggedEachTime) {
    LogCapture log;
    EngineOnFakes e;
    const int32_t ended = endedProcessID();
    e.engine.lastCapturedPID = ended;
    e.statements("key a\nkey b");
    const std::string message =
        "MovlarkCore: Target process (PID " + std::to_string(ended) + ") is no longer running";
    int count = 0;
    // Counts exact matches only, so other log lines do no harm, while a changed wording of the
    // message fails the test.
    for (const std::string& line : log.lines())
        count += line == message;
    // Two statements give two messages, which also rules out a statement that reports the process
    // twice.
    EXPECT_EQ(count, 2);
}

TEST(ScriptDispatch, QuietPrintsNothing) {
    EngineOnFakes e(true);
    // `resize` needs a captured or recording window and would otherwise end the script with an
    // error before the last statement.
    e.engine.lastCapturedAppName = "XTerm";
    // With output on, these five print a preset notice, a warning, "Opening ...", "Resized to ..."
    // and "Background set to ...", so one script covers notices and warnings alike.
    e.statements("set pace demo\nset colour blue\nopen \"X\"\nresize 10 10\nset-background red");
    EXPECT_EQ(e.transcript, "");
    // Quiet mode silences the output but not the work: the application is still opened and the
    // window resized.
    EXPECT_EQ(e.fakes.windows->calls(), (std::vector<std::string>{"openApp X", "resizeWindow XTerm 10 10"}));
}

TEST(ScriptDispatch, Errors) {
    // The column order differs from the table above: the set-up comes after the expected error
    // text.
    struct Case {
        const char* name;
        std::string script;
        std::string description;
        std::function<void(EngineOnFakes&)> setUp;
        // Looks at the engine after the failure, mostly to show that a rejected value was not
        // stored or that nothing reached the fakes.
        std::function<void(EngineOnFakes&)> check;
    };
    // The returned lambda keeps the pointer, not a copy of the text. The rows pass string
    // literals, which live as long as the program; a pointer into a temporary string would dangle
    // by the time the row runs.
    auto variableW = [](const char* value) {
        return [value](EngineOnFakes& e) {
            e.engine.context().variables["w"] = ScriptVariableValue::string(value);
            // Gives `resize` the window it requires, so that those rows get as far as the value
            // and fail on that.
            e.engine.lastCapturedAppName = "XTerm";
        };
    };
    const std::vector<Case> cases = {
        {"preset names are case-sensitive",
         "set pace Demo",
         "Line 1: Invalid value 'Demo (expected: tutorial, demo, cinematic)' for 'pace'",
         {},
         [](EngineOnFakes& e) { EXPECT_FALSE(e.engine.context().settings.contains("typing-delay")); }},
        {"on-dialog lists its choices",
         "set on-dialog ok",
         "Line 1: Invalid value 'ok (expected: cancel, save, delete)' for 'on-dialog'",
         {},
         [](EngineOnFakes& e) { EXPECT_FALSE(e.engine.context().settings.contains("on-dialog")); }},
        {"boolean setting",
         "set cleanup maybe",
         "Line 1: Invalid value 'maybe (expected one of: true, yes, on, 1, false, no, off, 0)' for 'cleanup'",
         {},
         [](EngineOnFakes& e) { EXPECT_FALSE(e.engine.context().settings.contains("cleanup")); }},
        {"wait-for-idle with a word",
         "set fps 1\nwait-for-idle $w",
         "Line 2: Expected number, got 'soon'",
         variableW("soon"),
         {}},
        {"undefined variable before any input",
         "type $nope",
         "Line 1: Undefined variable '$nope'",
         {},
         [](EngineOnFakes& e) { EXPECT_TRUE(e.fakes.input->calls().empty()); }},
        {"highlight without a session",
         "highlight \"text:Save\"",
         "Line 1: No active demo session - call `target` first",
         {},
         {}},
        {"resize without a window",
         "resize 100 100",
         "Line 1: 'resize' requires a captured or recording window",
         {},
         [](EngineOnFakes& e) { EXPECT_TRUE(e.fakes.windows->calls().empty()); }},
        {"resize beyond 64 bits", "resize 1e30 100", "Line 1: Invalid value '1e+30' for 'resize'",
         variableW("1"), [](EngineOnFakes& e) { EXPECT_TRUE(e.fakes.windows->calls().empty()); }},
        {"resize not finite",
         "resize 100 $w",
         "Line 1: Invalid value 'inf' for 'resize'",
         variableW("inf"),
         {}},
        {"an interpolated output of no format that can be written",
         "set output \"$w.mov\"",
         "Line 1: The output 'demo.mov' ends in .mov, which names no format that can be written: give it a .gif, "
         ".webp, .png (or .apng) or .mp4 name",
         variableW("demo"),
         [](EngineOnFakes& e) { EXPECT_EQ(e.engine.context().settings.at("output"), "output.gif"); }},
        {"an interpolated output of another format than the one set",
         "set format gif\nset output \"$w.mp4\"",
         "Line 2: Format 'gif' does not match the output 'demo.mp4', which names mp4 data: set format mp4 or give "
         "the output a .gif name",
         variableW("demo"),
         {}},
        {"window manager errors pass unchanged",
         "focus \"Nothing\"",
         "Window not found: Nothing",
         [](EngineOnFakes& e) {
             e.fakes.windows->failures["focusApp"] =
                 std::make_exception_ptr(ScriptError::windowNotFound("Nothing"));
         },
         {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        if (row.setUp) row.setUp(e);
        // Takes the error out of the run, so that the engine can still be examined by the check
        // below.
        ScriptError error = expectScriptError([&] { e.statements(row.script); });
        EXPECT_EQ(error.errorDescription(), row.description);
        if (row.check) row.check(e);
    }
}

} // namespace
} // namespace movlark::test
