/*
 * Turns a tap at a device screenshot pixel into a real click on the Simulator window and keeps the
 * tap for later. calibrate() matches a device screenshot against a capture of the window and
 * stores the resulting mapping with the window frame and device size it belongs to. tap() needs
 * that stored set: it checks the pixel, reads the window frame afresh, maps, checks again, clicks,
 * then records. Both take the operation lock first and the state lock only for short reads and
 * writes, so the accessors stay responsive during slow calls.
 */
#include "Capture/SimulatorSession.hpp"

#include "Capture/SimulatorCalibrator.hpp"
#include "Capture/SimulatorError.hpp"
#include "Capture/StillCapture.hpp"
#include "Platform/ImageCodec.hpp"
#include "Platform/RemoveOnExit.hpp"
#include "Platform/TempFolder.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace movlark {

namespace {

constexpr double minimumConfidence = 0.75;

// A coordinate or size as the messages print it: truncated toward zero; a value with no whole
// number form (infinite, not a number, beyond 64 bits) is printed as it stands.
std::string integerText(double value) {
    // The range is tested before the cast because converting a double that does not fit in long
    // long is undefined. 12.9 gives "12" and -0.5 gives "0", so a tap refused for x = -0.5 is
    // reported with x as 0.
    if (std::isfinite(value) && value > -9223372036854775808.0 && value < 9223372036854775808.0)
        return std::to_string(static_cast<long long>(std::trunc(value)));
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

// A calibration passed in is of use only with its own frame and size: with the default zero size,
// tap() refuses every pixel. An empty captureRegion is replaced here, so calibrate() can call the
// member without testing it.
SimulatorSession::SimulatorSession(std::shared_ptr<SimulatorDriver> driver, SimulatorDevice device,
                                   std::shared_ptr<WindowRaiser> windowRaiser,
                                   std::shared_ptr<PointClicker> clicker,
                                   std::optional<SimulatorCalibration> calibration, Rect windowFrame,
                                   Size deviceSize, RegionCapture captureRegion)
    : driver_(std::move(driver)), device_(std::move(device)), windowRaiser_(std::move(windowRaiser)),
      clicker_(std::move(clicker)),
      captureRegion_(captureRegion ? std::move(captureRegion) : RegionCapture(&StillCapture::captureRegion)),
      calibration_(calibration), windowFrame_(windowFrame), deviceSize_(deviceSize) {}

void SimulatorSession::calibrate() {
    std::lock_guard operation(operationMutex_);
    // Raised before the capture, which grabs a screen region and would otherwise show whatever
    // covers the window.
    windowRaiser_->raise(simulatorBundleID);
    const Rect frame = driver_->deviceWindowFrame(device_.udid);

    const std::filesystem::path screenshotFile = TempFolder::makePath("movlark-calibrate-", ".png");
    // Set up before the screenshot is taken, so a file left by a failing driver or decoder is
    // removed as well.
    RemoveOnExit removeScreenshot(screenshotFile);
    driver_->takeScreenshot(device_.udid, screenshotFile);
    const Image screenshot = ImageCodec::readImage(screenshotFile);
    if (!screenshot)
        throw SimulatorError::recordingFailed("simctl wrote an unreadable screenshot during calibration");

    const Image windowImage = captureRegion_(frame);
    // Pixels per display point: a window 400 points wide captured as 800 pixels gives 2.
    const double windowScale = windowImage.width() / frame.width;
    auto found = SimulatorCalibrator::calibrate(windowImage, windowScale, screenshot, minimumConfidence);
    if (!found)
        throw SimulatorError::recordingFailed(
            "could not locate the device screen inside the Simulator window. Template matching needs visible "
            "on-screen content - a fully black or uniform screen gives it nothing to lock onto. Make sure "
            "the "
            "Simulator is unobscured and showing your app, then retry.");

    // Results stay in locals until here, which is how an earlier throw leaves the old values
    // intact; the three are then replaced under one lock because tap() relies on them matching.
    std::lock_guard state(stateMutex_);
    calibration_ = *found;
    windowFrame_ = frame;
    deviceSize_ = {static_cast<double>(screenshot.width()), static_cast<double>(screenshot.height())};
}

void SimulatorSession::tap(Point devicePixel, double at) {
    std::lock_guard operation(operationMutex_);
    SimulatorCalibration calibration;
    Size deviceSize;
    {
        std::lock_guard state(stateMutex_);
        if (!calibration_)
            throw SimulatorError::recordingFailed("tap before calibrate(): no device geometry is known");
        calibration = *calibration_;
        deviceSize = deviceSize_;
    }
    const Point& p = devicePixel;
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // upper bound is exclusive: on a device 100 pixels wide, 99.5 passes and 100 does not.
    if (!(p.x >= 0 && p.x < deviceSize.width && p.y >= 0 && p.y < deviceSize.height))
        throw SimulatorError::recordingFailed("tap (" + integerText(p.x) + ", " + integerText(p.y) +
                                              ") is outside the " + integerText(deviceSize.width) + "x" +
                                              integerText(deviceSize.height) + " device framebuffer");

    // Comes after the pixel check, so a tap outside the device does not bring the Simulator
    // forward.
    windowRaiser_->raise(simulatorBundleID);
    const Rect frame = driver_->deviceWindowFrame(device_.udid);

    Point point;
    {
        std::lock_guard state(stateMutex_);
        // Only the size is compared, and exactly. A changed origin is harmless because the mapping
        // below uses the fresh frame.
        if (frame.width != windowFrame_.width || frame.height != windowFrame_.height) {
            const Rect stored = windowFrame_;
            // Later taps now fail at the missing calibration until calibrate() succeeds again,
            // even if the window returns to its old size.
            calibration_.reset();
            throw SimulatorError::recordingFailed(
                "the Simulator window changed size since calibration (" + integerText(stored.width) + "x" +
                integerText(stored.height) + " -> " + integerText(frame.width) + "x" +
                integerText(frame.height) +
                "), so the calibrated zoom no longer maps device pixels to screen points. No click was "
                "delivered. "
                "Leave the Simulator window size and zoom fixed for the duration of the recording.");
        }
        // A window that only moved is followed.
        point = calibration.screenPoint(p, frame);
        windowFrame_ = frame;
    }
    // A second check, on the mapped point: a pixel valid on the device can still land outside the
    // window if the calibration does not fit.
    if (!(point.x >= frame.x && point.x < frame.x + frame.width && point.y >= frame.y &&
          point.y < frame.y + frame.height))
        throw SimulatorError::recordingFailed(
            "the mapped click point (" + integerText(point.x) + ", " + integerText(point.y) +
            ") falls outside the Simulator window - refusing to click another "
            "app. No click was delivered.");

    clicker_->click(point);
    std::lock_guard state(stateMutex_);
    // Reached only if click() returned, so a click that throws leaves no event. The device pixel
    // is stored rather than the screen point, which keeps events independent of where the window
    // stood.
    recordedTaps_.push_back({InputEvent::MouseDown{p.x, p.y, MouseButton::left}, at});
}

std::optional<SimulatorCalibration> SimulatorSession::currentCalibration() const {
    std::lock_guard state(stateMutex_);
    return calibration_;
}

Rect SimulatorSession::deviceFrame() const {
    std::lock_guard state(stateMutex_);
    return {0, 0, deviceSize_.width, deviceSize_.height};
}

std::vector<InputEvent> SimulatorSession::tapEvents() const {
    std::lock_guard state(stateMutex_);
    return recordedTaps_;
}

Rect SimulatorSession::windowFrame() const {
    std::lock_guard state(stateMutex_);
    return windowFrame_;
}

} // namespace movlark
