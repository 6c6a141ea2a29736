#pragma once

#include "Capture/SimulatorCalibration.hpp"
#include "Capture/SimulatorDevice.hpp"
#include "Capture/SimulatorDriver.hpp"
#include "Capture/WindowRaiser.hpp"
#include "Platform/PointClicker.hpp"
#include "Types/Geometry.hpp"
#include "Types/Image.hpp"
#include "Types/InputEvent.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace movlark {

// Taps an iOS Simulator device at device framebuffer pixels (the pixel space of its
// screenshots) while it is being recorded.
//
// calibrate() raises the Simulator, asks the driver for the device window's frame, takes a
// device screenshot and a capture of that screen region, and finds the device screen inside the
// window (SimulatorCalibrator). tap() then maps a device pixel to a screen point, refuses when
// the window changed size or the point falls outside it, raises the Simulator, clicks through
// the clicker and records the tap as a mouse-down in device pixels.
//
// Threads: any thread may call. One operation runs at a time: calibrate() and tap() hold the
// operation lock for their whole run (across the driver, raiser, capture and clicker calls), so
// a tap never reads a calibration that a concurrent calibrate() is replacing. The read-only
// accessors take only the state lock and do not wait for a running operation.
class SimulatorSession {
public:
    static constexpr const char* simulatorBundleID = "com.apple.iphonesimulator";

    // Captures a region of the screen (global display points) into one bitmap in pixels;
    // throws on failure. The default is StillCapture::captureRegion; tests pass a fake.
    using RegionCapture = std::function<Image(const Rect& region)>;

    // `calibration`, `windowFrame` and `deviceSize` may come from an earlier session; a new
    // session starts with none, a zero frame and a zero size.
    SimulatorSession(std::shared_ptr<SimulatorDriver> driver, SimulatorDevice device,
                     std::shared_ptr<WindowRaiser> windowRaiser, std::shared_ptr<PointClicker> clicker,
                     std::optional<SimulatorCalibration> calibration = std::nullopt, Rect windowFrame = {},
                     Size deviceSize = {}, RegionCapture captureRegion = {});

    SimulatorSession(const SimulatorSession&) = delete;
    SimulatorSession& operator=(const SimulatorSession&) = delete;

    // Errors of the raiser, driver and capture pass through unchanged. Throws
    // SimulatorError::recordingFailed when the screenshot cannot be read or the device screen is
    // not found. A failure leaves the calibration, window frame and device size as they were.
    // The screenshot file ("movlark-calibrate-<UUID>.png" in the private folder) is always removed.
    void calibrate();

    // `devicePixel` in device pixels; `at` in seconds on the caller's recording clock. Throws
    // SimulatorError::recordingFailed when there is no calibration, the pixel lies outside the
    // device, the window changed size (which also drops the calibration) or the point falls
    // outside the window; raiser and driver errors pass through. A refused tap clicks nothing
    // and records nothing.
    void tap(Point devicePixel, double at);

    std::optional<SimulatorCalibration> currentCalibration() const;
    // (0, 0) and the calibration screenshot's size in pixels.
    Rect deviceFrame() const;
    // One mouse-down (device pixels, left button) per delivered click, in order.
    std::vector<InputEvent> tapEvents() const;
    // The device window's frame as last seen (at calibration, then at each accepted tap).
    Rect windowFrame() const;

private:
    const std::shared_ptr<SimulatorDriver> driver_;
    const SimulatorDevice device_;
    const std::shared_ptr<WindowRaiser> windowRaiser_;
    const std::shared_ptr<PointClicker> clicker_;
    const RegionCapture captureRegion_;

    std::mutex operationMutex_; // serialises calibrate() and tap()
    mutable std::mutex stateMutex_;
    std::optional<SimulatorCalibration> calibration_;
    Rect windowFrame_;
    Size deviceSize_;
    std::vector<InputEvent> recordedTaps_;
};

} // namespace movlark
