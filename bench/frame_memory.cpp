// Peak memory of a long recording held until it is rendered: 1280x720 frames that all differ (a
// bar sweeping over a gradient, every frame kept, as a full-motion capture at 30 fps keeps them),
// either held decoded as the recorders used to hold them or kept compressed through the
// recorders' own path (LosslessFrameCodec on the capture thread, then the spilling store), and
// the render of a kept recording as the render tools run it: the frame processor's list drawn on
// demand from the kept pictures, read one frame at a time by the encoder (GIF with each palette
// strategy, MP4, WebP).
//
// Each case reports the process's whole peak resident size (`process_peak_rss_MB`, what the
// targets are about) and the part above the start of the case (`peak_rss_MB`). Run one case per
// process for clean whole-process figures:
//
//   cmake --preset release && cmake --build --preset release --target frame_memory
//   build/release/bench/frame_memory --benchmark_filter='BM_RecordKeptCompressed/1800'
#include "Encoding/LosslessFrameCodec.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "Encoding/StoredFrames.hpp"
#include "MemoryPeak.hpp"
#include "Processing/FrameProcessor.hpp"
#include "Processing/SpotlightEffect.hpp"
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

// A kept recording rendered as the render tools do it: planned through a transform list (a
// spotlight over the middle second, which redraws the frames it covers), drawn on demand and
// read by the encoder one frame at a time.
void renderKept(benchmark::State& state, movlark::OutputFormat format, movlark::PaletteStrategy palette) {
    const int frames = static_cast<int>(state.range(0));
    const movlark::StoredFrames kept = keptRecording(frames);
    const movlark::bench::ScratchFolder folder("movlark-frame-memory");
    const movlark::FrameProcessor processor{{std::make_shared<movlark::SpotlightEffect>(
        std::vector<movlark::EffectAnnotation>{
            {movlark::EffectAnnotation::Spotlight{{200, 100, 400, 300}}, 1.0, 1.0}},
        0.5)}};
    for (auto _ : state) {
        MemoryPeak peak;
        const movlark::FrameList rendered = processor.render(kept, {}, kFps);
        const std::filesystem::path out =
            folder.path() / (std::string("out.") + std::string(movlark::fileExtension(format)));
        const int64_t size = movlark::SequenceEncoder::encode(rendered, format, out, 0, palette, false, kFps);
        if (size <= 0) state.SkipWithError("the encode failed");
        reportMemory(state, peak);
    }
    state.counters["frames"] = frames;
}

void BM_RenderKeptToGIF(benchmark::State& state) {
    renderKept(state, movlark::OutputFormat::gif, movlark::PaletteStrategy::perFrame);
}

void BM_RenderKeptToGIFGlobalPalette(benchmark::State& state) {
    renderKept(state, movlark::OutputFormat::gif, movlark::PaletteStrategy::global);
}

void BM_RenderKeptToGIFAutoPalette(benchmark::State& state) {
    renderKept(state, movlark::OutputFormat::gif, movlark::PaletteStrategy::auto_);
}

void BM_RenderKeptToMP4(benchmark::State& state) {
    renderKept(state, movlark::OutputFormat::mp4, movlark::PaletteStrategy::perFrame);
}

void BM_RenderKeptToWebP(benchmark::State& state) {
    renderKept(state, movlark::OutputFormat::webp, movlark::PaletteStrategy::perFrame);
}

BENCHMARK(BM_RecordHeldDecoded)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecordKeptCompressed)->Arg(300)->Arg(1800)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderKeptToGIF)->Arg(300)->Arg(1800)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderKeptToGIFGlobalPalette)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderKeptToGIFAutoPalette)->Arg(300)->Arg(1800)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderKeptToMP4)->Arg(300)->Arg(1800)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderKeptToWebP)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
