#pragma once

#include "About/AboutServices.hpp"
#include "About/CLIInstallErrorKind.hpp"
#include "Concurrency/MainExecutor.hpp"
#include "Settings/SettingsTabSelection.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace movlark {

// The About tab without its widgets: the view state of the command-line tool section and of the
// AI host section, the triggers that refresh them, the install and registration runs, and what
// each part of the tab shows for that state.
//
// Everything here runs on the main thread. Blocking work (detection, installs, the AI hosts'
// files) goes to `detach`, which runs it on a worker; its result comes back through `main`. A run
// is not tied to the tab being on screen, but it is tied to the model: results that arrive after
// the model is gone are dropped. Competing runs are held off by the state flags, not by locks.
// Detection runs a login shell, which is slow: a refresh asked while one runs never starts a
// second beside it. A full refresh asked meanwhile runs once after it (however many were asked);
// a quiet one just waits for it.
// onChanged is called after every change of the state so a view can show it.
class AboutTabModel {
public:
    using Detach = std::function<void(std::function<void()>)>;

    AboutTabModel(std::shared_ptr<AboutServices> services, MainExecutor& main, Detach detach);
    ~AboutTabModel();
    AboutTabModel(const AboutTabModel&) = delete;
    AboutTabModel& operator=(const AboutTabModel&) = delete;

    std::function<void()> onChanged;

    // --- View state, with the values a fresh tab starts with.
    std::optional<std::string> cliInstalledPath;
    bool isDetectingCLI = true;
    bool updateAvailable = false;
    bool isInstallingCLI = false;
    std::optional<std::string> cliInstallStatus;
    bool cliInstallSucceeded = false;
    bool showingInstallLog = false;
    bool isUpdatingCLI = false;
    std::vector<std::string> installLogLines;
    CLIInstallErrorKind cliInstallErrorKind = CLIInstallErrorKind::none;
    std::optional<std::string> pathFixDir;
    bool pathFixed = false;
    std::vector<MCPClientStatus> mcpClients;
    bool isDetectingMCP = true;
    bool mcpRegistering = false;
    bool showingMCPInstallLog = false;
    std::vector<std::string> mcpInstallLogLines;
    bool isMCPInstalling = false;
    bool mcpInstallSucceeded = false;
    std::set<MCPClient> mcpSelection;

    // --- Triggers.
    // The tab came into view.
    void tabAppeared() { refreshCLIStatus(); }
    // "com.movlark.cliUpdateAvailableChanged".
    void cliUpdateAvailableChanged() { refreshCLIStatus(); }
    // The settings window became the key window.
    void settingsWindowBecameKey() { refreshIntegrationStatus(); }
    // The settings window's selection changed to `tab` (the initial value is no change).
    void tabSelectionChanged(SettingsTab tab);

    // --- Operations. `done` runs on the main thread when the operation has finished.
    void refreshCLIStatus(std::function<void()> done = {});
    void refreshIntegrationStatus(std::function<void()> done = {});
    void refreshMCPStatus(bool showSpinner, std::function<void()> done = {});
    // Ignored while a run is in progress or while the AI host result sheet is up, and for the
    // system-wide tier while that is unavailable.
    void startInstall(std::optional<CLIInstallTier> tier, bool isUpdate, bool isReinstall);
    void registerMCPClients();
    void unregisterMCPClients();
    void setSelected(MCPClient client, bool selected);

    // The sheet's PATH actions, for the folder in pathFixDir.
    void fixPath();
    void copyExportLine();
    // "Copy install command" (the install menu and the sheets).
    void copyInstallCommand();
    // The sandboxed build's copy button.
    void copyMCPCommand();
    void dismissInstallLog();
    void dismissMCPInstallLog();

    // --- What the tab shows.
    enum class CLIRow { detecting, installed, notInstalled };
    // updatesNotSetUp: a tool was found, but this build cannot ask for releases, so whether it is
    // up to date is not known.
    enum class CLIAction { none, updateButton, upToDate, updatesNotSetUp, installMenu };
    enum class MCPBody { sandboxCommand, nothing, noHosts, hostList };
    CLIRow cliRow() const;
    CLIAction cliAction() const;
    bool actionsEnabled() const { return !isInstallingCLI; }
    bool showsSystemWideInstall() const;
    // Offered but not usable in this build (no pinned checksum for the vendor's script): the menu
    // shows the entry disabled with this reason under it, and the run is never started.
    std::optional<std::string> systemWideInstallUnavailableReason() const;
    bool showsReinstallLink() const;
    bool showsLimitationsNote() const;
    bool showsInstallStatusLine() const;
    bool showsAIArea() const { return !isDetectingCLI; }
    // Within the AI area: the section, or the row asking for the command-line tool.
    bool showsMCPSection() const { return cliInstalledPath.has_value(); }
    bool showsMCPSpinner() const;
    // "registered/installed", when the section shows a counter.
    std::optional<std::string> mcpCounter() const;
    MCPBody mcpBody() const;
    std::vector<MCPClientStatus> installedHosts() const;
    bool canRegisterAll() const;
    bool canUnregisterAll() const;
    bool togglesEnabled() const { return !mcpRegistering; }
    // A detection (a full or a quiet refresh) is in flight.
    bool detectionRunning() const { return detectionRunning_; }

    // "Version <short> (<build>)".
    static std::string versionLine(const std::string& shortVersion, const std::string& buildNumber);
    // export PATH="<folder>:$PATH"
    static std::string exportLine(const std::string& folder);

private:
    void changed();
    // Runs `work` on a worker and `then` with its result on the main thread, while the model lives.
    template <class Result>
    void inBackground(std::function<Result(AboutServices&)> work, std::function<void(Result)> then);
    void runMCP(bool registering, std::vector<MCPClient> targets);
    // Ends the detection in flight: runs its `done`, then those of the refreshes that waited for
    // it, then the full refresh queued meanwhile, if any.
    void detectionEnded(std::function<void()> done);

    bool detectionRunning_ = false;
    std::vector<std::function<void()>> waitingForDetection_;
    bool fullRefreshQueued_ = false;
    std::vector<std::function<void()>> waitingForQueuedRefresh_;

    std::shared_ptr<AboutServices> services_;
    MainExecutor& main_;
    Detach detach_;
    std::shared_ptr<bool> alive_;
};

} // namespace movlark
