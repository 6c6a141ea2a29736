#include "App/ui/AppDelegate.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "App/ui/UITestHooks.hpp"
#include "Recording/ControlPanel.hpp"
#include "Recording/SelectionOverlay.hpp"
#include "Recording/ui/QtRecordingWindows.hpp"
#include "Settings/ui/SettingsWindowController.hpp"
#include "Viewer/ui/GIFViewerManager.hpp"

namespace movlark {

void UITestHooks::schedule(const std::vector<std::string>& args, AppDelegate& delegate) {
    Targets targets;
    targets.main = &QtMainExecutor::shared();
    // The hooks' own window maker, made once and kept for the process: the windows it makes may
    // outlive any one hook.
    static QtRecordingWindows* windows = new QtRecordingWindows(QtMainExecutor::shared());
    targets.windows = windows;
    // Held weakly: the hooks check that this very delegate is still the process's one.
    AppDelegate* held = &delegate;
    targets.alive = [held] { return AppDelegate::shared() == held; };
    targets.keepSelectionOverlay = [held](std::unique_ptr<SelectionOverlay> overlay) {
        held->setUITestSelectionOverlay(std::move(overlay));
    };
    targets.keepControlPanel = [held](std::unique_ptr<ControlPanel> panel) {
        held->setUITestControlPanel(std::move(panel));
    };
    targets.recordingState = [held] { return held->recordingState(); };
    targets.viewer = [held]() -> ViewerOpening* { return held->viewerManager(); };
    targets.openSettings = [] { SettingsWindowController::show(); };
    schedule(args, std::move(targets));
}

} // namespace movlark
