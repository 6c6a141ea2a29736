/*
 * Decides whether the screen may be captured by combining three probes, and leads the user through
 * a panel, alert or splash when permission seems to be missing. The gate tries the two cheap
 * probes first; if both fail it either points to the splash or goes on to the capture probe and a
 * panel that polls for the grant. Mutable data sits in one process-wide State, guarded by separate
 * locks or atomics because calls may come from several threads. setPresenter() has to run before a
 * panel can appear; without a presenter, a prompt that is needed counts as failed.
 */
#include "Permissions/PermissionManager.hpp"

#include "Shell/Localizer.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Diagnostics/LogFolder.hpp"
#include "Foundation/PartFile.hpp"
#include "Permissions/OverridePermissionProbe.hpp"
#include "Permissions/PermissionPresenter.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/Log.hpp"
#include "Platform/PermissionProbe.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/X11Connection.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace movlark {

namespace {

using Clock = std::chrono::steady_clock;

// Each lock covers only its own data, so a slow log write does not hold up the throttle or the
// cached display.
struct State {
    std::mutex hooksMutex;
    PermissionManager::TestHooks hooks;

    // The throttle of the capture probe. Monotonic, so a wall-clock step can neither hold the
    // probe back for ever nor make it run on every call.
    std::mutex throttleMutex;
    // Empty until the first combined check, which therefore runs the capture probe at once.
    std::optional<Clock::time_point> lastProbe;

    std::mutex displayMutex;
    std::optional<DisplayInfo> cachedDisplay;

    std::mutex logMutex;

    // Not owned. Callers load the pointer once into a local and use that, so a null check stays
    // valid for the pointer they go on to call.
    std::atomic<PermissionPresenter*> presenter{nullptr};
    // Set by the test override: every screen probe answers false.
    std::atomic<bool> screenDeniedForTesting{false};
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
State& state() {
    static State instance;
    return instance;
}

// Hands out a copy so that a hook runs after the lock is released; a hook that itself calls
// setTestHooks() would otherwise deadlock.
PermissionManager::TestHooks hooks() {
    State& s = state();
    std::lock_guard lock(s.hooksMutex);
    return s.hooks;
}

Clock::time_point now() {
    if (auto hook = hooks().now) return hook();
    return Clock::now();
}

// Sleeps `seconds`, cut short when the current task is cancelled (the caller then sees it).
void sleepCancellable(double seconds) {
    if (auto hook = hooks().sleep) return hook(seconds);
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    // Sleeps in slices of 50 ms, so a cancellation is noticed soon after it happens and not only
    // when the full time is over.
    while (Clock::now() < until && !CurrentTask::isCancelled())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// UTC in whole seconds, 20 characters plus the terminator, as in "2001-02-03T04:05:06Z". gmtime_r
// fills the caller's own struct, so threads logging at the same time do not share a buffer.
std::string isoTimestamp(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A probe that throws counts as not granted, so callers need no error handling of their own. The
// test denial comes first and keeps the probe from being asked.
bool preflight() {
    if (state().screenDeniedForTesting.load()) return false;
    try {
        return PermissionProbe::current()->screenRecordingGranted();
    } catch (...) {
        return false;
    }
}

bool accessibilityTrusted() {
    try {
        return PermissionProbe::current()->accessibilityTrusted();
    } catch (...) {
        return false;
    }
}

// Whether `window` carries the property at all, whatever its value (an empty title counts).
bool hasProperty(X11Connection& x, xcb_window_t window, xcb_atom_t atom) {
    if (atom == XCB_ATOM_NONE) return false;
    // Asks for zero bytes of the value: the reply still carries the property's type, which is None
    // when the window lacks the property.
    auto reply = fetchReply(x.get(), xcb_get_property_reply,
                            xcb_get_property(x.get(), 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
    return reply && reply->type != XCB_ATOM_NONE;
}

std::optional<uint32_t> cardinal(X11Connection& x, xcb_window_t window, xcb_atom_t atom) {
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    // The length is counted in 32-bit units, so 1 asks for the four bytes of a single cardinal.
    auto reply = fetchReply(x.get(), xcb_get_property_reply,
                            xcb_get_property(x.get(), 0, window, atom, XCB_ATOM_CARDINAL, 0, 1));
    // On a type mismatch the server reports the real type and sends no value, so type, format and
    // length must all hold before the four bytes are read.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

// Looks for one titled window that belongs to another process. A failed connection or an unusable
// window list gives false, which means "no evidence" and leaves the decision to the other probes.
bool windowListHeuristic() {
    try {
        X11Connection x;
        auto list = fetchReply(
            x.get(), xcb_get_property_reply,
            xcb_get_property(x.get(), 0, x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 16384));
        if (!list || list->type != XCB_ATOM_WINDOW || list->format != 32) return false;
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        // The length comes in bytes and a window id takes four: 12 bytes are three windows. The
        // request above caps the list at 16384 ids.
        const int count = xcb_get_property_value_length(list.get()) / 4;
        const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
        const xcb_atom_t netName = x.atom("_NET_WM_NAME");
        const auto ownPid = static_cast<uint32_t>(getpid());
        for (int i = 0; i < count; ++i) {
            std::optional<uint32_t> pid = cardinal(x, windows[i], pidAtom);
            // A window whose owner is unknown or ourselves says nothing about what we may see.
            if (!pid || *pid == ownPid) continue;
            if (hasProperty(x, windows[i], netName) || hasProperty(x, windows[i], XCB_ATOM_WM_NAME))
                return true;
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

void setCachedDisplay(std::optional<DisplayInfo> display) {
    State& s = state();
    std::lock_guard lock(s.displayMutex);
    s.cachedDisplay = std::move(display);
}

// Writes the whole file through a part file beside it, mode 0600. Throws on failure.
void replaceFile(const std::filesystem::path& destination, std::string_view bytes) {
    const std::filesystem::path part = PartFile::pathBeside(destination);
    PartFile::Guard guard(part);
    UniqueFd fd = PartFile::create(part);
    // Sets the mode explicitly, so the result does not depend on the process umask.
    if (::fchmod(fd.get(), 0600) != 0)
        throw std::filesystem::filesystem_error("fchmod", part,
                                                std::error_code(errno, std::generic_category()));
    std::size_t written = 0;
    // write() may take fewer bytes than offered; the loop continues from where it stopped and
    // retries after a signal. With empty input it never runs and an empty file is put in place.
    while (written < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw std::filesystem::filesystem_error("write", part,
                                                    std::error_code(errno, std::generic_category()));
        written += static_cast<std::size_t>(n);
    }
    PartFile::flushAndClose(fd, part);
    PartFile::moveIntoPlace(part, destination);
    // Released only after the move has succeeded; a throw at an earlier step leaves the guard
    // armed for the part file.
    guard.release();
}

// Moves a log that has grown past the cap to "<name>.1", replacing an older one. Only a regular
// file is moved; anything else at the path is left for the open below to refuse.
void rotateIfFull(const std::filesystem::path& log) {
    // lstat looks at the path itself, so a symbolic link fails the regular-file test and is not
    // followed.
    struct stat info {};
    if (::lstat(log.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    // The size is tested before the new line goes in: a log of 1048575 bytes stays and may end up
    // a little over the cap, one of 1048576 bytes is moved.
    if (static_cast<std::uintmax_t>(info.st_size) < PermissionManager::kDiagLogMaxBytes) return;
    std::filesystem::path rotated = log;
    rotated += ".1";
    std::error_code ignored;
    // A failed rename is ignored; the line is then appended to the oversized log and the next call
    // tries again.
    std::filesystem::rename(log, rotated, ignored);
}

// Returns false only when nothing was written, because diagLog() answers false by replacing the
// whole log with the one line.
bool appendLine(const std::filesystem::path& log, std::string_view line) {
    // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW makes the open fail
    // if the last path component is a symbolic link.
    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    UniqueFd file(fd);
    struct stat info {};
    // Checks the opened descriptor and not the path, so the file tested is the very one written
    // to.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // The mode given to open() applies only to a new file; this narrows an existing log, for
    // example one at 0644.
    if ((info.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
    std::size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return written > 0; // a partial line is already in; do not write it twice
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Shows the panel and waits for the grant, for 120 polls of one second or about two minutes. Once
// the panel is up, every way out closes it; false covers a missing presenter, a panel that cannot
// be shown, cancellation, closing by the user and running out of polls.
bool promptAndWaitForPermission() {
    PermissionPresenter* presenter = state().presenter.load();
    if (!presenter) return false;
    const std::string title = Localizer::text("permission.panel.title", "Movlark");
    const std::string message = Localizer::text(
        "permission.panel.message",
        "Screen recording permission is required to capture GIFs.\n\n"
        "Enable screen recording in the desktop's settings, then this will dismiss automatically.");
    if (!presenter->showPanel(title, message)) return false;

    // Probes directly, outside the throttle, so a permission that is already there ends the wait
    // without a first second of sleep.
    if (PermissionManager::detectScreenRecordingAsync()) {
        presenter->closePanel();
        return true;
    }
    PermissionManager::openScreenRecordingSettings();
    for (int poll = 0; poll < PermissionManager::kPanelPolls; ++poll) {
        sleepCancellable(1.0);
        // Tested right after the sleep, since a cancelled sleep returns early and must not lead to
        // another probe.
        if (CurrentTask::isCancelled() || !presenter->isPanelVisible()) {
            presenter->closePanel();
            return false;
        }
        // With polls a second apart, the throttle lets the capture probe run on about every fifth
        // one; those between rely on preflight and the window list.
        if (PermissionManager::isScreenRecordingGranted()) {
            presenter->closePanel();
            return true;
        }
    }
    presenter->closePanel();
    return false;
}

} // namespace

std::string_view rawValue(PermissionCheckResult result) {
    switch (result) {
    case PermissionCheckResult::granted:
        return "granted";
    case PermissionCheckResult::splashActive:
        return "splashActive";
    case PermissionCheckResult::denied:
        return "denied";
    case PermissionCheckResult::waitFailed:
        return "waitFailed";
    }
    return "granted";
}

bool PermissionManager::detectScreenRecordingViaWindowList() {
    // Tested ahead of the hook, so a test denial wins even when a windowList hook would answer
    // true.
    if (state().screenDeniedForTesting.load()) return false;
    if (auto hook = hooks().windowList) return hook();
    return windowListHeuristic();
}

// Runs on the calling thread and returns when the display list is in, despite its name. It leaves
// lastProbe alone, so a direct call does not delay the next throttled one.
bool PermissionManager::detectScreenRecordingAsync() {
    diagLog("detectScreenRecordingAsync CALLED");
    if (state().screenDeniedForTesting.load()) {
        diagLog("detectScreenRecordingAsync ERROR: screen recording is denied by the test override");
        return false;
    }
    std::vector<DisplayInfo> displays;
    try {
        displays = DisplayProvider::current()->activeDisplays();
    } catch (const std::exception& error) {
        diagLog(std::string("detectScreenRecordingAsync ERROR: ") + error.what());
        return false;
    }
    diagLog("detectScreenRecordingAsync OK: displays=" + std::to_string(displays.size()));
    // An empty list clears the cached display, whereas the error path above leaves the earlier one
    // in place.
    setCachedDisplay(displays.empty() ? std::nullopt : std::optional<DisplayInfo>(displays.front()));
    return !displays.empty();
}

// Combines the probes behind the throttle. After a probe at 0 s, a call at 3 s uses only the cheap
// checks, and a call at 5 s probes again because 5 is no longer below the interval.
bool PermissionManager::isScreenRecordingGranted() {
    const Clock::time_point current = now();
    bool throttled = false;
    {
        State& s = state();
        // Test and update share one lock, so of two simultaneous callers only one gets to probe.
        // The block ends before any probe starts, which keeps a slow one from blocking the others
        // here.
        std::lock_guard lock(s.throttleMutex);
        if (s.lastProbe && current - *s.lastProbe < std::chrono::duration<double>(kProbeInterval)) {
            throttled = true;
        } else {
            // Recorded before the outcome is known, so a failed probe uses up the interval just
            // like a successful one.
            s.lastProbe = current;
        }
    }
    if (throttled) {
        const bool cg = preflight();
        const bool list = detectScreenRecordingViaWindowList();
        diagLog(std::string("isScreenRecordingGranted: throttled, CGPreflight=") + boolText(cg) +
                ", windowList=" + boolText(list));
        return cg || list;
    }
    if (detectScreenRecordingAsync()) {
        diagLog("isScreenRecordingGranted: display probe confirmed permission");
        return true;
    }
    // Both checks run even if the first succeeds, so the log line shows each answer.
    const bool cg = preflight();
    const bool list = detectScreenRecordingViaWindowList();
    diagLog(std::string("isScreenRecordingGranted: display probe failed, CGPreflight=") + boolText(cg) +
            ", windowList=" + boolText(list));
    return cg || list;
}

// The order of the checks decides what the user sees: a granted permission shows no prompt, a user
// past onboarding gets the panel, and a first-run user is sent to the splash if its window exists.
PermissionCheckResult PermissionManager::ensureScreenCapturePermission() {
    PermissionPresenter* presenter = state().presenter.load();
    if (preflight() || detectScreenRecordingViaWindowList()) {
        // Permission already given leaves the splash nothing to ask for, so onboarding is recorded
        // as done and the splash closed.
        if (!hasCompletedOnboarding()) {
            markOnboardingCompleted();
            if (presenter) presenter->closeSplash();
        }
        return PermissionCheckResult::granted;
    }
    if (hasCompletedOnboarding()) {
        if (isScreenRecordingGranted()) return PermissionCheckResult::granted;
        return promptAndWaitForPermission() ? PermissionCheckResult::granted
                                            : PermissionCheckResult::waitFailed;
    }
    // Without a splash the panel takes over its role, and a grant obtained there also completes
    // onboarding.
    if (!presenter || !presenter->splashWindowExists()) {
        if (!promptAndWaitForPermission()) return PermissionCheckResult::waitFailed;
        markOnboardingCompleted();
        return PermissionCheckResult::granted;
    }
    // Does not wait for the splash: the recording is not started and the user has to ask for it
    // again.
    presenter->bringSplashForward();
    return PermissionCheckResult::splashActive;
}

void PermissionManager::showPermissionRequiredAlert() {
    PermissionPresenter* presenter = state().presenter.load();
    if (!presenter) return;
    const auto choice = presenter->runAlert(
        Localizer::text("permission.alert.title", "Screen Recording Permission Required"),
        Localizer::text(
            "permission.alert.message",
            "Movlark needs screen recording permission to capture GIFs.\n\n"
            "After granting permission in the desktop's settings, you may need to restart Movlark for the "
            "change to take effect."),
        Localizer::text("permission.alert.openSettings", "Open Desktop Settings"),
        Localizer::text("permission.alert.restart", "Restart Movlark"),
        Localizer::text("permission.alert.cancel", "Cancel"));
    switch (choice) {
    case PermissionPresenter::AlertChoice::openSettings:
        openScreenRecordingSettings();
        break;
    case PermissionPresenter::AlertChoice::restart:
        // Quitting when the new instance did not start would leave the user with nothing.
        if (!presenter->restartApplication())
            log::error("Movlark: the restarted instance could not be started");
        break;
    case PermissionPresenter::AlertChoice::cancel:
        break;
    }
}

void PermissionManager::openScreenRecordingSettings() {
    diagLog("openScreenRecordingSettings: this desktop has no screen-recording setting; nothing to open");
}

bool PermissionManager::hasCompletedOnboarding() {
    // A preference that was never written reads as not completed, which is the first-run case.
    return PreferencesStore::standard().boolean(kHasCompletedOnboardingKey).value_or(false);
}

void PermissionManager::markOnboardingCompleted() {
    // One write for both: the file also holds the library, which may be megabytes.
    const std::string version = AppInfo::shortVersion();
    PreferencesStore::standard().update([&](PreferencesStore::Edit& store) {
        store.setBoolean(kHasCompletedOnboardingKey, true);
        // An empty version removes the key, so the version of an earlier run cannot stay behind
        // beside the new completion flag.
        if (version.empty())
            store.remove(kLastCompletedOnboardingVersionKey);
        else
            store.setString(kLastCompletedOnboardingVersionKey, version);
    });
}

std::optional<std::string> PermissionManager::lastCompletedOnboardingVersion() {
    return PreferencesStore::standard().string(kLastCompletedOnboardingVersionKey);
}

void PermissionManager::setLastCompletedOnboardingVersion(const std::optional<std::string>& version) {
    PreferencesStore store = PreferencesStore::standard();
    if (version) {
        store.setString(kLastCompletedOnboardingVersionKey, *version);
    } else {
        store.remove(kLastCompletedOnboardingVersionKey);
    }
}

bool PermissionManager::isSandboxed() {
    // Only the presence of the variable counts; one set to an empty value still gives true.
    return std::getenv(kSandboxMarker) != nullptr;
}

std::filesystem::path PermissionManager::diagLogPath() {
    return LogFolder::path() / kDiagLogName;
}

std::filesystem::path PermissionManager::diagnosticPath() {
    return LogFolder::path() / kDiagnosticName;
}

void PermissionManager::diagLog(std::string_view message) {
    try {
        std::string line = isoTimestamp(std::chrono::system_clock::now());
        line += ' ';
        line += message;
        line += '\n';
        LogFolder::ensure();
        const std::filesystem::path log = diagLogPath();
        // Held over rotation, append and replacement, so no other thread can write between the
        // size check and the rename.
        std::lock_guard lock(state().logMutex);
        rotateIfFull(log);
        // Reached with nothing written, for instance when the path is a symbolic link. The
        // replacement goes through a part file, and the new log starts with this line.
        if (!appendLine(log, line)) replaceFile(log, line);
    } catch (...) {
        // The diagnostic trace must never disturb what it traces.
    }
}

void PermissionManager::writeDiagnostic() {
    const bool list = detectScreenRecordingViaWindowList();
    const bool cg = preflight();
    // Unthrottled, so each report holds a fresh result; it also updates the cached display and
    // adds its own lines to the log.
    const bool sc = detectScreenRecordingAsync();
    const bool ax = accessibilityTrusted();
    nlohmann::json document = {
        {"osVersion", AppInfo::osVersion()},
        {"timestamp", isoTimestamp(std::chrono::system_clock::now())},
        {"isSandboxed", isSandboxed()},
        {"screenRecording",
         {{"cgWindowListHeuristic", list},
          {"cgPreflightScreenCaptureAccess", cg},
          {"scShareableContent", sc}}},
        {"accessibility", {{"axIsProcessTrusted", ax}}},
    };
    try {
        LogFolder::ensure();
        replaceFile(diagnosticPath(), document.dump(2) + "\n");
    } catch (...) {
        // Leaves the earlier file as it was.
    }
}

std::optional<DisplayInfo> PermissionManager::cachedDisplay() {
    // Returns a copy made under the lock, so the caller's value is unaffected by later probes.
    State& s = state();
    std::lock_guard lock(s.displayMutex);
    return s.cachedDisplay;
}

void PermissionManager::setPresenter(PermissionPresenter* presenter) {
    state().presenter.store(presenter);
}

PermissionPresenter* PermissionManager::presenter() {
    return state().presenter.load();
}

bool PermissionManager::applyTestOverride(const std::vector<std::string>& arguments) {
    // The argument is required as well as the variable, so a stray MOVLARK_TEST_PERMISSIONS in the
    // environment changes nothing in a normal launch.
    if (std::find(arguments.begin(), arguments.end(), "--uitesting") == arguments.end()) return false;
    const char* value = std::getenv("MOVLARK_TEST_PERMISSIONS");
    if (!value) return false;
    std::optional<OverridePermissionProbe::Answers> answers = OverridePermissionProbe::parse(value);
    if (!answers) {
        log::warning(std::string("Movlark: MOVLARK_TEST_PERMISSIONS ignored: ") + value);
        return false;
    }
    PermissionProbe::setOverrideForTesting(std::make_shared<OverridePermissionProbe>(*answers));
    // Comparing the optional with false is true only for an explicit denial. With
    // "accessibility=denied" alone, screen is empty, the comparison is false, and the window-list
    // and capture probes keep working.
    state().screenDeniedForTesting.store(answers->screen == false);
    return true;
}

void PermissionManager::setTestHooks(TestHooks newHooks) {
    State& s = state();
    std::lock_guard lock(s.hooksMutex);
    s.hooks = std::move(newHooks);
}

void PermissionManager::resetForTesting() {
    setTestHooks({});
    State& s = state();
    {
        std::lock_guard lock(s.throttleMutex);
        s.lastProbe.reset();
    }
    setCachedDisplay(std::nullopt);
    s.screenDeniedForTesting.store(false);
}

} // namespace movlark
