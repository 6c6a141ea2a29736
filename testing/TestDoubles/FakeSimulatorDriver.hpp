#pragma once

#include "Capture/SimulatorDriver.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace movlark {

class MediaWriter;

// A Simulator driver with no Simulator behind it, for tests and the developer tool: its "device" shows
// FakeSimulatorScreen::devicePicture. A recording renders that picture on a thread of its own at up to
// `framesPerSecond` and writes it as H.264 MP4 with our own movie writer, each frame stamped with the real
// time since the start (a slow machine gives fewer frames, not a slower clock); a screenshot writes the
// picture of the moment as PNG. The window frame is whatever the test sets, or what a provider reports (an X
// window's real geometry).
//
// Errors are std::runtime_error with the fake's own text. Thread-safe; one recording at a time.
class FakeSimulatorDriver : public SimulatorDriver {
public:
    struct Options {
        std::vector<SimulatorDevice> devices{defaultDevice()};
        int screenWidth = 1170; // device pixels (even: H.264 pads odd sizes)
        int screenHeight = 2532;
        int framesPerSecond = 10;
        Rect windowFrame{100, 100, 500, 1000};
    };

    // "FAKE0000-0000-4000-8000-000000000001", "Fake iPhone", booted.
    static SimulatorDevice defaultDevice();

    FakeSimulatorDriver();
    explicit FakeSimulatorDriver(Options options);
    ~FakeSimulatorDriver() override; // ends a recording still running (the file is then incomplete)
    FakeSimulatorDriver(const FakeSimulatorDriver&) = delete;
    FakeSimulatorDriver& operator=(const FakeSimulatorDriver&) = delete;

    void setWindowFrame(const Rect& frame);
    // Asked on every deviceWindowFrame() call instead of the stored frame, when set.
    void setWindowFrameProvider(std::function<Rect()> provider);

    std::vector<SimulatorDevice> listDevices() override;
    // Throws when the udid is not a booted device of the list or a recording already runs.
    void startVideoRecording(const std::string& udid, const std::filesystem::path& to) override;
    // Throws when no recording runs or the movie could not be completed.
    void stopVideoRecording() override;
    void takeScreenshot(const std::string& udid, const std::filesystem::path& to) override;
    Rect deviceWindowFrame(const std::string& udid) override;

    // Frames the last finished recording wrote.
    int recordedFrameCount() const;

private:
    struct Recording;
    void record(Recording& recording, std::stop_token stop);
    // Seconds since the running recording started; 0 when none runs.
    double recordingTime() const;
    const SimulatorDevice& bootedDevice(const std::string& udid) const;

    const Options options_;
    mutable std::mutex mutex_;
    Rect windowFrame_;
    std::function<Rect()> windowFrameProvider_;
    std::unique_ptr<Recording> recording_;
    int lastFrameCount_ = 0;
};

} // namespace movlark
