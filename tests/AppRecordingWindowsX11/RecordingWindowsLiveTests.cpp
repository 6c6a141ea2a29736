#include "Capture/CaptureWindow.hpp"
#include "support/ActiveWindow.hpp"
#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TraceRecords.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace movlark::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// One captured screen, as ffmpeg's x11grab reads it.
struct Screenshot {
    std::string rgb;
    std::array<int, 3> at(int x, int y) const {
        const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
        return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
    }
};

bool near(std::array<int, 3> actual, std::array<int, 3> expected, int tolerance = 8) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance) return false;
    return true;
}

std::string text(std::array<int, 3> c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// A plain red window of another client (no _NET_WM_PID, not ours).
class RedWindow {
public:
    RedWindow(int x, int y, int width, int height) : connection_(xcb_connect(nullptr, nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {0xFF0000};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(x), int16_t(y),
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const std::string name = "Red";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(name.size()), name.data());
        // A position the user asked for (USPosition): the window manager keeps it.
        const uint32_t hints[18] = {1 | 2, uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~RedWindow() { xcb_disconnect(connection_); }
    uint32_t id() const { return window_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

// Runs `movlark-app` on a private X server with a red window and a focused xev below the
// overlay, and reads the trace, the screen and what xev saw.
class RecordingWindowsLive : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        tracePath_ = makeTempDir("trace") / "trace.jsonl";
        environment_.set("MOVLARK_TRACE_FILE", tracePath_.string());
        environment_.set("QT_QPA_PLATFORM", "xcb");
        environment_.set("MOVLARK_INCREASE_CONTRAST", "0");
        xdotool_ = requireProgram("xdotool", "xdotool");
        ffmpeg_ = requireProgram("ffmpeg", "ffmpeg");
        requireProgram("xev", "x11-utils");
    }

    std::vector<nlohmann::json> trace(const std::string& event) const { return traceRecords(tracePath_, event); }
    std::vector<std::string> phases() const {
        std::vector<std::string> result;
        for (const auto& record : trace("phase"))
            result.push_back(record["phase"]);
        return result;
    }
    std::optional<nlohmann::json> lastWindow(const std::string& name) const {
        std::optional<nlohmann::json> last;
        for (const auto& record : trace("window"))
            if (record.value("objectName", "") == name) last = record;
        return last;
    }
    bool phaseIs(const std::string& phase) const {
        auto all = phases();
        return !all.empty() && all.back() == phase;
    }

    std::unique_ptr<BackgroundProcess> startApp() {
        auto process =
            // No home window or first-run splash over the windows under test.
            std::make_unique<BackgroundProcess>(std::vector<std::string>{MOVLARK_APP_PROGRAM, "--no-splash"}, true);
        std::string logged;
        for (int i = 0; i < 60 && logged.empty(); ++i) {
            auto line = process->readErrorLine(1s);
            if (line && line->rfind("Movlark: Registered hotkey", 0) == 0) logged = *line;
        }
        EXPECT_FALSE(logged.empty()) << "the shortcut was not registered";
        return process;
    }

    // xev at the given place, focused; its window id.
    std::unique_ptr<BackgroundProcess> startXev(int x, int y, uint32_t& window) {
        auto xev = std::make_unique<BackgroundProcess>(std::vector<std::string>{
            "xev", "-geometry", "200x150+" + std::to_string(x) + "+" + std::to_string(y)});
        for (int i = 0; i < 20 && !window; ++i) {
            auto line = xev->readLine(1s);
            if (line && line->rfind("Outer window is ", 0) == 0)
                window = uint32_t(std::strtoul(line->c_str() + 16, nullptr, 16));
        }
        EXPECT_NE(window, 0u);
        EXPECT_TRUE(activateWindow(window));
        return xev;
    }
    static std::string drain(BackgroundProcess& process) {
        std::string all;
        while (auto line = process.readLine(200ms))
            all += *line + "\n";
        return all;
    }
    // Whether xev reported an event of the kind (its paragraph starts with it) naming `what`.
    static bool reported(const std::string& xevOutput, const std::string& kind, const std::string& what) {
        size_t at = 0;
        while ((at = xevOutput.find(kind + " event", at)) != std::string::npos) {
            const size_t end = xevOutput.find("\n\n", at);
            if (xevOutput.substr(at, end == std::string::npos ? std::string::npos : end - at).find(what) !=
                std::string::npos)
                return true;
            at += kind.size();
        }
        return false;
    }
    // Waits until the overlay is on screen and has had time to take the keyboard and pointer.
    bool overlayShown() {
        const bool shown = eventually([&] {
            auto overlay = lastWindow("selectionOverlay");
            return overlay && (*overlay)["visible"] == true;
        });
        std::this_thread::sleep_for(700ms);
        return shown;
    }

    void run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{xdotool_.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult result = runProgram(argv);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    Screenshot grab() {
        const char* display = std::getenv("DISPLAY");
        const RunResult result = runProgram(
            {ffmpeg_.string(), "-loglevel", "error", "-f", "x11grab", "-video_size",
             std::to_string(kWidth) + "x" + std::to_string(kHeight), "-i", display ? display : ":0",
             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out.size(), size_t(kWidth) * kHeight * 3);
        return Screenshot{result.out};
    }

    std::filesystem::path tracePath_;
    std::filesystem::path xdotool_;
    std::filesystem::path ffmpeg_;
    ScopedEnvironment environment_;
};

TEST_F(RecordingWindowsLive, OverlayDimsTheScreenAndEscapeCancelsOnceWithoutReachingXev) {
    auto app = startApp();
    RedWindow red(100, 100, 300, 200);
    ASSERT_TRUE(eventually([&] { return CaptureWindow::find(red.id()).has_value(); }));
    uint32_t xevWindow = 0;
    auto xev = startXev(700, 400, xevWindow);
    std::this_thread::sleep_for(300ms);
    const Rect redFrame = CaptureWindow::find(red.id())->frame;
    drain(*xev);

    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return phaseIs("selecting"); }, 10s));
    ASSERT_TRUE(eventually([&] {
        auto overlay = lastWindow("selectionOverlay");
        return overlay && (*overlay)["visible"] == true;
    }));
    auto overlay = *lastWindow("selectionOverlay");
    EXPECT_EQ(overlay["rect"], (nlohmann::json{{"x", 0}, {"y", 0}, {"width", kWidth}, {"height", kHeight}}))
        << overlay.dump();
    std::this_thread::sleep_for(500ms);
    const Screenshot shot = grab();
    const auto dimmed = shot.at(int(redFrame.midX()), int(redFrame.midY()));
    EXPECT_TRUE(near(dimmed, {166, 0, 0})) << "red under the overlay reads " << text(dimmed);

    run({"key", "Escape"});
    ASSERT_TRUE(eventually([&] { return phaseIs("idle"); }, 5s));
    std::this_thread::sleep_for(500ms);
    std::vector<std::string> all = phases();
    EXPECT_EQ(std::count(all.begin(), all.end(), "idle"), 1) << "Escape cancelled more than once";
    // The release may reach xev once the overlay let go of the keyboard; the press must not.
    const std::string seen = drain(*xev);
    EXPECT_FALSE(reported(seen, "KeyPress", "Escape")) << seen;
    const auto after = grab().at(int(redFrame.midX()), int(redFrame.midY()));
    EXPECT_TRUE(near(after, {255, 0, 0})) << "the overlay stayed: " << text(after);
    app->terminate();
}

TEST_F(RecordingWindowsLive, ATallRegionShowsLiveContentThenRecordsWithClicksReachingXev) {
    auto app = startApp();
    RedWindow red(450, 100, 200, 150);
    ASSERT_TRUE(eventually([&] { return CaptureWindow::find(red.id()).has_value(); }));
    uint32_t xevWindow = 0;
    auto xev = startXev(500, 450, xevWindow);
    std::this_thread::sleep_for(300ms);
    const Rect redFrame = CaptureWindow::find(red.id())->frame;
    const Rect xevFrame = CaptureWindow::find(xevWindow)->frame;

    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return phaseIs("selecting"); }, 10s));
    ASSERT_TRUE(overlayShown());
    // A region as tall as the screen: no room for the panel above or below it.
    run({"mousemove", "400", "0", "mousedown", "1"});
    run({"mousemove", "600", "400"});
    run({"mousemove", "800", std::to_string(kHeight - 1), "mouseup", "1"});
    ASSERT_TRUE(eventually([&] { return phaseIs("ready"); }, 5s)) << "phases end in " << phases().back();
    std::this_thread::sleep_for(500ms);
    Screenshot shot = grab();
    const auto live = shot.at(int(redFrame.midX()), int(redFrame.midY()));
    EXPECT_TRUE(near(live, {255, 0, 0})) << "inside the region reads " << text(live);
    const auto outline = shot.at(400, 400);
    EXPECT_TRUE(near(outline, {255, 255, 255}, 40)) << "the outline reads " << text(outline);
    const auto outside = shot.at(200, 400);
    EXPECT_LT(outside[0] + outside[1] + outside[2], 3 * 255) << "outside is dimmed";
    std::optional<nlohmann::json> panel;
    ASSERT_TRUE(eventually([&] { return (panel = lastWindow("controlPanel")).has_value(); }))
        << "no control panel in the ready state";
    {
        const auto& r = (*panel)["rect"];
        EXPECT_GE(int(r["x"]), 0);
        EXPECT_GE(int(r["y"]), 0);
        EXPECT_LE(int(r["x"]) + int(r["width"]), kWidth);
        EXPECT_LE(int(r["y"]) + int(r["height"]), kHeight) << panel->dump();
    }

    run({"key", "Return"});
    ASSERT_TRUE(eventually([&] { return phaseIs("recording"); }, 15s)) << "phases end in " << phases().back();
    std::this_thread::sleep_for(500ms);
    shot = grab();
    int blue = 0;
    for (int y = 10; y < kHeight - 10; ++y)
        for (int x : {399, 400, 401})
            if (near(shot.at(x, y), {0, 122, 255}, 30)) ++blue;
    EXPECT_GT(blue, 50) << "no blue dashes on the region's left edge";
    EXPECT_LT(blue, 3 * (kHeight - 20)) << "the border is not dashed";
    const auto undimmed = shot.at(200, 400);
    const auto before = shot.at(int(redFrame.midX()), int(redFrame.midY()));
    EXPECT_TRUE(near(before, {255, 0, 0})) << text(before);
    (void)undimmed;

    drain(*xev);
    run({"mousemove", std::to_string(int(xevFrame.midX())), std::to_string(int(xevFrame.midY())), "click",
         "1"});
    std::this_thread::sleep_for(300ms);
    const std::string seen = drain(*xev);
    EXPECT_TRUE(reported(seen, "ButtonPress", "button 1")) << "the click did not reach xev";

    run({"key", "super+shift+6"});
    EXPECT_TRUE(eventually([&] { return phaseIs("idle"); }, 30s));
    // The encoding panel showed centred on the screen.
    std::optional<nlohmann::json> encoding;
    for (const auto& record : trace("window"))
        if (record.value("objectName", "") == "encodingPanel" && record["visible"] == true) encoding = record;
    ASSERT_TRUE(encoding) << "no encoding panel was shown";
    const auto& r = (*encoding)["rect"];
    EXPECT_NEAR(int(r["x"]) + int(r["width"]) / 2.0, kWidth / 2.0, 1) << encoding->dump();
    EXPECT_NEAR(int(r["y"]) + int(r["height"]) / 2.0, kHeight / 2.0, 1) << encoding->dump();
    app->terminate();
}

} // namespace
} // namespace movlark::test

namespace movlark::test {
namespace {

std::optional<std::array<int, 4>> controlRect(const nlohmann::json& window, const std::string& name) {
    if (!window.contains("controls") || !window["controls"].contains(name)) return std::nullopt;
    const auto& r = window["controls"][name];
    return std::array<int, 4>{int(r["x"]), int(r["y"]), int(r["width"]), int(r["height"])};
}

// Starting at once after the selection, the panel offers annotations: the toolbar opens below
// the panel's kept top, clicks on the region stop reaching the program under it, and a slow
// arrow drag shows on the screen while it is made.
TEST_F(RecordingWindowsLive, AnnotatingTakesTheMouseAndShowsTheArrowWhileDrawn) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    std::filesystem::create_directories(std::filesystem::path(config) / "movlark");
    {
        std::ofstream preferences(std::filesystem::path(config) / "movlark" / "com.movlark.Movlark.json");
        preferences << R"({"autoStartAfterRegionSelection": true, "countdownDelay": 0})";
    }
    auto app = startApp();
    uint32_t xevWindow = 0;
    auto xev = startXev(500, 320, xevWindow);
    std::this_thread::sleep_for(300ms);
    const Rect xevFrame = CaptureWindow::find(xevWindow)->frame;

    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return phaseIs("selecting"); }, 10s));
    ASSERT_TRUE(overlayShown());
    run({"mousemove", "300", "300", "mousedown", "1"});
    run({"mousemove", "500", "400"});
    run({"mousemove", "900", "600", "mouseup", "1"});
    ASSERT_TRUE(eventually([&] { return phaseIs("recording"); }, 10s)) << "phases end in " << phases().back();
    std::optional<std::array<int, 4>> annotate;
    std::optional<nlohmann::json> panel;
    ASSERT_TRUE(eventually([&] {
        panel = lastWindow("controlPanel");
        annotate = panel ? controlRect(*panel, "controlPanel.accessibility.annotate") : std::nullopt;
        return annotate.has_value();
    }));
    const int panelTop = int((*panel)["rect"]["y"]);
    run({"mousemove", std::to_string((*annotate)[0] + (*annotate)[2] / 2),
         std::to_string((*annotate)[1] + (*annotate)[3] / 2), "click", "1"});
    ASSERT_TRUE(eventually([&] {
        panel = lastWindow("controlPanel");
        return panel && int((*panel)["rect"]["height"]) == 86;
    })) << (panel ? panel->dump() : "no panel");
    EXPECT_EQ(int((*panel)["rect"]["y"]), panelTop) << "the toolbar moved the panel's top";
    std::this_thread::sleep_for(500ms);

    drain(*xev);
    run({"mousemove", std::to_string(int(xevFrame.midX())), std::to_string(int(xevFrame.midY())), "click",
         "1"});
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(reported(drain(*xev), "ButtonPress", "button 1")) << "a click reached xev while annotating";

    // A slow drag from (350, 330) to (650, 480), looked at before the release.
    run({"mousemove", "350", "330", "mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        run({"mousemove", std::to_string(350 + 30 * step), std::to_string(330 + 15 * step)});
        std::this_thread::sleep_for(30ms);
    }
    std::this_thread::sleep_for(300ms);
    const Screenshot shot = grab();
    bool red = false;
    for (int dx = -2; dx <= 2 && !red; ++dx)
        for (int dy = -2; dy <= 2 && !red; ++dy) {
            const auto c = shot.at(500 + dx, 405 + dy);
            red = c[0] > 180 && c[1] < 110 && c[2] < 110;
        }
    EXPECT_TRUE(red) << "no arrow on screen at its middle: " << text(shot.at(500, 405));
    run({"mouseup", "1"});

    run({"key", "super+shift+6"});
    EXPECT_TRUE(eventually([&] { return phaseIs("idle"); }, 30s));
    app->terminate();
}

} // namespace
} // namespace movlark::test
