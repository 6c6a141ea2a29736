/*
 * Measures memory over one capture and one encode and reports the result as text lines.
 * runIfRequested() checks the arguments and starts a detached thread, where perform() records for
 * the requested seconds, encodes the collected frames and returns an Outcome that becomes the last
 * line and the exit status. Meanwhile a Sampler thread prints the resident size and shares a peak
 * and a phase label with perform() under one mutex. perform() takes and resets the peak after each
 * phase, so capture and encode are measured apart.
 */
#include "App/ui/CaptureBenchmark.hpp"

#include "App/LaunchArguments.hpp"
#include "App/ResidentMemory.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Platform/DisplayProvider.hpp"
#include "Platform/Log.hpp"
#include "Platform/TempFolder.hpp"
#include "Recording/ScreenRecorder.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace movlark {

namespace {

// Figures labelled _mb are therefore in units of 1048576 bytes: 157286400 bytes prints as 150.0.
constexpr double kBytesPerMiB = 1048576.0;

// One decimal place, used for sizes and for the sample times alike; snprintf cuts an overlong text
// at the buffer's end instead of writing past it.
std::string formatMiB(double mib) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", mib);
    return buffer;
}

double toMiB(uint64_t bytes) {
    return static_cast<double>(bytes) / kBytesPerMiB;
}

// Ends the process at once: standard output is flushed, nothing else runs (the benchmark's
// result is all the caller reads, and tearing down the GUI from another thread is not safe).
[[noreturn]] void endProcess(int status) {
    // _exit() does not flush stdio buffers, so output still waiting in them would be lost without
    // these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

// The steady clock does not follow changes of the wall clock, but only differences between two
// readings mean anything.
double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Samples the resident size every interval on a thread of its own, printing a line each time,
// and keeps the highest value seen since the last takePeakMB().
class Sampler {
public:
    explicit Sampler(ResidentMemory& memory) : memory_(memory), startedAt_(uptimeSeconds()) {}
    ~Sampler() { stop(); }

    // Counts the current size into the peak and sets the phase without printing, so a phase has a
    // starting value before its first sample. A failed reading leaves the peak as it was.
    void raisePeak(const std::string& phase) {
        std::optional<uint64_t> now = memory_.residentBytes();
        std::lock_guard lock(lock_);
        if (now) peakBytes_ = std::max(peakBytes_, *now);
        phase_ = phase;
    }

    void start(double interval) {
        thread_ = std::jthread([this, interval](std::stop_token stop) {
            // These guard no data; they make the pause interruptible. The predicate is always
            // false, so the wait ends at the timeout or at a stop request, and stop() need not sit
            // out a whole interval.
            std::mutex waitLock;
            std::condition_variable_any wake;
            while (!stop.stop_requested()) {
                tick();
                std::unique_lock lock(waitLock);
                wake.wait_for(lock, stop, std::chrono::duration<double>(interval), [] { return false; });
            }
        });
    }

    // Returns once the thread has ended, so no sample line can follow. Repeated calls do nothing.
    // Never call it with lock_ held: tick() needs that lock to finish, and the join would wait
    // forever.
    void stop() {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

    // Writes `line` and enters `phase` as one step: a sample taken before it is written before the
    // line, and every sample after it carries the new phase.
    void announce(const std::string& line, const std::string& phase) {
        std::lock_guard lock(lock_);
        CaptureBenchmark::emit(line, true);
        phase_ = phase;
    }

    // Includes a reading taken now, so growth since the last sample is not missed: with a recorded
    // peak of 300 MiB and 320 at present it returns 320. The reset to 0 starts the next phase
    // afresh.
    double takePeakMB() {
        std::optional<uint64_t> now = memory_.residentBytes();
        std::lock_guard lock(lock_);
        const uint64_t peak = now ? std::max(*now, peakBytes_) : peakBytes_;
        peakBytes_ = 0;
        return toMiB(peak);
    }

private:
    void tick() {
        // A failed reading becomes 0, which cannot lower the peak but is printed as 0.0.
        const uint64_t now = memory_.residentBytes().value_or(0);
        // Written under the lock, so that a phase's closing line cannot overtake its last sample.
        std::lock_guard lock(lock_);
        peakBytes_ = std::max(peakBytes_, now);
        CaptureBenchmark::emit("sample phase=" + phase_ + " t=" + formatMiB(uptimeSeconds() - startedAt_) +
                                   " rss_mb=" + formatMiB(toMiB(now)),
                               false);
    }

    ResidentMemory& memory_;
    const double startedAt_;
    // Guards peakBytes_ and phase_, and also keeps sample lines and announce() in order.
    std::mutex lock_;
    uint64_t peakBytes_ = 0;
    std::string phase_ = "capture";
    std::jthread thread_;
};

// `ok` selects exit status 0 or 1; `line` is the result text without the common prefix.
struct Outcome {
    bool ok = false;
    std::string line;
};

// Prefers the main display, and takes the first active one when the main id is unknown or not in
// the list. Empty without a provider or an active display.
std::optional<DisplayInfo> chooseScreen() {
    std::shared_ptr<DisplayProvider> provider = DisplayProvider::current();
    if (!provider) return std::nullopt;
    std::vector<DisplayInfo> displays = provider->activeDisplays();
    if (displays.empty()) return std::nullopt;
    if (std::optional<uint32_t> main = provider->mainDisplayID()) {
        for (const DisplayInfo& display : displays)
            if (display.id == *main) return display;
    }
    return displays.front();
}

// Drops the fraction, so 99.9 prints as 99. Only the start line uses it; the recorder gets the
// exact region.
std::string wholeNumber(double value) {
    return std::to_string(static_cast<long long>(value));
}

Outcome perform(const CaptureBenchmarkOptions& options) {
    std::optional<DisplayInfo> screen = chooseScreen();
    if (!screen) return {false, "result ok=false error=no-screen"};

    ResidentMemory memory;
    Sampler sampler(memory);
    // Read before the recorder exists, so the later peaks can be compared with it.
    const double baseline = toMiB(memory.residentBytes().value_or(0));
    const Rect& region = options.region;
    CaptureBenchmark::emit("start seconds=" + CaptureBenchmarkOptions::formatSeconds(options.seconds) +
                               " fps=" + std::to_string(options.fps) + " region=" + wholeNumber(region.x) +
                               "," + wholeNumber(region.y) + "," + wholeNumber(region.width) + "," +
                               wholeNumber(region.height) + " baseline_rss_mb=" + formatMiB(baseline),
                           true);

    ScreenRecorder recorder;
    sampler.raisePeak("capture");
    sampler.start(0.1);
    try {
        recorder.start(region, *screen, options.fps, false);
    } catch (const std::exception& error) {
        // The sampler is joined first, so the result line that the caller prints comes after every
        // sample.
        sampler.stop();
        return {false, std::string("result ok=false error=start-failed:") + error.what()};
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    ScreenRecorder::Recording recording = recorder.stopAndCollectFrameStore();
    // Taken after the recorder has stopped, so the cost of stopping and collecting counts as
    // capture.
    const double capturePeak = sampler.takePeakMB();
    const int64_t count = recording.store->count();
    sampler.announce("captured frames=" + std::to_string(count) + " peak_capture_rss_mb=" + formatMiB(capturePeak),
                     "encode");
    if (count <= 0) {
        sampler.stop();
        return {false, "result ok=false error=no-frames peak_capture_rss_mb=" + formatMiB(capturePeak)};
    }

    std::filesystem::path output;
    if (options.output) {
        output = *options.output;
    } else {
        try {
            // The process id keeps simultaneous runs from sharing a file. If the private folder
            // cannot be had, the same name is used relative to the working directory.
            output = TempFolder::privateFolder() / ("movlark-bench-" + std::to_string(::getpid()) + ".gif");
        } catch (const std::exception&) {
            output = std::filesystem::path("movlark-bench-" + std::to_string(::getpid()) + ".gif");
        }
    }

    sampler.raisePeak("encode");
    bool ok = false;
    try {
        ok = GIFEncoder::encodeCompressed(*recording.store, options.fps, 0, false, false, OutputFormat::gif,
                                          output);
    } catch (const std::exception&) {
        // A throwing encoder counts as a failed encode, and the full result line with its memory
        // figures is still reported.
        ok = false;
    }
    const double encodePeak = sampler.takePeakMB();
    sampler.stop();

    // The error_code overload does not throw when the file is absent; output_bytes is then printed
    // as 0.
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(output, sizeError);
    const double final = toMiB(memory.residentBytes().value_or(0));
    return {ok, std::string("result ok=") + (ok ? "true" : "false") + " frames=" + std::to_string(count) +
                    " baseline_rss_mb=" + formatMiB(baseline) +
                    " peak_capture_rss_mb=" + formatMiB(capturePeak) +
                    " peak_encode_rss_mb=" + formatMiB(encodePeak) + " final_rss_mb=" + formatMiB(final) +
                    " output_bytes=" + std::to_string(sizeError ? 0 : size) + " output=" + output.string()};
}

} // namespace

void CaptureBenchmark::emit(std::string_view line, bool log) {
    // One write per line, so lines from the sampler thread never interleave with others.
    const std::string text = "MOVLARK_BENCH: " + std::string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Output to a pipe is normally held back in a buffer; flushing lets the reader see each line
    // as it happens.
    std::fflush(stdout);
    if (log) log::info("MOVLARK_BENCH: " + std::string(line));
}

void CaptureBenchmark::runIfRequested(const std::vector<std::string>& args) {
    // The switch is looked up in the process's own arguments, not in `args`, so `args` alone
    // cannot start a run.
    const std::vector<std::string> own = LaunchArguments::processArguments();
    if (std::find(own.begin(), own.end(), "--uitesting") == own.end()) return;
    if (!isRequested(args)) return;
    std::optional<Options> parsed = options(args);
    if (!parsed) {
        emit("result ok=false error=bad-arguments", true);
        endProcess(2);
    }
    // The run blocks (capture, sleep, encode), so it has a thread of its own and the launch
    // carries on; it ends the whole process, so nothing ever joins it.
    std::thread([options = *parsed] {
        Outcome outcome;
        // An exception leaving a thread's function would terminate the process without a result
        // line, so it is turned into one here, with exit status 1.
        try {
            outcome = perform(options);
        } catch (const std::exception& error) {
            outcome = {false, std::string("result ok=false error=") + error.what()};
        }
        emit(outcome.line, true);
        endProcess(outcome.ok ? 0 : 1);
    }).detach();
}

} // namespace movlark
