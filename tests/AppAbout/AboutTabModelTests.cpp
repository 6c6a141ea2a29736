/*
 * Checks the state behind the About tab without a shell, a network or a window. A test scripts the
 * answers of a fake service, calls the tab as the user interface would, and looks at the state at
 * once, while the work is still queued. The harness then plays the worker jobs and the main-thread
 * continuations in turn, and the test checks the final state and the calls the fake recorded.
 * Because nothing queued runs by itself, the states in between can be checked without timing. The
 * last test covers the install sheet's content, which is computed from plain inputs.
 */
#include "About/AboutTabModel.hpp"
#include "About/CLIInstallLogContent.hpp"
#include "Shell/Localizer.hpp"
#include "TestDoubles/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using Row = AboutTabModel::CLIRow;
using Action = AboutTabModel::CLIAction;
using Body = AboutTabModel::MCPBody;

// The order of the flags is installed, then registered. They are independent:
// host(MCPClient::cursor, false, true) is a host that is registered although it is not installed.
MCPClientStatus host(MCPClient client, bool installed, bool registered) { return {client, installed, registered}; }

// Scripted answers; records what the tab asked for.
class FakeAboutServices : public AboutServices {
public:
    // The answer to detection, where no value means no tool. A successful install may replace it,
    // so a later detection can differ from an earlier one.
    std::optional<std::string> path;
    std::optional<CLIUpdateStatus> status;
    std::vector<std::string> installLog;
    // Holds the success flag, the error message and whether Apple events were denied. The default
    // is a success, so only the failure test has to script it.
    CLIInstallOutcome outcome{true, {}, false};
    // Set by the install run, as a real one would leave the tool.
    std::optional<std::string> pathAfterInstall;
    bool folderOnPath = false;
    bool appendSucceeds = true;
    std::vector<MCPClientStatus> clients;
    // Takes the place of `clients` when a register or unregister call is answered, so the
    // detection after the run sees its effect. It stays set, and a later run applies it again.
    std::vector<MCPClientStatus> clientsAfterRun;
    bool sandboxed = false;
    bool scriptPinned = true;
    bool updatesSetUp = true;

    int detectCalls = 0;
    int statusCalls = 0;
    int detectClientsCalls = 0;
    // One entry per run that reached the service; an entry without a value stands for the
    // automatic choice. A refused install therefore shows as a missing entry.
    std::vector<std::optional<CLIInstallTier>> installTiers;
    std::vector<std::vector<MCPClient>> registered, unregistered;
    std::vector<std::string> clipboard;
    std::vector<std::string> appended;
    int defaultRemoved = 0;
    int notificationsPosted = 0;

    std::optional<std::string> detectInstalledPath() override {
        ++detectCalls;
        return path;
    }
    std::optional<CLIUpdateStatus> checkUpdateStatus(const std::string&) override {
        ++statusCalls;
        return status;
    }
    // Replays the scripted log synchronously inside the worker job. The path changes only on
    // success, before the call returns, so the refresh that closes the run already finds the tool.
    // The two flags are ignored.
    CLIInstallOutcome install(std::optional<CLIInstallTier> tier, bool, bool,
                              const std::function<void(const std::string&)>& onLog) override {
        installTiers.push_back(tier);
        for (const std::string& line : installLog) onLog(line);
        if (outcome.succeeded && pathAfterInstall) path = pathAfterInstall;
        return outcome;
    }
    // Gives the same answer for any folder. With the default of `folderOnPath`, a fix is needed.
    bool needsPathFix(const std::string&) override { return !folderOnPath; }
    // Records the folder before reporting the scripted result, so failed attempts are in the list
    // too.
    bool appendPathToRC(const std::string& folder) override {
        appended.push_back(folder);
        return appendSucceeds;
    }
    std::vector<MCPClientStatus> detectClients() override {
        ++detectClientsCalls;
        return clients;
    }
    std::vector<MCPInstallResult> registerClients(const std::vector<MCPClient>& targets, const std::string&) override {
        registered.push_back(targets);
        return results(targets, MCPInstallResult::Kind::registered);
    }
    std::vector<MCPInstallResult> unregisterClients(const std::vector<MCPClient>& targets) override {
        unregistered.push_back(targets);
        return results(targets, MCPInstallResult::Kind::unregistered);
    }
    bool isSandboxed() override { return sandboxed; }
    bool systemWideInstallAvailable() override { return scriptPinned; }
    bool updateChecksSetUp() override { return updatesSetUp; }
    std::string manualInstallCommand() override { return "curl -fsSL https://example.test/install.sh | sh"; }
    void copyToClipboard(const std::string& text) override { clipboard.push_back(text); }
    void removeLastNotifiedCLIVersion() override { ++defaultRemoved; }
    void postCLIUpdateAvailableChanged() override { ++notificationsPosted; }

    // A host listed in `failing` gets an error result.
    std::set<MCPClient> failing;

private:
    // Gives one result per target in the order of the targets, which fixes the order of the log
    // lines a test expects. Hosts in `failing` get an error whichever kind of run it is.
    std::vector<MCPInstallResult> results(const std::vector<MCPClient>& targets, MCPInstallResult::Kind kind) {
        std::vector<MCPInstallResult> out;
        for (MCPClient client : targets) {
            if (failing.count(client))
                out.push_back({MCPInstallResult::Kind::error, client, "disk full"});
            else
                out.push_back({kind, client, {}});
        }
        // An empty list means that the run changes nothing, so a test that does not script a new
        // state keeps the old one.
        if (!clientsAfterRun.empty()) clients = clientsAfterRun;
        return out;
    }
};

// A tab whose worker jobs wait in a queue until the test runs them, and whose main-thread
// continuations wait in a ManualExecutor: runAll() plays both until nothing is left.
struct Harness {
    // Shared with the model, so a job that is still queued when the model is destroyed can go on
    // using the services.
    std::shared_ptr<FakeAboutServices> services = std::make_shared<FakeAboutServices>();
    ManualExecutor main;
    std::deque<std::function<void()>> jobs;
    // Declared last, so it is destroyed first, while the executor and the queue it uses still
    // exist. The job runner captures `this`, so a Harness must stay where it was built.
    std::unique_ptr<AboutTabModel> model = std::make_unique<AboutTabModel>(
        services, main, [this](std::function<void()> job) { jobs.push_back(std::move(job)); });

    // The outer loop is needed because each side can feed the other: a job posts a continuation,
    // and a continuation may start the next job, as the refresh after an install does. It returns
    // only when both queues are empty.
    void runAll() {
        while (!jobs.empty() || main.pendingCount() > 0) {
            while (!jobs.empty()) {
                // The job is taken off the queue before it runs, so jobs added meanwhile cannot
                // disturb which one is removed.
                auto job = std::move(jobs.front());
                jobs.pop_front();
                job();
            }
            main.runPending();
        }
    }
    AboutTabModel& tab() { return *model; }
};

// Both detecting flags are set by construction, before any refresh was asked for. The tab thus
// shows that it is looking, and does not claim for a moment that no tool is installed.
TEST(AboutTabModel, FreshTabDetectsUntilTheFirstRefreshEnds) {
    Harness h;
    EXPECT_TRUE(h.tab().isDetectingCLI);
    EXPECT_TRUE(h.tab().isDetectingMCP);
    EXPECT_EQ(h.tab().cliRow(), Row::detecting);
    EXPECT_EQ(h.tab().cliAction(), Action::none);
    EXPECT_FALSE(h.tab().showsAIArea());
    EXPECT_FALSE(h.tab().showsReinstallLink());
}

TEST(AboutTabModel, RefreshShowsWhatDetectionAndTheReleasesServiceFound) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
        std::optional<CLIUpdateStatus> status;
        bool sandboxed;
        Row row;
        Action action;
        bool reinstall;
        bool note;
        int statusCalls;
        int mcpDetections;
    };
    const std::string tool = "/home/u/.local/bin/movlark";
    // Without a tool neither the releases service nor the AI hosts are asked, hence the zero
    // counts. The row with 1.10.0 against 1.9.9 needs versions compared number by number: 10 is
    // more than 9, so no update is offered, whereas a comparison as text would call 1.9.9 the
    // newer one.
    const std::vector<Case> cases = {
        {"no tool", std::nullopt, std::nullopt, false, Row::notInstalled, Action::installMenu, false, false, 0, 0},
        {"no tool, sandboxed", std::nullopt, std::nullopt, true, Row::notInstalled, Action::installMenu, false, true,
         0, 0},
        {"service unreachable", tool, std::nullopt, false, Row::installed, Action::upToDate, true, false, 1, 1},
        {"same version", tool, CLIUpdateStatus{tool, "1.4.2", "1.4.2"}, false, Row::installed, Action::upToDate,
         true, false, 1, 1},
        {"newer release", tool, CLIUpdateStatus{tool, "1.4.2", "2.0.0"}, false, Row::installed,
         Action::updateButton, false, false, 1, 1},
        {"older release", tool, CLIUpdateStatus{tool, "1.10.0", "1.9.9"}, false, Row::installed, Action::upToDate,
         true, false, 1, 1},
        {"sandboxed with a tool: no AI host refresh", tool, CLIUpdateStatus{tool, "1.0.0", "1.0.0"}, true,
         Row::installed, Action::upToDate, true, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.services->path = c.path;
        h.services->status = c.status;
        h.services->sandboxed = c.sandboxed;
        h.tab().tabAppeared();
        // Checked before the queue is played, so the flag is seen during the refresh; after
        // runAll() it must have been cleared whatever was found.
        EXPECT_TRUE(h.tab().isDetectingCLI);
        h.runAll();
        EXPECT_FALSE(h.tab().isDetectingCLI);
        EXPECT_EQ(h.tab().cliInstalledPath, c.path);
        EXPECT_EQ(h.tab().cliRow(), c.row);
        EXPECT_EQ(h.tab().cliAction(), c.action);
        EXPECT_EQ(h.tab().showsReinstallLink(), c.reinstall);
        EXPECT_EQ(h.tab().showsLimitationsNote(), c.note);
        EXPECT_EQ(h.services->statusCalls, c.statusCalls);
        EXPECT_EQ(h.services->detectClientsCalls, c.mcpDetections);
        EXPECT_TRUE(h.tab().showsAIArea());
        // The AI area appears once the refresh has ended, but its MCP section also needs a tool
        // path, since registering refuses to run without one.
        EXPECT_EQ(h.tab().showsMCPSection(), c.path.has_value());
        EXPECT_EQ(h.tab().showsSystemWideInstall(), !c.sandboxed);
    }
}

// A build without the releases service's address or key never learns whether the tool is up to
// date, and says so; one without a pinned install script offers no system-wide run.
TEST(AboutTabModel, SaysWhatThisBuildCannotDo) {
    Harness h;
    h.services->path = "/home/u/.local/bin/movlark";
    // No update status is scripted either. When checks are set up, that same lack of an answer
    // counts as up to date, so it is this flag that makes the difference.
    h.services->updatesSetUp = false;
    h.services->scriptPinned = false;
    h.tab().tabAppeared();
    h.runAll();
    EXPECT_EQ(h.tab().cliAction(), Action::updatesNotSetUp);
    EXPECT_TRUE(h.tab().showsReinstallLink());
    ASSERT_TRUE(h.tab().systemWideInstallUnavailableReason());
    EXPECT_EQ(*h.tab().systemWideInstallUnavailableReason(),
              "Unavailable in this build: no checksum is pinned for the install script");

    // The refusal comes before any work: no install call is made and the log sheet stays closed.
    // The per-user install needs no pinned script and still runs.
    h.tab().startInstall(CLIInstallTier::usrLocal, false, false);
    h.runAll();
    EXPECT_TRUE(h.services->installTiers.empty()) << "an unavailable install was started";
    EXPECT_FALSE(h.tab().showingInstallLog);
    h.tab().startInstall(CLIInstallTier::userLocal, false, false);
    h.runAll();
    EXPECT_EQ(h.services->installTiers,
              (std::vector<std::optional<CLIInstallTier>>{CLIInstallTier::userLocal}));

    // The reason follows the service's current answer, so it goes away without another refresh.
    h.services->scriptPinned = true;
    EXPECT_FALSE(h.tab().systemWideInstallUnavailableReason());
}

TEST(AboutTabModel, QuietRefreshStandsBackAndKeepsTheUpdateState) {
    Harness h;
    h.services->path = "/usr/local/bin/movlark";
    h.services->status = CLIUpdateStatus{"/usr/local/bin/movlark", "1.0.0", "2.0.0"};
    h.services->clients = {host(MCPClient::claudeCode, true, false), host(MCPClient::cursor, true, false)};

    // Still detecting: nothing happens at all.
    h.tab().settingsWindowBecameKey();
    // A new tab counts as detecting although no job has been queued yet, so the quiet refresh must
    // not start one of its own before the first full refresh.
    EXPECT_TRUE(h.jobs.empty());
    h.runAll();
    EXPECT_EQ(h.services->detectCalls, 0);

    h.tab().tabAppeared();
    h.runAll();
    ASSERT_TRUE(h.tab().updateAvailable);
    h.tab().setSelected(MCPClient::cursor, false);

    // The user unticked Cursor; Windsurf arrives meanwhile and comes in ticked.
    h.services->clients.push_back(host(MCPClient::windsurf, true, false));
    // Leaves the releases service without an answer. If the quiet refresh asked it after all, the
    // call count would rise and the known update could get lost.
    h.services->status.reset();
    // Only a change to the About tab starts a refresh; a change to another tab queues nothing.
    h.tab().tabSelectionChanged(SettingsTab::general);
    EXPECT_TRUE(h.jobs.empty());
    h.tab().tabSelectionChanged(SettingsTab::about);
    // The quiet refresh leaves the flag alone, so the row keeps its content and does not fall back
    // to detecting each time the tab is shown.
    EXPECT_FALSE(h.tab().isDetectingCLI);
    h.runAll();
    EXPECT_TRUE(h.tab().updateAvailable) << "the quiet refresh does not ask the releases service";
    EXPECT_EQ(h.services->statusCalls, 1);
    EXPECT_EQ(h.tab().mcpSelection, (std::set<MCPClient>{MCPClient::claudeCode, MCPClient::windsurf}));

    // While a registration runs, the quiet refresh does nothing.
    h.tab().registerMCPClients();
    ASSERT_TRUE(h.tab().mcpRegistering);
    int detections = h.services->detectCalls;
    h.tab().settingsWindowBecameKey();
    EXPECT_EQ(h.services->detectCalls, detections);
    h.runAll();
}

// Counts detections over three overlaps. Full refreshes asked for during a full one share a single
// follow-up, quiet ones join the quiet one that is running, and a full one asked for during a
// quiet one waits for its turn.
TEST(AboutTabModel, TriggersDuringADetectionNeverStartAnotherAlongsideIt) {
    Harness h;
    h.services->path = "/usr/local/bin/movlark";
    h.services->status = CLIUpdateStatus{"/usr/local/bin/movlark", "1.0.0", "1.0.0"};

    h.tab().tabAppeared();
    ASSERT_EQ(h.jobs.size(), 1u);
    // Each of these would start a login-shell run of its own.
    int waited = 0;
    h.tab().cliUpdateAvailableChanged();
    h.tab().tabAppeared();
    // This request is merged with the two before it, yet its callback must still run exactly once.
    h.tab().refreshCLIStatus([&] { ++waited; });
    EXPECT_EQ(h.jobs.size(), 1u) << "one detection at a time";
    h.runAll();
    // The triggers that came meanwhile share one more run, so a change they announce is seen.
    EXPECT_EQ(h.services->detectCalls, 2);
    EXPECT_EQ(waited, 1);
    EXPECT_FALSE(h.tab().isDetectingCLI);
    EXPECT_EQ(h.tab().cliRow(), Row::installed);

    // The quiet refresh: a second one while the first runs only waits for it.
    int quietDone = 0;
    h.tab().refreshIntegrationStatus([&] { ++quietDone; });
    h.tab().refreshIntegrationStatus([&] { ++quietDone; });
    h.tab().settingsWindowBecameKey();
    EXPECT_EQ(h.jobs.size(), 1u);
    h.runAll();
    // The three quiet triggers add one detection to the two before. They do not cause a follow-up
    // as full refreshes do, but both callbacks are still called.
    EXPECT_EQ(h.services->detectCalls, 3);
    EXPECT_EQ(quietDone, 2);

    // A full refresh asked during a quiet one runs after it, not beside it.
    h.tab().settingsWindowBecameKey();
    h.tab().tabAppeared();
    EXPECT_EQ(h.jobs.size(), 1u);
    h.runAll();
    // The count goes from 3 to 5: one detection for the quiet refresh and one for the full refresh
    // that waited behind it.
    EXPECT_EQ(h.services->detectCalls, 5);
    EXPECT_FALSE(h.tab().isDetectingCLI);
}

TEST(AboutTabModel, SuccessfulInstallRunLogsRefreshesAndAnnounces) {
    Harness h;
    h.tab().tabAppeared();
    h.runAll();
    ASSERT_EQ(h.tab().cliRow(), Row::notInstalled);

    h.services->installLog = {"Installing Movlark CLI from the installed application...", "Copying to /h/.local/bin/movlark...",
                              "Installed to /h/.local/bin/movlark"};
    h.services->pathAfterInstall = "/h/.local/bin/movlark";
    h.tab().startInstall(CLIInstallTier::userLocal, false, false);
    // The state changes inside startInstall(), before the queued job has run, so the sheet is open
    // and the actions are locked from the first moment.
    EXPECT_TRUE(h.tab().isInstallingCLI);
    EXPECT_TRUE(h.tab().showingInstallLog);
    EXPECT_TRUE(h.tab().installLogLines.empty()) << "the sheet opens empty, before any work";
    EXPECT_FALSE(h.tab().actionsEnabled());

    // The run goes on while the sheet is closed, and sees its way to the end.
    h.tab().dismissInstallLog();
    bool sawInstallingWithStatus = false;
    // Samples the state at every change notice and keeps a hit once seen, so even a brief moment
    // with both the running install and its status line would fail the test.
    h.tab().onChanged = [&] { sawInstallingWithStatus |= h.tab().isInstallingCLI && h.tab().showsInstallStatusLine(); };
    h.runAll();
    EXPECT_FALSE(sawInstallingWithStatus);
    EXPECT_FALSE(h.tab().isInstallingCLI);
    EXPECT_TRUE(h.tab().cliInstallSucceeded);
    // The lines arrive in the order they were logged, and a success adds none of its own.
    EXPECT_EQ(h.tab().installLogLines, h.services->installLog);
    EXPECT_EQ(h.tab().cliInstallStatus, "Installed successfully!");
    EXPECT_EQ(Localizer::servedTexts()["settings.install.success"], "Installed successfully!") << "looked up by key";
    // The folder is the installed path without the tool's name: /h/.local/bin/movlark gives
    // /h/.local/bin. It is set because the fake says by default that the folder is not on PATH.
    EXPECT_EQ(h.tab().pathFixDir, "/h/.local/bin");
    // A success drops the remembered version of the last update notice and posts the change
    // notification, once each. The failure test expects neither.
    EXPECT_EQ(h.services->defaultRemoved, 1);
    EXPECT_EQ(h.services->notificationsPosted, 1);
    EXPECT_EQ(h.tab().cliRow(), Row::installed) << "the closing refresh found the tool";
    EXPECT_EQ(h.services->installTiers, (std::vector<std::optional<CLIInstallTier>>{CLIInstallTier::userLocal}));
    EXPECT_TRUE(h.tab().showsInstallStatusLine());

    // An update through the automatic choice, the folder already on PATH: no PATH fix offered.
    h.services->folderOnPath = true;
    // No tier means the automatic choice, and the second argument marks the run as an update,
    // which selects the other success text.
    h.tab().startInstall(std::nullopt, true, false);
    EXPECT_FALSE(h.tab().cliInstallStatus.has_value()) << "a new run clears the last one's status";
    EXPECT_FALSE(h.tab().pathFixDir.has_value());
    h.runAll();
    EXPECT_EQ(h.tab().cliInstallStatus, "Updated successfully!");
    EXPECT_EQ(Localizer::servedTexts()["settings.install.updateSuccess"], "Updated successfully!");
    EXPECT_FALSE(h.tab().pathFixDir.has_value());
    // The flag still tells what kind of run the last one was after that run has ended;
    // `isInstallingCLI` is the one that says whether a run is going on.
    EXPECT_TRUE(h.tab().isUpdatingCLI);
}

// Both cases fail with the same message and differ only in the Apple events flag, which has to
// decide the error kind alone.
TEST(AboutTabModel, FailedInstallRunShowsTheErrorAndTouchesNothingElse) {
    struct Case {
        bool appleEventsDenied;
        CLIInstallErrorKind kind;
    };
    for (const Case c : {Case{false, CLIInstallErrorKind::generic}, Case{true, CLIInstallErrorKind::appleEventsDenied}}) {
        SCOPED_TRACE(c.appleEventsDenied);
        Harness h;
        h.tab().tabAppeared();
        h.runAll();
        h.services->installLog = {"Installing Movlark CLI..."};
        h.services->outcome = {false, "Installation failed: Installation exited with code 127", c.appleEventsDenied};
        h.tab().startInstall(CLIInstallTier::usrLocal, false, false);
        h.runAll();
        EXPECT_FALSE(h.tab().isInstallingCLI);
        EXPECT_FALSE(h.tab().cliInstallSucceeded);
        // The log gets the message with "Error: " in front, the prefix by which the sheet
        // recognises an error line. The status text shows the same message without it.
        EXPECT_EQ(h.tab().installLogLines,
                  (std::vector<std::string>{"Installing Movlark CLI...",
                                            "Error: Installation failed: Installation exited with code 127"}));
        EXPECT_EQ(h.tab().cliInstallStatus, "Installation failed: Installation exited with code 127");
        EXPECT_EQ(h.tab().cliInstallErrorKind, c.kind);
        EXPECT_EQ(h.services->defaultRemoved, 0);
        EXPECT_EQ(h.services->notificationsPosted, 0);
        EXPECT_EQ(h.services->detectCalls, 1) << "no refresh after a failure";
    }
}

TEST(AboutTabModel, SecondInstallIsIgnoredWhileARunOrTheAIHostSheetIsUp) {
    Harness h;
    h.tab().tabAppeared();
    h.runAll();
    h.services->installLog = {"first run"};
    h.tab().startInstall(CLIInstallTier::userLocal, false, false);
    h.jobs.front()(); // the run's worker has logged its line; the line waits for the main thread
    h.jobs.pop_front();
    h.main.runPending();
    ASSERT_EQ(h.tab().installLogLines, std::vector<std::string>{"first run"});

    h.tab().dismissInstallLog();
    // The call has to be ignored before it touches anything: clearing the log, opening the sheet
    // or changing the update flag would spoil the display of the first run.
    h.tab().startInstall(std::nullopt, false, true); // the reinstall link, still clickable
    EXPECT_EQ(h.tab().installLogLines, std::vector<std::string>{"first run"}) << "the running log was kept";
    EXPECT_FALSE(h.tab().showingInstallLog);
    EXPECT_FALSE(h.tab().isUpdatingCLI);
    h.runAll();
    // Still one after everything has been played, so the second request was dropped and not merely
    // put off.
    EXPECT_EQ(h.services->installTiers.size(), 1u);

    // Set by hand to stand for an open AI host sheet. No registration is running, so the open
    // sheet alone must block the install.
    h.tab().showingMCPInstallLog = true;
    h.tab().startInstall(CLIInstallTier::userLocal, false, false);
    EXPECT_FALSE(h.tab().isInstallingCLI);
    EXPECT_TRUE(h.jobs.empty());
}

TEST(AboutTabModel, RegistrationRunShowsResultsAndTicksEveryInstalledHostAgain) {
    Harness h;
    h.services->path = "/usr/local/bin/movlark";
    h.services->clients = {host(MCPClient::claudeCode, true, false), host(MCPClient::claudeDesktop, false, false),
                           host(MCPClient::cursor, true, true), host(MCPClient::vscode, true, false),
                           host(MCPClient::windsurf, false, false)};
    h.tab().tabAppeared();
    h.runAll();
    // The first detection ticks the installed hosts, whether or not they are registered already.
    EXPECT_EQ(h.tab().mcpSelection,
              (std::set<MCPClient>{MCPClient::claudeCode, MCPClient::cursor, MCPClient::vscode}));
    // Registered hosts over installed hosts: Cursor is the only registered one, and Claude Code,
    // Cursor and VS Code are installed.
    EXPECT_EQ(h.tab().mcpCounter(), "1/3");
    EXPECT_TRUE(h.tab().canRegisterAll());
    EXPECT_TRUE(h.tab().canUnregisterAll());

    h.tab().setSelected(MCPClient::cursor, false);
    // Cursor was the only registered host, so once it is unticked there is nothing selected that
    // could be unregistered.
    EXPECT_FALSE(h.tab().canUnregisterAll());
    h.services->failing = {MCPClient::vscode};
    // The state the next detection finds: Claude Code is now registered, while VS Code is not, in
    // line with its scripted failure.
    h.services->clientsAfterRun = {host(MCPClient::claudeCode, true, true), host(MCPClient::claudeDesktop, false, false),
                                   host(MCPClient::cursor, true, true), host(MCPClient::vscode, true, false),
                                   host(MCPClient::windsurf, false, false)};
    h.tab().registerMCPClients();
    EXPECT_TRUE(h.tab().mcpRegistering);
    EXPECT_TRUE(h.tab().showingMCPInstallLog);
    EXPECT_TRUE(h.tab().isMCPInstalling);
    EXPECT_FALSE(h.tab().togglesEnabled());
    EXPECT_FALSE(h.tab().canRegisterAll());
    h.runAll();
    ASSERT_EQ(h.services->registered.size(), 1u);
    // Only ticked hosts that are not registered yet are passed on. Cursor fails on both counts
    // here.
    EXPECT_EQ(h.services->registered[0], (std::vector<MCPClient>{MCPClient::claudeCode, MCPClient::vscode}));
    EXPECT_EQ(h.tab().mcpInstallLogLines,
              (std::vector<std::string>{"Registered Claude Code", "Error: VS Code \u2014 disk full"}));
    // One failed host is enough to make the whole run count as failed, although Claude Code was
    // registered.
    EXPECT_FALSE(h.tab().mcpInstallSucceeded);
    EXPECT_FALSE(h.tab().isMCPInstalling);
    EXPECT_FALSE(h.tab().mcpRegistering);
    // Cursor is back although the user had unticked it: the refresh after a run selects the
    // installed hosts afresh, whereas a quiet refresh keeps the user's choice.
    EXPECT_EQ(h.tab().mcpSelection,
              (std::set<MCPClient>{MCPClient::claudeCode, MCPClient::cursor, MCPClient::vscode}));
    EXPECT_EQ(h.tab().mcpCounter(), "2/3");
    EXPECT_TRUE(h.tab().showingMCPInstallLog) << "the sheet stays until the user closes it";

    // Unregister takes the selected registered hosts; a clean run succeeds.
    h.tab().dismissMCPInstallLog();
    h.tab().unregisterMCPClients();
    h.runAll();
    // VS Code is ticked but not registered, so it is left out. It is still listed in `failing`,
    // and the run comes out without errors only because it is no target.
    EXPECT_EQ(h.services->unregistered.back(), (std::vector<MCPClient>{MCPClient::claudeCode, MCPClient::cursor}));
    EXPECT_TRUE(h.tab().mcpInstallSucceeded);
}

// Each case breaks one condition and keeps the others met, so a refusal can be put down to that
// condition alone. Refusing means no sheet, no running flag and no queued job.
TEST(AboutTabModel, RegistrationRefusesSilently) {
    struct Case {
        const char* name;
        bool hasTool;
        bool installSheetUp;
        bool anyUnregistered;
    };
    for (const Case c : {Case{"no tool path", false, false, true}, Case{"install sheet up", true, true, true},
                         Case{"nothing to register", true, false, false}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.services->path = "/usr/local/bin/movlark";
        // The flag is inverted: without an unregistered host, Cursor counts as registered and
        // there is nothing left to register.
        h.services->clients = {host(MCPClient::cursor, true, !c.anyUnregistered)};
        h.tab().tabAppeared();
        h.runAll();
        // Cleared only after the refresh, so the hosts and the selection are already loaded and
        // the missing path is the sole reason to refuse.
        if (!c.hasTool) h.tab().cliInstalledPath.reset();
        h.tab().showingInstallLog = c.installSheetUp;
        h.tab().registerMCPClients();
        EXPECT_FALSE(h.tab().mcpRegistering);
        EXPECT_FALSE(h.tab().showingMCPInstallLog);
        EXPECT_TRUE(h.jobs.empty());
    }
}

TEST(AboutTabModel, HostSectionBodyAndCounter) {
    struct Case {
        const char* name;
        bool sandboxed;
        std::vector<MCPClientStatus> clients;
        Body body;
        std::optional<std::string> counter;
    };
    // The counter is left out when no host is registered. A registered host that is not installed
    // counts in the first number only, giving "1/0", and the body still says that there are no
    // hosts.
    const std::vector<Case> cases = {
        {"sandboxed", true, {}, Body::sandboxCommand, std::nullopt},
        {"no host", false, {host(MCPClient::cursor, false, false)}, Body::noHosts, std::nullopt},
        {"registered host without its folder", false, {host(MCPClient::cursor, false, true)}, Body::noHosts, "1/0"},
        {"none registered", false,
         {host(MCPClient::claudeCode, true, false), host(MCPClient::cursor, true, false)}, Body::hostList,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.services->sandboxed = c.sandboxed;
        h.services->clients = c.clients;
        h.tab().refreshMCPStatus(true);
        // Looked at before the queued detection has run. A sandboxed tab shows a command in place
        // of the host list, so it has no detection to wait for and no spinner.
        EXPECT_EQ(h.tab().showsMCPSpinner(), !c.sandboxed);
        h.runAll();
        EXPECT_EQ(h.tab().mcpBody(), c.body);
        EXPECT_EQ(h.tab().mcpCounter(), c.counter);
        EXPECT_FALSE(h.tab().showsMCPSpinner());
    }
}

TEST(AboutTabModel, CopiesAndThePathFix) {
    Harness h;
    h.tab().copyMCPCommand();
    h.tab().copyInstallCommand();
    h.tab().copyExportLine(); // no folder: nothing
    h.tab().pathFixDir = "/home/someone/.local/bin";
    h.tab().copyExportLine();
    // Four copy calls give three entries, because the export line was first asked for without a
    // folder. The other entries keep the order of the calls.
    EXPECT_EQ(h.services->clipboard,
              (std::vector<std::string>{"movlark mcp-install", "curl -fsSL https://example.test/install.sh | sh",
                                        "export PATH=\"/home/someone/.local/bin:$PATH\""}));

    // The failure comes first on purpose: it replaces the earlier success text, and the retry that
    // works then sets `pathFixed` without writing a new status.
    h.services->appendSucceeds = false;
    h.tab().cliInstallStatus = "Installed successfully!";
    h.tab().fixPath();
    EXPECT_FALSE(h.tab().pathFixed);
    EXPECT_EQ(h.tab().cliInstallStatus, "Could not update PATH");
    EXPECT_EQ(Localizer::servedTexts()["settings.install.pathFixFailed"], "Could not update PATH");
    h.services->appendSucceeds = true;
    h.tab().fixPath();
    EXPECT_TRUE(h.tab().pathFixed);
    EXPECT_EQ(h.tab().cliInstallStatus, "Could not update PATH") << "a later fix leaves the status text";
    EXPECT_EQ(h.services->appended.back(), "/home/someone/.local/bin");
}

TEST(AboutTabModel, ExportLineNeverLetsTheShellReadTheFolderName) {
    struct Case {
        std::string folder;
        std::string line;
    };
    // A plain folder, even one with a space, goes inside double quotes together with $PATH. A
    // quote, dollar sign, backslash, backtick or newline switches the folder to single quotes,
    // where the shell expands nothing, and $PATH stays in double quotes of its own so that it
    // still expands. A single quote in the name closes the string, adds an escaped quote and opens
    // it again: it's becomes it'\''s.
    const std::vector<Case> cases = {
        {"/home/a/.local/bin", "export PATH=\"/home/a/.local/bin:$PATH\""},
        {"/home/a b/bin", "export PATH=\"/home/a b/bin:$PATH\""},
        {"/home/x\"$(touch F)/bin", "export PATH='/home/x\"$(touch F)/bin':\"$PATH\""},
        {"/home/it's $HOME/bin", "export PATH='/home/it'\\''s $HOME/bin':\"$PATH\""},
        {"/home/back\\slash`tick`", "export PATH='/home/back\\slash`tick`':\"$PATH\""},
        {"/home/new\nline", "export PATH='/home/new\nline':\"$PATH\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(AboutTabModel::exportLine(c.folder), c.line);
    }
}

TEST(AboutTabModel, ResultsAfterTheTabIsGoneAreDropped) {
    Harness h;
    h.services->path = "/usr/local/bin/movlark";
    h.tab().tabAppeared();
    h.tab().startInstall(CLIInstallTier::userLocal, false, false);
    // The jobs of the refresh and the install are still queued here. They hold on to the shared
    // services, so the install call is still recorded, but their results no longer have a tab to
    // go to.
    h.model.reset();
    h.runAll(); // the workers finish; nothing touches the freed model (AddressSanitizer watches)
    EXPECT_EQ(h.services->installTiers.size(), 1u);
}

TEST(AboutTabModel, VersionLine) {
    EXPECT_EQ(AboutTabModel::versionLine("1.2.0", "318"), "Version 1.2.0 (318)");
    // Unknown values are passed through as they are and do not change the form of the line.
    EXPECT_EQ(AboutTabModel::versionLine("?", "?"), "Version ? (?)");
}

TEST(CLIInstallLogContent, HeaderFooterAndPathBlockFollowTheInputs) {
    using Header = CLIInstallLogContent::Header;
    using Path = CLIInstallLogContent::PathBlock;
    struct Case {
        const char* name;
        CLIInstallLogInputs in;
        Header header;
        const char* title;
        bool automation;
        Path path;
        const char* close;
    };
    // Builds the inputs by position so that each case fits in a row; the last two flags say
    // whether the sheet was given a fix action and a copy action.
    auto inputs = [](bool installing, bool update, bool succeeded, CLIInstallErrorKind kind,
                     std::optional<std::string> dir, bool fixed, bool fix, bool copy) {
        CLIInstallLogInputs in;
        in.isInstalling = installing;
        in.isUpdate = update;
        in.didSucceed = succeeded;
        in.errorKind = kind;
        in.pathFixDir = std::move(dir);
        in.pathFixed = fixed;
        in.hasFixPath = fix;
        in.hasCopyPath = copy;
        return in;
    };
    const auto denied = CLIInstallErrorKind::appleEventsDenied;
    const auto none = CLIInstallErrorKind::none;
    const auto generic = CLIInstallErrorKind::generic;
    // The cases fix which input wins. A running install hides success and the PATH block, a
    // success hides the automation button even with a denied error kind, and a failure offers no
    // PATH actions even when a folder is known. With `pathFixed` set, the block says updated
    // although there is no folder.
    const std::vector<Case> cases = {
        {"installing and succeeded", inputs(true, false, true, none, "/d", false, true, true), Header::inProgress,
         "Installing CLI Tool...", false, Path::none, "Cancel"},
        {"updating", inputs(true, true, false, none, std::nullopt, false, false, false), Header::inProgress,
         "Updating CLI Tool...", false, Path::none, "Cancel"},
        {"complete with PATH actions", inputs(false, false, true, denied, "/d", false, true, true), Header::complete,
         "Installation Complete", false, Path::actions, "Done"},
        {"update complete, fixed without a folder", inputs(false, true, true, none, std::nullopt, true, false, false),
         Header::complete, "Update Complete", false, Path::updated, "Done"},
        {"complete, no folder", inputs(false, false, true, none, std::nullopt, false, false, false), Header::complete,
         "Installation Complete", false, Path::none, "Done"},
        {"failed, automation refused", inputs(false, false, false, denied, std::nullopt, false, false, false),
         Header::failed, "Installation Failed", true, Path::none, "Done"},
        {"update failed, generic", inputs(false, true, false, generic, "/d", false, true, true), Header::failed,
         "Update Failed", false, Path::none, "Done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CLIInstallLogContent::header(c.in), c.header);
        EXPECT_EQ(CLIInstallLogContent::title(c.in).english, c.title);
        EXPECT_EQ(CLIInstallLogContent::showsAutomationButton(c.in), c.automation);
        EXPECT_EQ(CLIInstallLogContent::pathBlock(c.in), c.path);
        EXPECT_EQ(CLIInstallLogContent::closeButton(c.in).english, c.close);
    }
    // The match is on the start of the line and is case-sensitive. "Errors ahead" therefore counts
    // as an error line, while a leading blank or a small letter prevents it.
    for (const auto& [line, red] : std::vector<std::pair<std::string, bool>>{
             {"Error: disk full", true}, {"Errors ahead", true}, {"error: x", false}, {" Error: x", false}, {"", false}}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(CLIInstallLogContent::isErrorLine(line), red);
    }
}

} // namespace
} // namespace movlark::test
