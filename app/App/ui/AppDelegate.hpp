#pragma once

#include "App/LaunchIntent.hpp"
#include "Shell/NotificationCenter.hpp"
#include "App/SingleInstance.hpp"
#include "Shell/UnopenedFiles.hpp"

#include <QPointer>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace movlark {

class DiagnosticsActions;
class QtDiagnosticsPresenter;

class ApplicationMenu;
class ApplicationRecordingServices;
class WorkLanes;
class ControlPanel;
class FloatingThumbnail;
class GIFViewerManager;
class PreviewEditors;
class RecordingController;
class RecordingState;
class SelectionOverlay;
class SettingsShell;
class StatusBarController;

// The spine of the application: builds every long-lived controller in a fixed order, decides why
// the program was started and, from that, whether the home window and the first-run splash open.
// It also answers the events a running instance receives: files to open, the login link (only
// while launching) and a plain restart (reopen). Made once, after the QApplication; lives until
// the event loop has ended. Main thread only.
class AppDelegate {
public:
    // `args` are the program's arguments without argv[0]; MOVLARK_CLI is read from the environment.
    // Fixes the first intent and the uptime the reopen rule counts from. `lanes` run the work off
    // the GUI thread: the viewers' and editors' on the interactive lane, the library's thumbnails
    // on their own; the caller keeps them until the delegate is gone.
    AppDelegate(std::vector<std::string> args, WorkLanes& lanes);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence; once. Before it, handleOpenDocuments() queues files and handleGetURL()
    // may mark a login launch; the program's own arguments arrive that way.
    void applicationDidFinishLaunching();

    // Files and file: URIs of GIFs and movies (by extension, any case) open in viewers, at once
    // after launch, else at the end of launch; a notice names the files not opened and why (other
    // kinds, not on this computer, past the most one start opens). Relative paths are taken from
    // `cwd`.
    void handleOpenDocuments(const std::vector<std::string>& items, const std::string& cwd);
    // The login link, before launch has finished, marks a login launch; anything else is ignored.
    void handleGetURL(std::string_view url);
    // A plain restart while running: shows the home window, except within 30 s of a login launch
    // while the home window is closed. Returns whether it showed it.
    bool handleReopen();
    // What a later `movlark-app ARG…` handed over: documents, links, the developer flags, or
    // (with no argument) a reopen.
    void handleInstanceMessage(const InstanceMessage& message);

    // Null until the launch sequence has built them; present for the rest of the process after.
    StatusBarController* statusBarController() const { return statusBarController_.get(); }
    GIFViewerManager* viewerManager() const { return viewerManager_.get(); }
    RecordingState* recordingState() const;
    RecordingController* recordingController() const { return recording_.get(); }
    PreviewEditors* previewEditors() const { return editors_.get(); }
    FloatingThumbnail* floatingThumbnail() const { return floatingThumbnail_.get(); }

    LaunchIntent launchIntent() const { return launchIntent_; }
    const std::vector<std::string>& arguments() const { return context_.args; }
    const LaunchContext& launchContext() const { return context_; }
    bool isLaunching() const { return viewerManager_ == nullptr; }

    // Kept alive for interface tests that show a panel or overlay on their own.
    void setUITestControlPanel(std::unique_ptr<ControlPanel> panel);
    void setUITestSelectionOverlay(std::unique_ptr<SelectionOverlay> overlay);
    ControlPanel* uitestControlPanel() const { return uitestControlPanel_.get(); }
    SelectionOverlay* uitestSelectionOverlay() const { return uitestSelectionOverlay_.get(); }

    // The delegate of this process while it exists, else null.
    static AppDelegate* shared();

    // true when MOVLARK_CLI is exactly "1" or "--no-splash" is among this process's arguments.
    bool isCLILaunch() const { return context_.isCLILaunch(); }
    // The splash decision for `intent` (grants probed here).
    void showSplashIfNeeded(LaunchIntent intent);

    // Log and frame-store maintenance (the frame-store sweep runs on `sweeper`, which the caller
    // keeps until it may join).
    static void runLaunchMaintenance(std::jthread& sweeper);
    // Compares the installed command-line tool with the latest release; posts
    // cliUpdateAvailableChanged and sends one notice per new release. Blocks on the shell search
    // and the network, so it runs off the main thread; the post and the notice happen on the main
    // executor. Stops early, posting nothing, once the caller's CurrentTask is cancelled.
    static void runLaunchCLIUpdateCheck();

private:
    void openPending();
    void openDeveloperCommands(const std::vector<std::string>& args, const std::string& cwd);
    void registerObservers();
    void startPermissionProbe();

    WorkLanes& lanes_;
    LaunchContext context_;
    LaunchIntent launchIntent_;
    double launchedAtUptime_;
    std::vector<std::filesystem::path> pendingGIFURLs_;
    UnopenedFiles pendingUnopened_;
    std::vector<std::string> pendingDeveloperArgs_;
    std::string pendingCwd_;
    bool receivedLoginLaunchURL_ = false;
    bool launched_ = false;

    std::filesystem::path program_;
    std::jthread sweeper_;
    std::jthread cliUpdateCheck_;
    std::jthread permissionProbe_;
    std::jthread permissionDiagnostic_;
    // What a recording reaches; declared before the controller that uses it, so it goes last.
    std::unique_ptr<ApplicationRecordingServices> recordingServices_;
    std::unique_ptr<RecordingController> recording_;
    std::unique_ptr<SettingsShell> settingsShell_;
    std::unique_ptr<GIFViewerManager> viewerManager_;
    std::unique_ptr<FloatingThumbnail> floatingThumbnail_;
    std::unique_ptr<PreviewEditors> editors_;
    // The tray menu's diagnostics commands; declared before the controller, which calls them.
    std::unique_ptr<QtDiagnosticsPresenter> diagnosticsPresenter_;
    std::unique_ptr<DiagnosticsActions> diagnosticsActions_;
    std::unique_ptr<StatusBarController> statusBarController_;
    std::unique_ptr<ApplicationMenu> applicationMenu_;
    std::unique_ptr<ControlPanel> uitestControlPanel_;
    std::unique_ptr<SelectionOverlay> uitestSelectionOverlay_;
    std::vector<NotificationCenter::Observation> observers_;
};

} // namespace movlark
