// Sustained screen capture of a 1280x720 region at 60 fps on an X display with continuous motion
// (bench/capture.sh starts Xvfb, a window that changes 120 times a second, this program and
// ffmpeg's x11grab on the same display, and prints both side by side).
//
// Counters: frames kept vs the ticks expected, ticks missed, CPU time per frame of this process
// (all its threads: the capture thread and the workers that make frame memory ready), of the
// capture thread alone, and, when XVFB_PID names the X server, of the server.
//   RegionRecorder     – the real recorder: every changed frame is kept in memory.
//   RecycledFrames     – the same capture thread, frames dropped as they arrive, so their memory is
//                        reused: the grab/compare/copy work alone, the part that compares with
//                        a grabber that keeps nothing (ffmpeg -f null).
// MOVLARK_BENCH_SECONDS sets the length (default 10).
#include "Capture/RegionRecorder.hpp"
#include "Platform/X11CaptureStream.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

double benchSeconds() {
    const char* text = std::getenv("MOVLARK_BENCH_SECONDS");
    double seconds = text ? std::atof(text) : 10.0;
    return seconds > 0 ? seconds : 10.0;
}

double processCPUSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User + system CPU of the X server (XVFB_PID), or a negative number without one.
double serverCPUSeconds() {
    const char* pid = std::getenv("XVFB_PID");
    if (!pid) return -1;
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Measure {
    double cpu0 = processCPUSeconds();
    double server0 = serverCPUSeconds();

    void report(benchmark::State& state, int64_t frames, const movlark::CaptureStatistics& stats,
                double seconds, int fps) {
        double cpu = processCPUSeconds() - cpu0;
        double server = serverCPUSeconds();
        state.counters["frames_kept"] = static_cast<double>(frames);
        state.counters["frames_expected"] = fps * seconds;
        state.counters["ticks"] = static_cast<double>(stats.ticks);
        state.counters["missed_ticks"] = static_cast<double>(stats.missedTicks);
        state.counters["cpu_ms_per_frame"] = frames ? 1000 * cpu / frames : 0;
        state.counters["capture_thread_ms_per_frame"] =
            frames ? 1000 * stats.captureThreadCPUSeconds / frames : 0;
        if (server0 >= 0 && server >= 0)
            state.counters["xvfb_cpu_ms_per_frame"] = frames ? 1000 * (server - server0) / frames : 0;
    }
};

void BM_RegionRecorder(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    const double seconds = benchSeconds();
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display with moving content: run bench/capture.sh");
        return;
    }
    for (auto _ : state) {
        Measure measure;
        movlark::RegionRecorder recorder;
        recorder.start({0, 0, kWidth, kHeight}, fps, false, false, false);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        auto frames = recorder.stopAndCollectFrames();
        auto stats = recorder.statistics();
        measure.report(state, static_cast<int64_t>(frames.size()), stats, seconds, fps);
        state.SetIterationTime(seconds);
        state.PauseTiming();
        frames.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RegionRecorder)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_RecycledFrames(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    const double seconds = benchSeconds();
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display with moving content: run bench/capture.sh");
        return;
    }
    for (auto _ : state) {
        Measure measure;
        std::atomic<int64_t> frames{0};
        movlark::X11CaptureStream::Configuration configuration;
        configuration.sourceRect = movlark::Rect{0, 0, kWidth, kHeight};
        configuration.outputWidth = kWidth;
        configuration.outputHeight = kHeight;
        configuration.fps = fps;
        movlark::X11CaptureStream stream(configuration, [&](movlark::Image image, double) {
            benchmark::DoNotOptimize(image.bytes());
            frames.fetch_add(1);
        });
        stream.start();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stream.stop();
        auto stats = stream.statistics();
        measure.report(state, frames.load(), stats, seconds, fps);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_RecycledFrames)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
