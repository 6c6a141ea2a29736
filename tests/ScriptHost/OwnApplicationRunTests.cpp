// `movlark run` opening GTK applications on a private X server with a session bus that outlives
// the runs: a run types only into a window of a program it started (or of the application the
// user already runs), and at its end no program it started is left, even one holding unsaved text.
#include "Capture/CaptureWindow.hpp"
#include "Decoding/GIFDecoder.hpp"
#include "Types/GIFFile.hpp"
#include "Types/Image.hpp"
#include "support/DBusSession.hpp"
#include "support/Eventually.hpp"
#include "support/ProcessesOnDisplay.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

// What the script's `run` statements wrote: "pid title" of the active window, or a clock value.
std::string firstLine(const fs::path& file) {
    std::istringstream text(readFileText(file));
    std::string line;
    std::getline(text, line);
    return line;
}

class OwnApplicationRun : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        requireProgram("xdotool", "xdotool");
        bus_ = std::make_unique<DBusSession>();
        ASSERT_TRUE(bus_->started());
        // No settings daemon on the private bus: settings stay in memory, and no accessibility
        // bridge is looked for.
        environment_.set("GSETTINGS_BACKEND", "memory").set("NO_AT_BRIDGE", "1");
    }
    void TearDown() override {
        bus_.reset();
        XvfbTest::TearDown();
    }

    // Runs `script` in a fresh folder; the folder.
    static fs::path run(const std::string& script, RunResult& result) {
        const fs::path folder = makeTempDir("run");
        std::ofstream(folder / "demo.mvlk") << "set output \"out.gif\"\n" << script;
        result = runProgram({"sh", "-c", "cd \"$1\" && exec \"$2\" run demo.mvlk", "sh", folder.string(), hostTool});
        return folder;
    }

    // The script line that writes the active window's pid, title and id, a line each, into `file`.
    static std::string noteActiveWindow(const std::string& file) {
        return "run \"xdotool getactivewindow getwindowpid > " + file + "; xdotool getactivewindow getwindowname >> " +
               file + "; xdotool getactivewindow >> " + file + "\"\n";
    }

    std::unique_ptr<DBusSession> bus_;
    ScopedEnvironment environment_;
};

// One run after another, each typing into mousepad: each gets a new mousepad of its own, types
// into its document (the title shows it modified), and ends it although it asks to save.
TEST_F(OwnApplicationRun, EachRunTypesIntoItsOwnMousepadAndEndsIt) {
    requireProgram("mousepad", "mousepad");
    const std::string script = "open \"mousepad\"\nwait 0.5\ntype \"a line from the run\"\nwait 0.3\n" +
                               noteActiveWindow("active") + "record region 0 0 160 120 duration 0.3\n";
    std::set<pid_t> earlier;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("run " + std::to_string(round));
        RunResult result;
        const fs::path folder = run(script, result);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        std::istringstream active(readFileText(folder / "active"));
        pid_t typedInto = 0;
        std::string title;
        active >> typedInto;
        std::getline(active >> std::ws, title);
        EXPECT_FALSE(earlier.count(typedInto)) << "typed into an earlier run's mousepad";
        EXPECT_EQ(title.rfind("*", 0), 0u) << "the document was not modified: " << title;
        earlier.insert(typedInto);
        EXPECT_TRUE(eventually([] { return processesOnDisplay("mousepad").empty(); }, 5s))
            << "the run left mousepad running\n"
            << result.out;
    }
}

// An editor that already runs with a window is started again, which makes it open a new window
// for the run (the user's window is never typed into); the editor is left running.
TEST_F(OwnApplicationRun, ARunningMousepadOpensANewWindowAndIsLeftRunning) {
    const fs::path mousepad = requireProgram("mousepad", "mousepad");
    BackgroundProcess user({mousepad.string()});
    std::optional<CaptureWindow> userWindow;
    ASSERT_TRUE(eventually(
        [&] {
            for (const CaptureWindow& window : CaptureWindow::onScreenWindows())
                if (window.processID == user.pid()) userWindow = window;
            return userWindow.has_value();
        },
        30s));

    RunResult result;
    const fs::path folder = run("run \"date +%s%N > before\"\nopen \"mousepad\"\nrun \"date +%s%N > after\"\n" +
                                    noteActiveWindow("active") + "record region 0 0 160 120 duration 0.3\n",
                                result);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const double seconds = (std::stod(firstLine(folder / "after")) - std::stod(firstLine(folder / "before"))) / 1e9;
    RecordProperty("attachSeconds", std::to_string(seconds));
    std::istringstream active(readFileText(folder / "active"));
    pid_t typedInto = 0;
    std::string title;
    uint32_t activeWindow = 0;
    active >> typedInto;
    std::getline(active >> std::ws, title);
    active >> activeWindow;
    EXPECT_EQ(typedInto, user.pid()); // the running editor's new window, not the one it had
    EXPECT_NE(activeWindow, 0u);
    EXPECT_NE(activeWindow, userWindow->windowID);
    EXPECT_EQ(result.out.find("Note: mousepad opened no new window"), std::string::npos) << result.out;
    EXPECT_EQ(processesOnDisplay("mousepad"), std::set<pid_t>{user.pid()});
    // Its own window stays; the one it opened for the run is closed.
    EXPECT_TRUE(eventually(
        [&] {
            std::size_t windows = 0;
            for (const CaptureWindow& window : CaptureWindow::onScreenWindows())
                if (window.processID == user.pid()) ++windows;
            return windows == 1;
        },
        10s));
    EXPECT_TRUE(CaptureWindow::find(userWindow->windowID));
}

// A calculator that runs is started again: the run uses the window that start shows (or, when
// the running one only comes forward, its window, saying so on the console) and leaves the user's
// calculator running.
TEST_F(OwnApplicationRun, ARunningCalculatorIsUsedAndLeftRunning) {
    const fs::path calculator = requireProgram("gnome-calculator", "gnome-calculator");
    BackgroundProcess user({calculator.string()});
    ASSERT_TRUE(eventually(
        [&] {
            for (const CaptureWindow& window : CaptureWindow::onScreenWindows())
                if (window.processID == user.pid()) return true;
            return false;
        },
        30s));

    RunResult result;
    const fs::path folder = run("run \"date +%s%N > before\"\nopen \"gnome-calculator\"\nrun \"date +%s%N > after\"\n" +
                                    noteActiveWindow("active") + "record region 0 0 160 120 duration 0.3\n",
                                result);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const double seconds = (std::stod(firstLine(folder / "after")) - std::stod(firstLine(folder / "before"))) / 1e9;
    RecordProperty("attachSeconds", std::to_string(seconds));
    const bool adopted = firstLine(folder / "active") == std::to_string(user.pid());
    EXPECT_EQ(adopted, result.out.find("Note: gnome-calculator opened no new window; using its window that was "
                                       "already open") != std::string::npos)
        << result.out;
    EXPECT_TRUE(eventually(
        [&] { return processesOnDisplay("gnome-calculato") == std::set<pid_t>{user.pid()}; }, 5s));
}

// The calculator's orange "=" button and its dark digits, counted in pixels of one picture.
struct CalculatorColours {
    int orange = 0;
    int dark = 0;
};

CalculatorColours calculatorColours(const Image& picture) {
    CalculatorColours found;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const std::array<uint8_t, 4> p = picture.pixelBGRA(x, y); // B, G, R, A
            if (p[2] > 200 && p[1] > 80 && p[1] < 160 && p[0] < 60) ++found.orange;
            if (p[2] < 80 && p[1] < 80 && p[0] < 80) ++found.dark;
        }
    return found;
}

// One line per process: its /proc stat line (parent, group, session) and its command line, to tell
// where a process that outlived its run came from.
std::string describeProcesses(const std::set<pid_t>& processes) {
    std::string text;
    for (pid_t pid : processes) {
        const fs::path folder = "/proc/" + std::to_string(pid);
        std::string stat, command;
        std::getline(std::ifstream(folder / "stat"), stat);
        std::getline(std::ifstream(folder / "cmdline"), command, '\n');
        std::replace(command.begin(), command.end(), '\0', ' ');
        text += "\n" + stat + " :: " + command;
    }
    return text + "\n";
}

// A focused GTK 4 window recorded to GIF keeps its colours through the shared palette, run after
// run: its plain light face and border once filled every colour sample, and the button and the
// digits came out light grey. Every frame shows the painted calculator, the first included: a
// freshly started GTK 4 application maps its window a second or more before it draws into it,
// and the recording once began with that window wholly black.
TEST_F(OwnApplicationRun, ARecordedCalculatorKeepsItsColoursInTheGIF) {
    requireProgram("gnome-calculator", "gnome-calculator");
    const std::string script =
        "open \"gnome-calculator\"\ncapture-window app \"gnome-calculator\" as $c\nrecord $c duration 2\n";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("run " + std::to_string(round));
        RunResult result;
        const fs::path folder = run(script, result);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        const GIFFile gif = GIFDecoder::decode(folder / "out.gif");
        // A calculator left alone may be one picture held for the whole recording (identical
        // frames are merged); what counts is that the file covers the recording.
        ASSERT_GE(gif.frameCount(), 1u) << result.out;
        EXPECT_GT(gif.totalDuration(), 1.5) << result.out;
        for (std::size_t i = 0; i < gif.frameCount(); ++i) {
            const CalculatorColours colours = calculatorColours(gif.frames.image(i));
            EXPECT_GT(colours.orange, 1000) << "frame " << i;
            EXPECT_GT(colours.dark, 200) << "frame " << i;
        }
        EXPECT_TRUE(eventually([] { return processesOnDisplay("gnome-calculato").empty(); }, 10s))
            << "the run left the calculator running:" << describeProcesses(processesOnDisplay("gnome-calculato"))
            << result.out << result.err;
    }
}

} // namespace
} // namespace movlark::test
