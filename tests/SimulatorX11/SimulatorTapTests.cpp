/*
 * Puts a real X11 window on screen, calibrates a session against it, taps a device pixel and
 * checks where the click really landed. A fake driver reports the live window's frame, while the
 * clicker moves the real pointer and EventCapture records what the X server delivers. The order
 * matters: the window must have settled before calibration, calibration comes before the tap, and
 * recording must be running before a click is made. The same window is then widened to show that a
 * stale calibration stops a tap. A second test drives the clicker alone, without a session.
 */
#include "Capture/EventCapture.hpp"
#include "Capture/SimulatorError.hpp"
#include "Capture/SimulatorSession.hpp"
#include "Platform/X11Connection.hpp"
#include "Platform/X11PointClicker.hpp"
#include "TestDoubles/FakeSimulatorDriver.hpp"

#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// The device is 1170 × 2532 pixels, shown at zoom 0.25 with its top-left at (40, 60) inside a 380 × 760
// window (the window's own coordinates, as `movlark-dev sim-window` draws it).
constexpr double placedZoom = 0.25;
const Point placedOrigin{40, 60};

class RaiserStub : public WindowRaiser {
public:
    // The test expects 2 here after one calibration and one tap.
    int raises = 0;
    void raise(const std::string& bundleIdentifier) override {
        EXPECT_EQ(bundleIdentifier, "com.apple.iphonesimulator");
        ++raises;
    }
};

// The client area of an X window in root coordinates, as the window manager placed it.
Rect windowFrame(X11Connection& x, xcb_window_t window) {
    xcb_connection_t* c = x.get();
    auto geometry = requireReply(c, xcb_get_geometry_reply, xcb_get_geometry(c, window), "get geometry");
    // The geometry reply places a window relative to its parent, which can be the window manager's
    // own frame. Translating the window's (0, 0) to the root gives the true screen position
    // however it is nested.
    auto origin = requireReply(c, xcb_translate_coordinates_reply,
                               xcb_translate_coordinates(c, window, x.root(), 0, 0), "translate coordinates");
    return {double(origin->dst_x), double(origin->dst_y), double(geometry->width), double(geometry->height)};
}

// Keeps left-button presses in the order they were recorded. Pointer moves, releases and other
// buttons drop out, so the size of the result is the number of left clicks begun.
std::vector<Point> leftPresses(const std::vector<InputEvent>& events) {
    std::vector<Point> presses;
    for (const InputEvent& event : events)
        if (const auto* down = std::get_if<InputEvent::MouseDown>(&event.kind))
            if (down->button == MouseButton::left) presses.push_back({down->x, down->y});
    return presses;
}

class SimulatorTapTest : public XvfbTest {};

TEST_F(SimulatorTapTest, CalibratesAWindowOnScreenAndClicksWhereTheMappingSays) {
    BackgroundProcess simulator({devTool().string(), "sim-window", "--geometry", "300,120,380,760", "--zoom",
                                 "0.25", "--at", "40,60"});
    // The tool prints the window id as its first line; stoul below reads it as a decimal number.
    auto id = simulator.readLine(20s);
    ASSERT_TRUE(id) << "the Simulator window did not come up";
    const xcb_window_t window = static_cast<xcb_window_t>(std::stoul(*id));
    X11Connection x;
    ASSERT_TRUE(eventually([&] { return windowFrame(x, window).width == 380; }));
    std::this_thread::sleep_for(200ms); // let the window manager settle the place

    auto driver = std::make_shared<FakeSimulatorDriver>();
    // The lambda holds x and window by reference and asks the server on each call, so the resize
    // further down reaches the session without a new provider.
    driver->setWindowFrameProvider([&] { return windowFrame(x, window); });
    auto raiser = std::make_shared<RaiserStub>();
    SimulatorSession session(driver, FakeSimulatorDriver::defaultDevice(), raiser,
                             std::make_shared<X11PointClicker>());

    session.calibrate();
    auto calibration = session.currentCalibration();
    ASSERT_TRUE(calibration);
    EXPECT_NEAR(calibration->zoom, placedZoom, 0.01);
    EXPECT_EQ(session.deviceFrame(), (Rect{0, 0, 1170, 2532}));
    const Rect frame = windowFrame(x, window);
    EXPECT_EQ(session.windowFrame(), frame);

    EventCapture events;
    ASSERT_TRUE(events.start());
    session.tap({100, 200}, 0.5);
    // Worked out from the calibration found, not the ideal zoom, so this part checks the click
    // against the mapping. The two checks against placedOrigin below test the mapping itself.
    const Point expected = calibration->screenPoint({100, 200}, frame);
    // The clicker waits for the server; RECORD hands the events over a moment later.
    std::this_thread::sleep_for(500ms);
    const std::vector<Point> presses = leftPresses(events.stopAndCollectEvents());
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_NEAR(presses[0].x, expected.x, 1.0);
    EXPECT_NEAR(presses[0].y, expected.y, 1.0);
    // And near where the device pixel really is on screen (a fine working pixel of the window).
    EXPECT_NEAR(presses[0].x, frame.x + placedOrigin.x + 100 * placedZoom, 380.0 / 128 + 1);
    // For y the ideal place is 60 + 200 × 0.25 = 110 below the window's top. The tolerance is 380
    // / 128 + 1, about 3.97.
    EXPECT_NEAR(presses[0].y, frame.y + placedOrigin.y + 200 * placedZoom, 380.0 / 128 + 1);
    EXPECT_EQ(raiser->raises, 2);
    ASSERT_EQ(session.tapEvents().size(), 1u);

    // One pixel wider: the next tap is refused and nothing is clicked.
    const uint32_t wider[] = {381};
    xcb_configure_window(x.get(), window, XCB_CONFIG_WINDOW_WIDTH, wider);
    x.sync();
    // Tapping before the server reports 381 could still compare 380 with 380 and let the click
    // through.
    ASSERT_TRUE(eventually([&] { return windowFrame(x, window).width == 381; }));
    ASSERT_TRUE(events.start());
    try {
        // A difference of one pixel is enough for a refusal. Reaching the next line means that no
        // exception came.
        session.tap({100, 200}, 1.0);
        ADD_FAILURE() << "tapped a resized window";
    } catch (const SimulatorError& error) {
        EXPECT_STREQ(error.what(), "Simulator recording failed: the Simulator window changed "
                                   "size since calibration (380x760 -> "
                                   "381x760), so the calibrated zoom no longer maps device "
                                   "pixels to screen points. No click was "
                                   "delivered. Leave the Simulator window size and zoom fixed "
                                   "for the duration of the recording.");
    }
    // Gives a stray click time to reach the recording, so that the empty list below means
    // something.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(leftPresses(events.stopAndCollectEvents()).empty());
    // The refusal also drops the calibration, and the log of taps still holds just the first one.
    EXPECT_FALSE(session.currentCalibration());
    EXPECT_EQ(session.tapEvents().size(), 1u);
}

TEST_F(SimulatorTapTest, ClickerMovesThePointerAndClicksTheLeftButton) {
    EventCapture events;
    ASSERT_TRUE(events.start());
    X11PointClicker clicker;
    clicker.click({123.4, 456.6});
    clicker.click({10, 20});
    std::this_thread::sleep_for(500ms);
    const std::vector<InputEvent> seen = events.stopAndCollectEvents();
    // 456.6 arrives as 457, so coordinates are rounded to the nearest pixel; cutting off the
    // fraction would give 456.
    EXPECT_EQ(leftPresses(seen), (std::vector<Point>{{123, 457}, {10, 20}}));
}

} // namespace
} // namespace movlark::test
