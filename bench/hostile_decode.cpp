// Files made to cost the decoder as much time as they can for their size, each under 10 MB; every
// one must be decoded or refused within 2 s (release build). Each case runs once: real time is
// the answer, and `result` says whether it decoded (1) or was refused (0).
//
//   build/release/bench/hostile_decode
//
// - webp_frames/N: an animated WebP of N 1×1 frames (40 bytes each), up to 10 MB;
// - gif_lzw/N: N images of 8192 × 8192 of one colour on a 1 × 8192 screen, LZW-coded as tightly
//   as the format allows (about 1500 pixels a byte): every row lands on the screen, so every
//   pixel is expanded; the budget lets 8 of them through;
// - gif_canvas/N: a 8192 × 8192 screen with N one-pixel images: the compositing and copying of
//   full canvases, up to the budget's 8.
// - damaged_large/KIND/MiB: a file of 100 or 1000 MiB (sparse) that starts as an image and goes
//   wrong right after (0: the PNG signature, 1: a PNG header chunk, 2: a GIF89a header, 3: a JPEG
//   signature; zeros follow), opened from its path as the viewer and the tools do: refused at
//   the first bad block, and `rss_MB` (the resident growth) does not follow the file's size.
#include "CraftedFiles/CraftedImageFiles.hpp"
#include "Decoding/GIFDecoder.hpp"
#include "MemoryPeak.hpp"
#include "ScratchFolder.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using movlark::CraftedImageFiles::solidGIF;
using movlark::CraftedImageFiles::webpAnimation;

void decodeOnce(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    double decoded = 0;
    for (auto _ : state) {
        try {
            // Frames decode on demand: every one is read, as a viewer playing the file would.
            movlark::GIFFile file = movlark::GIFDecoder::decode(std::span<const uint8_t>(bytes));
            for (std::size_t i = 0; i < file.frameCount(); ++i)
                benchmark::DoNotOptimize(file.frames.image(i).bytes());
            decoded = static_cast<double>(file.frameCount());
        } catch (const movlark::GIFDecoder::DecodingError&) {
            decoded = 0;
        }
    }
    state.counters["result"] = decoded > 0 ? 1 : 0;
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void webpFrames(benchmark::State& state) {
    decodeOnce(state, webpAnimation(1, 1, static_cast<unsigned>(state.range(0))));
}
BENCHMARK(webpFrames)
    ->Arg(2000)
    ->Arg(100000)
    ->Arg(250000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void gifLZW(benchmark::State& state) {
    decodeOnce(state, solidGIF(1, 8192, static_cast<unsigned>(state.range(0)), 8192, 8192));
}
BENCHMARK(gifLZW)->Arg(1)->Arg(8)->Arg(9)->Arg(200)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

void gifCanvas(benchmark::State& state) {
    decodeOnce(state, solidGIF(8192, 8192, static_cast<unsigned>(state.range(0)), 1, 1));
}
BENCHMARK(gifCanvas)->Arg(1)->Arg(8)->Arg(9)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void damagedLarge(benchmark::State& state) {
    static const std::string heads[] = {
        std::string("\x89PNG\r\n\x1a\n", 8),
        // The signature and a 16 × 16 header chunk with its CRC.
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff\x61", 33),
        std::string("GIF89a\x10\0\x10\0\0\0\0", 13),
        std::string("\xff\xd8\xff", 3),
    };
    const movlark::bench::ScratchFolder folder("hostile-decode");
    const std::filesystem::path path = folder.path() / "damaged";
    std::ofstream(path, std::ios::binary) << heads[state.range(0)];
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(state.range(1)) << 20);
    double decoded = 0;
    double rss = 0;
    for (auto _ : state) {
        const movlark::bench::MemoryPeak peak;
        try {
            decoded = static_cast<double>(movlark::GIFDecoder::decode(path).frameCount());
        } catch (const std::exception&) {
            decoded = 0;
        }
        rss = peak.rssMB();
    }
    state.counters["result"] = decoded > 0 ? 1 : 0;
    state.counters["rss_MB"] = rss;
}
BENCHMARK(damagedLarge)
    ->ArgsProduct({{0, 1, 2, 3}, {100, 1000}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
