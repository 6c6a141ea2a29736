#include "EngineTestSupport.hpp"
#include "ScriptTestSupport.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Driving/InputSimulator.hpp"
#include "Driving/ScriptError.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <stop_token>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

std::atomic<int> gCustomInterrupts{0};
extern "C" void customInterruptHandler(int) {
    ++gCustomInterrupts;
}

// Installs a handler of the test's own for SIGINT and puts the previous action back afterwards.
class CustomInterruptAction {
public:
    CustomInterruptAction() {
        struct sigaction action {};
        action.sa_handler = customInterruptHandler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_);
    }
    ~CustomInterruptAction() { sigaction(SIGINT, &previous_, nullptr); }
    static bool inForce() {
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        return now.sa_handler == customInterruptHandler;
    }

private:
    struct sigaction previous_ {};
};

// What a run left behind: its outcome and transcript, the window manager's calls.
struct RunOutcome {
    std::optional<std::string> path;
    std::optional<std::string> error; // errorDescription() or what()
    bool cancelled = false;
};

RunOutcome runScript(EngineOnFakes& e, const std::string& source) {
    RunOutcome outcome;
    try {
        outcome.path = e.engine.execute(source);
    } catch (const ScriptError& error) {
        outcome.error = error.errorDescription();
    } catch (const CancellationError&) {
        outcome.cancelled = true;
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    return outcome;
}

TEST(ScriptRun, InterruptActionIsRestoredOnEveryWayOut) {
    struct Case {
        const char* name;
        std::string source;
        std::function<void(EngineOnFakes&)> setUp;
    };
    const std::vector<Case> cases = {
        {"success (output written by an earlier render)", "wait 1",
         [](EngineOnFakes& e) { e.engine.renderCalled = true; }},
        {"failing statement", "resize 1 1", {}},
        {"no segments recorded", "wait 0", {}},
        {"an exception that is no script error", "open \"App\"",
         [](EngineOnFakes& e) {
             e.fakes.windows->failures["openApp"] =
                 std::make_exception_ptr(std::runtime_error("launcher crashed"));
         }},
        {"interrupted during a wait", "wait 30\nwait 1",
         [](EngineOnFakes& e) { e.fakes.clock->onSleep = [](double) { std::raise(SIGINT); }; }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        CustomInterruptAction custom;
        gCustomInterrupts = 0;
        EngineOnFakes e;
        if (row.setUp) row.setUp(e);
        runScript(e, row.source);
        EXPECT_TRUE(CustomInterruptAction::inForce());
        EXPECT_EQ(gCustomInterrupts.load(), 0); // the run's handler took the interrupts meanwhile
    }
}

// An interrupt ends the statement it comes in within a slice and the run before the next one; in
// the last statement it is said all the same.
TEST(ScriptRun, InterruptStopsBeforeTheNextStatement) {
    struct Case {
        const char* name;
        std::string source;
    };
    const std::vector<Case> cases = {
        {"statements still to come", "wait 30\nwait 1\ntype \"never\""},
        {"in the last statement", "wait 30"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        int sleeps = 0;
        e.fakes.clock->onSleep = [&](double) {
            if (++sleeps == 3) std::raise(SIGINT);
        };
        RunOutcome outcome = runScript(e, row.source);
        EXPECT_EQ(outcome.error, "No segments recorded");
        EXPECT_NEAR(e.fakes.clock->totalSlept(), 0.3, 0.002); // the wait ended within its slice
        EXPECT_TRUE(e.fakes.input->calls().empty());
        const std::string parsed = "Parsed " + std::to_string(std::count(row.source.begin(), row.source.end(), '\n') + 1) +
                                   " instructions";
        EXPECT_EQ(e.lines(), (std::vector<std::string>{parsed, "", "Interrupted."}));
        EXPECT_TRUE(e.engine.shouldStop.load()); // never cleared
    }
}

TEST(ScriptRun, Outcomes) {
    struct Case {
        const char* name;
        std::string source;
        std::function<void(EngineOnFakes&)> setUp;
        bool quiet;
        std::optional<std::string> path;
        std::optional<std::string> error;
        std::vector<std::string> lines;
        std::vector<std::string> windowCalls;
    };
    auto rendered = [](EngineOnFakes& e) { e.engine.renderCalled = true; };
    const std::vector<Case> cases = {
        {"a run whose output was written returns the output setting and cleans up",
         "set output \"a.gif\"",
         rendered,
         false,
         "a.gif",
         {},
         {"Parsed 1 instructions", "Cleaning up..."},
         {"cleanupScriptWindows"}},
        {"quiet prints nothing",
         "set colour x",
         rendered,
         true,
         "output.gif",
         {},
         {},
         {"cleanupScriptWindows"}},
        {"cleanup false leaves the windows",
         "set cleanup false",
         rendered,
         false,
         "output.gif",
         {},
         {"Parsed 1 instructions"},
         {}},
        {"empty script",
         "",
         {},
         false,
         {},
         "No segments recorded",
         {"Parsed 0 instructions"},
         {"cleanupScriptWindows"}},
        {"a failing statement closes the script's windows and prints nothing more",
         "open \"Terminal\"\nresize 1 1",
         {},
         false,
         {},
         "Line 2: 'resize' requires a captured or recording window",
         {"Parsed 2 instructions", "Opening Terminal..."},
         {"openApp Terminal", "cleanupScriptWindows"}},
        {"a failure with cleanup false leaves the windows",
         "set cleanup no\nopen \"Terminal\"\nresize 1 1",
         {},
         false,
         {},
         "Line 3: 'resize' requires a captured or recording window",
         {"Parsed 3 instructions", "Opening Terminal..."},
         {"openApp Terminal"}},
        {"parse errors pass before anything runs",
         "type \"open",
         {},
         false,
         {},
         "Line 1, Col 6: Unterminated string\n  type \"open\n       ^",
         {},
         {}},
        {"an output of another format than the one set fails before anything is recorded",
         "set format gif\nset output \"demo.mp4\"\nrecord region 0 0 4 4\nwait 1\nrender",
         {},
         false,
         {},
         "Line 2: Format 'gif' does not match the output 'demo.mp4', which names mp4 data: set format mp4 or give "
         "the output a .gif name",
         {"Parsed 5 instructions"},
         {}},
        {"an output of no format that can be written fails before anything is recorded",
         "record region 0 0 4 4\nwait 1\nset output \"demo.mov\"",
         {},
         false,
         {},
         "Line 3: The output 'demo.mov' ends in .mov, which names no format that can be written: give it a .gif, "
         ".webp, .png (or .apng) or .mp4 name",
         {"Parsed 3 instructions"},
         {}},
        {"an output in a folder that does not exist fails before any statement runs",
         "open \"Terminal\"\nrecord region 0 0 4 4\nwait 1\nset output \"/nonexistent-movlark-folder/demo.gif\"",
         {},
         false,
         {},
         "Line 4: The output '/nonexistent-movlark-folder/demo.gif' cannot be written: the folder "
         "'/nonexistent-movlark-folder' does not exist",
         {"Parsed 4 instructions"},
         {}},
        {"an output under a file is checked when its `set` runs after a shell command",
         "run \"true\"\nset output \"/dev/null/demo.gif\"\nrecord region 0 0 4 4",
         {},
         false,
         {},
         "Line 2: The output '/dev/null/demo.gif' cannot be written: '/dev/null' is not a folder",
         {"Parsed 3 instructions", "Run: true"},
         {"cleanupScriptWindows"}},
        {"no screen recording: denied before any statement",
         "open \"Terminal\"",
         [](EngineOnFakes& e) { e.fakes.permissions->screenRecording = false; },
         false,
         {},
         "Screen recording is not possible: no X display can be reached, or its screen "
         "cannot be read. Run inside an X11 session, or set DISPLAY (and XAUTHORITY) to an X server this "
         "user may use.",
         {"Parsed 1 instructions"},
         {}},
        // The element statement without a session is refused once the warnings are out, before
        // any statement runs.
        {"no Accessibility, element statements: one warning, with the fix",
         "highlight \"text:Go\"",
         [](EngineOnFakes& e) { e.fakes.permissions->accessibility = false; },
         false,
         {},
         "Line 1: No active demo session - call `target` first",
         {"Parsed 1 instructions",
          "Warning: This script drives apps by element, and the accessibility bus (AT-SPI) cannot be reached. "
          "Install at-spi2-core and run inside a desktop session with a D-Bus session bus "
          "(DBUS_SESSION_BUS_ADDRESS set). Then re-run."},
         {}},
        {"no Accessibility, no element statement: one warning, with the fix",
         "wait 0",
         [](EngineOnFakes& e) { e.fakes.permissions->accessibility = false; },
         false,
         {},
         "No segments recorded",
         {"Parsed 1 instructions",
          "Warning: Accessibility is not available: the accessibility bus (AT-SPI) cannot be reached. Input "
          "simulation may not work. Install at-spi2-core and run inside a desktop session with a D-Bus session "
          "bus (DBUS_SESSION_BUS_ADDRESS set)."},
         {"cleanupScriptWindows"}},
        {"no Accessibility, quiet: no warnings",
         "wait 0",
         [](EngineOnFakes& e) { e.fakes.permissions->accessibility = false; },
         true,
         {},
         "No segments recorded",
         {},
         {"cleanupScriptWindows"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e(row.quiet);
        if (row.setUp) row.setUp(e);
        RunOutcome outcome = runScript(e, row.source);
        EXPECT_EQ(outcome.path, row.path);
        EXPECT_EQ(outcome.error, row.error);
        EXPECT_EQ(e.lines(), row.lines);
        EXPECT_EQ(e.fakes.windows->calls(), row.windowCalls);
    }
}

// However deep a statement's error was raised, the run reports it with the statement's line and
// what it looked for; what was recorded before it is written as an interrupt would write it.
TEST(ScriptRun, AFailingStatementNamesItsLineAndKeepsTheRecording) {
    struct Case {
        const char* name;
        std::string failing; // the third statement
        const char* operation;
        std::exception_ptr error;
        std::string reported;
    };
    const std::vector<Case> cases = {
        {"a window the lookup did not find", "capture-window app \"nosuchwin\"", "findWindow",
         std::make_exception_ptr(ScriptError::windowNotFound("nosuchwin")),
         "Line 3: Window not found: nosuchwin"},
        {"an application that is not installed", "open \"nosuchapp\"", "openApp",
         std::make_exception_ptr(ScriptError::runtimeError(0, "Application not found: nosuchapp")),
         "Line 3: Application not found: nosuchapp"},
        {"an error of a service below the engine", "focus \"Editor\"", "focusApp",
         std::make_exception_ptr(std::runtime_error("window manager went away")),
         "Line 3: window manager went away"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        e.fakes.windows->failures[row.operation] = row.error;
        const std::string out = (makeTempDir() / "kept.gif").string();
        RunOutcome outcome = runScript(e, "set output \"" + out + "\"\nrecord region 0 0 4 4 continue\n" +
                                              row.failing + "\ntype \"never\"");
        EXPECT_EQ(outcome.error, row.reported);
        EXPECT_FALSE(outcome.path);
        EXPECT_TRUE(e.fakes.input->calls().empty()); // nothing after the failure ran
        // The recording became a segment and the output holds it.
        ASSERT_EQ(e.engine.context().segments.size(), 1u);
        EXPECT_EQ(readFileText(out).substr(0, 6), "GIF89a");
        const std::vector<std::string> lines = e.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("Saved " + out + " (");
        })) << e.transcript;
        EXPECT_FALSE(e.engine.activeRecorder);
        EXPECT_EQ(e.fakes.windows->calls().back(), "cleanupScriptWindows");
    }
}

// Window 7 of process 321, which the window manager lists as the application "Editor".
void addEditorWindow(EngineOnFakes& e) {
    CaptureWindow window;
    window.windowID = 7;
    window.frame = {0, 0, 40, 30};
    window.captureTarget = 7;
    window.applicationName = "editor-class";
    window.processID = 321;
    e.fakes.windows->captureWindows[7] = window;
    e.fakes.windows->windows.push_back({"Editor", 321, {7, window.frame}});
}

// The window a script types into or records goes away: the statement acting on it fails with its
// line and the name the script gave the application, no key is typed after the close, and what
// was recorded until then is written. A window the typed text itself closes (its last Return) is no
// failure of that statement; the next one that needs the window fails. Statements that do not act
// on the window (waits, `stop`, `render`) go on: the recording simply ended at the close.
TEST(ScriptRun, AClosedWindowFailsOnlyTheStatementsActingOnIt) {
    struct Case {
        const char* name;
        std::string script; // after "set output" and "capture-window app \"Editor\" as $w"
        int closesAtLook;   // windowClosed answers yes from this look of window 7 on
        std::optional<std::string> reported; // none: the run succeeds
        std::vector<std::string> typed;      // the input simulator's calls
        bool written;                        // a recording was running and is kept
    };
    const std::vector<Case> cases = {
        {"closed while its text is typed", "type \"hello\"\nkey a", 3,
         "Line 3: the window of Editor was closed", {"type \"h\" 0.05"}, false},
        {"closed by the Return its text ends with", "type \"exit\" enter\nkey a", 7,
         "Line 4: the window of Editor was closed", {"type \"exit\" 0.05 enter"}, false},
        {"already closed when a key is to be pressed", "key a", 1,
         "Line 3: the window of Editor was closed", {}, false},
        {"the recorded window closes during a wait, then is typed into",
         "record $w continue\nwait 5\ntype \"never\"", 1, "Line 5: the window of Editor was closed", {}, true},
        {"the recorded window closes while typed into", "record $w continue\ntype \"abcdef\"", 4,
         "Line 4: the window of Editor was closed", {"type \"ab\" 0.05"}, true},
        {"the typed Return closes the recorded window, then wait and render",
         "record $w continue\ntype \"exit\" enter\nwait 1\nwait-for-idle 2\nstop\nrender", 7, std::nullopt,
         {"type \"exit\" 0.05 enter"}, true},
        {"the recorded window closes during a timed recording", "record $w duration 30\nwait 1", 3, std::nullopt,
         {}, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        addEditorWindow(e);
        e.fakes.windows->closesAtLook[7] = row.closesAtLook;
        const std::string out = (makeTempDir() / "kept.gif").string();
        const double startedAt = e.fakes.clock->now();
        RunOutcome outcome = runScript(e, "set output \"" + out + "\"\ncapture-window app \"Editor\" as $w\n" + row.script);
        EXPECT_EQ(outcome.error, row.reported) << e.transcript;
        std::vector<std::string> typed;
        for (const std::string& call : e.fakes.input->descriptions())
            if (call.starts_with("type") || call.starts_with("key")) typed.push_back(call);
        EXPECT_EQ(typed, row.typed);
        EXPECT_EQ(std::filesystem::exists(out), row.written) << e.transcript;
        if (row.written) EXPECT_EQ(readFileText(out).substr(0, 6), "GIF89a");
        if (!row.reported) EXPECT_EQ(outcome.path, out);
        // A timed recording of a window that closed ends with it, not 30 s later.
        EXPECT_LT(e.fakes.clock->now() - startedAt, 10.0);
    }
}

// The simulator can meet the focus a closing window handed on before the typing's own look sees
// the window gone: its refusal then reports the close. Input refused while the window is still
// there keeps the simulator's own words.
TEST(ScriptRun, InputRefusedAfterTheWindowClosedReportsTheClose) {
    struct Case {
        const char* name;
        std::string statement;  // line 3, after "capture-window app \"Editor\" as $w"
        bool closes;            // the window is gone once the input was refused
        std::string reported;
    };
    const std::string refusal = "Another window took the keyboard focus from window 0x7 during typing";
    const std::vector<Case> cases = {
        {"typed text", "type \"hello\"", true, "Line 3: the window of Editor was closed"},
        {"a key", "key a", true, "Line 3: the window of Editor was closed"},
        {"a click", "click 5 5", true, "Line 3: the window of Editor was closed"},
        {"the window is still there", "type \"hello\"", false, "Line 3: " + refusal},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        addEditorWindow(e);
        e.fakes.input->onCall = [&](const FakeInputSimulator::Call&) {
            if (row.closes) {
                std::lock_guard lock(e.fakes.windows->mutex());
                e.fakes.windows->closedWindows.insert(7);
            }
            throw InputNotDelivered(refusal);
        };
        RunOutcome outcome = runScript(e, "set output \"" + (makeTempDir() / "o.gif").string() +
                                              "\"\ncapture-window app \"Editor\" as $w\n" + row.statement);
        EXPECT_EQ(outcome.error, row.reported) << e.transcript;
    }
}

// A shell command may make the output's folder: an output is checked once no `run` can come
// before its writing, at its `set` or before the next recording, and still before anything is
// recorded into it when that is possible.
TEST(ScriptRun, AnOutputIsCheckedOnceNoShellCommandCanStillMakeItsFolder) {
    struct Case {
        const char* name;
        std::string script;                // DIR: a fresh folder, without "sub" when the run starts
        std::optional<std::string> error;  // DIR in it stands for the folder
        bool recorded;                     // a recording started
    };
    const std::vector<Case> cases = {
        {"the folder a shell command makes before the recording",
         "set output \"DIR/sub/e.gif\"\nrun \"mkdir -p DIR/sub\"\nrecord region 0 0 4 4 duration 0.5\nrender",
         std::nullopt, true},
        {"a folder no shell command makes is refused before the recording",
         "set output \"DIR/sub/e.gif\"\nrun \"true\"\nrecord region 0 0 4 4 duration 0.5\nrender",
         "Line 3: The output 'DIR/sub/e.gif' cannot be written: the folder 'DIR/sub' does not exist", false},
        {"a shell command after the render cannot make it: refused before any statement",
         "set output \"DIR/sub/e.gif\"\nrecord region 0 0 4 4 duration 0.5\nrender\nrun \"mkdir -p DIR/sub\"",
         "Line 1: The output 'DIR/sub/e.gif' cannot be written: the folder 'DIR/sub' does not exist", false},
        {"a shell command between the recording and the render makes it",
         "set output \"DIR/sub/e.gif\"\nrecord region 0 0 4 4 duration 0.5\nrun \"mkdir -p DIR/sub\"\nrender",
         std::nullopt, true},
        {"an output set after the shell command that makes its folder",
         "run \"mkdir -p DIR/sub\"\nset output \"DIR/sub/e.gif\"\nrecord region 0 0 4 4 duration 0.5",
         std::nullopt, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string folder = makeTempDir().string();
        auto placed = [&](std::string text) {
            for (std::size_t at; (at = text.find("DIR")) != std::string::npos;)
                text.replace(at, 3, folder);
            return text;
        };
        EngineOnFakes e;
        RunOutcome outcome = runScript(e, placed(row.script));
        EXPECT_EQ(outcome.error, row.error ? std::optional(placed(*row.error)) : std::nullopt) << e.transcript;
        EXPECT_EQ(e.transcript.find("Recording region") != std::string::npos, row.recorded) << e.transcript;
        if (!row.error) {
            EXPECT_EQ(outcome.path, placed("DIR/sub/e.gif"));
            EXPECT_EQ(readFileText(placed("DIR/sub/e.gif")).substr(0, 6), "GIF89a");
        }
    }
}

// Nothing recorded yet, a `render` that already wrote, or a failing `render`: nothing (more) is
// written.
TEST(ScriptRun, AFailureWritesOnlyWhatNoRenderWrote) {
    struct Case {
        const char* name;
        std::string statements;   // after "set output"
        std::size_t encodings;    // "Encoding N frames..." lines
    };
    // FOLDER: the output's folder, there when the run starts.
    const std::vector<Case> cases = {
        {"nothing recorded before the failure", "resize 1 1", 0},
        {"a render wrote before the failure",
         "record region 0 0 4 4\nrender\nrecord region 0 0 4 4 continue\nresize 1 1", 1},
        {"the render itself failed", "record region 0 0 4 4 continue\nrun \"rmdir FOLDER\"\nrender", 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        const std::filesystem::path folder = makeTempDir() / "out";
        std::filesystem::create_directory(folder);
        std::string statements = row.statements;
        if (const auto at = statements.find("FOLDER"); at != std::string::npos)
            statements.replace(at, 6, folder.string());
        RunOutcome outcome = runScript(e, "set output \"" + (folder / "o.gif").string() + "\"\n" + statements);
        EXPECT_TRUE(outcome.error);
        const std::vector<std::string> lines = e.lines();
        EXPECT_EQ(static_cast<std::size_t>(
                      std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.starts_with("Encoding "); })),
                  row.encodings)
            << e.transcript;
    }
}

TEST(ScriptRun, CancelledCallerEndsTheRunThroughItsErrorPath) {
    EngineOnFakes e;
    std::stop_source stop;
    e.fakes.clock->onSleep = [&](double) { stop.request_stop(); };
    CurrentTask::Scope scope(stop.get_token());
    RunOutcome outcome = runScript(e, "open \"Terminal\"\nwait 5\ntype \"never\"");
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(e.fakes.input->calls().empty());
    EXPECT_EQ(e.fakes.windows->calls(),
              (std::vector<std::string>{"openApp Terminal", "cleanupScriptWindows"}));
}

TEST(ScriptRun, ProfilerRowPerStatement) {
    EngineOnFakes e(true, true);
    e.engine.renderCalled = true;
    e.fakes.input->onCall = [&](const FakeInputSimulator::Call&) { e.fakes.clock->advance(0.25); };
    runScript(e, "wait 1\nkey a\nset fps 10");
    ASSERT_NE(e.engine.profiler(), nullptr);
    const auto& rows = e.engine.profiler()->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "wait");
    EXPECT_NEAR(rows[0].elapsed, 1.0, 0.002);
    EXPECT_EQ(rows[1].label, "key");
    EXPECT_NEAR(rows[1].elapsed, 0.25, 1e-9);
    EXPECT_EQ(rows[2].label, "set");
    EXPECT_FALSE(rows[2].frames);
}

TEST(ScriptRun, ScriptFiles) {
    EngineOnFakes e;
    ScriptError missing = expectScriptError([&] { e.engine.execute("no/such/script.mvlk", true); });
    EXPECT_EQ(missing.errorDescription(), "Script file not found: no/such/script.mvlk");
    EXPECT_FALSE(e.engine.previewMode);

    const auto file = makeTempDir() / "s.mvlk";
    std::ofstream(file) << "set output \"from-file.gif\"\n";
    e.engine.renderCalled = true;
    EXPECT_EQ(e.engine.execute(file.string(), true), "from-file.gif");
    EXPECT_TRUE(e.engine.previewMode);
}

// Validating needs no display: the real services are made only when a statement first runs.
TEST(ScriptRun, RealServicesAreMadeOnFirstUse) {
    ScriptEngine engine(true, false);
    EXPECT_EQ(engine.validate("wait 0\nset fps 10"), 2);
    EXPECT_FALSE(engine.platform().clock);
    EXPECT_FALSE(engine.windowManager);
    engine.executeInstruction(ScriptParser().parse("set fps 10").front());
    EXPECT_TRUE(engine.platform().clock);
    EXPECT_EQ(engine.windowManager, engine.platform().windowManager);
    EXPECT_EQ(engine.inputSimulator, engine.platform().inputSimulator);
}

} // namespace
} // namespace movlark::test
