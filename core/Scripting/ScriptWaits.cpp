// ScriptEngine waits, focus and idle detection: every wait sleeps in short slices on the
// platform clock and looks at the stop flag before each, so an interrupt ends it within a slice.
#include "Scripting/ScriptEngine.hpp"
#include "Scripting/SecondsText.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/Log.hpp"
#include "Platform/ScriptText.hpp"
#include "Driving/ScriptError.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <signal.h>

namespace movlark {

namespace {

constexpr double progressSlice = 0.25;
constexpr double pauseSlice = 0.1;
constexpr double idlePollInterval = 0.2;
constexpr double remainWithoutTarget = 0.5;
constexpr double focusSettle = 0.1;

// Whole milliseconds of a slice, truncated: the waits sleep in millisecond steps. The nudge keeps
// a slice that is whole up to rounding (0.1 s left after adding up tenths) from losing a
// millisecond.
double wholeMilliseconds(double seconds) {
    return std::floor(seconds * 1000 + 1e-6) / 1000;
}

// Whether the process still exists (a signal-0 probe). Ids of 0 or below would address a
// process group, never one process: they count as ended.
bool processIsRunning(int32_t pid) {
    if (pid <= 0) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

void ScriptEngine::nameWindow(std::uint32_t windowID, const std::string& name) {
    scriptWindowNames.insert_or_assign(windowID, name);
    watchedWindow = WatchedWindow{windowID, name};
}

void ScriptEngine::nameOpenedWindow(const std::string& app) {
    if (std::optional<std::uint32_t> window = windowManager->lastOpenedWindow()) nameWindow(*window, app);
}

bool ScriptEngine::recordedWindowClosed() {
    return activeWindow && windowManager->windowClosed(activeWindow->windowID);
}

std::optional<std::string> ScriptEngine::closedWindowMessage() {
    auto message = [](const std::string& name) { return "the window of " + name + " was closed"; };
    if (recordedWindowClosed()) {
        auto named = scriptWindowNames.find(activeWindow->windowID);
        if (named != scriptWindowNames.end()) return message(named->second);
        return message(activeWindow->applicationName.value_or("ID " + std::to_string(activeWindow->windowID)));
    }
    // The recorded window is usually the watched one too: it is asked about once.
    if (watchedWindow && !(activeWindow && activeWindow->windowID == watchedWindow->windowID) &&
        windowManager->windowClosed(watchedWindow->windowID))
        return message(watchedWindow->name);
    return std::nullopt;
}

void ScriptEngine::failIfWindowClosed(std::int64_t line) {
    if (std::optional<std::string> closed = closedWindowMessage())
        throw ScriptError::runtimeError(line, *closed);
}

void ScriptEngine::recordingWait(double seconds, std::optional<double> segmentSeconds) {
    ScriptPlatform::Clock& clock = *platform_.clock;
    double deadline = clock.now() + seconds;
    // A line rewritten in place is for a person at a terminal; in a log or a pipe it would be a
    // heap of carriage returns.
    const bool showProgress = !quiet_ && output_.isTerminal();
    while (true) {
        const double now = clock.now();
        // The first picture may arrive during the wait, so its time is asked for each slice.
        if (segmentSeconds && activeRecorder)
            if (const std::optional<double> origin = activeRecorder->clockOrigin())
                deadline = std::max(deadline, *origin + *segmentSeconds);
        if (!(now < deadline)) break;
        if (stopRequested()) return;
        // Nothing more can be recorded of a window that closed: the recording ends at the close.
        if (recordedWindowClosed()) break;
        if (showProgress) {
            const std::int64_t frames = activeRecorder ? activeRecorder->frameCount() : 0;
            printPartial("\r  Recording: " + oneDecimal(now - recordingStartTime) + "s, " +
                         std::to_string(frames) + " frames");
        }
        const double slice = wholeMilliseconds(std::min(deadline - now, progressSlice));
        if (slice <= 0) break;
        clock.sleep(slice);
    }
    if (showProgress) print("");
}

void ScriptEngine::interruptibleSleep(double seconds) {
    ScriptPlatform::Clock& clock = *platform_.clock;
    const double deadline = clock.now() + seconds;
    while (true) {
        const double now = clock.now();
        if (!(now < deadline)) return;
        if (stopRequested()) return;
        const double slice = wholeMilliseconds(std::min(deadline - now, pauseSlice));
        if (slice <= 0) return;
        clock.sleep(slice);
    }
}

void ScriptEngine::interruptibleInput(const std::function<void()>& input) {
    // The interrupt handler can only set the stop flag; a watcher turns the flag into a stop
    // request of the task the input runs under. It polls because a signal handler cannot wake a
    // waiting thread portably; the poll lasts only as long as the input does.
    constexpr auto watchInterval = std::chrono::milliseconds(20);
    std::stop_source interrupted;
    const std::stop_callback followCaller(CurrentTask::token(), [&] { interrupted.request_stop(); });
    std::jthread watcher([this, &interrupted, watchInterval](std::stop_token inputEnded) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!inputEnded.stop_requested()) {
            if (stopRequested()) {
                interrupted.request_stop();
                return;
            }
            wake.wait_for(lock, inputEnded, watchInterval, [] { return false; });
        }
    });
    const CurrentTask::Scope scope(interrupted.get_token());
    input();
}

void ScriptEngine::waitForScreenIdle(double timeout) {
    if (!activeRecorder) return;
    if (activeIsDeviceCapture) {
        print("Warning: 'wait until idle' has no effect during a simulator recording (frames arrive only "
              "when the "
              "capture stops). Use 'wait <seconds>' instead.");
        return;
    }
    ScriptPlatform::Clock& clock = *platform_.clock;
    const double start = clock.now();
    std::int64_t last = activeRecorder->frameCount();
    bool still = false;
    while (true) {
        if (!(timeout > clock.now() - start)) return;
        if (stopRequested()) return;
        // A closed window shows nothing more: it is as still as it will get.
        if (recordedWindowClosed()) return;
        clock.sleep(idlePollInterval);
        const std::int64_t current = activeRecorder->frameCount();
        if (still && current == last) return;
        still = current == last;
        last = current;
    }
}

void ScriptEngine::executeRemain(std::int64_t) {
    if (!activeRecorder) return;
    if (!segmentTargetDuration) {
        interruptibleSleep(remainWithoutTarget);
        return;
    }
    // The segment's time counts from its first picture once there is one.
    double segmentStart = recordingStartTime;
    if (const std::optional<double> origin = activeRecorder->clockOrigin())
        segmentStart = std::max(segmentStart, *origin);
    const double remaining = *segmentTargetDuration - (platform_.clock->now() - segmentStart);
    if (!(remaining > 0)) return;
    print("Remaining: " + oneDecimal(remaining) + "s...");
    recordingWait(remaining, segmentTargetDuration);
}

void ScriptEngine::ensureActiveWindowFocused() {
    std::optional<int32_t> pid = inputSimulator->targetPID ? inputSimulator->targetPID : lastCapturedPID;
    if (pid && !processIsRunning(*pid)) {
        log::warning("MovlarkCore: Target process (PID " + std::to_string(*pid) + ") is no longer running");
        inputSimulator->targetPID.reset();
        pid.reset();
    }
    if (activeRecorder && inputSimulator->targetPID) return;

    // The process the script captured is the one meant: a name can also match another window
    // of the same program (the user's own terminal beside the script's).
    if (pid) {
        for (const RunningApplication& application : windowManager->runningApplications()) {
            if (application.processID != *pid) continue;
            if (application.isActive) return;
            windowManager->activate(application.processID);
            sleepFixed(focusSettle);
            return;
        }
    }

    const std::optional<std::string> name = activeAppName ? activeAppName : lastCapturedAppName;
    if (!name) return;
    const std::string wanted = scripttext::lowercased(*name);
    for (const RunningApplication& application : windowManager->runningApplications()) {
        if (application.name.empty()) continue;
        if (scripttext::lowercased(application.name).find(wanted) == std::string::npos) continue;
        if (application.isActive) return;
        windowManager->activate(application.processID);
        sleepFixed(focusSettle);
        return;
    }
}

void ScriptEngine::sleepFixed(double seconds) {
    platform_.clock->sleep(seconds);
}

} // namespace movlark
