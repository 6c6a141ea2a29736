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

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Each iteration makes the list (inside the measured span) and encodes it to `format`.
void encodeEach(benchmark::State& state, const std::function<movlark::FrameList()>& makeList,
                movlark::OutputFormat format, movlark::PaletteStrategy palette) {
    const movlark::bench::ScratchFolder folder("movlark-frame-memory");
    const std::filesystem::path out =
        folder.path() / (std::string("out.") + std::string(movlark::fileExtension(format)));
    for (auto _ : state) {
        MemoryPeak peak;
        const movlark::FrameList list = makeList();
        const int64_t size = movlark::SequenceEncoder::encode(list, format, out, 0, palette, false, kFps);
        if (size <= 0) state.SkipWithError("the encode failed");
        state.counters["bytes"] = static_cast<double>(size);
        reportMemory(state, peak);
    }
    state.counters["frames"] = static_cast<double>(state.range(0));
}

// A kept recording rendered as the render tools do it: planned through a transform list (a
// spotlight over the middle second, which redraws the frames it covers), drawn on demand and
// read by the encoder one frame at a time.
void BM_RenderKept(benchmark::State& state, movlark::OutputFormat format, movlark::PaletteStrategy palette) {
    const movlark::StoredFrames kept = keptRecording(static_cast<int>(state.range(0)));
    const movlark::FrameProcessor processor{{std::make_shared<movlark::SpotlightEffect>(
        std::vector<movlark::EffectAnnotation>{
            {movlark::EffectAnnotation::Spotlight{{200, 100, 400, 300}}, 1.0, 1.0}},
        0.5)}};
    encodeEach(
        state, [&] { return processor.render(kept, {}, kFps); }, format, palette);
}

// The frames made as they are read (nothing held, no recording beside them): what the palette
// strategies and the WebP encoder themselves hold, and the WebP encode's time against img2webp
// on the same pixels (`--write-ppm DIR` writes them for it).
movlark::FrameList generatedFrames(int frames) {
    return movlark::FrameList::readOnDemand(
        [](std::size_t i) { return captureFrame(static_cast<int>(i)); },
        std::vector<double>(static_cast<std::size_t>(frames), 1.0 / kFps),
        std::vector<std::optional<double>>(static_cast<std::size_t>(frames)));
}

void BM_Generated(benchmark::State& state, movlark::OutputFormat format, movlark::PaletteStrategy palette) {
    const int frames = static_cast<int>(state.range(0));
    encodeEach(
        state, [frames] { return generatedFrames(frames); }, format, palette);
}

BENCHMARK(BM_RecordHeldDecoded)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecordKeptCompressed)->Arg(300)->Arg(1800)->Unit(benchmark::kMillisecond)->Iterations(1);
// Every case is one whole recording or render, run once.
void once(benchmark::internal::Benchmark* bench) {
    bench->Unit(benchmark::kMillisecond)->Iterations(1);
}

using movlark::OutputFormat;
using movlark::PaletteStrategy;
// One case a line, as a table.
// clang-format off
BENCHMARK_CAPTURE(BM_RenderKept, GIF, OutputFormat::gif, PaletteStrategy::perFrame)->Arg(300)->Arg(1800)->Apply(once);
BENCHMARK_CAPTURE(BM_RenderKept, GIFGlobalPalette, OutputFormat::gif, PaletteStrategy::global)->Arg(300)->Apply(once);
BENCHMARK_CAPTURE(BM_RenderKept, GIFAutoPalette, OutputFormat::gif, PaletteStrategy::auto_)->Arg(300)->Arg(1800)->Apply(once);
BENCHMARK_CAPTURE(BM_RenderKept, MP4, OutputFormat::mp4, PaletteStrategy::perFrame)->Arg(300)->Arg(1800)->Apply(once);
BENCHMARK_CAPTURE(BM_RenderKept, WebP, OutputFormat::webp, PaletteStrategy::perFrame)->Arg(300)->Apply(once);
BENCHMARK_CAPTURE(BM_Generated, GIFGlobalPalette, OutputFormat::gif, PaletteStrategy::global)->Arg(300)->Apply(once);
BENCHMARK_CAPTURE(BM_Generated, GIFAutoPalette, OutputFormat::gif, PaletteStrategy::auto_)->Arg(300)->Apply(once);
BENCHMARK_CAPTURE(BM_Generated, WebP, OutputFormat::webp, PaletteStrategy::perFrame)->Arg(300)->Apply(once);
// clang-format on

// The generated frames as binary PPM files (RGB), f000.ppm onwards, for img2webp.
int writePPM(const std::filesystem::path& folder, int frames) {
    std::filesystem::create_directories(folder);
    std::vector<char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int i = 0; i < frames; ++i) {
        const Image image = captureFrame(i);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto [b, g, r, a] = image.pixelBGRA(x, y);
                char* p = rgb.data() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
                p[0] = static_cast<char>(r);
                p[1] = static_cast<char>(g);
                p[2] = static_cast<char>(b);
                (void)a;
            }
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.ppm", i);
        std::ofstream out(folder / name, std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
        if (!out) return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-ppm") == 0) return writePPM(argv[2], 300);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
