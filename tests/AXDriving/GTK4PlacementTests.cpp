// A GTK 4 application (gnome-calculator) reports element extents relative to its window: the
// driver's rectangles, and the highlight and zoom drawn from them, must land on its buttons; and
// the title bar it draws itself is the one a recording crops.
#include "Capture/CaptureWindow.hpp"
#include "Driving/ClientSideTitleBar.hpp"

#include "support/AtspiSession.hpp"
#include "support/Eventually.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// "ok X,Y,W,H" → the rectangle.
std::optional<Rect> rectOf(const std::string& line) {
    double x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(line.c_str(), "ok %lf,%lf,%lf,%lf", &x, &y, &w, &h) != 4) return std::nullopt;
    return Rect{x, y, w, h};
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The highlight's colour (0.2, 0.55, 1.0) at (nearly) full strength; GTK's own blue focus ring
// (0.21, 0.52, 0.89) is not it.
bool highlightBlue(const test::ReferenceFrame& frame, int x, int y) {
    const uint8_t* p = &frame.rgba[(static_cast<std::size_t>(y) * frame.width + x) * 4];
    return std::abs(p[0] - 51) < 25 && std::abs(p[1] - 140) < 25 && p[2] > 238;
}

int highlightPixels(const test::ReferenceFrame& frame) {
    int count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            count += highlightBlue(frame, x, y);
    return count;
}

// Where the highlight colour is in the frame: none when nowhere.
std::optional<Rect> highlightBounds(const test::ReferenceFrame& frame) {
    int left = frame.width, top = frame.height, right = -1, bottom = -1;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (highlightBlue(frame, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return std::nullopt;
    return Rect{double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
}

// Mean absolute difference of the RGB channels of `frame` and `plain` enlarged `scale` times so
// that `centre` (pixels of `plain`) sits mid-frame, without showing anything past its edges;
// measured over the middle half of the frame.
double zoomedDifference(const test::ReferenceFrame& frame, const test::ReferenceFrame& plain, double scale,
                        Point centre) {
    const double W = plain.width, H = plain.height;
    const double x0 = std::min(std::max(W - scale * W, W / 2 - centre.x * scale), 0.0);
    const double y0 = std::min(std::max(H - scale * H, H / 2 - centre.y * scale), 0.0);
    double sum = 0;
    int count = 0;
    for (int y = frame.height / 4; y < frame.height * 3 / 4; ++y)
        for (int x = frame.width / 4; x < frame.width * 3 / 4; ++x) {
            const int sx = std::clamp(int((x + 0.5 - x0) / scale), 0, plain.width - 1);
            const int sy = std::clamp(int((y + 0.5 - y0) / scale), 0, plain.height - 1);
            const uint8_t* a = &frame.rgba[(static_cast<std::size_t>(y) * frame.width + x) * 4];
            const uint8_t* b = &plain.rgba[(static_cast<std::size_t>(sy) * plain.width + sx) * 4];
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a[c]) - int(b[c]));
            count += 3;
        }
    return sum / count;
}

// A display, an accessibility bus and gnome-calculator on them.
class GTK4Calculator : public test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        calculator = test::requireProgram("gnome-calculator", "gnome-calculator").string();
        atspi = std::make_unique<test::AtspiSession>();
        ASSERT_TRUE(atspi->started());
        // The calculator would fetch currency rates from the network; 0 turns that off.
        const auto settings = test::testHome() / ".config" / "glib-2.0" / "settings";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "keyfile") << "[org/gnome/calculator]\nrefresh-interval=0\n";
        environment.set("GSETTINGS_BACKEND", "keyfile");
        environment.set("XDG_CONFIG_HOME", (test::testHome() / ".config").string());
        app = std::make_unique<test::BackgroundProcess>(std::vector<std::string>{calculator}, true);
        // A cold start beside busy neighbours (software rendering, a fresh accessibility bus) has
        // been seen to take over 20 s; the wait ends as soon as the window is there.
        ASSERT_TRUE(test::eventually(
            [&] {
                for (const CaptureWindow& window : CaptureWindow::onScreenWindows())
                    if (window.processID == app->pid() && window.frame.width > 0) return true;
                return false;
            },
            60s))
            << "gnome-calculator showed no window";
    }
    void TearDown() override {
        app.reset();
        atspi.reset();
        XvfbTest::TearDown();
    }
    CaptureWindow window() const {
        for (const CaptureWindow& window : CaptureWindow::onScreenWindows())
            if (window.processID == app->pid()) return window;
        ADD_FAILURE() << "the calculator's window is gone";
        return {};
    }
    // The script line after `target app` that holds the run until runAttached has measured the
    // window (the file `measured` in `folder` appears; at most 25 s).
    static std::string waitForMeasuring(const std::filesystem::path& folder) {
        return "run \"timeout 25 sh -c 'until [ -e " + (folder / "measured").string() +
               " ]; do sleep 0.1; done'\"\n";
    }
    // Runs `script` (in `folder`) with the host tool. A calculator already runs (the user's), so
    // the run opens a window of its own and ends with closing it: `whileAttached` measures that
    // window once the run says it attached to it, while the script waits (waitForMeasuring)
    // before it records. The windows of one application need not be alike (the calculator gives a
    // new window's history area a height of its own), so only the recorded window tells where its
    // keys are.
    test::RunResult runAttached(const std::filesystem::path& folder, const std::filesystem::path& script,
                                const std::function<void(const CaptureWindow&)>& whileAttached) {
        const uint32_t users = window().windowID;
        test::BackgroundProcess run({MOVLARK_HOST_TOOL, "run", script.string()}, true);
        test::RunResult result;
        std::optional<CaptureWindow> attached;
        while (std::optional<std::string> line = run.readLine(90s)) {
            result.out += *line + "\n";
            unsigned long id = 0;
            if (std::sscanf(line->c_str(), "Attached demo session to gnome-calculator (window %lu)", &id) == 1) {
                attached = CaptureWindow::find(static_cast<uint32_t>(id));
                break;
            }
        }
        if (!attached)
            ADD_FAILURE() << "the run attached to no window it could show\n" << result.out;
        else if (attached->windowID == users)
            ADD_FAILURE() << "the run attached to the user's calculator window";
        else
            whileAttached(*attached);
        std::ofstream(folder / "measured").close();
        result.out += run.readRest(120s);
        result.exitCode = run.wait(30s).value_or(-1);
        while (std::optional<std::string> line = run.readErrorLine(1s))
            result.err += *line + "\n";
        return result;
    }
    std::string calculator;
    std::unique_ptr<test::AtspiSession> atspi;
    test::ScopedEnvironment environment;
    std::unique_ptr<test::BackgroundProcess> app;
};

TEST_F(GTK4Calculator, HighlightAndZoomLandOnTheButtons) {
    const auto folder = test::makeTempDir("calc");
    const auto output = folder / "calc.png"; // APNG: lossless frames to measure
    const auto script = folder / "calc.mvlk";
    std::ofstream(script) << "set output \"" << output.string() << "\"\n"
                          << "set cursor-smoothing false\n"
                             "set click-indicators false\n"
                             "target app \"gnome-calculator\" as $w\n"
                          << waitForMeasuring(folder)
                          // Recorded until the script ends it, not for a fixed time: on a busy
                          // machine finding the keys on the accessibility bus takes seconds, and
                          // a zoom begun after a timed recording had ended would not be in it.
                          << "record $w continue\n"
                             "wait 0.8\n"
                             "highlight text:7 duration 1.5\n"
                             "wait 1.8\n"
                             "zoom text:9 scale 2 duration 0.3\n"
                             "wait 1\n"
                             "render\n";
    // The driver's rectangles in the run's window are on the screen, inside the window the
    // window manager lists.
    std::optional<Rect> seven, nine, region;
    CaptureWindow listed;
    test::RunResult run = runAttached(folder, script, [&](const CaptureWindow& recorded) {
        listed = recorded;
        ASSERT_TRUE(recorded.processID);
        test::RunResult drive;
        std::vector<std::string> out;
        for (int attempt = 0; attempt < 10; ++attempt) {
            drive = test::runProgram({test::devTool().string(), "drive"},
                                     "ax " + std::to_string(*recorded.processID) +
                                         "\nresolve text:7\nresolve text:9\nregion\n");
            out = test::splitLines(drive.out);
            if (out.size() == 4 && rectOf(out[1])) break;
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_EQ(drive.exitCode, 0) << drive.err;
        ASSERT_EQ(out.size(), 4u) << drive.out;
        seven = rectOf(out[1]), nine = rectOf(out[2]), region = rectOf(out[3]);
    });
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_TRUE(seven && nine && region);
    for (const Rect& rect : {*seven, *nine, *region})
        EXPECT_TRUE(inside(rect, listed.frame))
            << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height
            << " lies outside the window at " << listed.frame.x << "," << listed.frame.y << " "
            << listed.frame.width << "x" << listed.frame.height;
    EXPECT_GT(seven->width, 10);
    EXPECT_GT(nine->x, seven->x) << "9 is right of 7 on the keypad";

    const auto [width, height] = test::videoSize(output);
    const std::vector<test::ReferenceFrame> frames = test::ffmpegFrames(output, width, height);
    ASSERT_GE(frames.size(), 3u);
    const test::ReferenceFrame& plain = frames.front();
    EXPECT_EQ(highlightBounds(plain), std::nullopt) << "the first frame is before the highlight";

    // The outline goes 4 pixels around the key, 3 pixels wide.
    const Rect key{seven->x - listed.frame.x, seven->y - listed.frame.y, seven->width, seven->height};
    // The frame where the outline is strongest (it fades in and out).
    const auto strongest = std::max_element(frames.begin(), frames.end(),
                                            [](const test::ReferenceFrame& a, const test::ReferenceFrame& b) {
                                                return highlightPixels(a) < highlightPixels(b);
                                            });
    const std::optional<Rect> ring = highlightBounds(*strongest);
    ASSERT_TRUE(ring) << "no frame shows the highlight";
    EXPECT_NEAR(ring->x, key.x - 5.5, 2.5);
    EXPECT_NEAR(ring->y, key.y - 5.5, 2.5);
    EXPECT_NEAR(ring->width, key.width + 11, 4);
    EXPECT_NEAR(ring->height, key.height + 11, 4);

    // The last frame is zoomed twice toward the 9 key, not toward any other place.
    const Point towardNine{nine->midX() - listed.frame.x, nine->midY() - listed.frame.y};
    const double onNine = zoomedDifference(frames.back(), plain, 2, towardNine);
    const double onCorner = zoomedDifference(frames.back(), plain, 2, {0, 0});
    const double unzoomed = zoomedDifference(frames.back(), plain, 1, {0, 0});
    EXPECT_LT(onNine, 15) << "corner " << onCorner << ", unzoomed " << unzoomed;
    EXPECT_GT(onCorner, onNine * 3);
    EXPECT_GT(unzoomed, onNine * 3);
}

TEST_F(GTK4Calculator, ItsOwnTitleBarIsCropped) {
    const auto folder = test::makeTempDir("title");
    const auto output = folder / "calc.png";
    const auto script = folder / "title.mvlk";
    std::ofstream(script) << "set output \"" << output.string() << "\"\n"
                          << "set include-title-bar false\n"
                             "target app \"gnome-calculator\" as $w\n"
                          << waitForMeasuring(folder) << "record $w duration 1\n"
                             "render\n";
    // The run's window as it is once its application is on the accessibility bus.
    CaptureWindow listed;
    double titleBar = 0;
    test::RunResult run = runAttached(folder, script, [&](const CaptureWindow& recorded) {
        listed = recorded;
        titleBar = withClientSideTitleBar(recorded).titleBarHeight;
    });
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    EXPECT_TRUE(listed.drawsOwnTitleBar);
    EXPECT_EQ(listed.titleBarHeight, 0) << "the window manager draws no title bar";
    // The header bar (with Undo, the mode menu and the window buttons) ends some 40 to 70 rows
    // below the window's top.
    EXPECT_GE(titleBar, 40);
    EXPECT_LE(titleBar, 70);
    const auto [width, height] = test::videoSize(output);
    EXPECT_EQ(width, static_cast<int>(listed.frame.width) & ~1);
    EXPECT_EQ(height, (static_cast<int>(listed.frame.height) & ~1) - static_cast<int>(titleBar))
        << "height " << height << " of " << listed.frame.height;
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
