#pragma once

#include "Capture/CaptureSource.hpp"
#include "Capture/SimulatorDevice.hpp"
#include "Capture/SimulatorDownscale.hpp"
#include "Capture/SimulatorDriver.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// The capture source of an iOS Simulator device. It does not watch the screen: the host's driver records the
// device's own framebuffer into a temporary movie, and stopping decodes that movie into frames (through the
// downscale step when there is one). Frames therefore arrive all at once when the capture stops, in device
// pixels: scaleFactor is 1 and effectiveFrame is the first frame's pixel size at the origin.
//
// Order of use: resolve → construct → start() → (recording runs) → stopAndCollectFrames() → cleanup().
// cleanup() is safe at any point and more than once; discarding the recorder leaves the movie file where it
// is. One recorder per recording: a collected recorder started again records a file no later collection reads
// (cleanup() still removes it).
//
// Threads: any thread may call. One lock guards the file, the collected frames, the stored frame size, the
// collected flag and the last error; it is never held across a driver call or the decode. Two concurrent
// collections stop the driver and decode the file once; the other returns no frames.
class SimulatorRecorder : public CaptureSource {
public:
    // The device for a target text, or the only booted device when there is none. A udid match ignoring case
    // anywhere in the list wins over a name match ignoring case. Throws SimulatorError: deviceNotFound (no
    // match), notBooted (the match is not running), noBootedDevice (no target and not exactly one booted
    // device); driver errors pass through.
    static SimulatorDevice resolve(const std::optional<std::string>& target, SimulatorDriver& driver);

    SimulatorRecorder(std::shared_ptr<SimulatorDriver> driver, SimulatorDevice device,
                      std::optional<SimulatorDownscale::Function> downscale);

    // Chooses a new "movlark-simulator-<UUID>.mp4" in the private temporary folder and has the driver record
    // into it. The driver's error passes through; the file stays remembered, so cleanup() removes whatever
    // the driver may have written.
    void start();

    // Stops the driver's recording and decodes the movie. Never throws: a failed stop is kept in lastError()
    // and decoding is still tried; a failed decode is kept there and gives no frames. Before start(), and on
    // every call after the first, returns no frames without calling the driver.
    std::vector<TimestampedFrame> stopAndCollectFrames() override;
    // The same, each picture compressed as it is decoded from the movie (see StoredFrames).
    StoredFrames stopAndKeepFrames() override;

    // Only the driver's stop, its error passed on; no field is touched.
    void driverStopOnly();

    // Deletes the movie file; failures (a missing file too) are ignored.
    void cleanup() override;

    // Frames of the (first) collection.
    int64_t frameCount() const override;
    double scaleFactor() const override { return 1.0; }
    // (0, 0, width, height) of the first collected frame in pixels; all zero before.
    Rect effectiveFrame() const override;
    bool isRegionCapture() const override { return true; }
    // The Simulator recording has no audio.
    std::vector<AudioSampleBufferRef> collectAudioSamples() override { return {}; }

    const SimulatorDevice& device() const { return device_; }
    std::optional<std::filesystem::path> recordedFileURL() const;
    // Why the last collection failed (stop or decode), for the host; null when it did not.
    std::exception_ptr lastError() const;

private:
    const std::shared_ptr<SimulatorDriver> driver_;
    const SimulatorDevice device_;
    const std::optional<SimulatorDownscale::Function> downscale_;

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> fileURL_;
    Rect storedEffectiveFrame_;
    std::size_t collectedCount_ = 0;
    bool hasStoppedAndCollected_ = false;
    std::exception_ptr capturedError_;
};

} // namespace movlark
