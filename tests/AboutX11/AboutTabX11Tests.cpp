/*
 * Shows the About tab in a real X11 window and checks its widgets against answers scripted in
 * advance. A test fills the ScriptedServices it shares with the tab and calls open(); the tab then
 * asks those services from its own threads, its model takes the results, and the test pumps Qt
 * events until the model or a counter says the work is done. Only then are widgets looked up by
 * object name and compared. Answers must be in place before open(), since detection begins with
 * the tab. The last test needs no services: it feeds the install log sheet a table of inputs
 * directly.
 */
#include "About/ui/AboutTab.hpp"
#include "About/ui/CLIInstallLogView.hpp"
#include "Shell/NotificationCenter.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Platform/AppInfo.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Settings/SettingsTabSelection.hpp"
#include "support/TestEnvironment.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Answers given before the tab is shown; counts read on the main thread. The tab calls the
// worker methods from its own threads, so the shared parts are guarded.
class ScriptedServices : public AboutServices {
public:
    // The worker methods hold this while they touch path, status, clients, installLog or
    // pathAfterInstall. The counters and switches are atomics and are read without it.
    std::mutex mutex;
    // What detection finds; empty means that no tool is installed. install() can fill it in during
    // a test.
    std::optional<std::string> path;
    std::optional<CLIUpdateStatus> status;
    std::vector<MCPClientStatus> clients;
    std::vector<std::string> installLog;
    // Moved into path by install(), so that detections after the install find the tool. Left
    // empty, an install still reports its outcome but detection goes on answering as before.
    std::optional<std::string> pathAfterInstall;
    // Raised on entry to detectInstalledPath(), so a new count says that a detection has begun,
    // not that its result has reached the tab. Tests that read widgets also wait on the model.
    std::atomic<int> detections{0};
    std::atomic<int> hostDetections{0};
    std::atomic<int> installs{0};
    std::vector<std::string> copied;
    std::atomic<bool> scriptPinned{true};
    std::atomic<bool> updatesSetUp{true};

    // Set: detection waits (at most 10 s) until its run is cancelled, as a login shell that
    // hangs does; detectionsCancelled counts those that saw the cancellation.
    std::atomic<bool> holdDetection{false};
    std::atomic<int> detectionsCancelled{0};

    // Counts the call first, then optionally hangs, then answers. A test can therefore wait for
    // the count and know that the detection is under way while it is still held.
    std::optional<std::string> detectInstalledPath() override {
        ++detections;
        if (holdDetection) {
            // The mutex and condition are local and nobody notifies them: the wait ends only on a
            // stop request or after 10 s, and the predicate that is always false sends spurious
            // wake-ups back to waiting. condition_variable_any is needed because
            // std::condition_variable has no wait that takes a stop token.
            std::mutex waiting;
            std::condition_variable_any never;
            std::unique_lock lock(waiting);
            never.wait_for(lock, CurrentTask::token(), std::chrono::seconds(10), [] { return false; });
            // A wait that merely ran out its 10 s is not counted, so the counter tells a cancelled
            // detection from one that was left to finish.
            if (CurrentTask::isCancelled()) ++detectionsCancelled;
        }
        // Taken only after the hold, so a hanging detection does not block the other methods or a
        // test that changes the answers.
        std::lock_guard lock(mutex);
        return path;
    }
    // The answer does not depend on the path asked about; a test that scripts a status has to give
    // it the path it wants shown.
    std::optional<CLIUpdateStatus> checkUpdateStatus(const std::string&) override {
        std::lock_guard lock(mutex);
        return status;
    }
    // Ignores the tier and the flags and gives the same outcome for each call; what varies is the
    // log it emits and the path later detections find.
    CLIInstallOutcome install(std::optional<CLIInstallTier>, bool, bool,
                              const std::function<void(const std::string&)>& onLog) override {
        ++installs;
        std::vector<std::string> lines;
        {
            // The lines are copied under the lock and sent after it is released, because onLog is
            // the caller's code: if it came back into these services on this thread, it would lock
            // a mutex that is not recursive. The path is set before the first line goes out.
            std::lock_guard lock(mutex);
            lines = installLog;
            if (pathAfterInstall) path = pathAfterInstall;
        }
        for (const std::string& line : lines) onLog(line);
        return {true, {}, false};
    }
    // Always true, so a finished install leads to the PATH advice in the log sheet, which the
    // install test relies on.
    bool needsPathFix(const std::string&) override { return true; }
    bool appendPathToRC(const std::string&) override { return true; }
    std::vector<MCPClientStatus> detectClients() override {
        ++hostDetections;
        std::lock_guard lock(mutex);
        return clients;
    }
    // One registered result for each target, in the order given.
    std::vector<MCPInstallResult> registerClients(const std::vector<MCPClient>& targets, const std::string&) override {
        std::vector<MCPInstallResult> results;
        for (MCPClient client : targets) results.push_back({MCPInstallResult::Kind::registered, client, {}});
        return results;
    }
    std::vector<MCPInstallResult> unregisterClients(const std::vector<MCPClient>&) override { return {}; }
    bool isSandboxed() override { return false; }
    bool systemWideInstallAvailable() override { return scriptPinned; }
    bool updateChecksSetUp() override { return updatesSetUp; }
    std::string manualInstallCommand() override { return "curl -fsSL https://example.test/install.sh | sh"; }
    void copyToClipboard(const std::string& text) override { copied.push_back(text); }
    void removeLastNotifiedCLIVersion() override {}
    // Goes through the real notification centre, with the same notification a test posts by hand
    // to announce a newer release.
    void postCLIUpdateAvailableChanged() override {
        NotificationCenter::defaultCenter().post(SettingsNotification::cliUpdateAvailableChanged);
    }
};

// Searches the whole tree below root by object name and type, and gives null when nothing matches
// both. Tests use that null to prove that a row was not built, so a widget that is merely hidden
// must be checked with isVisible() instead.
template <class T>
T* named(QWidget* root, const char* name) {
    return root->findChild<T*>(name);
}

// GoogleTest builds a new fixture for each test, so the services, counters and window start
// afresh; the tab selection is a shared object that outlives them and is reset by hand.
class AboutTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is made.
        qtApplication();
        // An earlier test may have left another tab selected. Starting from general makes a later
        // selection of About a real change.
        SettingsTabSelection::shared().setSelected(SettingsTab::general);
    }

    // The tab in a window of the settings window's size, shown and active.
    AboutTab* open() {
        window_ = std::make_unique<QWidget>();
        window_->setFixedSize(420, 480);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        tab_ = new AboutTab(services_);
        // The layout makes the tab a child of the window, so resetting window_ destroys the tab
        // too and leaves tab_ pointing at nothing usable.
        layout->addWidget(tab_);
        window_->show();
        window_->activateWindow();
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // that returns a pointer cannot do.
        EXPECT_TRUE(waitUntilActive(window_.get()));
        return tab_;
    }

    // Pumps events until neither detection is marked as running; false means that time ran out. It
    // reads tab_, so open() must come first.
    bool settled() {
        return processEventsUntil([&] { return !tab_->model().isDetectingCLI && !tab_->model().isDetectingMCP; });
    }

    // Declared before window_, so it is destroyed after it: the fixture still holds the services
    // while the tab is taken down.
    std::shared_ptr<ScriptedServices> services_ = std::make_shared<ScriptedServices>();
    std::unique_ptr<QWidget> window_;
    AboutTab* tab_ = nullptr;
};

// A build without the releases service or a pinned install script says so where the user looks,
// instead of "Up to date" or an install that fails after the click.
TEST_F(AboutTabTest, SaysWhatThisBuildCannotDo) {
    services_->updatesSetUp = false;
    services_->scriptPinned = false;
    services_->path = "/home/someone/.local/bin/movlark";
    AboutTab* tab = open();
    ASSERT_TRUE(settled());
    auto* notSetUp = named<QLabel>(tab, "settings.label.updatesNotSetUp");
    ASSERT_NE(notSetUp, nullptr);
    EXPECT_TRUE(notSetUp->isVisible());
    EXPECT_EQ(notSetUp->text(), "Update checks are not set up in this build");
    EXPECT_FALSE(named<QLabel>(tab, "settings.label.upToDate")->isVisible());

    // No tool: the install menu lists the system-wide install, disabled, with its reason.
    services_->path.reset();
    tab->model().refreshCLIStatus();
    ASSERT_TRUE(settled());
    // settled() looks at the flags alone. This wait also asks for the earlier path to be gone, so
    // it cannot pass on the result of the first detection.
    ASSERT_TRUE(
        processEventsUntil([&] { return !tab->model().cliInstalledPath && !tab->model().isDetectingCLI; }));
    auto* menu = named<QMenu>(tab, "about.cli.installMenu");
    ASSERT_NE(menu, nullptr);
    QAction* systemWide = menu->findChild<QAction*>("settings.button.installSystemWide");
    QAction* reason = menu->findChild<QAction*>("settings.cli.systemWideUnavailable");
    ASSERT_TRUE(systemWide && reason);
    // An action's visibility is its own property, so the menu need not be opened to check it.
    EXPECT_TRUE(systemWide->isVisible());
    EXPECT_FALSE(systemWide->isEnabled());
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), "Unavailable in this build: no checksum is pinned for the install script");
    // Qt ignores a trigger on a disabled action. The 200 ms give an install that did start on a
    // worker thread time to be counted, so that the zero is not just read too early.
    systemWide->trigger();
    processEventsFor(200);
    EXPECT_EQ(services_->installs, 0);
}

TEST_F(AboutTabTest, ShowsWhatDetectionFoundAndRefreshesOnItsTriggers) {
    services_->path = "/home/someone/.local/bin/movlark";
    // Two equal versions give "Up to date". Further down the last one becomes 2.0.0 and the update
    // button takes the place of Reinstall.
    services_->status = CLIUpdateStatus{"/home/someone/.local/bin/movlark", "1.4.2", "1.4.2"};
    // Claude Code and Cursor have the first flag set, so two hosts are listed; only Claude Code
    // has the second, hence the counter "1/2". The other three get no checkbox at all.
    services_->clients = {{MCPClient::claudeCode, true, true},
                          {MCPClient::claudeDesktop, false, false},
                          {MCPClient::cursor, true, false},
                          {MCPClient::vscode, false, false},
                          {MCPClient::windsurf, false, false}};
    AboutTab* tab = open();
    auto* title = named<QLabel>(tab, "about.cli.title");
    ASSERT_TRUE(settled());
    EXPECT_EQ(title->text(), "CLI Installed");
    EXPECT_EQ(named<QLabel>(tab, "about.cli.path")->text().toStdString(), "/home/someone/.local/bin/movlark");
    EXPECT_TRUE(named<QLabel>(tab, "settings.label.upToDate")->isVisible());
    EXPECT_FALSE(named<QPushButton>(tab, "settings.button.update")->isVisible());
    EXPECT_TRUE(named<QPushButton>(tab, "settings.button.reinstall")->isVisible());
    EXPECT_TRUE(named<QWidget>(tab, "about.mcp.section")->isVisible());
    EXPECT_EQ(named<QLabel>(tab, "about.mcp.counter")->text(), "1/2");
    auto* claude = named<QCheckBox>(tab, "about.mcp.host.claude-code");
    auto* cursor = named<QCheckBox>(tab, "about.mcp.host.cursor");
    ASSERT_TRUE(claude && cursor);
    EXPECT_EQ(named<QCheckBox>(tab, "about.mcp.host.vscode"), nullptr) << "hosts that are not installed are not listed";
    // Both listed hosts start ticked, registered or not. Cursor, ticked but not yet registered, is
    // what keeps Register All enabled.
    EXPECT_TRUE(claude->isChecked());
    EXPECT_TRUE(cursor->isChecked());
    EXPECT_TRUE(named<QPushButton>(tab, "settings.button.registerAll")->isEnabled());
    // For a person's look at the tab: MOVLARK_ABOUT_SCREENSHOT=<file.xwd> keeps the screen.
    if (const char* shot = std::getenv("MOVLARK_ABOUT_SCREENSHOT")) {
        processEventsFor(300);
        EXPECT_EQ(runProgram({"xwd", "-root", "-silent", "-out", shot}).exitCode, 0);
    }

    // Unticking by hand: only Claude Code (registered) is selected, so only Unregister is offered.
    cursor->setChecked(false);
    processEventsFor(50);
    EXPECT_FALSE(named<QPushButton>(tab, "settings.button.registerAll")->isEnabled());
    EXPECT_TRUE(named<QPushButton>(tab, "settings.button.unregisterAll")->isEnabled());

    // Becoming key and selecting About: quiet refreshes (no detecting form); another tab: none.
    const int before = services_->detections;
    NotificationCenter::defaultCenter().post(SettingsNotification::settingsWindowDidBecomeKey);
    ASSERT_TRUE(processEventsUntil([&] { return services_->detections == before + 1; }));
    // A trigger while a detection runs only waits for it: the next one comes after.
    ASSERT_TRUE(processEventsUntil([&] { return !tab->model().detectionRunning(); }));
    SettingsTabSelection::shared().setSelected(SettingsTab::about);
    ASSERT_TRUE(processEventsUntil([&] { return services_->detections == before + 2; }));
    SettingsTabSelection::shared().setSelected(SettingsTab::appearance);
    // That nothing happens cannot be waited for as a condition, so a fixed time passes before the
    // count is compared.
    processEventsFor(200);
    EXPECT_EQ(services_->detections, before + 2);
    EXPECT_EQ(title->text(), "CLI Installed");

    // A newer release, announced: the full refresh shows the update button.
    {
        // The tab is open, and the count seen above only proves that its last detection began, so
        // a worker may be reading status at this moment.
        std::lock_guard lock(services_->mutex);
        services_->status = CLIUpdateStatus{"/home/someone/.local/bin/movlark", "1.4.2", "2.0.0"};
    }
    NotificationCenter::defaultCenter().post(SettingsNotification::cliUpdateAvailableChanged);
    ASSERT_TRUE(processEventsUntil([&] { return named<QPushButton>(tab, "settings.button.update")->isVisible(); }));
    EXPECT_FALSE(named<QPushButton>(tab, "settings.button.reinstall")->isVisible());
}

// Closing the tab ends its background work: a detection that hangs is cancelled and waited for,
// not left running on a thread of its own.
TEST_F(AboutTabTest, ClosingTheTabStopsTheDetectionItStarted) {
    services_->holdDetection = true;
    open();
    // Closing before the detection has begun would leave nothing to cancel, and the count below
    // would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return services_->detections == 1; }));
    const auto start = std::chrono::steady_clock::now();
    // Destroys the tab with its window. No events are pumped afterwards, so the next check passes
    // only if the detection had already seen its cancellation when this returned.
    window_.reset();
    EXPECT_EQ(services_->detectionsCancelled, 1) << "the detection outlived the tab";
    // Half of the 10 s hold: a close that simply waited for the hold to run out would take too
    // long here, and would leave the cancelled count at 0.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// What a person sees in the header and the permissions row: the version with its build number,
// a sharp picture at the header's size, an icon beside "Check Permissions...".
TEST_F(AboutTabTest, HeaderAndPermissionsRowShowTheirPicturesAndTheBuildNumber) {
    AboutTab* tab = open();
    const QString version = named<QLabel>(tab, "settings.label.version")->text();
    EXPECT_EQ(version.toStdString(), "Version " + AppInfo::shortVersion() + " (" + AppInfo::buildNumber() + ")");
    EXPECT_FALSE(version.contains('?')) << version.toStdString();
    // Checked separately because the loop over the digits would pass on an empty string.
    EXPECT_FALSE(AppInfo::buildNumber().empty());
    for (char c : AppInfo::buildNumber()) EXPECT_TRUE(c >= '0' && c <= '9') << AppInfo::buildNumber();

    auto* icon = named<QLabel>(tab, "about.icon");
    ASSERT_NE(icon, nullptr);
    const QPixmap picture = icon->pixmap();
    ASSERT_FALSE(picture.isNull());
    const qreal scale = icon->devicePixelRatioF();
    // A pixmap's width is in device pixels: 96 at scale 1, 144 at scale 1.5.
    EXPECT_EQ(picture.width(), std::lround(96 * scale)) << "drawn at the size shown, not scaled up";
    // Sharp: apart from the tile's rounded outline and the glyph's antialiased strokes, pixels are
    // either wholly opaque or wholly clear; a small bitmap scaled up blurs whole bands of them.
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    int partial = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            if (alpha > 0 && alpha < 255) ++partial;
        }
    // At scale 1 the limit is 96 * 8 = 768 of 9216 pixels, one in twelve: room for antialiased
    // edges but not for blurred bands.
    EXPECT_LT(partial, image.width() * 8) << partial << " half-transparent pixels";
    // At scale 1 this is the pixel (48, 16), near the top but midway between the rounded corners.
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 6)), 255) << "the tile is opaque";

    auto* permissions = named<QPushButton>(tab, "settings.button.checkPermissions");
    ASSERT_NE(permissions, nullptr);
    const QPixmap shield = permissions->icon().pixmap(permissions->iconSize());
    ASSERT_FALSE(shield.isNull()) << "no icon beside Check Permissions...";
    const QImage shown = shield.toImage().convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    // Counts pixels that are more than half opaque. A pixmap can be non-null and still fully
    // transparent; an icon of 16 by 16, for example, needs more than 64 of its 256 pixels painted.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) painted += qAlpha(shown.pixel(x, y)) > 128;
    EXPECT_GT(painted, shown.width() * shown.height() / 4) << "the icon is blank";
}

TEST_F(AboutTabTest, InstallFromTheButtonShowsTheSheetAndItsLog) {
    services_->installLog = {"Installing Movlark CLI from the installed application...", "Copying to /h/.local/bin/movlark...",
                             "Installed to /h/.local/bin/movlark"};
    services_->pathAfterInstall = "/h/.local/bin/movlark";
    AboutTab* tab = open();
    // No path is scripted yet, so the first detection finds no tool and the tab offers the
    // install.
    ASSERT_TRUE(processEventsUntil([&] { return !tab->model().isDetectingCLI; }));
    EXPECT_EQ(named<QLabel>(tab, "about.cli.title")->text(), "CLI Tool");
    EXPECT_TRUE(named<QWidget>(tab, "settings.label.aiToolsNeedsCLI")->isVisible());
    auto* install = named<QToolButton>(tab, "settings.button.install");
    // Taken once the first detection is over, so the wait below counts only those that the install
    // causes.
    const int detectedBefore = services_->detections;
    // The primary part of the split button (left of its menu arrow).
    clickOn(install, QPoint(8, install->height() / 2));
    // The sheet may not exist until the click has been handled, so the pointer is tested before
    // its visibility.
    ASSERT_TRUE(processEventsUntil([&] { return tab->installLogSheet() && tab->installLogSheet()->isVisible(); }));
    CLIInstallLogView* sheet = tab->installLogSheet();
    ASSERT_TRUE(processEventsUntil([&] { return !tab->model().isInstallingCLI; }, 10000));
    // After the install the tool is looked for three times: for the PATH advice, by the tab's
    // own refresh, and once more when the install's end tells the tab the tool changed. That
    // notice arrives a turn later, so the row is settled only after the third; on a busy machine
    // it can read "Detecting CLI..." for a while.
    EXPECT_TRUE(processEventsUntil(
        [&] {
            return services_->detections >= detectedBefore + 3 && !tab->model().isDetectingCLI &&
                   named<QLabel>(tab, "about.cli.title")->text() == "CLI Installed";
        },
        30000))
        << services_->detections - detectedBefore << " detections after the click";
    // Lets events that are already queued run before the counts and labels are read.
    processEventsFor(100);
    EXPECT_EQ(services_->installs, 1);
    // Exactly the three scripted lines: none lost on the way from the worker thread, none shown
    // twice.
    EXPECT_EQ(sheet->list()->count(), 3);
    EXPECT_EQ(named<QLabel>(sheet, "cliInstallLog.title")->text(), "Installation Complete");
    EXPECT_TRUE(named<QPushButton>(sheet, "settings.install.addToPath")->isVisible());
    EXPECT_EQ(named<QPushButton>(sheet, "cliInstallLog.close")->text(), "Done");
    auto* status = named<QLabel>(tab, "about.cli.installStatus");
    EXPECT_EQ(status->text(), "Installed successfully!");
    EXPECT_EQ(named<QLabel>(tab, "about.cli.title")->text(), "CLI Installed");

    // "Copy export line", then Done (Return) closes the sheet.
    click(named<QPushButton>(sheet, "settings.install.copyExportLine"));
    ASSERT_FALSE(services_->copied.empty());
    // The exported folder is the one that holds the installed tool: /h/.local/bin/movlark gives
    // /h/.local/bin.
    EXPECT_EQ(services_->copied.back(), "export PATH=\"/h/.local/bin:$PATH\"");
    // xdotool sends a real key press to whichever window has the keyboard, so the sheet must be
    // active first or Return would go elsewhere.
    sheet->activateWindow();
    ASSERT_TRUE(waitUntilActive(sheet)) << "the sheet never took the keyboard";
    xdotool({"key", "Return"});
    EXPECT_TRUE(processEventsUntil([&] { return !sheet->isVisible(); }));
    // The model has to agree that the sheet is closed, while the tab's own status line stays.
    EXPECT_FALSE(tab->model().showingInstallLog);
    EXPECT_TRUE(status->isVisible());
}

// Runs one sheet through a table of states and checks which controls each state shows. The sheet
// is reused from row to row, so a control left over from the row before fails the test as well.
TEST(CLIInstallLogViewTest, ShowsTheControlsItsInputsCallFor) {
    qtApplication();
    // From installing to copyAction the fields are inputs; title and those after it are what the
    // sheet must then show.
    struct Case {
        const char* name;
        bool installing, update, succeeded;
        CLIInstallErrorKind kind;
        std::optional<std::string> dir;
        bool fixed, fixAction, copyAction;
        const char* title;
        bool automation, pathUpdated, addToPath, copyExport;
        const char* close;
    };
    const auto none = CLIInstallErrorKind::none;
    const auto denied = CLIInstallErrorKind::appleEventsDenied;
    // Neighbouring rows separate the conditions. "running" has a folder and both actions, yet
    // shows no PATH button until the install ends. "updated, PATH actions" carries the denied
    // error but succeeded, so the automation button stays hidden; the last row has the same error
    // with a failure and shows it.
    const std::vector<Case> cases = {
        {"running", true, false, true, none, "/d", false, true, true, "Installing CLI Tool...", false, false, false,
         false, "Cancel"},
        {"updated, PATH actions", false, true, true, denied, "/d", false, true, true, "Update Complete", false, false,
         true, true, "Done"},
        {"only the copy action", false, false, true, none, "/d", false, false, true, "Installation Complete", false,
         false, false, true, "Done"},
        {"fixed", false, false, true, none, std::nullopt, true, false, false, "Installation Complete", false, true,
         false, false, "Done"},
        {"automation refused", false, false, false, denied, std::nullopt, false, false, false, "Installation Failed",
         true, false, false, false, "Done"},
    };
    QWidget parent;
    parent.resize(500, 400);
    parent.show();
    // Declared after its parent, so it is destroyed first and takes itself off the parent's list
    // of children; in the other order the parent would try to delete an object on the stack.
    CLIInstallLogView sheet(&parent, "curl -fsSL https://example.test/install.sh | sh");
    sheet.show();
    processEventsFor(50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLIInstallLogInputs in;
        // The last two lines differ in the case of "Error", which the colour check at the end of
        // the loop depends on.
        in.lines = {"Installing Movlark CLI...", "Error: nope", "error: lower case"};
        in.isInstalling = c.installing;
        in.isUpdate = c.update;
        in.didSucceed = c.succeeded;
        in.errorKind = c.kind;
        in.pathFixDir = c.dir;
        in.pathFixed = c.fixed;
        CLIInstallLogView::Actions actions;
        // Empty handlers are enough, since only their presence matters here. The has... flags in
        // the inputs are set to match.
        if (c.fixAction) actions.onFixPath = [] {};
        if (c.copyAction) actions.onCopyPath = [] {};
        in.hasFixPath = c.fixAction;
        in.hasCopyPath = c.copyAction;
        sheet.setInputs(in, actions);
        processEventsFor(20);
        EXPECT_EQ(named<QLabel>(&sheet, "cliInstallLog.title")->text().toStdString(), c.title);
        EXPECT_EQ(named<QPushButton>(&sheet, "settings.install.openAutomationSettings")->isVisible(), c.automation);
        EXPECT_EQ(named<QLabel>(&sheet, "settings.install.pathUpdated")->isVisible(), c.pathUpdated);
        EXPECT_EQ(named<QPushButton>(&sheet, "settings.install.addToPath")->isVisible(), c.addToPath);
        EXPECT_EQ(named<QPushButton>(&sheet, "settings.install.copyExportLine")->isVisible(), c.copyExport);
        EXPECT_EQ(named<QPushButton>(&sheet, "cliInstallLog.close")->text().toStdString(), c.close);
        ASSERT_EQ(sheet.list()->count(), 3);
        EXPECT_NE(sheet.list()->item(1)->foreground().color(), sheet.list()->item(2)->foreground().color())
            << "only the line that begins with \"Error\" is red";
    }
    // The command comes from the constructor, not from the inputs, and must still be there after
    // all the rows.
    EXPECT_EQ(named<QPushButton>(&sheet, "settings.install.copyCommand")->toolTip().toStdString(),
              "curl -fsSL https://example.test/install.sh | sh");
}

} // namespace
} // namespace movlark::test
