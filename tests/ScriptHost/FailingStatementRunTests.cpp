// `movlark run` of a script whose statement fails, on a private X server: the failure names the
// statement's line and what it looked for, and the recording that ran before it is written as an
// interrupt would write it.
#include "Decoding/GIFDecoder.hpp"
#include "Types/GIFFile.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <fstream>
#include <regex>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

class FailingStatementRun : public XvfbTest {};

TEST_F(FailingStatementRun, ReportsTheLineAndKeepsTheRecording) {
    const fs::path gifsicle = requireProgram("gifsicle", "gifsicle");
    struct Case {
        const char* name;
        std::string failing;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a window no application shows", "capture-window app \"nosuchwin\"",
         "Line 3: Window not found: nosuchwin"},
        {"an application that is not installed", "open \"no-such-app-here\"",
         "Line 3: Application not found: no-such-app-here"},
        {"a window number nothing has", "record 4000000 duration 1", "Line 3: Window not found: ID 4000000"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path folder = makeTempDir("failing");
        const fs::path out = folder / "output.gif"; // the default output, in the run's folder
        std::ofstream(folder / "demo.mvlk") << "record region 0 0 160 120 continue\nwait 1\n"
                                            << row.failing << "\nwait 5\n";
        RunResult result = runProgram(
            {"sh", "-c", "cd \"$1\" && exec \"$2\" run demo.mvlk", "sh", folder.string(), hostTool});
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_EQ(result.err, row.error + "\n");
        const std::vector<std::string> lines = splitLines(result.out);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Segment 1: ");
        })) << result.out;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("Saved output.gif (");
        })) << result.out;
        RunResult info = runProgram({gifsicle.string(), "--info", out.string()});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find("logical screen 160x120"), std::string::npos) << info.out;
        EXPECT_EQ(fileNames(folder), (std::vector<std::string>{"demo.mvlk", "output.gif"}));
    }
}

// The recorded terminal is closed while its text is typed: the `type` line fails at once naming
// the terminal as the script did, no more keys are typed, and the file written ends when the window
// closed (no still picture held until the run noticed).
TEST_F(FailingStatementRun, ClosingTheRecordedWindowDuringTypeFailsThatLine) {
    requireProgram("xterm", "xterm");
    const fs::path xdotool = requireProgram("xdotool", "xdotool");
    const fs::path folder = makeTempDir("closed");
    // About 15 s of typing, if nothing stopped it.
    std::ofstream(folder / "demo.mvlk")
        << "set output \"out.gif\"\nopen \"xterm\"\ncapture-window app \"xterm\" as $w\nrecord $w continue\n"
           "type \"echo a line long enough to be typed for many seconds while the window is closed midway\" "
           "delay 0.15\nwait 3\n";
    BackgroundProcess run({"sh", "-c", "cd \"$1\" && exec \"$2\" run demo.mvlk", "sh", folder.string(), hostTool},
                          true);
    std::optional<std::string> window;
    std::string out;
    while (std::optional<std::string> line = run.readLine(std::chrono::seconds(60))) {
        out += *line + "\n";
        std::smatch found;
        if (std::regex_search(*line, found, std::regex("^Captured window for xterm \\(ID: ([0-9]+)\\)")))
            window = found[1];
        if (line->starts_with("Recording ")) break;
    }
    ASSERT_TRUE(window) << out;
    const auto typingStarted = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    runProgram({xdotool.string(), "windowkill", *window});
    const std::optional<int> status = run.wait(std::chrono::seconds(60));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - typingStarted).count();
    out += run.readRest(std::chrono::seconds(5));
    std::string err;
    while (std::optional<std::string> line = run.readErrorLine(std::chrono::milliseconds(500)))
        err += *line + "\n";
    ASSERT_EQ(status, 1) << out << err;
    EXPECT_NE(err.find("Line 5: the window of xterm was closed\n"), std::string::npos) << err;
    EXPECT_LT(seconds, 10.0) << "the typing went on after the window closed";
    EXPECT_NE(out.find("Saved out.gif ("), std::string::npos) << out;
    const GIFFile gif = GIFDecoder::decode(folder / "out.gif");
    ASSERT_GE(gif.frameCount(), 1u);
    // The window was recorded for about 1.5 s; the file must not hold its last picture longer.
    EXPECT_LT(gif.totalDuration(), 4.0);
    EXPECT_GT(gif.totalDuration(), 0.5);
}

// A terminal demo that ends its own shell: the typed `exit` closes the recorded window, and the
// statements after it that do not act on the window (a wait, the render) go on. The file ends at
// the close, not at the render.
TEST_F(FailingStatementRun, AScriptThatClosesItsRecordedWindowStillRenders) {
    requireProgram("xterm", "xterm");
    const fs::path folder = makeTempDir("exits");
    std::ofstream(folder / "demo.mvlk")
        << "set output \"out.gif\"\nopen \"xterm\"\ncapture-window app \"xterm\" as $w\nrecord $w continue\n"
           "wait 1\ntype \"exit\" enter\nwait 3\nrender\n";
    RunResult result =
        runProgram({"sh", "-c", "cd \"$1\" && exec \"$2\" run demo.mvlk", "sh", folder.string(), hostTool});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Saved out.gif ("), std::string::npos) << result.out;
    const GIFFile gif = GIFDecoder::decode(folder / "out.gif");
    ASSERT_GE(gif.frameCount(), 1u);
    // About 1.5 s were recorded before the shell ended; the 3 s wait after it are not in the file.
    EXPECT_GT(gif.totalDuration(), 0.8);
    EXPECT_LT(gif.totalDuration(), 3.5);
}

} // namespace
} // namespace movlark::test
