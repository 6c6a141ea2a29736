// Two `movlark run`s on one private X server at once: the display has one keyboard, so the runs
// take turns with their input, and every key of a run lands in the window that run typed into
// even while the other run's window maps and takes the focus.
#include "support/Eventually.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

class SharedDisplayRun : public XvfbTest {
protected:
    // `script` as demo.mvlk in `folder`, run there.
    static std::vector<std::string> runIn(const fs::path& folder, const std::string& script) {
        std::ofstream(folder / "demo.mvlk") << script;
        return {"sh", "-c", "cd \"$1\" && exec \"$2\" run demo.mvlk", "sh", folder.string(), hostTool};
    }
};

// The first run types a line into a terminal of its own for about four seconds; the second starts
// two seconds later, opens an editor (whose window takes the focus in the middle of the first
// run's typing), waits until its window shows however slow the machine is, and types into it.
// Each window ends up with exactly its own run's text. The runs are made to overlap whatever the
// machine's pace: the second asks for the display only once the first has typed its line and
// holds it, and the first holds it until the second has said it waits.
TEST_F(SharedDisplayRun, TwoRunsTypeEachIntoItsOwnWindow) {
    requireProgram("xterm", "xterm");
    const fs::path featherpad = requireProgram("featherpad", "featherpad");
    const fs::path xdotool = requireProgram("xdotool", "xdotool"); // waits for the editor's window
    const fs::path first = makeTempDir("first"), second = makeTempDir("second");
    const std::string terminalText = "echo " + std::string(40, 'A') + " > typed";
    const std::string editorText(30, 'b');
    std::ofstream(second / "note.txt").close();
    // A run's shell command that returns once `marker` exists in the run's folder.
    auto awaitMarker = [](const std::string& marker) {
        return "until [ -e " + marker + " ]; do sleep 0.1; done";
    };

    BackgroundProcess a(
        runIn(first, "set output \"a.gif\"\nset typing-delay 0.08\nset run-timeout 150\n"
                     "open \"xterm\"\ncapture-window app \"xterm\" as $t\nrecord $t continue\n"
                     "type \"" +
                         terminalText + "\" enter\nrun \"touch holding; " + awaitMarker("release") +
                         "\"\nstop\n"),
        true);
    std::this_thread::sleep_for(2s);
    BackgroundProcess b(
        runIn(second, "set output \"b.gif\"\nset run-timeout 150\nrun \"" + featherpad.string() +
                          " note.txt >/dev/null 2>&1 & echo $! > editor.pid; timeout 60 " + xdotool.string() +
                          " search --sync --onlyvisible --pid $! >/dev/null && " + awaitMarker("go") +
                          "\"\n"
                          "capture-window app \"featherpad\" as $f\nrecord $f continue\ntype \"" +
                          editorText + "\"\nkey ctrl+s\nwait 1\nstop\n"),
        true);

    // The first run holds the display once it is at its hold (or has ended, having failed).
    EXPECT_TRUE(eventually([&] { return fs::exists(first / "holding") || a.ended(); }, 120s));
    const bool firstHolds = fs::exists(first / "holding");
    std::ofstream(second / "go").close();
    // The second run says it waits, else runs on or fails; then the first lets go.
    std::string secondErr;
    while (firstHolds && secondErr.find("Waiting for process ") == std::string::npos)
        if (std::optional<std::string> line = b.readErrorLine(120s))
            secondErr += *line + "\n";
        else
            break;
    std::ofstream(first / "release").close();

    const std::string firstOut = a.readRest(120s);
    const std::optional<int> firstStatus = a.wait(30s);
    std::string firstErr;
    while (std::optional<std::string> line = a.readErrorLine(100ms))
        firstErr += *line + "\n";
    std::string secondOut = b.readRest(120s);
    const std::optional<int> secondStatus = b.wait(30s);
    while (std::optional<std::string> line = b.readErrorLine(100ms))
        secondErr += *line + "\n";
    // The editor was started by the script's shell, not by the run: it is ours to end.
    if (const std::string pid = readFileText(second / "editor.pid"); !pid.empty())
        ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);

    // The terminal's shell ran exactly the first run's line. On a loaded machine the editor's new
    // window can take the focus and the window manager may not hand it back in time: then the first
    // run stops at its line saying so, and none of its keys went anywhere else.
    if (firstStatus == 0) {
        EXPECT_TRUE(
            eventually([&] { return readFileText(first / "typed") == std::string(40, 'A') + "\n"; }, 5s))
            << firstOut;
    } else {
        EXPECT_NE(firstErr.find("took the keyboard focus"), std::string::npos) << firstOut << firstErr;
    }
    // The second run either waited for the first one and typed its own text into its editor,
    // or failed saying the display was busy; never a key of it in the terminal or of the
    // first run in the editor.
    if (secondStatus == 0) {
        // The editor ends the file with a line end of its own.
        EXPECT_TRUE(eventually([&] { return readFileText(second / "note.txt") == editorText + "\n"; }, 5s))
            << secondOut << secondErr << "\nnote.txt: " << readFileText(second / "note.txt");
        if (firstStatus == 0)
            EXPECT_NE(secondErr.find("Waiting for process "), std::string::npos) << secondErr;
    } else {
        EXPECT_NE(secondErr.find("still in use by"), std::string::npos) << secondErr;
        EXPECT_EQ(readFileText(second / "note.txt").find('A'), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(first / "a.gif"));
}

// A run that has to wait for another one's input does its waiting before its recording begins:
// its output holds the second it recorded, not the seconds it waited.
TEST_F(SharedDisplayRun, AWaitingRunRecordsNoneOfItsWait) {
    const fs::path first = makeTempDir("first"), second = makeTempDir("second");
    // The first run posts input at once (so it holds the display) and keeps it for 4 s more.
    BackgroundProcess a(runIn(first, "set output \"a.gif\"\nmove 10 10\nrun \"true\"\nwait 4\n"
                                     "record region 0 0 64 64 duration 0.5\n"),
                        true);
    std::optional<std::string> line;
    while ((line = a.readLine(30s)) && *line != "Run: true") {
    }
    ASSERT_EQ(line, "Run: true") << "the first run never reached its wait";
    BackgroundProcess b(runIn(second, "set output \"b.gif\"\nrecord region 0 0 64 64 continue\nmove 20 20\n"
                                      "wait 1\nstop\n"),
                        true);
    const std::string secondOut = b.readRest(120s);
    ASSERT_EQ(b.wait(30s), 0) << secondOut;
    std::string secondErr;
    while (std::optional<std::string> errorLine = b.readErrorLine(100ms))
        secondErr += *errorLine + "\n";
    EXPECT_NE(secondErr.find("Waiting for process "), std::string::npos) << secondErr;
    EXPECT_EQ(a.wait(30s), 0);
    // About the 1 s between its input and its stop; the 3 s and more it waited are not in it.
    EXPECT_LT(playbackSeconds(second / "b.gif"), 2.0) << secondOut;
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
