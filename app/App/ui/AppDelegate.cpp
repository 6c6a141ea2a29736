#include "App/ui/AppDelegate.hpp"

#include "App/LaunchEvents.hpp"
#include "App/LoginMigration.hpp"
#include "App/UITestLibrarySeeder.hpp"
#include "App/ui/ApplicationMenu.hpp"
#include "App/ui/ApplicationRecordingServices.hpp"
#include "App/ui/CaptureBenchmark.hpp"
#include "App/ui/DBusNotificationBackend.hpp"
#include "App/ui/SettingsShell.hpp"
#include "App/ui/UITestHooks.hpp"
#include "Diagnostics/AnalyticsLogger.hpp"
#include "Diagnostics/CrashReporter.hpp"
#include "Diagnostics/DiagnosticsActions.hpp"
#include "Diagnostics/DiagnosticsLaunch.hpp"
#include "Diagnostics/ui/QtDiagnosticsPresenter.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Encoding/OutputFormatForFile.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Library/ui/FloatingThumbnail.hpp"
#include "Library/ui/MainWindowController.hpp"
#include "Permissions/PermissionManager.hpp"
#include "Permissions/ui/SplashWindowController.hpp"
#include "Platform/Log.hpp"
#include "Platform/PartFileNotes.hpp"
#include "Platform/PermissionProbe.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/TempFolder.hpp"
#include "Recording/ControlPanel.hpp"
#include "Recording/CoreRecordingEncoders.hpp"
#include "Recording/RecordingRecovery.hpp"
#include "Recording/SelectionOverlay.hpp"
#include "Recording/ui/RecordingController.hpp"
#include "Settings/SettingsManager.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Shell/BackgroundQueue.hpp"
#include "Shell/NotificationManager.hpp"
#include "Shell/Trace.hpp"
#include "Shell/UpdateManager.hpp"
#include "Shell/WorkLanes.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Shell/ui/QuitRequest.hpp"
#include "StatusBar/CLIUpdateAvailability.hpp"
#include "StatusBar/ui/StatusBarController.hpp"
#include "Types/VersionUtils.hpp"
#include "Updates/CLIInstaller.hpp"
#include "Viewer/ui/GIFViewerManager.hpp"
#include "Viewer/ui/PreviewEditors.hpp"

#include <QSystemTrayIcon>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <unistd.h>

namespace movlark {

namespace {

AppDelegate* gShared = nullptr;

// Frame files older than this are left from a run that ended without cleaning up.
constexpr double kOrphanFrameAgeSeconds = 3600;
// Part files and lone kept frames untouched this long are left by a write that was cut off: a
// writer at work (a script or the MCP server may share the folders) changes its file far more often.
constexpr std::chrono::minutes kLeftoverAge{10};

constexpr std::string_view kOnboardingKey = PermissionManager::kHasCompletedOnboardingKey;
constexpr std::string_view kLastNotifiedCLIVersionKey = "lastNotifiedCLIVersion";

std::filesystem::path programPath() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

} // namespace

AppDelegate::AppDelegate(std::vector<std::string> args, WorkLanes& lanes)
    : lanes_(lanes), context_(LaunchContext::current(args)), launchIntent_(firstLaunchIntent(context_)),
      launchedAtUptime_(systemUptimeSeconds()), program_(programPath()) {
    gShared = this;
    BackgroundQueue::publish(&lanes_.interactive());
}

AppDelegate::~AppDelegate() {
    // The launch checks wait on a login shell and the network: told to stop first, they end
    // (their runs and requests cut short) while the rest comes down, and the joins at the end
    // of this destructor find them finished instead of holding up the quit.
    cliUpdateCheck_.request_stop();
    permissionProbe_.request_stop();
    // Undo in the reverse order of building: nothing may call into a controller already gone.
    observers_.clear();
    QuitRequest::setDeferral(nullptr);
    QuitRequest::setFinalStep(nullptr);
    if (recording_) recording_->state().onStateChange = nullptr;
    uitestControlPanel_.reset();
    uitestSelectionOverlay_.reset();
    applicationMenu_.reset();
    statusBarController_.reset();
    MainWindowController::shared().discard();
    if (recordingServices_) {
        recordingServices_->setFloatingThumbnail(nullptr);
        recordingServices_->setPreviewEditors(nullptr);
    }
    floatingThumbnail_.reset();
    editors_.reset();
    viewerManager_.reset();
    settingsShell_.reset();
    recording_.reset();
    if (gShared == this) {
        gShared = nullptr;
        BackgroundQueue::publish(nullptr);
    }
}

AppDelegate* AppDelegate::shared() {
    return gShared;
}

RecordingState* AppDelegate::recordingState() const {
    return recording_ ? &recording_->state() : nullptr;
}

void AppDelegate::setUITestControlPanel(std::unique_ptr<ControlPanel> panel) {
    uitestControlPanel_ = std::move(panel);
}

void AppDelegate::setUITestSelectionOverlay(std::unique_ptr<SelectionOverlay> overlay) {
    uitestSelectionOverlay_ = std::move(overlay);
}

void AppDelegate::applicationDidFinishLaunching() {
    if (launched_) return;
    launched_ = true;
    const std::vector<std::string>& args = context_.args;

    // The first change of an unreadable preferences file moves it aside: the user is told where
    // its copy is, by a notice once the event loop runs (the handler may run on any thread, with
    // the store locked).
    PreferencesStore::setKeptAsideHandler(
        [](const std::filesystem::path&, const std::filesystem::path& copy) {
            QtMainExecutor::shared().post([copy] { NotificationManager::notifyPreferencesKeptAside(copy); });
        });
    if (context_.has("--reset-onboarding")) PreferencesStore::standard().setBoolean(kOnboardingKey, false);
    if (const auto count = UITestLibrarySeeder::entryCount(args)) UITestLibrarySeeder::seed(*count);
    if (context_.has("--permission-diagnostic")) {
        permissionDiagnostic_ = std::jthread([] { PermissionManager::writeDiagnostic(); });
    }

    runLaunchMaintenance(sweeper_);
    // The launch's own settings (the login item's move to the helper, the quality preset of a
    // fresh or upgraded installation) are one write at most: the file also holds the library,
    // which may be megabytes.
    bool loginItemMigrated = true;
    SettingsManager::store().update([&](PreferencesStore::Edit& preferences) {
        if (!program_.empty()) loginItemMigrated = migrateLoginItemWithin(program_, preferences);
        SettingsManager::seedQualityPresetIfNeeded(preferences);
    });
    if (!loginItemMigrated) migrateLoginItemAtLaunch(program_);
    // The log sweep, crash capture (with consent; earlier crashes delivered), analytics and the
    // session record.
    DiagnosticsLaunch::run(QtMainExecutor::shared());
    cliUpdateCheck_ = std::jthread([](std::stop_token stop) {
        CurrentTask::Scope scope(stop);
        runLaunchCLIUpdateCheck();
    });
    UpdateManager::shared();
    DBusNotificationBackend::install();
    NotificationManager::setup();

    viewerManager_ = std::make_unique<GIFViewerManager>(QtMainExecutor::shared(), lanes_.interactive());
    recordingServices_ = std::make_unique<ApplicationRecordingServices>();
    recordingServices_->setSplashNudge([] { SplashWindowController::nudge(); });
    recording_ = std::make_unique<RecordingController>(*recordingServices_);
    RecordingState& state = recording_->state();
    floatingThumbnail_ = std::make_unique<FloatingThumbnail>(*viewerManager_);
    recordingServices_->setFloatingThumbnail(floatingThumbnail_.get());
    editors_ =
        std::make_unique<PreviewEditors>(*recordingServices_, state, *viewerManager_, lanes_.interactive());
    recordingServices_->setPreviewEditors(editors_.get());
    // The library's thumbnails have a lane of their own: a viewer never waits behind them.
    MainWindowController::shared().configure(state, *viewerManager_, lanes_.thumbnails());
    diagnosticsPresenter_ = std::make_unique<QtDiagnosticsPresenter>();
    diagnosticsActions_ =
        std::make_unique<DiagnosticsActions>(QtMainExecutor::shared(), *diagnosticsPresenter_);
    StatusBarController::Commands trayCommands;
    trayCommands.exportDiagnostics = [actions = diagnosticsActions_.get()] { actions->exportToFile(); };
    trayCommands.reportLastCrash = [actions = diagnosticsActions_.get()] { actions->reportLastCrash(); };
    statusBarController_ = std::make_unique<StatusBarController>(
        state, *viewerManager_, QtMainExecutor::shared(), std::move(trayCommands));
    SplashWindowController::setTrayGeometryProvider([]() -> std::optional<QRect> {
        AppDelegate* delegate = AppDelegate::shared();
        if (!delegate || !delegate->statusBarController()) return std::nullopt;
        const QRect geometry = delegate->statusBarController()->trayIcon().geometry();
        return geometry.isValid() ? std::optional<QRect>(geometry) : std::nullopt;
    });

    // The shortcut and the settings observers; a new shortcut goes live only while no capture runs.
    SettingsObservers::Ports ports;
    ports.mayReconfigure = [&state] {
        const RecordingPhase phase = state.phase();
        return phase == RecordingPhase::idle || phase == RecordingPhase::selecting ||
               phase == RecordingPhase::ready;
    };
    ports.crashConsentChanged = [](bool enabled) { CrashReporter::shared().handleConsentChange(enabled); };
    ports.analyticsEnabled = [] { AnalyticsLogger::shared().writeLogEntry("analytics_enabled"); };
    settingsShell_ = std::make_unique<SettingsShell>(
        program_,
        [] {
            Trace::record("hotkey");
            if (AppDelegate* delegate = AppDelegate::shared(); delegate && delegate->recording_)
                delegate->recording_->state().handleHotkeyTrigger();
        },
        std::move(ports));
    registerObservers();
    // A quit nobody aimed at the recording keeps it: the encoding under way is finished into the
    // library first, and the preview editors' recordings are kept there as a cancelled save
    // keeps them.
    QuitRequest::setDeferral(
        [&state](std::function<void()> proceed) { return state.finishBeforeQuit(std::move(proceed)); });
    QuitRequest::setFinalStep([editors = editors_.get()] { editors->keepAllAtQuit(); });
    applicationMenu_ = std::make_unique<ApplicationMenu>(NotificationCenter::defaultCenter());

    state.onStateChange = [](RecordingPhase phase) {
        if (AppDelegate* delegate = AppDelegate::shared(); delegate && delegate->statusBarController_)
            delegate->statusBarController_->updateIcon(phase);
        const std::string name(rawValue(phase));
        CrashReporter::shared().recordBreadcrumb("recording_phase:" + name);
        if (SettingsManager::analyticsEnabled())
            AnalyticsLogger::shared().writeLogEntry("recording_phase",
                                                    AnalyticsLogger::Properties{{"phase", name}});
    };

    const bool openedDocuments = !pendingGIFURLs_.empty() || !pendingDeveloperArgs_.empty();
    openPending();

    launchIntent_ = settledLaunchIntent(context_, openedDocuments, receivedLoginLaunchURL_);
    Trace::record("launch", {{"intent", std::string(rawValue(launchIntent_))}, {"pid", int64_t(::getpid())}});
    if (launchIntent_ == LaunchIntent::normal) {
        PreferencesStore::standard().remove("showDockIcon");
        MainWindowController::shared().show();
    }
    if (launchIntent_ == LaunchIntent::openDocument) return;

    UITestHooks::schedule(args, *this);
    CaptureBenchmark::runIfRequested(args);
    UITestLibrarySeeder::showMainWindowIfSeeded(args);
    showSplashIfNeeded(launchIntent_);
    if (!context_.has("--uitesting")) startPermissionProbe();
}

void AppDelegate::openPending() {
    for (const std::filesystem::path& file : pendingGIFURLs_)
        viewerManager_->open(file);
    pendingGIFURLs_.clear();
    NotificationManager::notifyFilesNotOpened(pendingUnopened_);
    pendingUnopened_ = {};
    std::vector<std::string> commands;
    commands.swap(pendingDeveloperArgs_);
    openDeveloperCommands(commands, pendingCwd_);
}

// The application menu's commands become the status menu's: the menu never reaches the
// recording controller itself.
void AppDelegate::registerObservers() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const std::pair<std::string_view, StatusBarController::MenuAction> commands[] = {
        {SettingsNotification::menuRecordRegion, StatusBarController::MenuAction::region},
        {SettingsNotification::menuRecordWindow, StatusBarController::MenuAction::window},
        {SettingsNotification::menuRecordFullScreen, StatusBarController::MenuAction::fullScreen},
        {SettingsNotification::menuOpenGIF, StatusBarController::MenuAction::openGIF},
    };
    for (const auto& command : commands) {
        const StatusBarController::MenuAction action = command.second;
        observers_.push_back(
            center.addObserver(std::string(command.first), &QtMainExecutor::shared(), [action] {
                if (AppDelegate* delegate = AppDelegate::shared(); delegate && delegate->statusBarController_)
                    delegate->statusBarController_->perform(action);
            }));
    }
}

void AppDelegate::handleOpenDocuments(const std::vector<std::string>& items, const std::string& cwd) {
    SortedDocuments sorted = sortDocuments(items, cwd);
    const UnopenedFiles& unopened = sorted.unopened;
    // Only the count: an item may be any text a caller passed. The notice names them.
    if (const std::size_t refused = unopened.otherKinds.size() + unopened.notLocal.size())
        log::warning("Movlark: " + std::to_string(refused) +
                     " of the items handed over name no GIF file or movie; left unopened");
    if (const std::size_t left = unopened.overLimit.size())
        log::warning("Movlark: opened the first " + std::to_string(sorted.files.size()) + " of " +
                     std::to_string(sorted.files.size() + left) + " files handed over; " +
                     std::to_string(left) + " left unopened");
    // The notices can be shown once the launch has connected them.
    if (isLaunching()) {
        pendingGIFURLs_.insert(pendingGIFURLs_.end(), sorted.files.begin(), sorted.files.end());
        pendingUnopened_.append(unopened);
        return;
    }
    for (const std::filesystem::path& file : sorted.files)
        viewerManager_->open(file);
    NotificationManager::notifyFilesNotOpened(unopened);
}

void AppDelegate::handleGetURL(std::string_view url) {
    if (!isLaunching() || !isLoginLaunchURL(url)) return;
    receivedLoginLaunchURL_ = true;
    launchIntent_ = intentAfterLoginLaunchURL(context_);
}

bool AppDelegate::handleReopen() {
    const double elapsed = systemUptimeSeconds() - launchedAtUptime_;
    const bool homeOpen = MainWindowController::shared().window() != nullptr;
    const bool shows = !isLaunching() && reopenShowsHome(launchIntent_, elapsed, homeOpen);
    Trace::record("reopen", {{"shown", shows}});
    if (shows) MainWindowController::shared().show();
    return shows;
}

void AppDelegate::handleInstanceMessage(const InstanceMessage& message) {
    const ArgumentEvents split = splitLaunchArguments(message.args);
    if (split.isReopen()) {
        if (!isLaunching()) handleReopen();
        return;
    }
    handleOpenDocuments(split.documents, message.cwd);
    for (const std::string& url : split.urls)
        handleGetURL(url);
    if (isLaunching()) {
        pendingDeveloperArgs_.insert(pendingDeveloperArgs_.end(), split.developerCommands.begin(),
                                     split.developerCommands.end());
        pendingCwd_ = message.cwd;
    } else {
        openDeveloperCommands(split.developerCommands, message.cwd);
    }
}

// The developer tool's commands: "--show-home" opens the home window; "--show-thumbnail FILE
// [--temporary]" announces FILE as a finished recording; "--preview FILE" opens FILE in the
// preview editor (which then owns it like a fresh recording).
void AppDelegate::openDeveloperCommands(const std::vector<std::string>& args, const std::string& cwd) {
    auto resolve = [&cwd](const std::string& arg) {
        std::filesystem::path path(arg);
        return path.is_relative() && !cwd.empty() ? std::filesystem::path(cwd) / path : path;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--show-home") {
            MainWindowController::shared().show();
        } else if (arg == "--show-thumbnail" && i + 1 < args.size()) {
            const std::filesystem::path file = resolve(args[++i]);
            const bool temporary = i + 1 < args.size() && args[i + 1] == "--temporary";
            if (temporary) ++i;
            floatingThumbnail_->show(file, temporary);
        } else if (arg == "--preview" && i + 1 < args.size()) {
            const std::filesystem::path file = resolve(args[++i]);
            editors_->show(file, 0, outputFormatForFile(file));
        }
    }
}

void AppDelegate::showSplashIfNeeded(LaunchIntent intent) {
    if (context_.isCLILaunch() || intent == LaunchIntent::openDocument || intent == LaunchIntent::login)
        return;
    // The window-list test runs only when the plain one says no.
    const bool granted = PermissionProbe::current()->screenRecordingGranted() ||
                         PermissionManager::detectScreenRecordingViaWindowList();
    if (!shouldShowSplash(intent, context_.isCLILaunch(), PermissionManager::hasCompletedOnboarding(),
                          granted))
        return;
    SplashWindowController::show();
}

// Completes the onboarding in the background when permission is there already.
void AppDelegate::startPermissionProbe() {
    permissionProbe_ = std::jthread([](std::stop_token stop) {
        CurrentTask::Scope scope(stop);
        const bool granted = PermissionManager::detectScreenRecordingAsync();
        if (CurrentTask::isCancelled()) return;
        QtMainExecutor::shared().post([granted] {
            const std::string text = granted ? "true" : "false";
            PermissionManager::diagLog("Screen capture probe result: " + text);
            CrashReporter::shared().recordBreadcrumb("screen_recording_permission:" + text);
            if (granted && !PermissionManager::hasCompletedOnboarding()) {
                PermissionManager::markOnboardingCompleted();
                PermissionManager::diagLog("Force-completed onboarding: permission already granted");
            }
        });
    });
}

void AppDelegate::runLaunchMaintenance(std::jthread& sweeper) {
    sweeper = std::jthread([](std::stop_token stop) {
        // Recordings a quit did not wait for are finished first, into the library. A quit meanwhile
        // leaves the rest for the next start.
        try {
            CoreRecordingEncoders encoders;
            RecordingRecovery::finishPending(
                TempFolder::privateFolder(), encoders,
                [](const std::string& name) {
                    try {
                        return std::filesystem::exists(GIFHistoryManager::cacheDirectory() / name);
                    } catch (const std::exception&) {
                        return false; // no cache folder: nothing was moved into it
                    }
                },
                [](const RecordingRecovery::Finished& done) {
                    QtMainExecutor::shared().post([done] {
                        // Once in the library (now, or by the run that ended before it could say
                        // so), the kept frames go.
                        if (std::optional<GIFHistoryManager::Commit> kept =
                                GIFHistoryManager::commitCaptureOnce(done.file)) {
                            if (kept->added) {
                                NotificationManager::notifyKeptAtQuit(done.format, true);
                                Trace::record("output", {{"path", kept->path.string()},
                                                         {"format", std::string(rawValue(done.format))},
                                                         {"kept", true},
                                                         {"recovered", true}});
                            }
                        } else if (std::error_code error;
                                   std::filesystem::is_regular_file(done.file, error)) {
                            // The library still cannot take it (its folder is full or read-only):
                            // the file and its record stay for a start that can write there.
                            log::error("Movlark: a recording finished at start could not be added to the "
                                       "library; it stays for the next start (" +
                                       done.file.filename().string() + ")");
                            return;
                        } else {
                            log::error("Movlark: a recording finished at start could not be added to the "
                                       "library (" +
                                       done.file.filename().string() + ")");
                        }
                        RecordingRecovery::release(done.record);
                    });
                },
                stop);
        } catch (const std::exception& e) {
            log::warning(std::string("Movlark: recordings kept at the last quit not finished: ") + e.what());
        }
        try {
            const int removed =
                DiskFrameWriter::sweepOrphans(TempFolder::privateFolder(), kOrphanFrameAgeSeconds);
            if (removed > 0)
                log::info("Movlark: removed " + std::to_string(removed) + " orphaned frame files");
        } catch (const std::exception& e) {
            log::warning(std::string("Movlark: orphaned frame files not swept: ") + e.what());
        }
        // After the recovery above, which leaves every record it still needs with its frames.
        try {
            RecordingRecovery::sweepLeftovers(TempFolder::privateFolder(), kLeftoverAge);
            RecordingRecovery::sweepLeftovers(GIFHistoryManager::cacheDirectory(), kLeftoverAge);
            PartFileNotes::sweep(TempFolder::privateFolder(), kLeftoverAge);
        } catch (const std::exception& e) {
            log::warning(std::string("Movlark: files of interrupted writes not swept: ") + e.what());
        }
    });
}

void AppDelegate::runLaunchCLIUpdateCheck() {
    const std::optional<std::string> installed = CLIInstaller::detectInstalledPath();
    if (!installed) return;
    if (CurrentTask::isCancelled()) return;
    const std::optional<CLIUpdateStatus> status = CLIInstaller::checkUpdateStatus(*installed);
    if (!status || CurrentTask::isCancelled()) return;
    const bool newer = VersionUtils::isVersion(status->remoteVersion, status->localVersion);
    QtMainExecutor::shared().post([newer, remote = status->remoteVersion] {
        CLIUpdateAvailability::post(newer ? std::optional<std::string>(remote) : std::nullopt);
        if (!newer) return;
        PreferencesStore store = PreferencesStore::standard();
        if (store.string(kLastNotifiedCLIVersionKey) == remote) return;
        NotificationManager::notifyCLIUpdateAvailable(remote);
        store.setString(kLastNotifiedCLIVersionKey, remote);
    });
}

} // namespace movlark
