// `movlark run` as a user runs it: a real host process on a private X server.
#include "Capture/CaptureWindow.hpp"
#include "Platform/X11Connection.hpp"
#include "support/Eventually.hpp"
#include "support/ProcessesOnDisplay.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

std::string writeScript(const std::string& name, const std::string& text) {
    const auto path = makeTempDir() / name;
    std::ofstream(path) << text;
    return path.string();
}

class MovlarkRun : public XvfbTest {};

TEST_F(MovlarkRun, UsageAndFailures) {
    struct Case {
        const char* name;
        std::vector<std::string> args; // after "movlark run"; "SCRIPT" is replaced by the script's path
        std::string script;            // none: no file is written
        int exitCode;
        std::string lastErrorLine; // "SCRIPT" replaced as above
        bool unsetDisplay = false;
    };
    const std::vector<Case> cases = {
        {"no file",
         {},
         "",
         2,
         "CLIENT: claude-code, claude-desktop, cursor, vscode, windsurf (or the host's name)"},
        {"two files",
         {"a.mvlk", "b.mvlk"},
         "",
         2,
         "CLIENT: claude-code, claude-desktop, cursor, vscode, windsurf (or the host's name)"},
        {"unknown option",
         {"--fast", "SCRIPT"},
         "wait 0",
         2,
         "CLIENT: claude-code, claude-desktop, cursor, vscode, windsurf (or the host's name)"},
        {"missing file", {"/no/such/demo.mvlk"}, "", 1, "Script file not found: /no/such/demo.mvlk"},
        {"nothing recorded", {"--quiet", "SCRIPT"}, "wait 0.1", 1, "No segments recorded"},
        {"statement error",
         {"SCRIPT"},
         "set fps 10\nresize 640 480",
         1,
         "Line 2: 'resize' requires a captured or recording window"},
        {"failing command",
         {"SCRIPT", "--profile"},
         "run \"echo broken >&2; exit 3\"",
         1,
         "Line 1: Command 'echo broken >&2; exit 3' failed (exit 3): broken"},
        {"command time-out",
         {"SCRIPT"},
         "set run-timeout 1\nrun \"sleep 5\"",
         1,
         "Line 2: Command 'sleep 5' timed out after 1s"},
        {"unknown preset",
         {"SCRIPT"},
         "set pace fast",
         1,
         "Line 1: Invalid value 'fast (expected: tutorial, demo, cinematic)' for 'pace'"},
        {"undefined variable", {"SCRIPT"}, "type $name", 1, "Line 1: Undefined variable '$name'"},
        {"no demo session",
         {"SCRIPT"},
         "highlight \"text:Save\"",
         1,
         "Line 1: No active demo session - call `target` first"},
        {"click without a session", {"SCRIPT"}, "click css:#go", 1, "Line 1: No active demo session - call `target` first"},
        {"fill without a session",
         {"SCRIPT"},
         "fill css:#name \"Ann\"",
         1,
         "Line 1: No active demo session - call `target` first"},
        {"move-to without a session", {"SCRIPT"}, "move-to \"Save\"", 1, "Line 1: No active demo session - call `target` first"},
        {"wait-for without a session",
         {"SCRIPT"},
         "wait-for \"css:#done\"",
         1,
         "Line 1: No active demo session - call `target` first"},
        {"zoom without a session", {"SCRIPT"}, "zoom \"Save\"", 1, "Line 1: No active demo session - call `target` first"},
        {"navigate without a session",
         {"SCRIPT"},
         "navigate \"http://127.0.0.1:1/\"",
         1,
         "Line 1: No active demo session - call `target` first"},
        {"no display",
         {"--preview", "SCRIPT"},
         "wait 0",
         1,
         "Screen recording is not possible: no X display can be reached, or its screen "
         "cannot be read. Run inside an X11 session, or set DISPLAY (and XAUTHORITY) to an X server this "
         "user may use.",
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string script = row.script.empty() ? "" : writeScript("demo.mvlk", row.script);
        std::vector<std::string> argv{hostTool, "run"};
        for (const std::string& arg : row.args)
            argv.push_back(arg == "SCRIPT" ? script : arg);
        ScopedEnvironment environment;
        if (row.unsetDisplay) environment.set("DISPLAY", std::nullopt);
        RunResult result = runProgram(argv);
        EXPECT_EQ(result.exitCode, row.exitCode);
        std::vector<std::string> errors = splitLines(result.err);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), row.lastErrorLine);
    }
}

// Addresses that are no URL and the browser Linux lacks are refused before any browser starts:
// the browser program here only leaves a mark when it is run.
TEST_F(MovlarkRun, BrowserRefusalsStartNoBrowser) {
    const auto folder = makeTempDir("browser");
    const auto mark = folder / "started";
    const auto program = folder / "chromium";
    std::ofstream(program) << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ScopedEnvironment environment;
    environment.set("MOVLARK_CHROMIUM", program.string());
    struct Case {
        std::string script;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"browser chrome \"not a url\"", "Line 1: Invalid URL: not a url"},
        {"browser chrome \"--remote-debugging-port=9222\"", "Line 1: Invalid URL: --remote-debugging-port=9222"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.script);
        RunResult result = runProgram({hostTool, "run", "--quiet", writeScript("browser.mvlk", row.script)});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, row.error + "\n");
        EXPECT_FALSE(std::filesystem::exists(mark));
    }
}

TEST_F(MovlarkRun, UnterminatedStringShowsTheAnnotatedLine) {
    const std::string script = writeScript("bad.mvlk", "set fps 30\n\n# intro\n  type \"hi");
    RunResult result = runProgram({hostTool, "run", script});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "Line 4, Col 6: Unterminated string\n  type \"hi\n       ^\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(MovlarkRun, LinesOnStandardOutputQuietOnlyErrors) {
    const std::string script = writeScript("lines.mvlk", "set colour red\nrun \"echo hi\" as $o\nwait 0");
    RunResult loud = runProgram({hostTool, "run", script});
    std::vector<std::string> lines = splitLines(loud.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Parsed 3 instructions");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Warning: line 1: unknown setting 'colour'"),
              lines.end());
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Run: echo hi", "  -> 1 line(s) captured to $o"}));
    EXPECT_EQ(loud.err, "No segments recorded\n");

    RunResult quiet = runProgram({hostTool, "run", "--quiet", script});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "No segments recorded\n");
}

TEST_F(MovlarkRun, InterruptEndsTheWaitAndTheRun) {
    const std::string script = writeScript("wait.mvlk", "wait 30\nwait 1");
    BackgroundProcess run({hostTool, "run", script}, true);
    ASSERT_EQ(run.readLine(10s), "Parsed 2 instructions");
    std::this_thread::sleep_for(700ms); // past the permission checks, inside `wait 30`
    const auto interruptedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(run.pid(), SIGINT), 0);

    std::vector<std::string> tail;
    while (auto line = run.readLine(10s)) {
        tail.push_back(*line);
        if (*line == "Interrupted.") break;
    }
    const auto took = std::chrono::steady_clock::now() - interruptedAt;
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail.back(), "Interrupted.");
    EXPECT_EQ(tail[tail.size() - 2], "");
    // Far below the 30 s wait it cuts short; a loaded machine may take a second to deliver it.
    EXPECT_LT(took, 5s);
    EXPECT_EQ(run.readErrorLine(5s), "No segments recorded");
    EXPECT_EQ(run.wait(5s), 1);
}

// Input statements end at the first interrupt too: the run then ends as after a wait.
TEST_F(MovlarkRun, InterruptEndsALongInputStatement) {
    struct Row {
        const char* name;
        const char* script; // each statement alone would take over a minute
    };
    const Row rows[] = {
        {"scroll", "scroll down 1000\nwait 1"},
        {"pointer glide", "move 10 10 duration 100\nwait 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BackgroundProcess run({hostTool, "run", writeScript("input.mvlk", row.script)}, true);
        ASSERT_EQ(run.readLine(10s), "Parsed 2 instructions");
        std::this_thread::sleep_for(700ms); // inside the input statement
        const auto interruptedAt = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(run.pid(), SIGINT), 0);

        std::optional<std::string> line;
        while ((line = run.readLine(10s)) && *line != "Interrupted.") {
        }
        const auto took = std::chrono::steady_clock::now() - interruptedAt;
        EXPECT_EQ(line, "Interrupted.");
        std::cout << row.name << ": ended " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                  << " ms after the interrupt\n";
        EXPECT_LT(took, 5s); // against a minute and more; a loaded machine may be slow to deliver it
        EXPECT_EQ(run.readErrorLine(5s), "No segments recorded");
        EXPECT_EQ(run.wait(5s), 1);
    }
}

// Whether the process is the host tool (a starting shell has exec'd it) and has a handler for
// SIGINT in place (its SigCgt mask in /proc). The shell itself catches SIGINT for a moment
// before it reads its trap.
bool catchesInterrupts(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string name = "Name:\t" + fs::path(hostTool).filename().string();
    bool host = false;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Name:", 0) == 0) host = line == name;
        if (line.rfind("SigCgt:", 0) == 0)
            return host && ((std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1);
    }
    return false;
}

// A Ctrl-C the moment the program can take one, long before its engine runs the first statement,
// ends the run as a later one does: nothing recorded, "Interrupted.", exit 1. Also when the shell
// that started it left SIGINT ignored (a background job), as a run's interrupt handling overrides.
TEST_F(MovlarkRun, AnEarlyInterruptIsHeldForTheRun) {
    const fs::path folder = makeTempDir("early");
    const std::string script = writeScript("early.mvlk", "set output \"" + (folder / "early.gif").string() +
                                                             "\"\nrecord region 0 0 64 64 duration 5\n");
    for (const char* how : {"default action", "ignored by the starting shell"}) {
        SCOPED_TRACE(how);
        const bool ignored = std::string(how) != "default action";
        BackgroundProcess run(ignored ? std::vector<std::string>{"sh", "-c",
                                                                 "trap '' INT; exec \"$0\" run \"$1\"",
                                                                 hostTool, script}
                                      : std::vector<std::string>{hostTool, "run", script},
                              true);
        // Looked at every millisecond: the program reaches its first statement a few
        // milliseconds after it can take an interrupt.
        ASSERT_TRUE(eventually([&] { return catchesInterrupts(run.pid()) || run.ended(); }, 20s, 1ms));
        ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
        const std::string out = run.readRest(20s);
        EXPECT_NE(out.find("\nInterrupted.\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Recording"), std::string::npos) << out;
        EXPECT_EQ(run.readErrorLine(5s), "No segments recorded");
        EXPECT_EQ(run.wait(5s), 1);
        EXPECT_FALSE(fs::exists(folder / "early.gif"));
    }
}

// The processes running `command` (its exact command line) that have not ended.
std::vector<pid_t> liveProcesses(const std::vector<std::string>& command) {
    std::string wanted;
    for (const std::string& word : command)
        wanted += word + '\0';
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string line((std::istreambuf_iterator<char>(cmdline)), {});
        std::ifstream stat(entry.path() / "stat");
        std::string statLine;
        std::getline(stat, statLine);
        const auto state = statLine.rfind(") ");
        if (line == wanted && state != std::string::npos && statLine.at(state + 2) != 'Z')
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Whether the process runs (a zombie has ended).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto state = line.rfind(") ");
    return state != std::string::npos && line.at(state + 2) != 'Z';
}

// The processes `pid` started that still run.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> found;
    for (pid_t child; children >> child;)
        if (running(child)) found.push_back(child);
    return found;
}

// The terminal a script opened and the shell in it: the one xterm of this display and its
// children, once they run.
std::vector<pid_t> openedTerminal() {
    std::vector<pid_t> processes;
    EXPECT_TRUE(eventually(
        [&] {
            const std::set<pid_t> terminals = processesOnDisplay("xterm");
            if (terminals.size() != 1) return false;
            processes = childrenOf(*terminals.begin());
            processes.push_back(*terminals.begin());
            return processes.size() > 1;
        },
        20s))
        << "the script's xterm and its shell";
    return processes;
}

bool allEnded(const std::vector<pid_t>& processes) {
    return std::none_of(processes.begin(), processes.end(), running);
}

// Reads standard output up to the line that begins with `prefix`; false when it never comes.
bool readUpTo(BackgroundProcess& run, const std::string& prefix) {
    for (std::optional<std::string> line; (line = run.readLine(60s));)
        if (line->rfind(prefix, 0) == 0) return true;
    return false;
}

// The first interrupt waits for a running shell command, and says so on standard error; the
// second ends the command's whole process group (what it started in the background too), then
// the run ends as a failed one does: the terminal the script opened is closed, the recording
// made so far is not written, and the program ends as an interrupt ends it.
TEST_F(MovlarkRun, SecondInterruptEndsTheCommandAndTheRun) {
    requireProgram("xterm", "xterm");
    // Odd lengths, so that no other test's `sleep` is taken for the run's.
    const std::vector<std::string> command = {"sleep", "20.31"}, background = {"sleep", "20.37"};
    const fs::path folder = makeTempDir("interrupted");
    BackgroundProcess run(
        {hostTool, "run",
         writeScript("sleep.mvlk", "set output \"" + (folder / "out.gif").string() +
                                       "\"\nopen \"xterm\"\nrecord region 0 0 64 64 continue\n"
                                       "run \"sleep 20.37 & sleep 20.31\"\nwait 1")},
        true);
    const std::vector<pid_t> terminal = openedTerminal();
    ASSERT_TRUE(eventually(
        [&] { return liveProcesses(command).size() == 1 && liveProcesses(background).size() == 1; }, 20s));

    ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
    std::optional<std::string> notice;
    while ((notice = run.readErrorLine(10s)) && notice->rfind("Interrupted", 0) != 0) {
    }
    EXPECT_EQ(notice,
              "Interrupted: waiting for the command 'sleep 20.37 & sleep 20.31' to finish; press Ctrl-C "
              "again to stop it now and end the run without writing what was recorded.");
    std::this_thread::sleep_for(1s); // a person's second Ctrl-C
    EXPECT_FALSE(run.ended()) << "the first interrupt waits for the command";
    EXPECT_EQ(liveProcesses(command).size(), 1u);

    const auto interruptedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
    EXPECT_TRUE(eventually([&] { return liveProcesses(command).empty(); }, 10s)) << "the command";
    EXPECT_TRUE(eventually([&] { return liveProcesses(background).empty(); }, 10s)) << "its background job";
    EXPECT_EQ(run.wait(20s), 128 + SIGINT);
    std::cout << "ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       interruptedAt)
                     .count()
              << " ms after the second interrupt\n";
    EXPECT_TRUE(allEnded(terminal)) << "the terminal is closed before the program ends";
    EXPECT_FALSE(fs::exists(folder / "out.gif"));
}

// SIGTERM and SIGHUP end a run as a failed statement does: the terminal the script opened and its
// shell are closed, nothing of the recording is written (no part file either), and the program
// then ends as the signal ends it. A run whose starting shell ignores SIGHUP (nohup) goes on.
TEST_F(MovlarkRun, TerminationClosesWhatTheRunOpened) {
    requireProgram("xterm", "xterm");
    struct Row {
        const char* name;
        int signal;
        bool ignoredByTheShell;
    };
    const Row rows[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGHUP under nohup", SIGHUP, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = makeTempDir("ended");
        const std::string script =
            writeScript("ended.mvlk", "set output \"" + (folder / "out.gif").string() +
                                          "\"\nopen \"xterm\"\ncapture-window app \"xterm\" as $t\n"
                                          "record $t duration 4\n");
        BackgroundProcess run(row.ignoredByTheShell
                                  ? std::vector<std::string>{"sh", "-c",
                                                             "trap '' HUP; exec \"$0\" run \"$1\"", hostTool,
                                                             script}
                                  : std::vector<std::string>{hostTool, "run", script},
                              true);
        const std::vector<pid_t> terminal = openedTerminal();
        ASSERT_TRUE(readUpTo(run, "Recording "));
        ASSERT_EQ(::kill(run.pid(), row.signal), 0);
        if (row.ignoredByTheShell) {
            EXPECT_EQ(run.wait(60s), 0);
            EXPECT_TRUE(fs::exists(folder / "out.gif"));
        } else {
            EXPECT_EQ(run.wait(20s), 128 + row.signal);
            EXPECT_TRUE(allEnded(terminal)) << "the terminal is closed before the program ends";
            EXPECT_TRUE(fs::is_empty(folder)) << "nothing of the recording is written";
        }
        EXPECT_TRUE(eventually([&] { return allEnded(terminal); }, 10s));
    }
}

// A scroll count beyond the scroll tool's limit is refused before anything runs.
TEST_F(MovlarkRun, HugeScrollCountIsRefused) {
    RunResult result = runProgram({hostTool, "run", writeScript("scroll.mvlk", "scroll down 1000000000000")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "Line 1, Col 1: ticks must be at most 1000 (got 1000000000000)\n  scroll down 1000000000000\n  ^\n");
    EXPECT_EQ(result.out, "");
}

// `cursor` jumps the real pointer; a `click` without coordinates then clicks where it is.
TEST_F(MovlarkRun, CursorMovesThePointer) {
    const std::string script = writeScript("cursor.mvlk", "cursor 100 200\nwait 0");
    RunResult result = runProgram({hostTool, "run", "--quiet", script});
    EXPECT_EQ(result.exitCode, 1); // nothing was recorded
    X11Connection connection;
    auto pointer = requireReply(connection.get(), xcb_query_pointer_reply,
                                xcb_query_pointer(connection.get(), connection.root()), "QueryPointer");
    EXPECT_EQ(pointer->root_x, 100);
    EXPECT_EQ(pointer->root_y, 200);
}

// Typed text reaches the focused terminal through XTest.
TEST_F(MovlarkRun, TypeReachesTheFocusedTerminal) {
    requireProgram("xterm", "xterm");
    const auto folder = makeTempDir("terminal");
    BackgroundProcess terminal({"xterm", "-e", "sh", "-c", "cd '" + folder.string() + "' && exec sh"});
    std::vector<CaptureWindow> windows;
    ASSERT_TRUE(eventually([&] { return !(windows = CaptureWindow::onScreenWindows()).empty(); }, 30s));
    // A window mapped while the window manager is still starting may not get the focus by itself.
    requireProgram("xdotool", "xdotool");
    runProgram({"xdotool", "windowactivate", "--sync", std::to_string(windows.front().windowID)});
    std::this_thread::sleep_for(300ms);

    const std::string script = writeScript("type.mvlk", "type \"echo hi > F\" enter\nwait 1");
    RunResult result = runProgram({hostTool, "run", "--quiet", script});
    EXPECT_EQ(result.exitCode, 1); // nothing was recorded
    EXPECT_TRUE(eventually([&] {
        std::ifstream file(folder / "F");
        std::string word;
        return (file >> word) && word == "hi";
    }));
}

// "wait 2, type a line, wait 3": the output lasts as long as the recording did in every format,
// and deduplication or an idle cut keep the line growing while they shorten or merge the still
// stretches.
TEST_F(MovlarkRun, WaitsKeepTheirLengthAndTypingSurvivesMerging) {
    requireProgram("xterm", "xterm");
    requireProgram("xdotool", "xdotool");
    BackgroundProcess terminal({"xterm", "-geometry", "60x8+20+20", "-e", "sh"});
    std::vector<CaptureWindow> windows;
    ASSERT_TRUE(eventually([&] { return !(windows = CaptureWindow::onScreenWindows()).empty(); }, 30s));
    runProgram({"xdotool", "windowactivate", "--sync", std::to_string(windows.front().windowID)});
    std::this_thread::sleep_for(300ms);
    const Rect frame = windows.front().frame;
    const std::string region = std::to_string(int(frame.x)) + " " + std::to_string(int(frame.y)) + " " +
                               std::to_string(int(frame.width) / 2 * 2) + " " +
                               std::to_string(int(frame.height) / 2 * 2);

    struct Row {
        const char* name;
        const char* file;
        std::string settings;
    } rows[] = {
        {"gif", "typed.gif", ""},
        {"webp", "typed.webp", ""},
        {"mp4", "typed.mp4", ""},
        {"gif, duplicates merged", "merged.gif", "set deduplicate-frames true\n"},
        {"gif, idle stretches cut", "cut.gif", "set idle-strategy \"cut\"\n"},
    };
    const auto folder = makeTempDir("typed");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string script = writeScript(
            "typed.mvlk", "set fps 20\nset output \"" + (folder / row.file).string() + "\"\n" + row.settings +
                              "record region " + region + "\nwait 2\ntype \"echo typed words\"\nwait 3\nrender\n");
        runProgram({"xdotool", "key", "ctrl+u"}); // an empty prompt for each run
        RunResult result = runProgram({hostTool, "run", script});
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        // "Segment 1: N frames, E events (5.3s)": the recording's wall-clock length.
        std::smatch match;
        const std::string out = result.out;
        ASSERT_TRUE(std::regex_search(out, match, std::regex(R"(Segment 1: \d+ frames, \d+ events \(([0-9.]+)s\))")))
            << out;
        const double recorded = std::stod(match[1]);
        EXPECT_GE(recorded, 5.0);
        const fs::path written = folder / row.file;
        const double played = playbackSeconds(written);
        const std::string settings = row.settings;
        if (settings.find("idle-strategy") != std::string::npos) {
            // Both still stretches (2 s before the typing, 3 s after) are held half a second; on a
            // loaded machine a stretch's edge may keep a frame more, so ask for 2 of the 5 s gone.
            EXPECT_LT(played, recorded - 2.0);
            EXPECT_GT(played, 1.0);
        } else {
            // The waits alone are 5 s, and nothing is added to them.
            EXPECT_GE(played, 5.0 - 0.1);
            EXPECT_LE(played, recorded + 0.05 + 0.05) << "one frame (1/20 s) and the printed rounding";
            // The printed length also counts the capture's start (the first frame is grabbed
            // after the clock starts) and its stop (the capture thread is joined before the
            // clock is read): on a loaded machine together up to half a second (0.37 and 0.46 s
            // seen beside CPU burners). A still stretch lost to frame timing costs seconds (the
            // shorter one is 2 s), which this bound still catches.
            EXPECT_GE(played, recorded - 1.0);
        }
        if (row.file == std::string("merged.gif") || row.file == std::string("cut.gif")) {
            // The typed line is seen growing: a frame for (nearly) every keystroke survives.
            const std::vector<ReferenceFrame> frames = pillowFrames(written);
            EXPECT_GE(frames.size(), 10u) << "\"echo typed words\" is 16 keystrokes";
        }
    }
}

// The built-in example script, word for word: it opens the terminal (xterm here), records it
// while typing into it and writes hello.gif beside where it runs.
TEST_F(MovlarkRun, HelloScriptRunsAsShipped) {
    requireProgram("xterm", "xterm");
    requireProgram("gifsicle", "gifsicle");
    const auto folder = makeTempDir("hello");
    const std::string script = (sourceDir() / "tests" / "fixtures" / "scripts" / "hello.mvlk").string();
    RunResult result = runProgram(
        {"sh", "-c", "cd \"$1\" && exec \"$2\" run \"$3\"", "sh", folder.string(), hostTool, script});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<std::string> lines = splitLines(result.out);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Saved hello.gif (", 0) == 0;
    })) << result.out;
    ASSERT_TRUE(std::filesystem::exists(folder / "hello.gif")) << result.out;
    RunResult info = runProgram({"gifsicle", "--info", (folder / "hello.gif").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // The terminal was resized to 800×400 and the output is at most 800 wide.
    std::smatch size;
    ASSERT_TRUE(std::regex_search(info.out, size, std::regex("logical screen ([0-9]+)x([0-9]+)")))
        << info.out;
    EXPECT_GE(std::stoi(size[1]), 700);
    EXPECT_LE(std::stoi(size[1]), 800);
}

} // namespace
} // namespace movlark::test
