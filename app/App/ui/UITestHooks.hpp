#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

class AppDelegate;
class ControlPanel;
class MainExecutor;
class RecordingState;
class RecordingWindows;
class SelectionOverlay;
class ViewerOpening;

// Launch flags that open one window or panel shortly after launch, for interface tests. Each flag
// is an exact argument; each hook runs once on the main thread 0.5 s after scheduling, in the
// order of the table in schedule(); several may be given together. No hook reports an error.
class UITestHooks {
public:
    // What the hooks reach in the application. Every function is checked at the time the hook
    // runs, so a delegate that has gone (alive() false) is simply skipped.
    struct Targets {
        MainExecutor* main = nullptr;
        RecordingWindows* windows = nullptr;
        // Whether the delegate still exists (the hooks hold it weakly); empty: always.
        std::function<bool()> alive;
        // Keep the overlay / panel alive (the delegate's uitestSelectionOverlay and
        // uitestControlPanel); a later panel replaces an earlier one.
        std::function<void(std::unique_ptr<SelectionOverlay>)> keepSelectionOverlay;
        std::function<void(std::unique_ptr<ControlPanel>)> keepControlPanel;
        std::function<RecordingState*()> recordingState;
        std::function<ViewerOpening*()> viewer;
        // The settings window on its current tab.
        std::function<void()> openSettings;
        // The process's own arguments, read again by the encoding-panel hook; empty: the
        // process's command line.
        std::function<std::vector<std::string>()> processArguments;
    };

    // "--uitesting-open-settings", "--uitesting-show-selection-overlay",
    // "--uitesting-show-recording-panel", "--uitesting-show-encoding-panel" (only with
    // "--uitesting" among the process's arguments), "--uitesting-show-viewer",
    // "--uitesting-show-control-panel".
    static void schedule(const std::vector<std::string>& args, Targets targets);
    // The application's form over the delegate's windows, viewer, settings and recording state,
    // on the GUI thread.
    static void schedule(const std::vector<std::string>& args, AppDelegate& delegate);

    // privateFolder()/"sample.gif".
    static std::filesystem::path samplePath();
    // The viewer hook's picture: the 29-byte GIF written at samplePath() with
    // O_CREAT|O_EXCL|O_NOFOLLOW (0600) when nothing is there; a file already there is reused,
    // unchanged, only when it is a regular file we own (not a link). None when neither holds.
    static std::optional<std::filesystem::path> prepareSample();

    // The test rectangle of the two panel hooks, display-local points.
    static constexpr double kPanelX = 200, kPanelY = 200, kPanelWidth = 400, kPanelHeight = 300;
    static constexpr double kDelaySeconds = 0.5;
};

} // namespace movlark
