// MP4 encode and decode of 300 frames of 1280x720 at 30 fps, side by side with the ffmpeg
// command-line tool doing the same work: libx264 at its default preset (medium), High profile,
// yuv420p, the encoder's average bit rate (1280 × 720 × 4 × 30 bit/s), from the same PNG frames;
// and decoding the result against `ffmpeg -i … -f null -`. Run through bench/mp4.sh, which
// builds the release preset and prints the ratios.
#include "QuietProcess.hpp"
#include "Decoding/VideoDecoder.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Platform/ImageCodec.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <malloc.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using movlark::SyntheticFrameGenerator;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 300;
constexpr int kFPS = 30;
constexpr long long kBitRate = 1LL * kWidth * kHeight * 4 * kFPS;

std::filesystem::path workFolder() {
    const char* tmp = std::getenv("TMPDIR");
    auto folder = std::filesystem::path(tmp ? tmp : "/tmp") / "movlark-bench-mp4";
    std::filesystem::create_directories(folder);
    return folder;
}

SyntheticFrameGenerator::Pattern patternOf(int64_t index) {
    return index == 0 ? SyntheticFrameGenerator::Pattern::gradient : SyntheticFrameGenerator::Pattern::noise;
}

// The PNG frames of one pattern, written once per run of the benchmark binary.
std::filesystem::path framesFolder(SyntheticFrameGenerator::Pattern pattern) {
    const auto folder = workFolder() / std::string(movlark::rawValue(pattern));
    if (!std::filesystem::exists(folder / "done")) {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kFrames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame%03d.png", i);
            if (!movlark::ImageCodec::writePNG(
                    SyntheticFrameGenerator::makeFrame(pattern, kWidth, kHeight, i), folder / name))
                throw std::runtime_error("could not write the PNG frames");
        }
        std::FILE* done = std::fopen((folder / "done").c_str(), "w");
        if (done) std::fclose(done);
    }
    return folder;
}

// Reads the PNG frames on as many threads as there are cores, as ffmpeg's frame-threaded PNG
// decoder does on its side of the comparison.
std::vector<movlark::ProcessedFrame> readFrames(const std::filesystem::path& folder) {
    std::vector<movlark::ProcessedFrame> frames(kFrames,
                                                movlark::ProcessedFrame{{}, 1.0 / kFPS, std::nullopt});
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::jthread> readers;
    for (unsigned t = 0; t < threads; ++t)
        readers.emplace_back([&, t] {
            for (unsigned i = t; i < static_cast<unsigned>(kFrames); i += threads) {
                char name[32];
                std::snprintf(name, sizeof name, "frame%03d.png", i);
                frames[i].image = movlark::ImageCodec::readImage(folder / name);
            }
        });
    readers.clear();
    return frames;
}

// Runs a program with its output discarded; true when it exits 0.
bool run(const std::vector<std::string>& argv) {
    return movlark::bench::runQuietly(argv) == 0;
}

// Ours, from the PNG files: read the frames and encode them.
void BM_MovlarkEncodeFromPNG(benchmark::State& state) {
    const auto pattern = patternOf(state.range(0));
    const auto frames = framesFolder(pattern);
    const auto out = workFolder() / "movlark.mp4";
    for (auto _ : state) {
        const auto list = readFrames(frames);
        if (!movlark::VideoEncoder::encode(list, kFPS, {}, out)) state.SkipWithError("encode failed");
    }
    state.SetLabel(std::string(movlark::rawValue(pattern)));
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

// Ours, encoding only: the frames already in memory, as a recording hands them over.
void BM_MovlarkEncodeFromMemory(benchmark::State& state) {
    const auto pattern = patternOf(state.range(0));
    const auto list = readFrames(framesFolder(pattern));
    const auto out = workFolder() / "movlark.mp4";
    for (auto _ : state)
        if (!movlark::VideoEncoder::encode(list, kFPS, {}, out)) state.SkipWithError("encode failed");
    state.SetLabel(std::string(movlark::rawValue(pattern)));
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

// Ours, the recording's path: the frames as JPEG blobs in the frame file a recorder fills (quality
// 0.85), read back and decoded twice (keep pass, write pass), as interactive recording does.
void BM_MovlarkEncodeFromFrameStore(benchmark::State& state) {
    const auto pattern = patternOf(state.range(0));
    movlark::DiskFrameWriter writer;
    for (int i = 0; i < kFrames; ++i) {
        const auto blob = movlark::ImageCodec::encodeJPEG(
            SyntheticFrameGenerator::makeFrame(pattern, kWidth, kHeight, i), 0.85,
            movlark::ImageCodec::JPEGChroma::full444);
        if (!blob) throw std::runtime_error("could not encode a JPEG frame");
        writer.append(*blob);
    }
    const auto store = writer.finalize();
    const auto out = workFolder() / "movlark-store.mp4";
    for (auto _ : state)
        if (!movlark::VideoEncoder::encodeCompressed(*store, kFPS, false, out))
            state.SkipWithError("encode failed");
    state.SetLabel(std::string(movlark::rawValue(pattern)));
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FFmpegCLIEncodeFromPNG(benchmark::State& state) {
    const auto pattern = patternOf(state.range(0));
    const auto frames = framesFolder(pattern);
    const auto out = workFolder() / "ffmpeg.mp4";
    for (auto _ : state)
        if (!run({"ffmpeg", "-nostdin", "-y", "-framerate", std::to_string(kFPS), "-i",
                  (frames / "frame%03d.png").string(), "-c:v", "libx264", "-preset", "medium", "-profile:v",
                  "high", "-b:v", std::to_string(kBitRate), "-pix_fmt", "yuv420p", out.string()}))
            state.SkipWithError("ffmpeg failed (is the ffmpeg package installed?)");
    state.SetLabel(std::string(movlark::rawValue(pattern)));
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

// The movie both decoders read: our encode of the pattern.
std::filesystem::path decodeInput(SyntheticFrameGenerator::Pattern pattern) {
    const auto movie = workFolder() / ("decode-" + std::string(movlark::rawValue(pattern)) + ".mp4");
    if (!std::filesystem::exists(movie) &&
        !movlark::VideoEncoder::encode(readFrames(framesFolder(pattern)), kFPS, {}, movie))
        throw std::runtime_error("could not make the movie to decode");
    return movie;
}

void BM_MovlarkDecode(benchmark::State& state) {
    const auto pattern = patternOf(state.range(0));
    const auto movie = decodeInput(pattern);
    movlark::VideoDecoder::decode(movie); // warm-up: file cache, and memory the next decode reuses
    for (auto _ : state) {
        auto frames = movlark::VideoDecoder::decode(movie);
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetLabel(std::string(movlark::rawValue(pattern)));
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FFmpegCLIDecode(benchmark::State& state) {
    const auto pattern = patternOf(state.range(0));
    const auto movie = decodeInput(pattern);
    run({"ffmpeg", "-nostdin", "-i", movie.string(), "-f", "null", "-"}); // warm-up: file cache
    for (auto _ : state)
        if (!run({"ffmpeg", "-nostdin", "-i", movie.string(), "-f", "null", "-"}))
            state.SkipWithError("ffmpeg failed (is the ffmpeg package installed?)");
    state.SetLabel(std::string(movlark::rawValue(pattern)));
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

// Argument 0: the gradient pattern; 1: noise (the encoder's worst case).
BENCHMARK(BM_MovlarkEncodeFromPNG)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_FFmpegCLIEncodeFromPNG)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_MovlarkEncodeFromMemory)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_MovlarkEncodeFromFrameStore)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_MovlarkDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FFmpegCLIDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

// Steady-state throughput: the allocator keeps freed memory for the next iteration, as a long-running
// process does, instead of returning it to the system. Fresh pages are very expensive to touch for
// the first time on a virtual machine (the "cold" figure in bench/README.md is measured without
// this: MOVLARK_BENCH_COLD=1).
int main(int argc, char** argv) {
    if (!std::getenv("MOVLARK_BENCH_COLD")) {
        mallopt(M_ARENA_MAX, 1);
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
