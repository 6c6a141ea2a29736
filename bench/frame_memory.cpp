// Peak memory of a long recording held until it is rendered: 1280x720 frames that all differ (a
// bar sweeping over a gradient, every frame kept, as a full-motion capture at 30 fps keeps them),
// either held decoded as the recorders used to hold them or kept compressed through the
// recorders' own path (LosslessFrameCodec on the capture thread, then the spilling store), and
// the render of a kept recording to GIF and MP4 as the render tools run it today.
//
// Each case reports the process's whole peak resident size (`process_peak_rss_MB`, what the
// targets are about) and the part above the start of the case (`peak_rss_MB`). Run one case per
// process for clean whole-process figures:
//
//   cmake --preset release && cmake --build --preset release --target frame_memory
//   build/release/bench/frame_memory --benchmark_filter='BM_RecordKeptCompressed/1800'
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/LosslessFrameCodec.hpp"
#include "Encoding/StoredFrames.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "MemoryPeak.hpp"
#include "Processing/FrameProcessor.hpp"
#include "ScratchFolder.hpp"
#include "Types/PixelBufferPool.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using movlark::Image;
using movlark::TimestampedFrame;
using movlark::bench::MemoryPeak;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;

// The gradient every frame starts from, made once.
const std::vector<uint8_t>& background() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = out.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
                p[0] = static_cast<uint8_t>(x * 255 / kWidth);
                p[1] = static_cast<uint8_t>(y * 255 / kHeight);
                p[2] = static_cast<uint8_t>((x + y) & 0xff);
                p[3] = 255;
            }
        return out;
    }();
    return pixels;
}

// Frame `index` as a grab hands it over: a fresh picture (from the pixel pool, as the capture's
// are) with the bar 160 px wide at a place of its own.
Image captureFrame(int index) {
    const std::vector<uint8_t>& base = background();
    std::vector<uint8_t> pixels = movlark::PixelBufferPool::takeCopy(base.data(), base.size());
    const int barX = (index * 23) % (kWidth - 160);
    for (int y = 0; y < kHeight; ++y)
        for (int x = barX; x < barX + 160; ++x) {
            uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
            p[0] = 30;
            p[1] = static_cast<uint8_t>(index);
            p[2] = 220;
        }
    return Image::adopt(kWidth, kHeight, std::move(pixels));
}

void reportMemory(benchmark::State& state, const MemoryPeak& peak) {
    state.counters["peak_rss_MB"] = peak.rssMB();
    state.counters["process_peak_rss_MB"] = movlark::bench::processPeakRssMB();
}

// The way the recorders held a recording before: every frame decoded in a list until the stop.
void BM_RecordHeldDecoded(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state) {
        MemoryPeak peak;
        std::vector<TimestampedFrame> held;
        for (int i = 0; i < frames; ++i)
            held.emplace_back(captureFrame(i), double(i) / kFps);
        benchmark::DoNotOptimize(held.data());
        reportMemory(state, peak);
    }
    state.counters["frames"] = frames;
}

// The recorders' path now: each grab compressed as it arrives and the picture dropped (its
// buffer goes back to the pool for the next grab); past the budget the blobs go to a frame file.
void BM_RecordKeptCompressed(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state) {
        MemoryPeak peak;
        movlark::StoredFramesBuilder builder;
        for (int i = 0; i < frames; ++i) {
            const std::vector<uint8_t> blob = movlark::LosslessFrameCodec::encode(captureFrame(i));
            builder.appendEncoded(blob, {double(i) / kFps, double(i) / kFps, std::nullopt});
        }
        const movlark::StoredFrames kept = builder.finish();
        benchmark::DoNotOptimize(kept.size());
        reportMemory(state, peak);
    }
    state.counters["frames"] = frames;
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

movlark::StoredFrames keptRecording(int frames) {
    movlark::StoredFramesBuilder builder;
    for (int i = 0; i < frames; ++i)
        builder.append(captureFrame(i), {double(i) / kFps, double(i) / kFps, std::nullopt});
    return builder.finish();
}

// A kept recording rendered as the render tools do it: decoded, through the (empty) transform
// list, then encoded.
void renderKept(benchmark::State& state, movlark::OutputFormat format) {
    const int frames = static_cast<int>(state.range(0));
    const movlark::StoredFrames kept = keptRecording(frames);
    const movlark::bench::ScratchFolder folder("movlark-frame-memory");
    for (auto _ : state) {
        MemoryPeak peak;
        const std::vector<movlark::ProcessedFrame> processed =
            movlark::FrameProcessor{}.process(kept.decodeAll(), {}, kFps);
        bool written = false;
        if (format == movlark::OutputFormat::mp4)
            written = movlark::VideoEncoder::encode(processed, kFps, {}, folder.path() / "out.mp4");
        else
            written = movlark::GIFEncoder::encodeToFile(processed, 0, movlark::PaletteStrategy::perFrame,
                                                        false, format, folder.path() / "out.gif");
        if (!written) state.SkipWithError("the encode failed");
        reportMemory(state, peak);
    }
    state.counters["frames"] = frames;
}

void BM_RenderKeptToGIF(benchmark::State& state) {
    renderKept(state, movlark::OutputFormat::gif);
}

void BM_RenderKeptToMP4(benchmark::State& state) {
    renderKept(state, movlark::OutputFormat::mp4);
}

BENCHMARK(BM_RecordHeldDecoded)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecordKeptCompressed)->Arg(300)->Arg(1800)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderKeptToGIF)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderKeptToMP4)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
