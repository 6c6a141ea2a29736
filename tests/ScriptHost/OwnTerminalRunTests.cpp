// `movlark run` opening terminals on a private X server while the user's own xterm is open: a
// script works in a terminal of its own, and closes it at the end.
#include "Capture/CaptureWindow.hpp"
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

std::vector<uint32_t> xtermWindows() {
    std::vector<uint32_t> ids;
    for (const CaptureWindow& window : CaptureWindow::onScreenWindows())
        if (window.applicationName == "XTerm") ids.push_back(window.windowID);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The user's terminal, in front and focused: every byte that reaches it is written to `keys` at
// once (raw mode, no echo).
class OwnTerminalRun : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        requireProgram("xterm", "xterm");
        const fs::path xdotool = requireProgram("xdotool", "xdotool");
        userFolder_ = makeTempDir("user");
        keys_ = userFolder_ / "keys";
        userTerminal_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
            "xterm", "-e", "sh", "-c", "stty raw -echo && exec cat > '" + keys_.string() + "'"});
        std::vector<uint32_t> windows;
        ASSERT_TRUE(
            eventually([&] { return (windows = xtermWindows()).size() == 1 && fs::exists(keys_); }, 30s));
        userWindow_ = windows.front();
        runProgram({xdotool.string(), "windowactivate", "--sync", std::to_string(userWindow_)});
        std::this_thread::sleep_for(300ms);
    }
    void TearDown() override {
        userTerminal_.reset();
        XvfbTest::TearDown();
    }

    // Runs the script with `folder` as the current folder (which the script's terminal inherits).
    static std::vector<std::string> runIn(const fs::path& folder, const std::string& script) {
        std::ofstream(folder / "demo.mvlk") << script;
        return {"sh", "-c", "cd \"$1\" && exec \"$2\" run demo.mvlk", "sh", folder.string(), hostTool};
    }

    fs::path userFolder_;
    fs::path keys_;
    std::unique_ptr<BackgroundProcess> userTerminal_;
    uint32_t userWindow_ = 0;
};

TEST_F(OwnTerminalRun, TypesOnlyIntoItsOwnNewTerminal) {
    struct Case {
        const char* name;
        std::string script;
    };
    const std::vector<Case> cases = {
        {"open xterm and type at once", "open \"xterm\"\nwait 0.5\ntype \"echo mine > F\" enter\nwait "
                                        "0.5\nrecord region 0 0 160 120 duration 0.3"},
        {"Terminal, captured and recorded while typing",
         "open \"Terminal\"\nwait 0.5\ncapture-window app \"Terminal\" as $term\nresize 640 400\nclear\n"
         "record $term duration 1.5 continue\ntype \"echo mine > F\" enter\nwait 0.5\nremain"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path folder = makeTempDir("run");
        RunResult result = runProgram(runIn(folder, "set output \"out.gif\"\n" + row.script));
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(eventually([&] { return readFileText(folder / "F") == "mine\n"; }, 5s)) << result.out;
        EXPECT_TRUE(fs::exists(folder / "out.gif"));
        // The script's terminal is gone; the user's is still there and heard nothing.
        EXPECT_TRUE(eventually([&] { return xtermWindows() == std::vector<uint32_t>{userWindow_}; }, 10s));
        EXPECT_EQ(readFileText(keys_), "");
    }
}

// Two runs started together each open, record and close a terminal of their own.
TEST_F(OwnTerminalRun, TwoRunsAtOnceEachGetTheirOwn) {
    const std::string script = "set output \"out.gif\"\nopen \"xterm\"\ncapture-window app \"xterm\" as $t\n"
                               "record $t duration 1.5\n";
    const fs::path first = makeTempDir("first"), second = makeTempDir("second");
    BackgroundProcess a(runIn(first, script), true), b(runIn(second, script), true);
    std::set<uint32_t> captured;
    for (BackgroundProcess* run : {&a, &b}) {
        const std::string out = run->readRest(60s);
        EXPECT_EQ(run->wait(30s), 0) << out;
        std::smatch match;
        ASSERT_TRUE(std::regex_search(out, match, std::regex("Captured window for xterm \\(ID: ([0-9]+)\\)")))
            << out;
        captured.insert(static_cast<uint32_t>(std::stoul(match[1])));
    }
    EXPECT_EQ(captured.size(), 2u);
    EXPECT_FALSE(captured.count(userWindow_));
    EXPECT_TRUE(fs::exists(first / "out.gif"));
    EXPECT_TRUE(fs::exists(second / "out.gif"));
    EXPECT_TRUE(eventually([&] { return xtermWindows() == std::vector<uint32_t>{userWindow_}; }, 10s));
    EXPECT_EQ(readFileText(keys_), "");
}

} // namespace
} // namespace movlark::test
