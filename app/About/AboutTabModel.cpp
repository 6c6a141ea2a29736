/*
 * Keeps the About tab's state current by sending blocking service calls to a worker and applying
 * their results on the main thread. Each follow-up starts the next step, so a full refresh goes
 * from the tool's path to the release check to the AI hosts, and ends in detectionEnded.
 * detectionRunning_ keeps detections from overlapping, while isInstallingCLI, mcpRegistering and
 * the two sheet flags hold off competing runs. An install ends in a full refresh, a registration
 * run in a host refresh. The const queries near the end derive what is shown from that state and
 * change nothing.
 */
#include "About/AboutTabModel.hpp"

#include "Shell/Localizer.hpp"
#include "Types/VersionUtils.hpp"

#include <filesystem>
#include <utility>

namespace movlark {

namespace {

// What the sandboxed build's copy button puts on the clipboard: the command itself, whatever
// language the label beside it is shown in.
constexpr const char* kMCPInstallCommand = "movlark mcp-install";

// Reduces the host list to a set so that two detections can be compared by membership, whatever
// order the hosts were listed in.
std::set<MCPClient> installedSet(const std::vector<MCPClientStatus>& clients) {
    std::set<MCPClient> result;
    for (const MCPClientStatus& status : clients)
        if (status.installed) result.insert(status.client);
    return result;
}

} // namespace

AboutTabModel::AboutTabModel(std::shared_ptr<AboutServices> services, MainExecutor& main, Detach detach)
    : services_(std::move(services)), main_(main), detach_(std::move(detach)), alive_(std::make_shared<bool>(true)) {}

// Pending callbacks hold only a weak reference to this flag. Writing false also covers a callback
// that has it locked at this moment, which keeps the flag itself alive longer than the model.
AboutTabModel::~AboutTabModel() { *alive_ = false; }

void AboutTabModel::changed() {
    if (onChanged) onChanged();
}

// `work` gets the services as its argument and runs wherever detach_ puts it. `then` may capture
// the model, because it is called only after the alive check on the main thread.
template <class Result>
void AboutTabModel::inBackground(std::function<Result(AboutServices&)> work, std::function<void(Result)> then) {
    // The worker holds the services, never the model: the model may be gone when it finishes.
    std::weak_ptr<bool> alive = alive_;
    // Taken as a pointer because the worker posts its result even when the model has been
    // destroyed, so the executor must outlive every worker.
    MainExecutor* main = &main_;
    detach_([services = services_, work = std::move(work), then = std::move(then), alive, main]() mutable {
        // Held by shared pointer so that copying the posted closure does not copy the result. The
        // callback moves the value out, so the closure is good for one run.
        auto result = std::make_shared<Result>(work(*services));
        main->post([alive, then = std::move(then), result] {
            // The model lives and dies on the main thread, where this runs too, so it cannot
            // disappear between the check and the call.
            auto token = alive.lock();
            if (token && *token) then(std::move(*result));
        });
    });
}

void AboutTabModel::tabSelectionChanged(SettingsTab tab) {
    if (tab == SettingsTab::about) refreshIntegrationStatus();
}

// The running flag is cleared before any callback runs, so a callback may start a new detection.
// The waiting list is swapped out first, so a callback that queues another waiter adds to a fresh
// list and not to the one being walked.
void AboutTabModel::detectionEnded(std::function<void()> done) {
    detectionRunning_ = false;
    std::vector<std::function<void()>> waiting;
    waiting.swap(waitingForDetection_);
    if (done) done();
    for (std::function<void()>& waiter : waiting)
        if (waiter) waiter();
    // A callback above may already have started another detection. The queued refresh then stays
    // queued, and the end of that detection picks it up.
    if (!fullRefreshQueued_ || detectionRunning_) return;
    // Cleared before the refresh starts, so only requests made from here on queue another one.
    // Three full refreshes asked during one detection give a single run here, after which all
    // three callbacks are called.
    fullRefreshQueued_ = false;
    std::vector<std::function<void()>> queued;
    queued.swap(waitingForQueuedRefresh_);
    refreshCLIStatus([queued = std::move(queued)] {
        for (const std::function<void()>& waiter : queued)
            if (waiter) waiter();
    });
}

// The detecting state is shown at once, even when the refresh itself has to wait for the detection
// in flight.
void AboutTabModel::refreshCLIStatus(std::function<void()> done) {
    isDetectingCLI = true;
    changed();
    if (detectionRunning_) {
        fullRefreshQueued_ = true;
        if (done) waitingForQueuedRefresh_.push_back(std::move(done));
        return;
    }
    detectionRunning_ = true;
    inBackground<std::optional<std::string>>(
        [](AboutServices& s) { return s.detectInstalledPath(); },
        [this, done = std::move(done)](std::optional<std::string> path) mutable {
            cliInstalledPath = path;
            changed();
            // Shared ending for both outcomes of the path lookup. The tool row settles here, while
            // detectionRunning_ stays set until the host detection has finished too, so no other
            // detection slips in between.
            auto finish = [this, done = std::move(done)](bool available) mutable {
                updateAvailable = available;
                isDetectingCLI = false;
                changed();
                auto ended = [this, done = std::move(done)]() mutable { detectionEnded(std::move(done)); };
                // Without a tool, or in the sandboxed build, the hosts are not looked up, and the
                // host list and its ticks stay as they were.
                if (cliInstalledPath && !services_->isSandboxed()) {
                    refreshMCPStatus(true, std::move(ended));
                } else {
                    ended();
                }
            };
            // With no tool there is no local version to compare, so an earlier updateAvailable is
            // reset to false here.
            if (!path) {
                finish(false);
                return;
            }
            inBackground<std::optional<CLIUpdateStatus>>(
                [p = *path](AboutServices& s) { return s.checkUpdateStatus(p); },
                [finish = std::move(finish)](std::optional<CLIUpdateStatus> status) mutable {
                    // An unknown status counts as no update; the test on `status` must come first
                    // because the versions are read through it. The remote version is the first
                    // argument, the local one the second.
                    finish(status && VersionUtils::isVersion(status->remoteVersion, status->localVersion));
                });
        });
}

// The quiet refresh: it leaves isDetectingCLI and updateAvailable alone, so the tool row does not
// fall back to detecting. It is skipped, with `done` called at once, during a registration run or
// while a full refresh is pending. As isDetectingCLI starts out true, it does nothing until a
// first full refresh has settled that flag.
void AboutTabModel::refreshIntegrationStatus(std::function<void()> done) {
    if (isDetectingCLI || mcpRegistering) {
        if (done) done();
        return;
    }
    // Reached while another quiet refresh runs, or while a full one has settled the tool row and
    // is still looking up hosts.
    if (detectionRunning_) {
        if (done) waitingForDetection_.push_back(std::move(done));
        return;
    }
    detectionRunning_ = true;
    inBackground<std::optional<std::string>>(
        [](AboutServices& s) { return s.detectInstalledPath(); },
        [this, done = std::move(done)](std::optional<std::string> path) mutable {
            cliInstalledPath = path;
            changed();
            auto ended = [this, done = std::move(done)]() mutable { detectionEnded(std::move(done)); };
            if (path && !services_->isSandboxed()) {
                refreshMCPStatus(false, std::move(ended));
            } else {
                ended();
            }
        });
}

void AboutTabModel::refreshMCPStatus(bool showSpinner, std::function<void()> done) {
    if (showSpinner) {
        isDetectingMCP = true;
        changed();
    }
    // Taken before the worker starts, so a host counts as new when it was not in the list as it
    // stood when this detection began.
    std::set<MCPClient> previous = installedSet(mcpClients);
    inBackground<std::vector<MCPClientStatus>>(
        [](AboutServices& s) { return s.detectClients(); },
        [this, showSpinner, previous, done = std::move(done)](std::vector<MCPClientStatus> clients) {
            mcpClients = std::move(clients);
            std::set<MCPClient> now = installedSet(mcpClients);
            if (showSpinner) {
                mcpSelection = now;
            } else {
                // The user's ticks stay for hosts still there; a newly installed host comes in ticked.
                std::set<MCPClient> kept;
                // mcpSelection is read now and not when the detection began, so ticks changed
                // while the worker ran are respected.
                for (MCPClient client : mcpSelection)
                    if (now.count(client)) kept.insert(client);
                // With hosts A and B known before, only A ticked, and A, B and C found now, the
                // result is A and C: B stays unticked because it was already known.
                for (MCPClient client : now)
                    if (!previous.count(client)) kept.insert(client);
                mcpSelection = std::move(kept);
            }
            // Cleared for quiet runs too. A full refresh that found no tool never gets here, so
            // the flag may still have its starting value when a quiet refresh first finds one.
            isDetectingMCP = false;
            changed();
            if (done) done();
        });
}

// Runs in three stages: the install, a check whether the tool's folder is on the PATH, and a full
// refresh. On success isInstallingCLI stays set through all three; on failure it is cleared as
// soon as the outcome arrives.
void AboutTabModel::startInstall(std::optional<CLIInstallTier> tier, bool isUpdate, bool isReinstall) {
    // One run at a time: a second start would reset the log of the run in progress and race it.
    if (showingMCPInstallLog || isInstallingCLI) return;
    // An empty tier, the automatic choice, never equals usrLocal, so this stops only an explicit
    // request for that tier.
    if (tier == CLIInstallTier::usrLocal && systemWideInstallUnavailableReason()) return;
    isInstallingCLI = true;
    isUpdatingCLI = isUpdate;
    cliInstallStatus.reset();
    cliInstallSucceeded = false;
    installLogLines.clear();
    cliInstallErrorKind = CLIInstallErrorKind::none;
    pathFixDir.reset();
    pathFixed = false;
    showingInstallLog = true;
    changed();

    std::weak_ptr<bool> alive = alive_;
    MainExecutor* main = &main_;
    // Log lines are posted directly and not through inBackground, so they need their own alive
    // check before touching the model.
    auto appendLine = [this, alive](const std::string& line) {
        auto token = alive.lock();
        if (!token || !*token) return;
        installLogLines.push_back(line);
        changed();
    };
    inBackground<CLIInstallOutcome>(
        [tier, isUpdate, isReinstall, main, appendLine](AboutServices& s) {
            // Lines reach the log in order, and before the outcome, through the same queue.
            return s.install(tier, isUpdate, isReinstall, [main, appendLine](const std::string& line) {
                main->post([appendLine, line] { appendLine(line); });
            });
        },
        [this, isUpdate](CLIInstallOutcome outcome) {
            if (!outcome.succeeded) {
                cliInstallStatus = outcome.errorDescription;
                // The prefix matters: CLIInstallLogContent::isErrorLine picks out lines by their
                // first five characters, "Error".
                installLogLines.push_back("Error: " + outcome.errorDescription);
                cliInstallErrorKind =
                    outcome.appleEventsDenied ? CLIInstallErrorKind::appleEventsDenied : CLIInstallErrorKind::generic;
                isInstallingCLI = false;
                changed();
                return;
            }
            cliInstallSucceeded = true;
            changed();
            inBackground<std::optional<std::string>>(
                [](AboutServices& s) -> std::optional<std::string> {
                    // Looked up afresh because cliInstalledPath still holds the result from before
                    // this install. No folder comes back both when no tool is found and when the
                    // PATH needs no change.
                    std::optional<std::string> path = s.detectInstalledPath();
                    if (!path) return std::nullopt;
                    // For example, /opt/tools/bin/movlark gives /opt/tools/bin, the folder that
                    // has to be on the PATH.
                    std::string folder = std::filesystem::path(*path).parent_path().string();
                    if (!s.needsPathFix(folder)) return std::nullopt;
                    return folder;
                },
                [this, isUpdate](std::optional<std::string> folder) {
                    if (folder) {
                        pathFixDir = folder;
                        pathFixed = false;
                    }
                    cliInstallStatus = isUpdate
                                           ? Localizer::text("settings.install.updateSuccess", "Updated successfully!")
                                           : Localizer::text("settings.install.success", "Installed successfully!");
                    services_->removeLastNotifiedCLIVersion();
                    changed();
                    // If a detection is in flight this refresh is queued, and the callback waits
                    // for the queued run. Either way updateAvailable has been worked out anew
                    // before the notification goes out and new runs are allowed.
                    refreshCLIStatus([this] {
                        services_->postCLIUpdateAvailableChanged();
                        isInstallingCLI = false;
                        changed();
                    });
                });
        });
}

// Needs the tool's path because the hosts are registered with it. Hosts already registered are
// left out, so a repeated request with nothing new to do ends in runMCP without opening the sheet.
void AboutTabModel::registerMCPClients() {
    if (!cliInstalledPath) return;
    std::vector<MCPClient> targets;
    for (const MCPClientStatus& status : mcpClients)
        if (status.installed && mcpSelection.count(status.client) && !status.registered)
            targets.push_back(status.client);
    runMCP(true, std::move(targets));
}

void AboutTabModel::unregisterMCPClients() {
    std::vector<MCPClient> targets;
    for (const MCPClientStatus& status : mcpClients)
        if (mcpSelection.count(status.client) && status.registered) targets.push_back(status.client);
    runMCP(false, std::move(targets));
}

// Shared by both directions. isMCPInstalling ends when the results arrive, but mcpRegistering
// lasts until the hosts have been detected again, so the buttons and toggles stay disabled while
// the registered flags are out of date.
void AboutTabModel::runMCP(bool registering, std::vector<MCPClient> targets) {
    // The counterpart of the check in startInstall: neither kind of run starts while the other's
    // sheet is up.
    if (targets.empty() || showingInstallLog) return;
    mcpRegistering = true;
    mcpInstallLogLines.clear();
    isMCPInstalling = true;
    mcpInstallSucceeded = false;
    showingMCPInstallLog = true;
    changed();
    // The fallback can only apply to unregistering, which does not use the path;
    // registerMCPClients has already returned when there is none.
    std::string binaryPath = cliInstalledPath.value_or("");
    inBackground<std::vector<MCPInstallResult>>(
        [registering, targets = std::move(targets), binaryPath](AboutServices& s) {
            return registering ? s.registerClients(targets, binaryPath) : s.unregisterClients(targets);
        },
        [this](std::vector<MCPInstallResult> results) {
            // One failed host marks the whole run as failed, yet each result still gets its line
            // in the log.
            bool anyError = false;
            for (const MCPInstallResult& result : results) {
                mcpInstallLogLines.push_back(result.logLine());
                anyError = anyError || result.isError();
            }
            mcpInstallSucceeded = !anyError;
            isMCPInstalling = false;
            changed();
            // Asking for the spinner also resets the ticks to all installed hosts, whichever were
            // chosen for this run.
            refreshMCPStatus(true, [this] {
                mcpRegistering = false;
                changed();
            });
        });
}

void AboutTabModel::setSelected(MCPClient client, bool selected) {
    if (selected)
        mcpSelection.insert(client);
    else
        mcpSelection.erase(client);
    changed();
}

// On failure pathFixed stays false and pathFixDir is kept, so the action can be tried again; the
// message replaces the install's status text.
void AboutTabModel::fixPath() {
    if (!pathFixDir) return;
    if (services_->appendPathToRC(*pathFixDir)) {
        pathFixed = true;
    } else {
        cliInstallStatus = Localizer::text("settings.install.pathFixFailed", "Could not update PATH");
    }
    changed();
}

void AboutTabModel::copyExportLine() {
    if (pathFixDir) services_->copyToClipboard(exportLine(*pathFixDir));
}

void AboutTabModel::copyInstallCommand() { services_->copyToClipboard(services_->manualInstallCommand()); }

void AboutTabModel::copyMCPCommand() { services_->copyToClipboard(kMCPInstallCommand); }

void AboutTabModel::dismissInstallLog() {
    showingInstallLog = false;
    changed();
}

void AboutTabModel::dismissMCPInstallLog() {
    showingMCPInstallLog = false;
    changed();
}

// Detecting wins over a known path, so a path from an earlier detection is not shown as current.
AboutTabModel::CLIRow AboutTabModel::cliRow() const {
    if (isDetectingCLI) return CLIRow::detecting;
    return cliInstalledPath ? CLIRow::installed : CLIRow::notInstalled;
}

// The order matters: an available update is offered first, and the tool is called up to date only
// in a build that can ask for releases.
AboutTabModel::CLIAction AboutTabModel::cliAction() const {
    if (isDetectingCLI) return CLIAction::none;
    if (!cliInstalledPath) return CLIAction::installMenu;
    if (updateAvailable) return CLIAction::updateButton;
    return services_->updateChecksSetUp() ? CLIAction::upToDate : CLIAction::updatesNotSetUp;
}

bool AboutTabModel::showsSystemWideInstall() const { return !services_->isSandboxed(); }

// The presence of a value is itself the answer: startInstall tests it as a condition and ignores
// the text.
std::optional<std::string> AboutTabModel::systemWideInstallUnavailableReason() const {
    if (services_->systemWideInstallAvailable()) return std::nullopt;
    return Localizer::text("settings.cli.systemWideUnavailable",
                           "Unavailable in this build: no checksum is pinned for the install script");
}

bool AboutTabModel::showsReinstallLink() const { return cliInstalledPath && !updateAvailable && !isDetectingCLI; }

bool AboutTabModel::showsLimitationsNote() const {
    return !cliInstalledPath && !isDetectingCLI && services_->isSandboxed();
}

// After a successful install the text is set while isInstallingCLI is still true, so the line
// appears only once the closing refresh is done.
bool AboutTabModel::showsInstallStatusLine() const { return cliInstallStatus && !isInstallingCLI; }

bool AboutTabModel::showsMCPSpinner() const { return !services_->isSandboxed() && isDetectingMCP; }

// Three installed hosts with one of them registered give "1/3"; with none registered there is no
// counter, not "0/3".
std::optional<std::string> AboutTabModel::mcpCounter() const {
    if (services_->isSandboxed() || isDetectingMCP) return std::nullopt;
    int registered = 0;
    int installed = 0;
    for (const MCPClientStatus& status : mcpClients) {
        registered += status.registered ? 1 : 0;
        installed += status.installed ? 1 : 0;
    }
    if (registered == 0) return std::nullopt;
    return std::to_string(registered) + "/" + std::to_string(installed);
}

// The sandbox test comes first because host detection is skipped there and isDetectingMCP would
// otherwise leave the section empty.
AboutTabModel::MCPBody AboutTabModel::mcpBody() const {
    if (services_->isSandboxed()) return MCPBody::sandboxCommand;
    if (isDetectingMCP) return MCPBody::nothing;
    return installedHosts().empty() ? MCPBody::noHosts : MCPBody::hostList;
}

std::vector<MCPClientStatus> AboutTabModel::installedHosts() const {
    std::vector<MCPClientStatus> result;
    for (const MCPClientStatus& status : mcpClients)
        if (status.installed) result.push_back(status);
    return result;
}

// Applies the same test as registerMCPClients does when it collects its targets, so with a known
// tool path an enabled button finds at least one host.
bool AboutTabModel::canRegisterAll() const {
    if (mcpRegistering) return false;
    for (const MCPClientStatus& status : installedHosts())
        if (mcpSelection.count(status.client) && !status.registered) return true;
    return false;
}

bool AboutTabModel::canUnregisterAll() const {
    if (mcpRegistering) return false;
    for (const MCPClientStatus& status : installedHosts())
        if (mcpSelection.count(status.client) && status.registered) return true;
    return false;
}

std::string AboutTabModel::versionLine(const std::string& shortVersion, const std::string& buildNumber) {
    return "Version " + shortVersion + " (" + buildNumber + ")";
}

std::string AboutTabModel::exportLine(const std::string& folder) {
    // Inside double quotes the shell would still expand $, ` and \ of a folder's name, and a quote
    // or newline would end the line early: such a folder goes in single quotes instead.
    if (folder.find_first_of("\"$`\\\n") == std::string::npos) return "export PATH=\"" + folder + ":$PATH\"";
    // Nothing can be escaped inside single quotes, so each quote in the name closes the string,
    // adds an escaped quote and reopens it. A folder /opt/it's $x becomes '/opt/it'\''s $x'. A
    // quote on its own does not lead here, as it is harmless within double quotes.
    std::string quoted;
    for (char c : folder) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    // $PATH stays outside the single quotes, in double quotes of its own, because the shell must
    // still expand it.
    return "export PATH='" + quoted + "':\"$PATH\"";
}

} // namespace movlark
