/*
 * Turns launch flags into delayed calls that open a settings window, overlay, panel or viewer with
 * fixed test content. schedule() matches the flags at once and posts one closure per match; the
 * closures share one Targets object, which so outlives the call. When a closure runs, it checks
 * what it needs and returns quietly if something is missing. Overlays and panels are handed to
 * their keeper before they are shown, and prepareSample() puts the viewer's picture on disk before
 * the viewer opens it.
 */
#include "App/ui/UITestHooks.hpp"

#include "App/LaunchArguments.hpp"
#include "Concurrency/MainExecutor.hpp"
#include "Platform/TempFolder.hpp"
#include "Foundation/UniqueFd.hpp"
#include "Recording/ControlPanel.hpp"
#include "Recording/RecordingState.hpp"
#include "Recording/RecordingWindows.hpp"
#include "Recording/SelectionOverlay.hpp"
#include "Viewer/ViewerOpening.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>

namespace movlark {

namespace {

// GIF89a, 1 × 1, no colour table, one image of one LZW-coded pixel.
constexpr std::array<uint8_t, 29> kSampleGIF = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00,
                                                0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                                0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// Compares whole arguments, not prefixes: "--uitesting-show-viewer" does not count as
// "--uitesting".
bool contains(const std::vector<std::string>& args, std::string_view flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// Has to come before the functions that reach the delegate: in the application they capture a bare
// AppDelegate pointer, and this check keeps a hook from following it once the delegate has gone.
bool alive(const UITestHooks::Targets& targets) {
    return !targets.alive || targets.alive();
}

// Fills the slots with functions that do nothing, so pressing the panel's buttons starts, stops or
// saves no recording; calling an empty std::function would throw instead.
ControlPanel::Callbacks inertCallbacks() {
    ControlPanel::Callbacks callbacks;
    callbacks.onStart = [] {};
    callbacks.onPauseResume = [] {};
    callbacks.onStop = [] {};
    callbacks.onStopAndSave = [] {};
    callbacks.onShare = [] {};
    callbacks.onCancel = [] {};
    callbacks.onDiskCriticalStop = [] {};
    callbacks.onAnnotationModeToggled = [](bool) {};
    callbacks.onAnnotationToolSelected = [](AnnotationTool) {};
    callbacks.onAnnotationColorSelected = [](AnnotationColor) {};
    return callbacks;
}

void showSelectionOverlay(const UITestHooks::Targets& targets) {
    if (!targets.windows) return;
    std::optional<RecordingScreen> screen = targets.windows->mainScreen();
    if (!screen) return;
    std::unique_ptr<SelectionOverlay> overlay = targets.windows->makeSelectionOverlay(*screen, {});
    if (!overlay) return;
    // Taken before the move below, which leaves overlay null. The keeper has to store the overlay,
    // because this pointer is used right after.
    SelectionOverlay* shown = overlay.get();
    // The overlay stays only while the delegate keeps it; without one it goes when the hook ends.
    if (alive(targets) && targets.keepSelectionOverlay) {
        targets.keepSelectionOverlay(std::move(overlay));
        shown->makeKeyAndOrderFront();
    }
}

void showControlPanel(const UITestHooks::Targets& targets, ControlPanel::Mode mode) {
    if (!targets.windows) return;
    std::optional<RecordingScreen> screen = targets.windows->mainScreen();
    if (!screen) return;
    ControlPanel::Settings settings;
    settings.mode = mode;
    settings.selectionRegion =
        Rect{UITestHooks::kPanelX, UITestHooks::kPanelY, UITestHooks::kPanelWidth, UITestHooks::kPanelHeight};
    settings.screen = *screen;
    settings.isFullScreen = false;
    settings.annotationsEnabled = false;
    std::unique_ptr<ControlPanel> panel = targets.windows->makeControlPanel(settings);
    if (!panel) return;
    panel->setCallbacks(inertCallbacks());
    ControlPanel* shown = panel.get();
    // With no keeper the panel would be destroyed on return, so it is given up before it is
    // ordered front.
    if (!alive(targets) || !targets.keepControlPanel) return;
    targets.keepControlPanel(std::move(panel));
    shown->orderFront();
    if (mode == ControlPanel::Mode::recording) shown->startTimer();
}

void showEncodingPanel(const UITestHooks::Targets& targets) {
    RecordingState* state = alive(targets) && targets.recordingState ? targets.recordingState() : nullptr;
    if (!state) return;
    // Read from the process, not from the list given to schedule(): without a separate
    // "--uitesting" there, the recording state is left untouched.
    const std::vector<std::string> args =
        targets.processArguments ? targets.processArguments() : LaunchArguments::processArguments();
    if (!contains(args, "--uitesting")) return;
    state->transition(RecordingPhase::encoding);
    state->encodingProgressObservable().set(0.45);
}

void showViewer(const UITestHooks::Targets& targets) {
    // Runs before the viewer is looked up, so the sample may be written even when nothing opens.
    std::optional<std::filesystem::path> sample = UITestHooks::prepareSample();
    if (!alive(targets) || !targets.viewer) return;
    ViewerOpening* viewer = targets.viewer();
    if (!viewer) return;
    // A sample that could not be made safely is left for the viewer to report as missing.
    std::filesystem::path file;
    try {
        file = sample ? *sample : UITestHooks::samplePath();
    } catch (const std::exception&) {
        return;
    }
    viewer->open(file);
}

} // namespace

std::filesystem::path UITestHooks::samplePath() {
    return TempFolder::privateFolder() / "sample.gif";
}

std::optional<std::filesystem::path> UITestHooks::prepareSample() {
    std::filesystem::path path;
    try {
        path = samplePath();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // O_EXCL makes the check for an existing file and the creation one step, so a file already
    // there is not truncated or written to.
    UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
        if (errno != EEXIST) return std::nullopt;
        // Something is there already: a sample of an earlier run is reused as it is, but only
        // when it is a plain file of ours, never a link or someone else's file.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
        return path;
    }
    std::size_t written = 0;
    while (written < kSampleGIF.size()) {
        // May write less than asked: if 10 of the 29 bytes go out, the next round starts at offset
        // 10 with 19 left.
        const ssize_t got = ::write(out.get(), kSampleGIF.data() + written, kSampleGIF.size() - written);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        written += static_cast<std::size_t>(got);
    }
    if (written != kSampleGIF.size()) {
        // A cut-off file must not stay: the next run would find a regular file of ours and reuse
        // it as it is.
        out.reset();
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

void UITestHooks::schedule(const std::vector<std::string>& args, Targets targets) {
    if (!targets.main) return;
    // Bound to the executor itself, not to targets, so it stays valid after the move on the next
    // line.
    MainExecutor& main = *targets.main;
    auto shared = std::make_shared<Targets>(std::move(targets));
    if (contains(args, "--uitesting-open-settings")) {
        main.postAfter(kDelaySeconds, [shared] {
            if (alive(*shared) && shared->openSettings) shared->openSettings();
        });
    }
    if (contains(args, "--uitesting-show-selection-overlay"))
        main.postAfter(kDelaySeconds, [shared] { showSelectionOverlay(*shared); });
    if (contains(args, "--uitesting-show-recording-panel"))
        main.postAfter(kDelaySeconds, [shared] { showControlPanel(*shared, ControlPanel::Mode::recording); });
    if (contains(args, "--uitesting-show-encoding-panel"))
        main.postAfter(kDelaySeconds, [shared] { showEncodingPanel(*shared); });
    if (contains(args, "--uitesting-show-viewer"))
        main.postAfter(kDelaySeconds, [shared] { showViewer(*shared); });
    if (contains(args, "--uitesting-show-control-panel"))
        main.postAfter(kDelaySeconds, [shared] { showControlPanel(*shared, ControlPanel::Mode::ready); });
}

} // namespace movlark
