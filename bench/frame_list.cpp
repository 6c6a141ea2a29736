// Reading a long recording's frames on demand: a 2000-frame 1920x1080 GIF (made by
// `movlark-dev store-encode --pattern gradient --size 1920x1080 --frames 100 --repeat 20 --fps 30
// --jpeg 0.85 --diff --format gif`), opened with GIFDecoder and read through its FrameList, side by
// side with ffmpeg on the same file.
//
//   build/release/bench/frame_list [FILE]
//
// Without FILE the GIF is made in a temporary folder with the movlark-dev next to this build.
// Cases (real time; see bench/README.md):
// - BM_FirstFrame: decode(path) and frame 0's picture, as a viewer opening the file;
//   BM_FFmpegFirstFrame: `ffmpeg -i FILE -frames:v 1 -f null -`, the whole command;
// - BM_Sequential: open and read every frame in order (items_per_second = fps);
//   BM_FFmpegNull: `ffmpeg -i FILE -f null -`;
// - BM_RandomSeek/cold: 200 frames at random indexes right after opening; /warm: the same after
//   one pass through the file; counters p50_ms and p95_ms per frame read;
// - peak_rss_mb: the process's peak resident memory after the case (it only grows, so the cases
//   run from the lightest); ffmpeg's is its own process's, through GNU time (which adds a few
//   milliseconds to ffmpeg's times). file_mb: the file.
#include "QuietProcess.hpp"
#include "ScratchFolder.hpp"
#include "Decoding/GIFDecoder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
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
double gFileMB = 0;
std::size_t gFrames = 0;

using movlark::bench::runQuietly;

// Holds the made-up input, when no file was named, until the benchmark ends.
std::optional<movlark::bench::ScratchFolder> gScratch;

// The same under GNU time, for the command's own peak memory (a child's rusage would count this
// process's memory: the spawn shares it until the exec).
int runMeasured(std::vector<std::string> argv, long* peakKiB) {
    const fs::path report = gInput.parent_path() / ".frame_list_time";
    argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", report.string()});
    const int rc = runQuietly(argv);
    std::FILE* file = std::fopen(report.c_str(), "r");
    if (file) {
        if (std::fscanf(file, "%ld", peakKiB) != 1) *peakKiB = 0;
        std::fclose(file);
        fs::remove(report);
    }
    return rc;
}

double peakRSSMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool prepare(int argc, char** argv) {
    if (argc > 1) {
        gInput = argv[1];
    } else {
        try {
            gScratch.emplace("movlark-bench");
        } catch (const std::exception&) {
            return false;
        }
        gInput = gScratch->path() / "recording.gif";
        const fs::path tool =
            fs::canonical("/proc/self/exe").parent_path().parent_path() / "tools" / "movlark-dev";
        if (runQuietly({tool.string(), "store-encode", "--pattern", "gradient", "--size", "1920x1080", "--frames",
                 "100", "--repeat", "20", "--fps", "30", "--jpeg", "0.85", "--diff", "--format", "gif",
                 "--out", gInput.string()}) != 0)
            return false;
    }
    std::error_code error;
    gFileMB = static_cast<double>(fs::file_size(gInput, error)) / (1 << 20);
    if (error) return false;
    try {
        gFrames = movlark::GIFDecoder::decode(gInput).frameCount();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void BM_FirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        movlark::GIFFile file = movlark::GIFDecoder::decode(gInput);
        benchmark::DoNotOptimize(file.frames.image(0).bytes());
    }
    state.counters["file_mb"] = gFileMB;
    state.counters["peak_rss_mb"] = peakRSSMB();
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FFmpegFirstFrame(benchmark::State& state) {
    long peak = 0;
    for (auto _ : state) {
        if (runMeasured({"ffmpeg", "-v", "error", "-i", gInput.string(), "-frames:v", "1", "-f", "null", "-"},
                        &peak) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.counters["peak_rss_mb"] = peak / 1024.0;
}
BENCHMARK(BM_FFmpegFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// 200 reads at random indexes (the same ones each run), each timed.
void BM_RandomSeek(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        movlark::GIFFile file = movlark::GIFDecoder::decode(gInput);
        if (warm)
            for (std::size_t i = 0; i < file.frameCount(); ++i)
                benchmark::DoNotOptimize(file.frames.image(i).bytes());
        std::mt19937 random(2000);
        state.ResumeTiming();
        for (int n = 0; n < 200; ++n) {
            const std::size_t index = random() % file.frameCount();
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(file.frames.image(index).bytes());
            times.push_back(secondsSince(start) * 1000);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["p95_ms"] = times[times.size() * 95 / 100];
    state.counters["max_ms"] = times.back();
    state.counters["peak_rss_mb"] = peakRSSMB();
    state.SetItemsProcessed(static_cast<int64_t>(times.size()));
}
BENCHMARK(BM_RandomSeek)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_Sequential(benchmark::State& state) {
    for (auto _ : state) {
        movlark::GIFFile file = movlark::GIFDecoder::decode(gInput);
        for (std::size_t i = 0; i < file.frameCount(); ++i)
            benchmark::DoNotOptimize(file.frames.image(i).bytes());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * gFrames));
    state.counters["peak_rss_mb"] = peakRSSMB();
}
BENCHMARK(BM_Sequential)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FFmpegNull(benchmark::State& state) {
    long peak = 0;
    for (auto _ : state) {
        if (runMeasured({"ffmpeg", "-v", "error", "-i", gInput.string(), "-f", "null", "-"}, &peak) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * gFrames));
    state.counters["peak_rss_mb"] = peak / 1024.0;
}
BENCHMARK(BM_FFmpegNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!prepare(argc, argv)) {
        std::fprintf(stderr, "frame_list: cannot make or find the input GIF\n");
        return 1;
    }
    std::fprintf(stderr, "input: %s, %.1f MB\n", gInput.c_str(), gFileMB);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
