#include "Library/GIFHistoryManager.hpp"
#include "support/ActiveWindow.hpp"
#include "support/AppUnderTest.hpp"
#include "support/Eventually.hpp"
#include "support/ForeignWindow.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A GIF of four 320 × 160 frames in four colours.
fs::path writeColoursGIF(const fs::path& file) {
    GIFFixture gif;
    gif.screenWidth = 320;
    gif.screenHeight = 160;
    gif.globalPalette = {{230, 30, 30}, {30, 200, 30}, {30, 30, 230}, {240, 240, 240}};
    for (uint8_t i = 0; i < 4; ++i)
        gif.images.push_back(solidGIFImage(0, 0, 320, 160, i));
    writeFileBytes(file, gif.bytes());
    return file;
}

// Return stops a region recording started while the home window had the focus, with an entry of
// its library selected and a cell just dragged out of it: the recording stops and is handed over,
// and no entry opens in a viewer. The real movlark-app on a private X server with openbox, driven
// with xdotool as a person would, seen through its trace. Each run makes kTries recordings in one
// application.
class RegionStopKey : public XvfbTest {
protected:
    static constexpr int kTries = 10;

    void SetUp() override {
        XvfbTest::SetUp();
        xdotool_ = requireProgram("xdotool", "xdotool");
        app_ = std::make_unique<AppUnderTest>();
    }
    void TearDown() override {
        app_.reset();
        XvfbTest::TearDown();
    }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_.string());
        const RunResult result = runProgram(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    std::vector<nlohmann::json> trace(const std::string& event) const { return app_->trace(event); }
    std::string phase() const {
        auto all = trace("phase");
        return all.empty() ? std::string("idle") : all.back()["phase"].get<std::string>();
    }
    std::size_t phases() const { return trace("phase").size(); }
    std::optional<nlohmann::json> lastLibrary() const {
        const auto records = trace("library");
        if (records.empty()) return std::nullopt;
        return records.back();
    }
    std::optional<nlohmann::json> lastWindow(const std::string& name) const {
        std::optional<nlohmann::json> last;
        for (const auto& record : trace("window"))
            if (record.value("objectName", "") == name) last = record;
        return last;
    }
    static std::string text(int v) { return std::to_string(v); }
    // The capture shortcut and a region dragged away from the home window: the ready step.
    void selectRegion() {
        xdotool({"key", "super+shift+6"});
        ASSERT_TRUE(eventually([&] { return phase() == "selecting"; }, 20s)) << phase();
        // The drag only once the overlay is up and holds the pointer: a press before lands on
        // the window beneath.
        ASSERT_TRUE(eventually(
            [&] {
                const auto overlay = lastWindow("selectionOverlay");
                return overlay && (*overlay)["visible"] == true && pointerGrabbedByAnotherClient();
            },
            20s))
            << describeKeyboardFocus();
        xdotool({"mousemove", "40", "40", "mousedown", "1"});
        xdotool({"mousemove", "140", "120"});
        xdotool({"mousemove", "240", "200", "mouseup", "1"});
        ASSERT_TRUE(eventually([&] { return phase() == "ready"; }, 10s)) << phase();
    }
    // The home window showing the library's `entries`, with the keyboard focus; its window id.
    std::string homeWithFocus(BackgroundProcess& app, std::size_t entries) {
        std::optional<nlohmann::json> library;
        EXPECT_TRUE(eventually(
            [&] {
                library = lastLibrary();
                auto window = lastWindow("homeWindow");
                return window && (*window)["visible"] == true && library &&
                       (*library)["cells"].size() == entries && !(*library)["cells"][0]["rect"].is_null() &&
                       runProgram({xdotool_.string(), "getactivewindow", "getwindowpid"}).out ==
                           std::to_string(app.pid()) + "\n";
            },
            30s))
            << describeKeyboardFocus();
        std::string home = runProgram({xdotool_.string(), "getactivewindow"}).out;
        return home.substr(0, home.find('\n'));
    }
    static std::pair<int, int> centre(const nlohmann::json& r) {
        return {int(r["x"]) + int(r["width"]) / 2, int(r["y"]) + int(r["height"]) / 2};
    }

    std::unique_ptr<AppUnderTest> app_;
    fs::path xdotool_;
};

TEST_F(RegionStopKey, ReturnStopsTheRecordingAndOpensNoEntry) {
    const fs::path source = makeTempDir("captures");
    for (const char* name : {"first.gif", "second.gif", "third.gif"})
        ASSERT_TRUE(GIFHistoryManager::commitEphemeralCapture(writeColoursGIF(source / name))) << name;

    // Under the region, a window whose every frame differs.
    ForeignWindow moving = ForeignWindow::open("0,0,160", "20,20,260,220", {"--animate", "20"});
    BackgroundProcess& app = app_->start({"--show-home"});
    const std::string home = homeWithFocus(app, 3);
    if (HasFailure()) return;
    const std::optional<nlohmann::json> library = lastLibrary();
    const std::pair<int, int> cell = centre((*library)["cells"][0]["rect"]);
    const std::pair<int, int> other = centre((*library)["cells"][1]["rect"]);

    int stops = 0, opened = 0;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        SCOPED_TRACE("try " + text(attempt));
        // An entry selected, and a cell dragged out of the library onto the desktop.
        xdotool({"mousemove", text(cell.first), text(cell.second), "click", "1"});
        ASSERT_TRUE(eventually([&] { return !lastLibrary().value_or(nullptr)["selected"].is_null(); }, 10s));
        xdotool({"mousemove", text(other.first), text(other.second), "mousedown", "1"});
        for (int step = 1; step <= 6; ++step)
            xdotool({"mousemove", text(other.first - step * 40), text(other.second + step * 40)});
        xdotool({"mousemove", text(120), text(760), "mouseup", "1"});
        const std::size_t openedBefore = trace("open").size();

        // The shortcut, a region dragged away from the home window, Return to start, Return to stop.
        selectRegion();
        if (HasFatalFailure()) return;
        xdotool({"key", "Return"});
        ASSERT_TRUE(eventually([&] { return phase() == "recording"; }, 20s)) << phase();
        const std::size_t recordingPhases = phases();
        std::this_thread::sleep_for(1s); // a recording of a second
        if (attempt % 2 == 1) {
            // Every other time the window manager hands the focus back to the home window while
            // the recording runs, as it does when it activates the window that had the focus
            // after the overlay took it (a request of its own or of ours arriving late).
            xdotool({"windowactivate", "--sync", home});
        }
        xdotool({"key", "Return"});
        // Stopped by the key, not later by something else (the window under the region changes
        // all the time, so no inactivity stop comes): encoding, and no entry opened before.
        const bool stopped = eventually(
                                 [&] {
                                     const auto all = trace("phase");
                                     for (std::size_t i = recordingPhases; i < all.size(); ++i)
                                         if (all[i]["phase"] == "encoding") return true;
                                     return false;
                                 },
                                 15s) &&
                             trace("open").size() == openedBefore;
        if (stopped) ++stops;
        if (trace("open").size() > openedBefore) ++opened;
        EXPECT_TRUE(stopped) << "Return did not stop the recording; " << describeKeyboardFocus();
        EXPECT_EQ(trace("open").size(), openedBefore) << "Return opened a library entry";
        if (!stopped) {
            // Stopped with the shortcut, to go on with the next try.
            xdotool({"key", "super+shift+6"});
        }
        ASSERT_TRUE(eventually([&] { return phase() == "idle"; }, 60s)) << phase();
    }
    std::cout << "[ tries    ] " << stops << " of " << kTries << " stopped by Return, " << opened
              << " opened an entry\n";
    EXPECT_EQ(stops, kTries);
    EXPECT_EQ(opened, 0);
}

// With a region drawn and the recording not started, the window manager hands the focus back to
// the home window, an entry of the library selected there: Return and Space still start the
// recording and Escape cancels it, and no entry opens.
TEST_F(RegionStopKey, TheReadyStepsKeysWorkFromTheHomeWindow) {
    const fs::path source = makeTempDir("captures");
    ASSERT_TRUE(GIFHistoryManager::commitEphemeralCapture(writeColoursGIF(source / "only.gif")));
    BackgroundProcess& app = app_->start({"--show-home"});
    const std::string home = homeWithFocus(app, 1);
    if (HasFailure()) return;
    const std::pair<int, int> cell = centre((*lastLibrary())["cells"][0]["rect"]);
    struct Row {
        const char* key;
        const char* phase;
    };
    for (const Row& row : {Row{"Return", "recording"}, Row{"space", "recording"}, Row{"Escape", "idle"}}) {
        SCOPED_TRACE(row.key);
        xdotool({"mousemove", text(cell.first), text(cell.second), "click", "1"});
        ASSERT_TRUE(eventually([&] { return !lastLibrary().value_or(nullptr)["selected"].is_null(); }, 10s));
        const std::size_t openedBefore = trace("open").size();
        selectRegion();
        if (HasFatalFailure()) return;
        xdotool({"windowactivate", "--sync", home});
        ASSERT_TRUE(eventually(
            [&] {
                return runProgram({xdotool_.string(), "getactivewindow"}).out == home + "\n";
            },
            10s))
            << describeKeyboardFocus();
        xdotool({"key", row.key});
        EXPECT_TRUE(eventually([&] { return phase() == row.phase; }, 20s)) << phase();
        EXPECT_EQ(trace("open").size(), openedBefore) << row.key << " opened the library's entry";
        // Whatever came of it, the capture ends before the next row.
        if (phase() != "idle") xdotool({"key", "super+shift+6"});
        ASSERT_TRUE(eventually([&] { return phase() == "idle"; }, 60s)) << phase();
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
