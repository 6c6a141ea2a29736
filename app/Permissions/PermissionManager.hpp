#pragma once

#include "Permissions/PermissionCheckResult.hpp"
#include "Platform/DisplayProvider.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

class PermissionPresenter;

// Whether the program may capture the screen, how the user is led to grant it, the record that
// first-run onboarding is done, and a diagnostic trace of every probe. Static operations; the
// blocking ones may be called from any thread except where noted.
//
// Probes on this desktop:
//   preflight             PermissionProbe::current()->screenRecordingGranted()
//   window-list heuristic a window of another process in _NET_CLIENT_LIST carries a title
//                         (_NET_WM_NAME or WM_NAME)
//   capture probe         DisplayProvider lists at least one monitor
// With the test override in force (MOVLARK_TEST_PERMISSIONS under "--uitesting") all three
// answer false.
struct PermissionManager {
    // The settings "pane" the alert and panel name; this desktop has none to open.
    static constexpr const char* kSettingsPaneURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
    static constexpr const char* kSandboxMarker = "APP_SANDBOX_CONTAINER_ID";
    static constexpr const char* kDiagLogName = "movlark_diag.log";
    static constexpr const char* kDiagnosticName = "movlark_diagnostic.json";
    static constexpr const char* kHasCompletedOnboardingKey = "hasCompletedOnboarding";
    static constexpr const char* kLastCompletedOnboardingVersionKey = "lastCompletedOnboardingVersion";
    // Past this size the log is moved to "movlark_diag.log.1" (one kept) and a new one begins.
    static constexpr std::uintmax_t kDiagLogMaxBytes = 1024 * 1024;
    static constexpr double kProbeInterval = 5.0;
    static constexpr int kPanelPolls = 120;

    // The combined check: the capture probe at most once per 5 s (monotonic clock) across all
    // callers, else preflight OR heuristic. Blocking.
    static bool isScreenRecordingGranted();
    // The capture probe; refreshes cachedDisplay(). Not throttled. Blocking.
    static bool detectScreenRecordingAsync();
    static bool detectScreenRecordingViaWindowList();

    // The gate in front of every interactive recording. Blocking (the permission panel's wait
    // polls once a second, cancellable through CurrentTask); call it off the GUI thread.
    static PermissionCheckResult ensureScreenCapturePermission();
    // The modal permission-required alert; returns when it is dismissed. Any thread.
    static void showPermissionRequiredAlert();
    // This desktop has no screen-recording settings pane: logs one line, opens nothing.
    static void openScreenRecordingSettings();

    static bool hasCompletedOnboarding();
    static void markOnboardingCompleted();
    static std::optional<std::string> lastCompletedOnboardingVersion();
    // Writes the preference, or removes it for none.
    static void setLastCompletedOnboardingVersion(const std::optional<std::string>& version);
    static bool isSandboxed();

    // Appends "<UTC ISO 8601> <message>\n" to the diagnostic log in the log folder. Errors are
    // ignored.
    static void diagLog(std::string_view message);
    // Runs every probe and replaces the diagnostic JSON in the log folder. Blocking.
    static void writeDiagnostic();

    // The first display of the last successful capture probe, none before one found a display.
    static std::optional<DisplayInfo> cachedDisplay();

    static std::filesystem::path diagLogPath();
    static std::filesystem::path diagnosticPath();

    // The toolkit side (panel, alert, splash); not owned; null removes it (the gate then treats
    // the splash as absent and the panel as impossible).
    static void setPresenter(PermissionPresenter* presenter);

    // Reads MOVLARK_TEST_PERMISSIONS ("screen=denied[,accessibility=denied]") when `arguments`
    // hold "--uitesting" and installs the matching test probe; ignored otherwise. Returns whether
    // an override was installed.
    static bool applyTestOverride(const std::vector<std::string>& arguments);

    // Seams for tests: the monotonic clock of the throttle, the one-second sleep of the panel's
    // wait, and the heuristic. Empty functions put the real ones back; reset() also forgets the
    // throttle time, cachedDisplay and the test override.
    struct TestHooks {
        std::function<std::chrono::steady_clock::time_point()> now;
        std::function<void(double seconds)> sleep;
        std::function<bool()> windowList;
    };
    static void setTestHooks(TestHooks hooks);
    static void resetForTesting();
};

} // namespace movlark
