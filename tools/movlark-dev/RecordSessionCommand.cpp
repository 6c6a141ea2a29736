// `movlark-dev record-session --region X,Y,W,H --seconds S --format gif|webp|apng|mp4 --out FILE
// [--fps N] [--preset low|balanced|high|custom] [--diffing on|off] [--budget-kb N]
// [--pause-at S --resume-at S] [--stop-after S] [--cancel-during-encoding] [--fake-free-mib N]`:
// one interactive recording through the real controller, recorder and encoders, with headless
// capture windows standing in for the overlay and the control panel. Seconds count from the
// phase "recording"; the stop is stop-and-save, whose save moves the result to FILE. Prints JSON
// lines on standard output: phase, stop (the seconds of recording, pauses left out, when the stop
// was asked), encode (one per pass, with the seconds recorded on the recording's own clock),
// announce, notify and end.
#include "CaptureCommandSupport.hpp"
#include "Command.hpp"

#include "Accessibility/Announcer.hpp"
#include "Clipboard/ClipboardExport.hpp"
#include "Concurrency/FixedWorkerPool.hpp"
#include "Concurrency/MainExecutor.hpp"
#include "Encoding/FrameTimeline.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Platform/DisplayProvider.hpp"
#include "Recording/CoreRecordingEncoders.hpp"
#include "Recording/HeadlessRecordingWindows.hpp"
#include "Recording/RecordingState.hpp"
#include "Recording/ScreenRecorderCapture.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"
#include "TestDoubles/StandInRecordingServices.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <unistd.h>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

using Clock = std::chrono::steady_clock;

void printLine(nlohmann::json line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << line.dump() << std::endl;
}

size_t threadCount() {
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// The tool's main thread as the controller's executor: work posted from any thread runs here,
// in order, while run() turns.
class LoopExecutor : public MainExecutor {
public:
    void post(Task task) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_all();
    }

    ScheduledTask postAfter(double delaySeconds, Task task) override {
        auto [handle, wrapped] = ScheduledTask::make(std::move(task));
        {
            std::lock_guard lock(mutex_);
            timers_.push_back({Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(delaySeconds)),
                               std::move(wrapped)});
        }
        wake_.notify_all();
        return handle;
    }

    // Runs work until `done` holds (asked between tasks) or the deadline passes; false then.
    bool runUntil(const std::function<bool()>& done, Clock::time_point deadline) {
        while (!done()) {
            Task next;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    auto now = Clock::now();
                    auto due = std::find_if(timers_.begin(), timers_.end(),
                                            [&](const Timer& t) { return t.at <= now; });
                    if (due != timers_.end()) {
                        next = std::move(due->task);
                        timers_.erase(due);
                        break;
                    }
                    if (!queue_.empty()) {
                        next = std::move(queue_.front());
                        queue_.pop_front();
                        break;
                    }
                    if (now >= deadline) return done();
                    auto until = deadline;
                    for (const Timer& t : timers_)
                        until = std::min(until, t.at);
                    until = std::min(until, now + std::chrono::milliseconds(20));
                    wake_.wait_until(lock, until);
                    break;
                }
            }
            if (next) next();
        }
        return true;
    }

private:
    struct Timer {
        Clock::time_point at;
        Task task;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::vector<Timer> timers_;
};

class PrintingAnnouncer : public Announcer {
protected:
    void deliver(const std::string& text, AnnouncementPriority priority) override {
        printLine({{"event", "announce"}, {"text", text}, {"priority", std::string(rawValue(priority))}});
    }
};

// The encoders, reporting each pass with the size of what it wrote.
class ReportingEncoders : public RecordingEncoders {
public:
    bool encodeAnimation(const Request& request) override {
        return report(request, core_.encodeAnimation(request));
    }
    bool encodeVideo(const Request& request) override { return report(request, core_.encodeVideo(request)); }

private:
    // What the file is to show: the recording's clock at the stop (its first frame stands for the
    // time before it).
    static nlohmann::json recordedSeconds(const Request& request) {
        if (!request.timeline) return nullptr;
        return request.timeline->end();
    }
    bool report(const Request& request, bool ok) {
        std::error_code error;
        auto bytes = std::filesystem::file_size(request.destination, error);
        printLine({{"event", "encode"},
                   {"pass", ++passes_},
                   {"maxFps", request.maxFps},
                   {"frameDiffing", request.frameDiffing},
                   {"bytes", error ? nlohmann::json(nullptr) : nlohmann::json(static_cast<uint64_t>(bytes))},
                   {"recordedSeconds", recordedSeconds(request)}});
        return ok;
    }
    CoreRecordingEncoders core_;
    int passes_ = 0;
};

// Saves to the file named on the command line; reports notifications.
class SessionServices : public StandInRecordingServices {
public:
    SessionServices(MainExecutor& executor, std::filesystem::path out)
        : StandInRecordingServices(executor, {}), out_(std::move(out)) {}

    PermissionResult ensureScreenCapturePermission() override { return PermissionResult::granted; }
    void notifyError(const std::string& message) override { notify("Recording Error", message); }
    void notifyCopiedToClipboard(int64_t frames, OutputFormat format) override {
        notify(std::string(label(format)) + " Copied",
               std::to_string(frames) + " frames copied to the clipboard.");
    }
    void notifySavedToFile(const std::filesystem::path& file, int64_t, OutputFormat format) override {
        notify(std::string(label(format)) + " Saved", file.string());
    }
    std::optional<std::filesystem::path> saveFile(const std::filesystem::path& file, OutputFormat) override {
        try {
            ClipboardExport::transfer(file, out_, ClipboardExport::SaveMode::move);
            return out_;
        } catch (const std::exception& e) {
            std::cerr << "record-session: cannot save " << out_ << ": " << e.what() << "\n";
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            return std::nullopt;
        }
    }

    // A session runs over private preferences: the user's library (and its sidecar and cache
    // folder) stays out of it, as before there was a library.
    std::optional<std::filesystem::path> commitEphemeralCapture(const std::filesystem::path&) override {
        return std::nullopt;
    }
    void createLibraryEntry(const std::filesystem::path&, bool) override {}

private:
    static void notify(const std::string& title, const std::string& body) {
        printLine({{"event", "notify"}, {"title", title}, {"body", body}});
    }
    std::filesystem::path out_;
};

// Preferences live in a private folder for the run, so the user's own stay untouched.
class PrivatePreferences {
public:
    PrivatePreferences() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "movlark-record-session-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a preferences folder");
        folder_ = pattern;
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        if (previous) previous_ = previous;
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    ~PrivatePreferences() {
        if (previous_)
            ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
    std::optional<std::string> previous_;
};

void applyPreferences(const Args& args, OutputFormat format) {
    const std::string presetText = args.optionOr("preset", "balanced");
    std::optional<QualityPreset> preset = qualityPresetFromRawValue(presetText);
    if (!preset) throw UsageError("--preset must be low, balanced, high or custom");
    SettingsManager::applyQualityPreset(*preset == QualityPreset::custom ? QualityPreset::balanced : *preset);
    PreferencesStore store = SettingsManager::store();
    bool custom = *preset == QualityPreset::custom;
    if (auto fps = args.option("fps")) {
        long long value = std::stoll(*fps);
        if (!frameRateFromRawValue(value)) throw UsageError("--fps must be 12, 24, 30 or 60");
        store.setInteger(PreferenceKey::frameRate, value);
        custom = true;
    }
    if (auto diffing = args.option("diffing")) {
        if (*diffing != "on" && *diffing != "off") throw UsageError("--diffing must be on or off");
        store.setBoolean(PreferenceKey::frameDiffing, *diffing == "on");
        custom = true;
    }
    if (auto budget = args.option("budget-kb")) {
        store.setInteger(PreferenceKey::maxFileSizeKB, std::stoll(*budget));
        custom = true;
    }
    if (custom) store.setString(PreferenceKey::qualityPreset, "custom");
    SettingsManager::setOutputFormat(format);
}

int runRecordSession(const Args& args) {
    const Rect region = parseRect(args.required("region"), "--region");
    const double seconds = args.number("seconds");
    const std::optional<OutputFormat> format = outputFormatFromRawValue(args.required("format"));
    if (!format) throw UsageError("--format must be gif, webp, apng or mp4");
    const std::filesystem::path out = std::filesystem::absolute(args.required("out"));
    const std::optional<double> pauseAt =
        args.option("pause-at") ? std::optional<double>(args.number("pause-at")) : std::nullopt;
    const std::optional<double> resumeAt =
        args.option("resume-at") ? std::optional<double>(args.number("resume-at")) : std::nullopt;
    if (pauseAt.has_value() != resumeAt.has_value())
        throw UsageError("--pause-at and --resume-at go together");
    const double stopAfter = args.numberOr("stop-after", seconds);
    const bool cancelDuringEncoding = args.flag("cancel-during-encoding");
    std::optional<uint64_t> fakeFreeBytes;
    if (auto mib = args.option("fake-free-mib"))
        fakeFreeBytes = static_cast<uint64_t>(std::stoll(*mib)) << 20;

    PrivatePreferences preferences;
    applyPreferences(args, *format);

    // The screen holding the region (display-local points, top-left origin, on that screen).
    std::vector<DisplayInfo> displays = DisplayProvider::current()->activeDisplays();
    if (displays.empty()) throw std::runtime_error("no display");
    DisplayInfo display = displays.front();
    for (const DisplayInfo& d : displays)
        if (region.x >= d.bounds.x && region.y >= d.bounds.y && region.x < d.bounds.x + d.bounds.width &&
            region.y < d.bounds.y + d.bounds.height)
            display = d;
    const double mainHeight = displays.front().bounds.height;
    // Screens are framed bottom-left, as the overlay sees them.
    RecordingScreen screen{{display.bounds.x, mainHeight - display.bounds.y - display.bounds.height,
                            display.bounds.width, display.bounds.height},
                           std::to_string(display.id),
                           display.id};
    const Rect local{region.x - display.bounds.x, region.y - display.bounds.y, region.width, region.height};
    const Rect overlayRect{screen.frame.x + local.x,
                           screen.frame.y + screen.frame.height - local.y - local.height, local.width,
                           local.height};

    // The shared encoding pool starts on first use and lives as long as the process, by design.
    // Whether a session touches it depends on how soon the first frame arrives, so start it here:
    // the counts then differ only by threads the session itself left behind.
    FixedWorkerPool::shared();
    const size_t threadsBefore = threadCount();
    PrintingAnnouncer announcer;
    Announcer::setShared(&announcer);

    LoopExecutor executor;
    bool endedIdle = false;
    {
        HeadlessRecordingWindows windows(executor, screen);
        SessionServices services(executor, out);
        ReportingEncoders encoders;
        RecordingState state({executor,
                              windows,
                              services,
                              encoders,
                              [fakeFreeBytes](std::shared_ptr<RecordingClock> clock) {
                                  return makeScreenRecorderCapture(std::move(clock), fakeFreeBytes);
                              },
                              {}});
        std::optional<Clock::time_point> recordingSince;
        bool cancelled = false;
        state.onStateChange = [&](RecordingPhase phase) {
            printLine({{"event", "phase"}, {"phase", std::string(rawValue(phase))}});
            if (phase == RecordingPhase::recording && !recordingSince) recordingSince = Clock::now();
        };
        auto since = [&] { return std::chrono::duration<double>(Clock::now() - *recordingSince).count(); };
        const auto overall = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(stopAfter + 600));

        state.handleHotkeyTrigger();
        if (!executor.runUntil([&] { return state.phase() == RecordingPhase::selecting; }, overall))
            throw std::runtime_error("the selection did not open");
        windows.overlay()->select(overlayRect, true);
        if (state.phase() != RecordingPhase::recording)
            throw std::runtime_error("the recording did not start");

        auto at = [&](double s) {
            return *recordingSince +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
        };
        // Seconds paused, as this loop delivered the pause and the resume (late on a busy machine).
        double pausedSeconds = 0;
        if (pauseAt && *pauseAt < stopAfter) {
            executor.runUntil([] { return false; }, at(*pauseAt));
            state.togglePause();
            const double pausedSince = since();
            executor.runUntil([] { return false; }, at(*resumeAt));
            state.togglePause();
            pausedSeconds = since() - pausedSince;
        }
        if (stopAfter > 0) executor.runUntil([] { return false; }, at(stopAfter));
        if (recordingSince) printLine({{"event", "stop"}, {"recordingSeconds", since() - pausedSeconds}});
        state.stopAndSaveToFile();
        executor.runUntil(
            [&] {
                if (cancelDuringEncoding && !cancelled && state.phase() == RecordingPhase::encoding &&
                    state.encodingProgress() > 0) {
                    cancelled = true;
                    state.cancelEncoding();
                }
                return state.phase() == RecordingPhase::idle && state.runningWorkerCount() == 0;
            },
            overall);
        endedIdle = state.phase() == RecordingPhase::idle && state.runningWorkerCount() == 0;
    }
    Announcer::setShared(nullptr);
    const size_t threadsAfter = threadCount();
    std::error_code error;
    const bool saved = std::filesystem::exists(out, error);
    printLine({{"event", "end"},
               {"file", saved ? nlohmann::json(out.string()) : nlohmann::json(nullptr)},
               {"threadsBefore", threadsBefore},
               {"threadsAfter", threadsAfter}});
    return endedIdle ? 0 : 1;
}

Registration
    registration({"record-session",
                  "record-session --region X,Y,W,H --seconds S --format gif|webp|apng|mp4 --out FILE "
                  "[--fps N] [--preset low|balanced|high|custom] [--diffing on|off] [--budget-kb N] "
                  "[--pause-at S --resume-at S] [--stop-after S] [--cancel-during-encoding] "
                  "[--fake-free-mib N]",
                  {"cancel-during-encoding"},
                  runRecordSession});

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::dev
