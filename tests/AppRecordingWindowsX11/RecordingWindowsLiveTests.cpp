#include "Capture/CaptureWindow.hpp"
#include "Decoding/GIFDecoder.hpp"
#include "Processing/AnnotationColor.hpp"
#include "support/ActiveWindow.hpp"
#include "support/Eventually.hpp"
#include "support/ForeignWindow.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TraceRecords.hpp"
#include "support/XevWindow.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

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

std::string text(std::array<int, 3> c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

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

    std::vector<nlohmann::json> trace(const std::string& event) const {
        return traceRecords(tracePath_, event);
    }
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
            std::make_unique<BackgroundProcess>(std::vector<std::string>{MOVLARK_APP_PROGRAM, "--no-splash"},
                                                true);
        std::string logged;
        for (int i = 0; i < 60 && logged.empty(); ++i) {
            auto line = process->readErrorLine(1s);
            if (line && line->rfind("Movlark: Registered hotkey", 0) == 0) logged = *line;
        }
        EXPECT_FALSE(logged.empty()) << "the shortcut was not registered";
        return process;
    }

    // xev at the given place, mapped and focused; its window id.
    std::unique_ptr<XevWindow> startXev(int x, int y, uint32_t& window) {
        auto xev = std::make_unique<XevWindow>(
            XevWindow::Options{"200x150+" + std::to_string(x) + "+" + std::to_string(y), {}, true});
        window = xev->window();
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

    static void writePreferences(const std::string& json) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        ASSERT_NE(config, nullptr);
        std::filesystem::create_directories(std::filesystem::path(config) / "movlark");
        std::ofstream preferences(std::filesystem::path(config) / "movlark" / "com.movlark.Movlark.json");
        preferences << json;
    }
    // The recording handed over last (the trace's output event names the file), decoded.
    GIFFile lastOutput() const {
        std::optional<nlohmann::json> output;
        eventually(
            [&] {
                auto all = trace("output");
                if (!all.empty()) output = all.back();
                return output.has_value();
            },
            30s);
        if (!output) {
            ADD_FAILURE() << "no recording was handed over";
            return {};
        }
        return GIFDecoder::decode(std::filesystem::path(std::string((*output)["path"])));
    }
    // Seconds on the clock of the trace's "t" (CLOCK_MONOTONIC, as steady_clock here).
    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // When the last recording began, on the same clock.
    double recordingStart() const {
        double start = 0;
        for (const auto& record : trace("phase"))
            if (record["phase"] == "recording") start = record["t"];
        return start;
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
    const ForeignWindow red = ForeignWindow::open("255,0,0", "100,100,300,200");
    ASSERT_TRUE(eventually([&] { return CaptureWindow::find(red.id).has_value(); }));
    uint32_t xevWindow = 0;
    auto xev = startXev(700, 400, xevWindow);
    std::this_thread::sleep_for(300ms);
    const Rect redFrame = CaptureWindow::find(red.id)->frame;
    drain(xev->process());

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
    const std::string seen = drain(xev->process());
    EXPECT_FALSE(reported(seen, "KeyPress", "Escape")) << seen;
    const auto after = grab().at(int(redFrame.midX()), int(redFrame.midY()));
    EXPECT_TRUE(near(after, {255, 0, 0})) << "the overlay stayed: " << text(after);
    app->terminate();
}

TEST_F(RecordingWindowsLive, ATallRegionShowsLiveContentThenRecordsWithClicksReachingXev) {
    auto app = startApp();
    const ForeignWindow red = ForeignWindow::open("255,0,0", "450,100,200,150");
    ASSERT_TRUE(eventually([&] { return CaptureWindow::find(red.id).has_value(); }));
    uint32_t xevWindow = 0;
    auto xev = startXev(500, 450, xevWindow);
    std::this_thread::sleep_for(300ms);
    const Rect redFrame = CaptureWindow::find(red.id)->frame;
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
        EXPECT_EQ(int(r["width"]), 174) << panel->dump();
        EXPECT_EQ(int(r["height"]), 44) << panel->dump();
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

    drain(xev->process());
    run({"mousemove", std::to_string(int(xevFrame.midX())), std::to_string(int(xevFrame.midY())), "click",
         "1"});
    std::this_thread::sleep_for(300ms);
    const std::string seen = drain(xev->process());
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

// R, G, B of one pixel of a decoded frame.
std::array<int, 3> rgbOf(const Image& image, int x, int y) {
    const auto p = image.pixelBGRA(x, y);
    return {p[2], p[1], p[0]};
}

// The control panel lies over a region as tall as the screen and the region has its border: both
// show on the screen, yet every frame of the recording shows only the window under them.
TEST_F(RecordingWindowsLive, TheRecordingShowsWhatLiesUnderThePanelAndTheBorder) {
    writePreferences(R"({"showCursor": false, "countdownDelay": 0})");
    auto app = startApp();
    const std::array<int, 3> green{0, 160, 0};
    const ForeignWindow below = ForeignWindow::open("0,160,0", "300,0,700,800", {"--override-redirect"});
    ASSERT_TRUE(eventually([&] { return CaptureWindow::find(below.id).has_value(); }));

    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return phaseIs("selecting"); }, 10s));
    ASSERT_TRUE(overlayShown());
    run({"mousemove", "400", "0", "mousedown", "1"});
    run({"mousemove", "600", "400"});
    run({"mousemove", "800", std::to_string(kHeight - 1), "mouseup", "1"});
    ASSERT_TRUE(eventually([&] { return phaseIs("ready"); }, 5s)) << "phases end in " << phases().back();
    run({"mousemove", "100", "400"});
    run({"key", "Return"});
    ASSERT_TRUE(eventually([&] { return phaseIs("recording"); }, 15s)) << "phases end in " << phases().back();
    std::optional<nlohmann::json> panel;
    ASSERT_TRUE(eventually([&] {
        panel = lastWindow("controlPanel");
        return panel && (*panel)["visible"] == true;
    }));
    std::this_thread::sleep_for(500ms);

    const Screenshot shot = grab();
    const auto& r = (*panel)["rect"];
    const int panelX = int(r["x"]) + int(r["width"]) / 2, panelY = int(r["y"]) + int(r["height"]) / 2;
    ASSERT_TRUE(panelX > 400 && panelX < 800) << "the panel is not over the region: " << panel->dump();
    EXPECT_FALSE(near(shot.at(panelX, panelY), green, 30)) << "the panel is not on the screen";
    int border = 0;
    for (int y = 10; y < kHeight - 10; ++y)
        border += !near(shot.at(400, y), green, 30);
    EXPECT_GT(border, 50) << "the border is not on the screen";

    std::this_thread::sleep_for(1500ms);
    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return phaseIs("idle"); }, 30s));
    const GIFFile gif = lastOutput();
    ASSERT_GT(gif.frameCount(), 0u);
    for (size_t i = 0; i < gif.frameCount(); ++i) {
        const Image frame = gif.frames.image(i);
        int off = 0;
        std::string first;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if (!near(rgbOf(frame, x, y), green, 30) && off++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") reads " +
                            text(rgbOf(frame, x, y));
        EXPECT_EQ(off, 0) << "frame " << i << " of " << gif.frameCount() << " (" << frame.width() << "x"
                          << frame.height() << ") shows something over the window; first at " << first;
    }
    app->terminate();
}

} // namespace
} // namespace movlark::test

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

std::optional<std::array<int, 4>> controlRect(const nlohmann::json& window, const std::string& name) {
    if (!window.contains("controls") || !window["controls"].contains(name)) return std::nullopt;
    const auto& r = window["controls"][name];
    return std::array<int, 4>{int(r["x"]), int(r["y"]), int(r["width"]), int(r["height"])};
}

// Starting at once after the selection, the panel offers annotations: the toolbar opens below
// the panel's kept top, clicks on the region stop reaching the program under it, and a slow
// arrow drag shows on the screen while it is made. The recording has the arrow from the moment
// the drag ends and not before, not even in part while it is drawn.
TEST_F(RecordingWindowsLive, AnnotatingTakesTheMouseAndRecordsTheArrowFromItsFinish) {
    writePreferences(R"({"autoStartAfterRegionSelection": true, "countdownDelay": 0, "showCursor": false})");
    auto app = startApp();
    // Under the region, a window whose every frame differs, so no frame of the recording is
    // merged with the next and each shows its own moment.
    const ForeignWindow moving =
        ForeignWindow::open("0,0,160", "250,250,700,400", {"--override-redirect", "--animate", "20"});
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

    drain(xev->process());
    run({"mousemove", std::to_string(int(xevFrame.midX())), std::to_string(int(xevFrame.midY())), "click",
         "1"});
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(reported(drain(xev->process()), "ButtonPress", "button 1")) << "a click reached xev while annotating";

    // A slow drag from (350, 330) to (650, 480), looked at before the release.
    const double dragStart = now();
    run({"mousemove", "350", "330", "mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        run({"mousemove", std::to_string(350 + 30 * step), std::to_string(330 + 15 * step)});
        std::this_thread::sleep_for(150ms);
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
    const double dragEnd = now();
    std::this_thread::sleep_for(1500ms);

    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return phaseIs("idle"); }, 30s));
    const GIFFile gif = lastOutput();
    ASSERT_GT(gif.frameCount(), 0u);
    const double start = recordingStart();
    ASSERT_GT(start, 0);
    // The region is (300, 300, 600, 300); points a third, half and two thirds along the arrow.
    const std::array<std::array<double, 2>, 3> along{{{150, 80}, {200, 105}, {250, 130}}};
    auto arrowPoints = [&](const Image& frame) {
        const double scale = frame.width() / 600.0;
        int found = 0;
        for (const auto& point : along) {
            bool red = false;
            for (int dx = -3; dx <= 3 && !red; ++dx)
                for (int dy = -3; dy <= 3 && !red; ++dy) {
                    const int x = int(point[0] * scale) + dx, y = int(point[1] * scale) + dy;
                    if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height()) continue;
                    const auto c = rgbOf(frame, x, y);
                    red = c[0] > 180 && c[1] < 110 && c[2] < 110;
                }
            found += red;
        }
        return found;
    };
    // A frame's moment, counted from either end of the recording: when it began plus the delays
    // before the frame, or when it was stopped less the delays from the frame on. The capture
    // starts a little after the first and ends a little after the second, and that lag (long on
    // a busy machine) is not in the delays, so either count places a frame at or before its real
    // moment; the later of the two is the closer. The margins keep the frames near the release
    // out of either group.
    double stopped = 0;
    {
        const auto records = trace("phase");
        for (std::size_t i = 0; i + 1 < records.size(); ++i)
            if (records[i]["phase"] == "recording") stopped = records[i + 1]["t"];
    }
    ASSERT_GT(stopped, start);
    double total = 0;
    for (std::size_t i = 0; i < gif.frameCount(); ++i) total += gif.frames[i].delay;
    int during = 0, after = 0;
    bool seen = false;
    double elapsed = 0;
    for (size_t i = 0; i < gif.frameCount(); ++i) {
        const double moment = std::max(start + elapsed, stopped - (total - elapsed));
        const int points = arrowPoints(gif.frames[i].image);
        SCOPED_TRACE("frame " + std::to_string(i) + " at " + std::to_string(moment - dragEnd) +
                     " s from the release, " + std::to_string(points) + " arrow points");
        if (moment > dragStart + 0.2 && moment < dragEnd - 0.6) {
            ++during;
            EXPECT_EQ(points, 0) << "the arrow is in a frame from before its finish";
        }
        if (moment > dragEnd + 0.5) {
            ++after;
            EXPECT_EQ(points, 3) << "the finished arrow is missing";
        }
        if (seen) {
            EXPECT_EQ(points, 3) << "the arrow went again";
        }
        seen = seen || points > 0;
        elapsed += gif.frames[i].delay;
    }
    EXPECT_GT(during, 0) << "no frame of the recording lies within the drag";
    EXPECT_GT(after, 0) << "no frame of the recording lies after the release";
    app->terminate();
}

} // namespace
} // namespace movlark::test

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// The mean R, G, B of a block of pixels read through `at`.
template <class At> std::array<int, 3> meanOf(At at, int x, int y, int width, int height) {
    std::array<long, 3> sum{};
    for (int dy = 0; dy < height; ++dy)
        for (int dx = 0; dx < width; ++dx) {
            const std::array<int, 3> c = at(x + dx, y + dy);
            for (int i = 0; i < 3; ++i) sum[i] += c[i];
        }
    const long n = long(width) * height;
    return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
}

bool isRed(const std::array<int, 3>& c) {
    return c[0] > 180 && c[1] < 110 && c[2] < 110;
}

// Without a compositor, a window that the window manager activates while a region is being
// recorded stays below the overlay and the panel, and a translucent highlight and an arrow drawn
// over it show on the screen as the recording has them.
TEST_F(RecordingWindowsLive, StrokesOverAWindowActivatedWhileRecordingShowAsRecorded) {
    writePreferences(R"({"autoStartAfterRegionSelection": true, "countdownDelay": 0, "showCursor": false})");
    auto app = startApp();
    const std::array<int, 3> grey{200, 200, 200};
    // A window the window manager handles, under the region to be, and another one away from it
    // that has the focus when the recording starts.
    const ForeignWindow cover = ForeignWindow::open("200,200,200", "250,250,700,400");
    const ForeignWindow aside = ForeignWindow::open("0,0,160", "1000,620,200,120");
    ASSERT_TRUE(activateWindow(aside.id));

    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return phaseIs("selecting"); }, 10s));
    ASSERT_TRUE(overlayShown());
    run({"mousemove", "300", "300", "mousedown", "1"});
    run({"mousemove", "500", "400"});
    run({"mousemove", "900", "600", "mouseup", "1"});
    ASSERT_TRUE(eventually([&] { return phaseIs("recording"); }, 10s)) << "phases end in " << phases().back();
    std::optional<nlohmann::json> panel;
    auto clickControl = [&](const std::string& name) {
        std::optional<std::array<int, 4>> control;
        ASSERT_TRUE(eventually([&] {
            panel = lastWindow("controlPanel");
            control = panel ? controlRect(*panel, name) : std::nullopt;
            return control.has_value();
        })) << "no " << name << " on the panel";
        run({"mousemove", std::to_string((*control)[0] + (*control)[2] / 2),
             std::to_string((*control)[1] + (*control)[3] / 2), "click", "1"});
    };
    clickControl("controlPanel.accessibility.annotate");
    ASSERT_TRUE(eventually([&] {
        panel = lastWindow("controlPanel");
        return panel && int((*panel)["rect"]["height"]) == 86;
    })) << "the annotation toolbar did not open";
    clickControl("annotation.tool.highlight");
    std::this_thread::sleep_for(300ms);

    // Activated now, after the overlay was mapped: the window manager raises it.
    ASSERT_TRUE(activateWindow(cover.id));
    std::this_thread::sleep_for(500ms);
    run({"mousemove", "350", "330", "mousedown", "1"});
    run({"mousemove", "450", "380"});
    run({"mousemove", "550", "430", "mouseup", "1"});
    std::this_thread::sleep_for(300ms);
    // The panel is above the window again, or this click would land on the overlay.
    clickControl("annotation.tool.arrow");
    std::this_thread::sleep_for(300ms);
    run({"mousemove", "600", "350", "mousedown", "1"});
    run({"mousemove", "725", "450"});
    run({"mousemove", "850", "550", "mouseup", "1"});
    std::this_thread::sleep_for(500ms);

    // The highlight is red at alpha 0.3 over the window, in the recording as on the screen.
    const std::array<double, 4> red = rgbaComponents(AnnotationColor::red);
    std::array<int, 3> highlighted{};
    for (int i = 0; i < 3; ++i) highlighted[i] = int(0.3 * red[size_t(i)] * 255 + 0.7 * grey[size_t(i)] + 0.5);
    const Screenshot shot = grab();
    const auto onScreen = [&](int x, int y) { return shot.at(x, y); };
    const std::array<int, 3> screenHighlight = meanOf(onScreen, 400, 360, 32, 32);
    EXPECT_TRUE(near(screenHighlight, highlighted, 20))
        << "the highlight on the screen reads " << text(screenHighlight) << ", not " << text(highlighted);
    bool arrowShown = false;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            arrowShown = arrowShown || isRed(shot.at(725 + dx, 450 + dy));
    EXPECT_TRUE(arrowShown) << "no arrow on the screen at its middle: " << text(shot.at(725, 450));
    int border = 0;
    for (int y = 310; y < 590; ++y)
        border += !near(shot.at(300, y), grey, 30);
    EXPECT_GT(border, 50) << "the border is not on the screen";

    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return phaseIs("idle"); }, 30s));
    const GIFFile gif = lastOutput();
    ASSERT_GT(gif.frameCount(), 0u);
    const Image last = gif.frames.image(gif.frameCount() - 1);
    // The region is (300, 300, 600, 300).
    const double scale = last.width() / 600.0;
    const auto inFrame = [&](int x, int y) { return rgbOf(last, x, y); };
    const std::array<int, 3> recordedHighlight =
        meanOf(inFrame, int(100 * scale), int(60 * scale), int(32 * scale), int(32 * scale));
    EXPECT_TRUE(near(recordedHighlight, highlighted, 25))
        << "the recorded highlight reads " << text(recordedHighlight) << ", not " << text(highlighted);
    bool arrowRecorded = false;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
            arrowRecorded = arrowRecorded || isRed(rgbOf(last, int(425 * scale) + dx, int(150 * scale) + dy));
    EXPECT_TRUE(arrowRecorded) << "no arrow in the recording at its middle";
    app->terminate();
}

} // namespace
} // namespace movlark::test
