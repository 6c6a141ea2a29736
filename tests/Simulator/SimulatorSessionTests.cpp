/*
 * Checks how a session finds the device screen inside the Simulator window and turns device pixels
 * into clicks on the desktop. Calibration raises the window, takes a device screenshot, captures
 * the window region and matches the two, which yields an offset and a zoom. A tap checks its
 * pixel, raises the window, reads the window frame afresh, maps the point, clicks and records an
 * event. The driver, raiser and clicker are doubles held by the fixture, so each test can see
 * which steps ran and which were skipped after a refusal.
 */
#include "Capture/SimulatorError.hpp"
#include "Capture/SimulatorSession.hpp"
#include "Platform/ImageCodec.hpp"
#include "Platform/TempFolder.hpp"
#include "Scripting/ScriptEngineSimulatorHooks.hpp"
#include "TestDoubles/FakeSimulatorScreen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// A device 590 × 1278 pixels shown at zoom 0.5 at (50, 60) inside a 400 × 800-point window.
constexpr int deviceWidth = 590;
constexpr int deviceHeight = 1278;
// At this zoom the device covers 295 × 639 points, which leaves room around it in the 400 × 800
// window.
constexpr double placedZoom = 0.5;
const Point placedOrigin{50, 60};

// The driver side of a pretend Simulator: a window frame the test moves and resizes, and a
// screenshot written as the test chooses.
class ScriptedDriver : public SimulatorDriver {
public:
    // emptyFile returns normally after writing zero bytes, while fails throws after creating the
    // file. Both leave something for the session to delete.
    enum class Screenshot { picture, emptyFile, fails };

    Rect frame{200, 100, 400, 800};
    Screenshot screenshot = Screenshot::picture;
    // Lets a test prove that a tap was given up before the window position was even read.
    int frameQueries = 0;
    std::vector<fs::path> screenshotFiles;

    std::vector<SimulatorDevice> listDevices() override { return {}; }
    void startVideoRecording(const std::string&, const fs::path&) override {}
    void stopVideoRecording() override {}
    void takeScreenshot(const std::string& udid, const fs::path& to) override {
        EXPECT_EQ(udid, "UDID-1");
        screenshotFiles.push_back(to);
        switch (screenshot) {
        case Screenshot::picture:
            // An ASSERT macro returns from the enclosing function on failure, which works here
            // because the method returns void.
            ASSERT_TRUE(
                ImageCodec::writePNG(FakeSimulatorScreen::devicePicture(deviceWidth, deviceHeight, 0), to));
            break;
        case Screenshot::emptyFile:
            std::ofstream(to).flush();
            break;
        case Screenshot::fails:
            // The file is created before the throw, so a session that skips its cleanup on this
            // path would leave it behind.
            std::ofstream(to).flush();
            throw std::runtime_error("screenshot failed");
        }
    }
    Rect deviceWindowFrame(const std::string& udid) override {
        EXPECT_EQ(udid, "UDID-1");
        ++frameQueries;
        return frame;
    }
};

class CountingRaiser : public WindowRaiser {
public:
    std::vector<std::string> raised;
    bool fails = false;
    void raise(const std::string& bundleIdentifier) override {
        // The call is recorded before the failure, so raised counts attempts and not successes.
        raised.push_back(bundleIdentifier);
        if (fails) throw std::runtime_error("cannot raise");
    }
};

class RecordingClicker : public PointClicker {
public:
    std::vector<Point> clicks;
    void click(Point at) override { clicks.push_back(at); }
};

class SimulatorSessionTest : public ::testing::Test {
protected:
    // The fixture and the sessions share these objects, so a test can change the driver or raiser
    // after the session was built and inspect them after a call.
    std::shared_ptr<ScriptedDriver> driver = std::make_shared<ScriptedDriver>();
    std::shared_ptr<CountingRaiser> raiser = std::make_shared<CountingRaiser>();
    std::shared_ptr<RecordingClicker> clicker = std::make_shared<RecordingClicker>();
    bool blackScreen = false;
    std::vector<Rect> capturedRegions;

    // The screen region capture: the window as drawn at one pixel per point, wherever it is.
    SimulatorSession::RegionCapture capture() {
        // The lambda holds a pointer to the fixture and reads blackScreen on each call. Sessions
        // must therefore not outlive the fixture, which holds as they are local to the test
        // bodies.
        return [this](const Rect& region) {
            capturedRegions.push_back(region);
            const int w = static_cast<int>(region.width), h = static_cast<int>(region.height);
            if (blackScreen)
                return Image::adopt(w, h, std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 4, 0));
            // The device rectangle is placed relative to the window, so moving the window changes
            // the region asked for but not the picture.
            return FakeSimulatorScreen::windowPicture(
                FakeSimulatorScreen::devicePicture(deviceWidth, deviceHeight, 0), w, h,
                {placedOrigin.x, placedOrigin.y, deviceWidth * placedZoom, deviceHeight * placedZoom});
        };
    }

    // Without arguments the session starts uncalibrated. Passing a calibration, window frame and
    // device size puts it in the state after calibrate() without any image matching.
    std::unique_ptr<SimulatorSession>
    makeSession(std::optional<SimulatorCalibration> calibration = std::nullopt, Rect windowFrame = {},
                Size deviceSize = {}) {
        return std::make_unique<SimulatorSession>(driver, SimulatorDevice{"UDID-1", "iPhone", true}, raiser,
                                                  clicker, calibration, windowFrame, deviceSize, capture());
    }

    static std::vector<fs::path> calibrationFilesLeft() {
        std::vector<fs::path> files;
        // Searches the folder itself instead of the paths the driver saw, so a file left under
        // another path with the same prefix would be noticed too.
        for (const auto& entry : fs::directory_iterator(TempFolder::privateFolder()))
            if (entry.path().filename().string().rfind("movlark-calibrate-", 0) == 0)
                files.push_back(entry.path());
        return files;
    }
};

// Runs the action and returns the text of its recording error. Other exception types are not
// caught and fail the test by themselves.
std::string failureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const SimulatorError& error) {
        EXPECT_TRUE(error.is<SimulatorError::RecordingFailed>());
        return error.what();
    }
    ADD_FAILURE() << "no SimulatorError";
    return {};
}

TEST_F(SimulatorSessionTest, CalibratesThenTapsAtTheMappedPoint) {
    auto session = makeSession();
    session->calibrate();

    ASSERT_TRUE(session->currentCalibration());
    const SimulatorCalibration calibration = *session->currentCalibration();
    // The match works on a grid of pixels, so the zoom is compared with a tolerance and later
    // expectations use the calibration actually found.
    EXPECT_NEAR(calibration.zoom, placedZoom, 0.01);
    // The session was given no device size; 590 × 1278 comes from the screenshot and is in device
    // pixels, not points.
    EXPECT_EQ(session->deviceFrame(), (Rect{0, 0, deviceWidth, deviceHeight}));
    EXPECT_EQ(session->windowFrame(), driver->frame);
    EXPECT_EQ(capturedRegions, std::vector<Rect>{driver->frame});
    EXPECT_EQ(raiser->raised, std::vector<std::string>{"com.apple.iphonesimulator"});
    ASSERT_EQ(driver->screenshotFiles.size(), 1u);
    const std::string name = driver->screenshotFiles[0].filename().string();
    EXPECT_EQ(driver->screenshotFiles[0].parent_path(), TempFolder::privateFolder());
    // The name consists of the 18-character prefix, 36 characters for a UUID and the 4 of the
    // extension, 58 in all.
    EXPECT_TRUE(name.rfind("movlark-calibrate-", 0) == 0 && name.size() == 18 + 36 + 4 &&
                name.substr(name.size() - 4) == ".png")
        << name;
    EXPECT_TRUE(calibrationFilesLeft().empty());

    session->tap({100, 200}, 1.5);
    session->tap({0, 0}, 2.25);
    ASSERT_EQ(clicker->clicks.size(), 2u);
    // Pixel (100, 200) at zoom 0.5 lies 50 and 100 points into the device. With the device at (50,
    // 60) and the window at (200, 100), the click belongs near (300, 260).
    EXPECT_EQ(clicker->clicks[0], calibration.screenPoint({100, 200}, driver->frame));
    // Within a fine working pixel (400 / 128 points) of where the device was drawn.
    EXPECT_NEAR(clicker->clicks[0].x, 200 + placedOrigin.x + 50, 400.0 / 128);
    EXPECT_NEAR(clicker->clicks[0].y, 100 + placedOrigin.y + 100, 400.0 / 128);
    // One raise comes from the calibration and one from each tap, since another window may have
    // come to the front in between.
    EXPECT_EQ(raiser->raised.size(), 3u);

    const auto events = session->tapEvents();
    ASSERT_EQ(events.size(), 2u);
    // Events keep the device pixel and the time passed to tap, not the screen point that was
    // clicked.
    const double expected[2][3] = {{100, 200, 1.5}, {0, 0, 2.25}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto* down = std::get_if<InputEvent::MouseDown>(&events[i].kind);
        ASSERT_TRUE(down);
        EXPECT_EQ(down->x, expected[i][0]);
        EXPECT_EQ(down->y, expected[i][1]);
        EXPECT_EQ(down->button, MouseButton::left);
        EXPECT_EQ(events[i].timestamp, expected[i][2]);
    }
}

// A refused tap has to leave no trace, neither a click nor an event, as an event without its click
// would describe something that did not happen.
TEST_F(SimulatorSessionTest, RefusedTapsClickAndRecordNothing) {
    // The rectangle is the device size times the zoom: 1179 × 0.5 = 589.5 and 2556 × 0.5 = 1278.
    const SimulatorCalibration calibration{{10, 20, 589.5, 1278}, 0.5, 0.99};
    struct Row {
        const char* name;
        std::optional<SimulatorCalibration> calibration;
        Size deviceSize;
        Point pixel;
        std::string message;
        bool raisesFirst;
    };
    // The limits are checked on the untruncated values, and only the message cuts off fractions:
    // -0.5 is refused but printed as 0. In the last row, 200 + 500 = 700 and 100 + 900 = 1000 lie
    // beyond the window, which ends at (600, 900).
    const Row rows[] = {
        {"before calibration",
         std::nullopt,
         {1179, 2556},
         {1, 1},
         "Simulator recording failed: tap before calibrate(): no device geometry is known",
         false},
        {"x at the width",
         calibration,
         {1179, 2556},
         {1179, 0},
         "Simulator recording failed: tap (1179, 0) is outside the 1179x2556 device framebuffer",
         false},
        {"y at the height",
         calibration,
         {1179, 2556},
         {3.7, 2556},
         "Simulator recording failed: tap (3, 2556) is outside the 1179x2556 device framebuffer",
         false},
        {"negative x",
         calibration,
         {1179, 2556},
         {-0.5, 7.9},
         "Simulator recording failed: tap (0, 7) is outside the 1179x2556 device framebuffer",
         false},
        {"not a number",
         calibration,
         {1179, 2556},
         {std::nan(""), 1},
         "Simulator recording failed: tap (nan, 1) is outside the 1179x2556 device framebuffer",
         false},
        {"point outside the window",
         SimulatorCalibration{{0, 0, 1179, 2556}, 1.0, 0.9},
         {1179, 2556},
         {500, 900},
         "Simulator recording failed: the mapped click point (700, 1000) falls outside the Simulator window "
         "- "
         "refusing to click another app. No click was delivered.",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share the fixture's raiser, so its list is emptied for the count below to
        // describe this row alone.
        raiser->raised.clear();
        auto session = makeSession(row.calibration, driver->frame, row.deviceSize);
        EXPECT_EQ(failureText([&] { session->tap(row.pixel, 1); }), row.message);
        // Pixel checks come before raising, so a bad pixel does not disturb the desktop. The
        // window check needs the current frame and can only follow the raise.
        EXPECT_EQ(raiser->raised.size(), row.raisesFirst ? 1u : 0u);
        EXPECT_TRUE(clicker->clicks.empty());
        EXPECT_TRUE(session->tapEvents().empty());
    }
}

// The zoom is 0.1 so that the mapped point stays in the window: 200 + 10 + 117.89 = 327.89 and 100
// + 20 + 255.59 = 375.59. At 0.5 the x would be 799.45, past the right edge at 600, and the window
// check would refuse the tap.
TEST_F(SimulatorSessionTest, LastPixelInsideTheFramebufferIsAccepted) {
    auto session =
        makeSession(SimulatorCalibration{{10, 20, 589.5, 1278}, 0.1, 0.99}, driver->frame, {1179, 2556});
    session->tap({1178.9, 2555.9}, 0);
    EXPECT_EQ(clicker->clicks.size(), 1u);
}

TEST_F(SimulatorSessionTest, FollowsAWindowThatMovedAndRefusesOneThatResized) {
    const SimulatorCalibration calibration{{10, 20, 295, 639}, 0.5, 0.99};
    auto session = makeSession(calibration, driver->frame, {deviceWidth, deviceHeight});

    // A move leaves the zoom and the offset inside the window valid, so the session only has to
    // take over the new origin.
    driver->frame.x += 50;
    driver->frame.y += 20;
    session->tap({100, 200}, 1);
    ASSERT_EQ(clicker->clicks.size(), 1u);
    // The sum is window origin, device offset and pixel times zoom: 310 across and 240 down.
    EXPECT_EQ(clicker->clicks[0], (Point{250 + 10 + 50, 120 + 20 + 100}));
    EXPECT_EQ(session->windowFrame(), (Rect{250, 120, 400, 800}));

    // One point is enough: a size change may come with a new zoom, and the old mapping could then
    // hit the wrong spot.
    driver->frame.width += 1;
    EXPECT_EQ(
        failureText([&] {
            session->tap({100, 200}, 2);
        }),
        "Simulator recording failed: the Simulator window changed size since calibration (400x800 -> "
        "401x800), "
        "so the calibrated zoom no longer maps device pixels to screen points. No click was delivered. Leave "
        "the Simulator window size and zoom fixed for the duration of the recording.");
    // The refusal also discards the calibration, so later taps keep failing until calibrate()
    // runs, even if the window went back to its old size.
    EXPECT_FALSE(session->currentCalibration());
    EXPECT_EQ(failureText([&] {
                  session->tap({100, 200}, 3);
              }),
              "Simulator recording failed: tap before calibrate(): no device geometry is known");
    EXPECT_EQ(clicker->clicks.size(), 1u);
    // Only the first tap, the one that was delivered, is in the list.
    EXPECT_EQ(session->tapEvents().size(), 1u);

    // Calibrating again adopts the new size.
    session->calibrate();
    EXPECT_EQ(session->windowFrame(), driver->frame);
    session->tap({100, 200}, 4);
    EXPECT_EQ(clicker->clicks.size(), 2u);
}

TEST_F(SimulatorSessionTest, FailedCalibrationKeepsTheGeometryAndRemovesTheScreenshot) {
    // The numbers resemble nothing the driver reports, so even a partly stored new calibration
    // would show up in the comparisons below.
    const SimulatorCalibration earlier{{1, 2, 3, 4}, 0.25, 0.9};
    const Rect earlierFrame{5, 6, 7, 8};
    struct Row {
        const char* name;
        ScriptedDriver::Screenshot screenshot;
        bool blackScreen;
        bool raiserFails;
        std::string message;
    };
    // The first two failures are found by the session and reported as recording errors. The last
    // two come from the doubles and must arrive with their own text, which is why the handler
    // catches std::exception.
    const Row rows[] = {
        {"empty screenshot file", ScriptedDriver::Screenshot::emptyFile, false, false,
         "Simulator recording failed: simctl wrote an unreadable screenshot during calibration"},
        {"black window", ScriptedDriver::Screenshot::picture, true, false,
         "Simulator recording failed: could not locate the device screen inside the Simulator window. "
         "Template "
         "matching needs visible on-screen content - a fully black or uniform screen gives it nothing to "
         "lock "
         "onto. Make sure the Simulator is unobscured and showing your app, then retry."},
        {"driver screenshot error passes through", ScriptedDriver::Screenshot::fails, false, false,
         "screenshot failed"},
        {"raiser error passes through", ScriptedDriver::Screenshot::picture, false, true, "cannot raise"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The doubles outlive each row, so all three switches are set every time; otherwise the
        // failure of one row would carry over to the next.
        driver->screenshot = row.screenshot;
        blackScreen = row.blackScreen;
        raiser->fails = row.raiserFails;
        auto session = makeSession(earlier, earlierFrame, {100, 200});
        try {
            session->calibrate();
            ADD_FAILURE() << "calibrated";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
        // Window frame, device size and calibration belong together, so a failure must leave all
        // three as they were. A session calibrated earlier thus keeps its usable mapping.
        EXPECT_EQ(session->currentCalibration(), earlier);
        EXPECT_EQ(session->windowFrame(), earlierFrame);
        EXPECT_EQ(session->deviceFrame(), (Rect{0, 0, 100, 200}));
        EXPECT_TRUE(calibrationFilesLeft().empty());
    }
}

TEST_F(SimulatorSessionTest, RaiserFailureBeforeAClickStopsTheTap) {
    auto session =
        makeSession(SimulatorCalibration{{10, 20, 295, 639}, 0.5, 0.99}, driver->frame, {590, 1278});
    raiser->fails = true;
    EXPECT_THROW(session->tap({1, 1}, 0), std::runtime_error);
    // Raising comes before the frame is read, so a failed raise ends the tap with no query, no
    // click and no event.
    EXPECT_EQ(driver->frameQueries, 0);
    EXPECT_TRUE(clicker->clicks.empty());
    EXPECT_TRUE(session->tapEvents().empty());
}

TEST_F(SimulatorSessionTest, ScriptEngineStandInsRefuseRaisingAndDropClicks) {
    const SimulatorCalibration calibration{{10, 20, 295, 639}, 0.5, 0.99};
    // The calibration is valid and the pixel lies inside the device, so the tap gets as far as the
    // raiser and the error can only come from there.
    SimulatorSession noRaiser(driver, {"UDID-1", "iPhone", true},
                              std::make_shared<ScriptEngine::NoopWindowRaiser>(), clicker, calibration,
                              driver->frame, {590, 1278}, capture());
    try {
        noRaiser.tap({1, 1}, 0);
        ADD_FAILURE() << "tapped";
    } catch (const ScriptError& error) {
        EXPECT_EQ(error,
                  ScriptError::runtimeError(0, "Simulator window raising is unavailable in this context (no "
                                               "WindowRaiser injected)."));
    }
    EXPECT_THROW(noRaiser.calibrate(), ScriptError);

    SimulatorSession noClicker(driver, {"UDID-1", "iPhone", true}, raiser,
                               std::make_shared<ScriptEngine::NoopClicker>(), calibration, driver->frame,
                               {590, 1278}, capture());
    noClicker.tap({1, 1}, 0.5);
    // The event is recorded although no click took place, because click() returns nothing by which
    // the session could tell.
    EXPECT_EQ(noClicker.tapEvents().size(), 1u);
    EXPECT_TRUE(clicker->clicks.empty());
}

} // namespace
} // namespace movlark
