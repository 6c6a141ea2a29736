// `movlark-dev sim-record --seconds S [--max-width W] [--device-size WxH] [--fps N]`: a Simulator recording
// through the whole recorder path with the fake driver: resolve the only booted device, record its screen for
// S seconds into a temporary movie with our own MP4 writer, stop, decode with the downscale step (width
// capped at W, default 800; 0 keeps the native size), and collect a second time (which must give nothing).
// The movie is removed at the end.
#include "Command.hpp"

#include "Capture/SimulatorRecorder.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Platform/ExceptionText.hpp"
#include "TestDoubles/FakeSimulatorDriver.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

int runSimRecord(const Args& args) {
    const double seconds = args.number("seconds");
    if (!(seconds > 0) || seconds > 600) throw UsageError("--seconds takes a number above 0 and at most 600");
    const long long maxWidth = args.integerOr("max-width", SimulatorDownscale::defaultMaxWidth);
    if (maxWidth > 100000) throw UsageError("--max-width is too large");
    FakeSimulatorDriver::Options options;
    if (args.option("device-size"))
        std::tie(options.screenWidth, options.screenHeight) = args.size("device-size");
    options.framesPerSecond = static_cast<int>(args.integerOr("fps", options.framesPerSecond));
    if (options.framesPerSecond < 1 || options.framesPerSecond > 60) throw UsageError("--fps takes 1 to 60");

    auto driver = std::make_shared<FakeSimulatorDriver>(options);
    const SimulatorDevice device = SimulatorRecorder::resolve(std::nullopt, *driver);
    SimulatorRecorder recorder(driver, device,
                               SimulatorDownscale::make(std::nullopt, FitMode::contain, std::nullopt,
                                                        static_cast<int>(maxWidth), false));
    recorder.start();
    if (!waitUnlessCancelled(seconds)) throw CancellationError();
    const auto frames = recorder.stopAndCollectFrames();
    const auto again = recorder.stopAndCollectFrames();
    const auto file = recorder.recordedFileURL();
    recorder.cleanup();

    std::cout << "device=" << device.name << " (" << device.udid << ")\n";
    char line[160];
    const Rect frame = recorder.effectiveFrame();
    std::snprintf(line, sizeof line, "frames=%zu size=%dx%d first=%.3f last=%.3f", frames.size(),
                  static_cast<int>(frame.width), static_cast<int>(frame.height),
                  frames.empty() ? 0.0 : frames.front().timestamp,
                  frames.empty() ? 0.0 : frames.back().timestamp);
    std::cout << line << "\n";
    std::cout << "second-collect=" << again.size() << "\n";
    std::cout << "removed=" << (file && !std::filesystem::exists(*file) ? "yes" : "no") << "\n";
    if (frames.empty()) {
        std::cerr << "No frames captured from the simulator.";
        if (auto error = recorder.lastError()) std::cerr << " (" << describeException(error) << ")";
        std::cerr << "\n";
        return 1;
    }
    return 0;
}

const Registration registration(
    {"sim-record", "sim-record --seconds S [--max-width W] [--device-size WxH] [--fps N]", {}, runSimRecord});

} // namespace
} // namespace movlark::dev
