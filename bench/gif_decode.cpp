// Decoding a 300-frame 640x360 GIF (ffmpeg's testsrc, 10 s at 30 fps) into a GIFFile, side by
// side with `ffmpeg -i in.gif -f null -` on the same file. items_per_second is frames per second;
// `faults` is page faults per read (of the ffmpeg processes for the peer).
//
//   build/release/bench/gif_decode [--benchmark_repetitions=5] [FILE.gif]
//
// Without FILE the GIF is made with ffmpeg in a temporary folder. See bench/README.md.
#include "QuietProcess.hpp"
#include "ScratchFolder.hpp"
#include "Decoding/GIFDecoder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path gInput;
std::vector<uint8_t> gBytes;
std::size_t gFrames = 0;
std::size_t gFrameBytes = 0;

using movlark::bench::runQuietly;

// Holds the made-up input, when no file was named, until the benchmark ends.
std::optional<movlark::bench::ScratchFolder> gScratch;

bool prepare(int argc, char** argv) {
    if (argc > 1) {
        gInput = argv[1];
    } else {
        try {
            gScratch.emplace("movlark-bench");
        } catch (const std::exception&) {
            return false;
        }
        gInput = gScratch->path() / "in.gif";
        if (runQuietly({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30", "-t", "10",
                 gInput.string()}) != 0)
            return false;
    }
    std::ifstream in(gInput, std::ios::binary);
    gBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    try {
        movlark::GIFFile file = movlark::GIFDecoder::decode(std::span<const uint8_t>(gBytes));
        gFrames = file.frameCount();
        gFrameBytes = static_cast<std::size_t>(file.pixelWidth * file.pixelHeight * 4);
    } catch (const std::exception&) {
        return false;
    }
    return gFrames > 0;
}

// Page faults so far of this process (`who` RUSAGE_SELF) or of its waited-for children: fresh
// memory's first touch, the dearest part of a read on machines where faults are slow.
double minorFaults(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_minflt);
}

// Every frame's full picture, in order, the way the editor writes and the player plays: a list
// that decodes on demand does its work here.
void readEveryFrame(const movlark::GIFFile& file) {
    for (std::size_t i = 0; i < file.frames.size(); ++i) {
        movlark::Image image = file.frames.image(i);
        benchmark::DoNotOptimize(image.bytes());
    }
}

// Our decoder, from the file's bytes in memory to every frame as a full picture.
void BM_GIFDecoder(benchmark::State& state) {
    const double faults = minorFaults(RUSAGE_SELF);
    for (auto _ : state) {
        movlark::GIFFile file = movlark::GIFDecoder::decode(std::span<const uint8_t>(gBytes));
        readEveryFrame(file);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * gFrames));
    state.counters["faults"] =
        benchmark::Counter(minorFaults(RUSAGE_SELF) - faults, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GIFDecoder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The peer: `ffmpeg -i in.gif -f null -`, wall time of the whole command (it reads the file and
// composites every frame, then throws each away).
void BM_FFmpegNullDecode(benchmark::State& state) {
    const double faults = minorFaults(RUSAGE_CHILDREN);
    for (auto _ : state) {
        if (runQuietly({"ffmpeg", "-v", "error", "-i", gInput.string(), "-f", "null", "-"}) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * gFrames));
    state.counters["faults"] =
        benchmark::Counter(minorFaults(RUSAGE_CHILDREN) - faults, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FFmpegNullDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// What holding the frames costs by itself, whoever decodes them: one fresh picture per frame,
// written once. On machines where the first touch of new memory is slow this bounds any
// decoder that keeps every frame (ffmpeg's null output keeps none).
void BM_HoldFramesBaseline(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::vector<uint8_t>> frames;
        frames.reserve(gFrames);
        for (std::size_t i = 0; i < gFrames; ++i)
            frames.emplace_back(gFrameBytes, static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * gFrames));
}
BENCHMARK(BM_HoldFramesBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Our decoder in a process whose allocator keeps freed memory (a long-running viewer that has
// decoded before): the decoder's own work without the first touch of fresh memory. Runs last:
// the allocator setting stays for the rest of the process.
void BM_GIFDecoderReusedMemory(benchmark::State& state) {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const double faults = minorFaults(RUSAGE_SELF);
    for (auto _ : state) {
        movlark::GIFFile file = movlark::GIFDecoder::decode(std::span<const uint8_t>(gBytes));
        readEveryFrame(file);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * gFrames));
    state.counters["faults"] =
        benchmark::Counter(minorFaults(RUSAGE_SELF) - faults, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GIFDecoderReusedMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(2.0)
    ->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!prepare(argc, argv)) {
        std::fprintf(stderr, "gif_decode: cannot make or decode the input GIF (is ffmpeg installed?)\n");
        return 1;
    }
    std::fprintf(stderr, "input: %s, %zu frames, %zu bytes\n", gInput.c_str(), gFrames, gBytes.size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
