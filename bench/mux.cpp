// Animation muxers fed 640x360 synthetic frames one at a time, as a recording is written:
// frames per second, and peak heap in use while muxing (so 300 and 3000 frames can be compared:
// the GIF and APNG muxers hold only the current and previous frame, libwebp keeps its encoded
// frames until the file is assembled).
//
//   cmake --preset release && cmake --build --preset release --target mux
//   build/release/bench/mux                       # all cases
//   build/release/bench/mux --benchmark_filter=WebP
// bench/mux_img2webp.sh compares the WebP case with libwebp's own img2webp on the same frames.
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/Muxing/APNGMuxer.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/GIFMuxer.hpp"
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"
#include "MemoryPeak.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using movlark::SyntheticFrameGenerator;
using movlark::bench::MemoryPeak;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 30;

std::filesystem::path outputPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("movlark-bench-" + std::to_string(::getpid()) + "-" + name);
}

using MuxerFactory =
    std::function<std::unique_ptr<movlark::AnimationMuxer>(std::shared_ptr<movlark::ByteSink>)>;

// The 300 frames of a pattern, made once per process and shared by every case, so that making
// frames costs neither time nor memory inside a measurement. Longer runs cycle through them
// (frame i is frame i mod 300: never two equal frames in a row).
const std::vector<movlark::Image>& frameRing(SyntheticFrameGenerator::Pattern pattern) {
    static std::map<SyntheticFrameGenerator::Pattern, std::vector<movlark::Image>> rings;
    auto& ring = rings[pattern];
    if (ring.empty())
        for (int i = 0; i < 300; ++i)
            ring.push_back(SyntheticFrameGenerator::makeFrame(pattern, kWidth, kHeight, i));
    return ring;
}

// The counters every muxing row reports: throughput, the last iteration's peaks and file size.
void reportMuxCounters(benchmark::State& state, int frames, double heapMB, double rssMB, int64_t bytes) {
    state.counters["fps"] = benchmark::Counter(
        static_cast<double>(frames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_heap_MB"] = heapMB;
    state.counters["peak_rss_MB"] = rssMB;
    state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Frames go to the muxer one at a time, as a recording is written: only the muxer decides what
// is held.
void muxStreaming(benchmark::State& state, SyntheticFrameGenerator::Pattern pattern,
                  const MuxerFactory& makeMuxer, const std::string& extension) {
    const int frames = static_cast<int>(state.range(0));
    const auto path = outputPath("stream." + extension);
    const auto& ring = frameRing(pattern);
    double heapMB = 0, rssMB = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        MemoryPeak peak;
        auto sink = std::make_shared<movlark::FileByteSink>(path);
        auto muxer = makeMuxer(sink);
        for (int i = 0; i < frames; ++i) {
            muxer->append(ring[static_cast<std::size_t>(i) % ring.size()], 1.0 / kFps);
            peak.sample();
        }
        muxer->finish();
        peak.sample();
        bytes = sink->offset();
        sink->close();
        heapMB = peak.heapMB();
        rssMB = peak.rssMB();
    }
    std::filesystem::remove(path);
    reportMuxCounters(state, frames, heapMB, rssMB, bytes);
}

// The global palette needs every frame before the first is written (it samples across them),
// so the frame list is made first; the counters cover the palette pass and the muxing.
void muxGlobalPalette(benchmark::State& state, SyntheticFrameGenerator::Pattern pattern) {
    const int frames = static_cast<int>(state.range(0));
    const auto path = outputPath("global.gif");
    const auto& ring = frameRing(pattern);
    std::vector<movlark::ProcessedFrame> input;
    for (int i = 0; i < frames; ++i)
        input.push_back({ring[static_cast<std::size_t>(i) % ring.size()], 1.0 / kFps, std::nullopt});
    double heapMB = 0, rssMB = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        MemoryPeak peak;
        auto pass = movlark::GIFEncoder::palettePass(input, movlark::PaletteStrategy::global, false,
                                                     movlark::OutputFormat::gif, nullptr);
        peak.sample();
        auto sink = std::make_shared<movlark::FileByteSink>(path);
        movlark::GIFMuxer muxer(sink, 0, pass.frameDiffing, 0);
        for (const auto& frame : pass.frames) {
            muxer.append(frame.image, frame.delay);
            peak.sample();
        }
        muxer.finish();
        bytes = sink->offset();
        sink->close();
        heapMB = peak.heapMB();
        rssMB = peak.rssMB();
    }
    std::filesystem::remove(path);
    reportMuxCounters(state, frames, heapMB, rssMB, bytes);
}

const MuxerFactory gif = [](std::shared_ptr<movlark::ByteSink> sink) {
    return std::make_unique<movlark::GIFMuxer>(std::move(sink), 0);
};
const MuxerFactory apng = [](std::shared_ptr<movlark::ByteSink> sink) {
    return std::make_unique<movlark::APNGMuxer>(std::move(sink), 0);
};
const MuxerFactory webp = [](std::shared_ptr<movlark::ByteSink> sink) {
    return std::make_unique<movlark::WebPMuxerAdapter>(std::move(sink), 0);
};
const MuxerFactory webpLossless = [](std::shared_ptr<movlark::ByteSink> sink) {
    return std::make_unique<movlark::WebPMuxerAdapter>(std::move(sink), 0,
                                                       movlark::WebPAnimationEncoder::Quality{75, true});
};

// Making the synthetic frames alone (not part of the cases below, which take them ready-made).
void BM_FramesOnly(benchmark::State& state, SyntheticFrameGenerator::Pattern pattern) {
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state)
        for (int i = 0; i < frames; ++i) {
            const movlark::Image frame = SyntheticFrameGenerator::makeFrame(pattern, kWidth, kHeight, i);
            benchmark::DoNotOptimize(frame.bytes());
        }
    state.counters["fps"] = benchmark::Counter(
        static_cast<double>(frames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GIFPerFrame(benchmark::State& state, SyntheticFrameGenerator::Pattern pattern) {
    muxStreaming(state, pattern, gif, "gif");
}
void BM_APNG(benchmark::State& state, SyntheticFrameGenerator::Pattern pattern) {
    muxStreaming(state, pattern, apng, "png");
}
void BM_WebP(benchmark::State& state, SyntheticFrameGenerator::Pattern pattern) {
    muxStreaming(state, pattern, webp, "webp");
}
void BM_WebPLossless(benchmark::State& state, SyntheticFrameGenerator::Pattern pattern) {
    muxStreaming(state, pattern, webpLossless, "webp");
}
void BM_GIFGlobalPalette(benchmark::State& state, SyntheticFrameGenerator::Pattern pattern) {
    muxGlobalPalette(state, pattern);
}

constexpr auto kGradient = SyntheticFrameGenerator::Pattern::gradient;
constexpr auto kNoise = SyntheticFrameGenerator::Pattern::noise;

#define MUX_BENCH(function, pattern, name)                                                                   \
    BENCHMARK_CAPTURE(function, name, pattern)                                                               \
        ->Arg(300)                                                                                           \
        ->Arg(3000)                                                                                          \
        ->Iterations(1)                                                                                      \
        ->Unit(benchmark::kMillisecond)

BENCHMARK_CAPTURE(BM_FramesOnly, gradient, kGradient)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FramesOnly, noise, kNoise)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);
MUX_BENCH(BM_GIFPerFrame, kGradient, gradient);
MUX_BENCH(BM_GIFPerFrame, kNoise, noise);
MUX_BENCH(BM_APNG, kGradient, gradient);
MUX_BENCH(BM_APNG, kNoise, noise);
MUX_BENCH(BM_WebP, kGradient, gradient);
MUX_BENCH(BM_WebP, kNoise, noise);
BENCHMARK_CAPTURE(BM_WebPLossless, gradient, kGradient)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WebPLossless, noise, kNoise)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GIFGlobalPalette, gradient, kGradient)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GIFGlobalPalette, noise, kNoise)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
