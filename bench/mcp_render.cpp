// The render tool against the encoder it drives: render_gif of a 300-frame 640x360 recording
// held in a SessionContext, and SequenceEncoder::encode of the same frames, side by side
// (tool_ms, encoder_ms and their ratio). The tool's own share (argument reading, decoding the
// recording's compressed frames, the transform list, the width cap that leaves 640-pixel frames
// as they are, the bookkeeping) should be lost in the noise: decoding is one LZ4 pass per frame
// on the worker pool, and nothing else touches the pixels.
//
//   cmake --preset release && cmake --build --preset release --target mcp_render
//   build/release/bench/mcp_render
#include "Encoding/SequenceEncoder.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"
#include "MCP/SessionContext.hpp"
#include "MCP/Tools/RenderTools.hpp"
#include "Foundation/JSONValue.hpp"
#include "Types/InputEvent.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using movlark::SyntheticFrameGenerator;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrames = 300;
constexpr int kFps = 30;

std::filesystem::path outputPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("movlark-bench-" + std::to_string(::getpid()) + "-" + name);
}

// The recording both cases write, made once per process.
const std::shared_ptr<const std::vector<movlark::TimestampedFrame>>&
recordingFrames(SyntheticFrameGenerator::Pattern pattern) {
    static std::map<SyntheticFrameGenerator::Pattern,
                    std::shared_ptr<const std::vector<movlark::TimestampedFrame>>>
        made;
    auto& frames = made[pattern];
    if (!frames)
        frames = std::make_shared<const std::vector<movlark::TimestampedFrame>>(
            SyntheticFrameGenerator::generate(pattern, kWidth, kHeight, kFrames, kFps));
    return frames;
}

movlark::CompletedRecording makeRecording(SyntheticFrameGenerator::Pattern pattern) {
    movlark::CompletedRecording recording;
    recording.sessionID = "rec-bench000";
    recording.frames = movlark::StoredFrames::keep(*recordingFrames(pattern));
    recording.events = std::make_shared<const std::vector<movlark::InputEvent>>();
    recording.fps = kFps;
    recording.isRegion = true;
    recording.windowFrame = movlark::Rect{0, 0, kWidth, kHeight};
    recording.duration = static_cast<double>(kFrames) / kFps;
    return recording;
}

// Each iteration runs the tool and the encoder on the same frames, timing each, so that both
// see the same load on a shared machine; the counters are the means over the iterations.
void BM_RenderBesideEncoder(benchmark::State& state, SyntheticFrameGenerator::Pattern pattern,
                            const char* format) {
    movlark::SessionContext context("bench");
    const movlark::CompletedRecording recording = makeRecording(pattern);
    context.addCompletedRecording(recording);

    // What the encoder gets straight: the recorded images at the recording's frame rate.
    std::vector<movlark::ProcessedFrame> frames;
    const std::vector<movlark::TimestampedFrame>& recorded = *recordingFrames(pattern);
    frames.reserve(recorded.size());
    for (const auto& frame : recorded)
        frames.push_back({frame.image, 1.0 / kFps, frame.sourceTimestamp});
    const movlark::OutputFormat outputFormat = *movlark::outputFormatFromRawValue(format);

    const auto toolPath = outputPath(std::string("tool.") + format);
    const auto encoderPath = outputPath(std::string("encoder.") + format);
    const movlark::JSONValue params = movlark::JSONValue::object(
        {{"session_id", recording.sessionID}, {"output", toolPath.string()}, {"format", format}});

    using Clock = std::chrono::steady_clock;
    double toolSeconds = 0, encoderSeconds = 0;
    int64_t toolBytes = 0, encoderBytes = 0;
    auto runTool = [&] {
        const auto start = Clock::now();
        movlark::RenderTools::renderGIF(params, context);
        toolSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        toolBytes = static_cast<int64_t>(std::filesystem::file_size(toolPath));
    };
    auto runEncoder = [&] {
        const auto start = Clock::now();
        encoderBytes = movlark::SequenceEncoder::encode(frames, outputFormat, encoderPath, 0,
                                                        movlark::PaletteStrategy::auto_, false, kFps);
        encoderSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    };
    bool toolFirst = true; // alternated, so neither always runs on a warm cache
    for (auto _ : state) {
        if (toolFirst) {
            runTool();
            runEncoder();
        } else {
            runEncoder();
            runTool();
        }
        toolFirst = !toolFirst;
    }
    std::filesystem::remove(toolPath);
    std::filesystem::remove(encoderPath);

    const double n = static_cast<double>(state.iterations());
    state.counters["tool_ms"] = 1000 * toolSeconds / n;
    state.counters["encoder_ms"] = 1000 * encoderSeconds / n;
    state.counters["tool_over_encoder"] = toolSeconds / encoderSeconds;
    // The same file both ways: equal sizes say the tool wrote what the encoder writes.
    state.counters["tool_MB"] = static_cast<double>(toolBytes) / (1024.0 * 1024.0);
    state.counters["encoder_MB"] = static_cast<double>(encoderBytes) / (1024.0 * 1024.0);
}

BENCHMARK_CAPTURE(BM_RenderBesideEncoder, gradient_gif, SyntheticFrameGenerator::Pattern::gradient, "gif")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_RenderBesideEncoder, noise_gif, SyntheticFrameGenerator::Pattern::noise, "gif")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_RenderBesideEncoder, gradient_webp, SyntheticFrameGenerator::Pattern::gradient, "webp")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
