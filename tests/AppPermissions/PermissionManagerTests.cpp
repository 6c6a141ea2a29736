/*
 * Drives the permission manager through gtest with its surroundings replaced: the system probe,
 * the display list, the window-list answer, the clock, the sleep and the user interface. A fixture
 * installs these fakes before each test and takes them out afterwards, and the tests share its
 * fields as the one place to change what the manager sees. Since the fake sleep moves the fake
 * clock, a two-minute wait finishes at once, and a callback in that sleep can change the world
 * between polls. Many results are checked through the diagnostic log, whose lines show which
 * branch ran when the return value alone could not.
 */
#include "Foundation/CurrentTask.hpp"
#include "Permissions/OverridePermissionProbe.hpp"
#include "Permissions/PermissionManager.hpp"
#include "Permissions/PermissionPresenter.hpp"
#include "Platform/PreferencesStore.hpp"
#include "TestDoubles/FakePermissionProbe.hpp"
#include "TestDoubles/FixedDisplayProvider.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Clock = std::chrono::steady_clock;

// A missing file yields an empty list rather than an error, because the stream fails to open and
// the first getline then stops the loop. Tests that remove the log and read it back rely on this.
std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The message part of each diagnostic line (after "<timestamp> ").
std::vector<std::string> diagMessages() {
    std::vector<std::string> messages;
    for (const std::string& line : readLines(PermissionManager::diagLogPath())) {
        // Only the first space splits the line, so the message keeps its own spaces: "<timestamp>
        // one more" gives "one more". A line with no space is kept whole and so still shows up in
        // a comparison.
        const auto space = line.find(' ');
        messages.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return messages;
}

// Counts whole-line matches, not substrings, so the expected text must be the complete message,
// including the logged values such as "windowList=false".
int countOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Fails by exception, which is a different case from a provider that returns an empty list: the
// cached display survives the first and is cleared by the second.
class ThrowingDisplayProvider : public DisplayProvider {
public:
    std::vector<DisplayInfo> activeDisplays() override { throw std::runtime_error("the display went away"); }
    std::optional<uint32_t> mainDisplayID() override { return std::nullopt; }
};

// Records what the manager asks of the user interface and answers from preset fields. Counters go
// up on each call, even when the call has nothing to act on, so they measure requests and not
// effects.
class FakePresenter : public PermissionPresenter {
public:
    bool showPanel(const std::string& title, const std::string& message) override {
        // Counted before the outcome is known, so a refused panel still adds one. That is why the
        // row where no panel can be made expects panelsShown to be 1 with no polls after it.
        ++panelsShown;
        panelTitle = title;
        panelMessage = message;
        // A refused panel stays invisible, which keeps isPanelVisible() in step with the returned
        // value.
        panelVisible = canShowPanel;
        return canShowPanel;
    }
    bool isPanelVisible() override { return panelVisible; }
    // Tests imitate the user closing the panel by clearing panelVisible directly. They do not call
    // this method, so panelCloses counts only the manager's own calls.
    void closePanel() override {
        ++panelCloses;
        panelVisible = false;
    }
    AlertChoice runAlert(const std::string& title, const std::string& message,
                         const std::string& openSettings, const std::string& restart,
                         const std::string& cancel) override {
        // The order of this list is the order of the parameters, and the alert test compares
        // against it position by position.
        alertTexts = {title, message, openSettings, restart, cancel};
        return alertChoice;
    }
    bool splashWindowExists() override { return splashOpen; }
    void bringSplashForward() override { ++splashForward; }
    void closeSplash() override {
        // Counts even when no splash is open. The gate table uses this to show that a granted
        // first run asks for the close with splashOpen already false.
        ++splashCloses;
        splashOpen = false;
    }
    bool restartApplication() override {
        ++restarts;
        return restartStarts;
    }

    bool canShowPanel = true;
    bool panelVisible = false;
    bool splashOpen = false;
    bool restartStarts = true;
    AlertChoice alertChoice = AlertChoice::cancel;
    int panelsShown = 0;
    int panelCloses = 0;
    int splashForward = 0;
    int splashCloses = 0;
    int restarts = 0;
    std::string panelTitle, panelMessage;
    std::vector<std::string> alertTexts;
};

// The probes, the clock and the one-second sleep under the test's control. The sleep moves the
// fake clock, and `onSleep` lets a row act between polls (grant, close the panel).
class PermissionManagerTest : public ::testing::Test {
protected:
    // The manager is reset first so that nothing from an earlier test remains, and the fakes go in
    // after it. The hooks capture `this` and the presenter is passed as a plain pointer, so both
    // are usable only while the fixture lives.
    void SetUp() override {
        PermissionManager::resetForTesting();
        previousProbe_ = PermissionProbe::setOverrideForTesting(probe);
        PermissionManager::TestHooks hooks;
        hooks.now = [this] { return now; };
        hooks.sleep = [this](double seconds) {
            // The count and the clock move before the callback runs, so poll numbers start at 1
            // and a change made in poll n is in place for the check that follows that sleep.
            ++sleeps;
            now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
            // Calling an empty std::function throws, and most tests leave this one unset.
            if (onSleep) onSleep(sleeps);
        };
        // Reads the field at call time instead of copying it, so a test can flip windowList
        // between two checks without installing the hooks again.
        hooks.windowList = [this] { return windowList; };
        PermissionManager::setTestHooks(hooks);
        PermissionManager::setPresenter(&presenter);
        setDisplays(1);
    }
    void TearDown() override {
        // The presenter is a member of the fixture, so its pointer has to be withdrawn before the
        // fixture is destroyed. The probe saved in SetUp goes back last.
        PermissionManager::setPresenter(nullptr);
        PermissionManager::resetForTesting();
        PermissionProbe::setOverrideForTesting(previousProbe_);
    }

    // Builds displays with ids counting from 1, so setDisplays(2) offers ids 1 and 2, and
    // setDisplays(0) gives a working provider with an empty list. emplace() destroys the previous
    // scoped provider before it constructs the next, so repeated calls replace each other instead
    // of nesting.
    void setDisplays(int count) {
        std::vector<DisplayInfo> displays;
        for (int i = 0; i < count; ++i)
            displays.push_back({static_cast<uint32_t>(i + 1), {0, 0, 800, 600}, 800, 800});
        displays_.emplace(std::make_shared<FixedDisplayProvider>(displays));
    }
    void advance(double seconds) {
        now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    // Starts with screen recording refused, so a test that needs preflight to succeed must set
    // screenRecording itself.
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>(false, true);
    FakePresenter presenter;
    Clock::time_point now = Clock::time_point(std::chrono::hours(1000));
    bool windowList = false;
    int sleeps = 0;
    std::function<void(int)> onSleep;

private:
    std::shared_ptr<PermissionProbe> previousProbe_;
    std::optional<ScopedDisplayProvider> displays_;
};

// Pins both edges of the throttle: 4.999 s after a probe is still throttled and exactly 5.0 s is
// not. The interval runs from the last real probe, since the throttled checks at 1 and 4.999 do
// not push it back. The full log is compared because a throttled check and a probing one can
// return the same answer.
TEST_F(PermissionManagerTest, CombinedCheckRunsTheCaptureProbeAtMostOncePerFiveSeconds) {
    probe->screenRecording = true;
    EXPECT_TRUE(PermissionManager::isScreenRecordingGranted()); // t = 0: the capture probe
    advance(1.0);
    setDisplays(0);                                             // would fail if it ran
    EXPECT_TRUE(PermissionManager::isScreenRecordingGranted()); // t = 1: throttled, preflight
    advance(3.999);
    probe->screenRecording = false;
    windowList = true;
    EXPECT_TRUE(PermissionManager::isScreenRecordingGranted()); // t = 4.999: throttled, heuristic
    advance(0.001);
    windowList = false;
    EXPECT_FALSE(PermissionManager::isScreenRecordingGranted()); // t = 5.0: probes again, fails

    EXPECT_EQ(diagMessages(), (std::vector<std::string>{
                                  "detectScreenRecordingAsync CALLED",
                                  "detectScreenRecordingAsync OK: displays=1",
                                  "isScreenRecordingGranted: display probe confirmed permission",
                                  "isScreenRecordingGranted: throttled, CGPreflight=true, windowList=false",
                                  "isScreenRecordingGranted: throttled, CGPreflight=false, windowList=true",
                                  "detectScreenRecordingAsync CALLED",
                                  "detectScreenRecordingAsync OK: displays=0",
                                  "isScreenRecordingGranted: display probe failed, CGPreflight=false, windowList=false",
                              }));
}

TEST_F(PermissionManagerTest, CaptureProbeCachesTheFirstDisplayAndKeepsItOnError) {
    setDisplays(2);
    EXPECT_TRUE(PermissionManager::detectScreenRecordingAsync());
    // A fatal assertion, because the next line dereferences the optional.
    ASSERT_TRUE(PermissionManager::cachedDisplay());
    EXPECT_EQ(PermissionManager::cachedDisplay()->id, 1u);
    {
        // The inner scope puts the failing provider in place of the two-display one only for this
        // block.
        ScopedDisplayProvider failing(std::make_shared<ThrowingDisplayProvider>());
        EXPECT_FALSE(PermissionManager::detectScreenRecordingAsync());
        EXPECT_TRUE(PermissionManager::cachedDisplay()) << "an error leaves the cached display";
    }
    setDisplays(0);
    EXPECT_FALSE(PermissionManager::detectScreenRecordingAsync());
    EXPECT_FALSE(PermissionManager::cachedDisplay()) << "an empty list clears it";
    EXPECT_THAT(diagMessages(),
                ::testing::Contains("detectScreenRecordingAsync ERROR: the display went away"));
}

TEST_F(PermissionManagerTest, GateTable) {
    // Each value says how the panel phase goes for a row. `none` marks the rows that must be
    // settled before any panel appears.
    enum class Panel { none, grantsAtOnce, grantsAtPoll3, closedAtPoll2, neverGrants, cannotShow };
    // The first fields set up the world and the rest are the expected outcome. onboardedAfter
    // shows that a grant completes onboarding on a first run, while a failed wait leaves the flag
    // as it was. settingsOpened is true just for the rows where a panel is up and its first probe
    // has failed.
    struct Row {
        const char* name;
        bool preflight, heuristic, onboarded, splash;
        Panel panel;
        PermissionCheckResult result;
        bool onboardedAfter;
        int splashCloses, splashForward, panelsShown;
        bool settingsOpened;
        int sleeps;
    } rows[] = {
        {"preflight, first run, splash up", true, false, false, true, Panel::none,
         PermissionCheckResult::granted, true, 1, 0, 0, false, 0},
        {"heuristic, first run, no splash (holder still released)", false, true, false, false, Panel::none,
         PermissionCheckResult::granted, true, 1, 0, 0, false, 0},
        {"preflight, onboarded: nothing touched", true, false, true, true, Panel::none,
         PermissionCheckResult::granted, true, 0, 0, 0, false, 0},
        {"first run, splash up: no panel", false, false, false, true, Panel::none,
         PermissionCheckResult::splashActive, false, 0, 1, 0, false, 0},
        {"first run, no splash, first probe succeeds in the panel", false, false, false, false,
         Panel::grantsAtOnce, PermissionCheckResult::granted, true, 0, 0, 1, false, 0},
        {"first run, no splash, granted at the third poll", false, false, false, false, Panel::grantsAtPoll3,
         PermissionCheckResult::granted, true, 0, 0, 1, true, 3},
        {"first run, panel closed by the user", false, false, false, false, Panel::closedAtPoll2,
         PermissionCheckResult::waitFailed, false, 0, 0, 1, true, 2},
        {"onboarded, 120 polls without permission", false, false, true, false, Panel::neverGrants,
         PermissionCheckResult::waitFailed, true, 0, 0, 1, true, 120},
        {"onboarded, no panel can be made", false, false, true, false, Panel::cannotShow,
         PermissionCheckResult::waitFailed, true, 0, 0, 1, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh manager, otherwise the throttle time and cached display of the
        // row before could decide its result. The hooks are installed again after the reset, while
        // the presenter and probe set in SetUp are not.
        PermissionManager::resetForTesting();
        PermissionManager::TestHooks hooks;
        hooks.now = [this] { return now; };
        hooks.sleep = [this](double seconds) {
            ++sleeps;
            advance(seconds);
            if (onSleep) onSleep(sleeps);
        };
        hooks.windowList = [this] { return windowList; };
        PermissionManager::setTestHooks(hooks);
        std::filesystem::remove(PermissionManager::diagLogPath());
        // Assigning a new value clears the counters but keeps the same object, so the pointer
        // handed to the manager in SetUp stays valid.
        presenter = FakePresenter();
        presenter.splashOpen = row.splash;
        presenter.canShowPanel = row.panel != Panel::cannotShow;
        probe->screenRecording = row.preflight;
        windowList = row.heuristic;
        sleeps = 0;
        PreferencesStore store = PreferencesStore::standard();
        // "Not onboarded" is tested as an absent key, so the key is removed first and written only
        // for onboarded rows. Without this, a row that was granted would leave the next one
        // onboarded.
        store.remove(PermissionManager::kHasCompletedOnboardingKey);
        if (row.onboarded) store.setBoolean(PermissionManager::kHasCompletedOnboardingKey, true);
        // The capture probe fails until a row grants; the combined check of an onboarded user
        // runs it first, so the panel's own first probe is throttled past it.
        setDisplays(row.panel == Panel::grantsAtOnce ? 1 : 0);
        onSleep = [&](int poll) {
            // The display list stays empty and the window list stays false in this row, so the
            // grant at the third poll can come only from preflight.
            if (row.panel == Panel::grantsAtPoll3 && poll == 3) probe->screenRecording = true;
            // Only the visible flag changes, as if the user had closed the window. The manager
            // must notice it through isPanelVisible() and must still call closePanel() itself to
            // meet the check on panelCloses below.
            if (row.panel == Panel::closedAtPoll2 && poll == 2) presenter.panelVisible = false;
        };

        EXPECT_EQ(PermissionManager::ensureScreenCapturePermission(), row.result);
        EXPECT_EQ(PermissionManager::hasCompletedOnboarding(), row.onboardedAfter);
        EXPECT_EQ(presenter.splashCloses, row.splashCloses);
        EXPECT_EQ(presenter.splashForward, row.splashForward);
        EXPECT_EQ(presenter.panelsShown, row.panelsShown);
        EXPECT_EQ(sleeps, row.sleeps);
        // The row without a panel has panelsShown at 1 too, but nothing was opened, so no close is
        // required of it.
        if (row.panelsShown > 0 && row.panel != Panel::cannotShow) {
            EXPECT_GE(presenter.panelCloses, 1) << "the panel is closed on every way out";
            EXPECT_EQ(presenter.panelTitle, "Movlark");
        }
        // The log line is the visible trace of the settings call here, as the presenter has no
        // method for it.
        const bool opened = countOf(diagMessages(), "openScreenRecordingSettings: this desktop has no "
                                                    "screen-recording setting; nothing to open") > 0;
        EXPECT_EQ(opened, row.settingsOpened);
        // The callback refers to this iteration's `row`, so it is dropped before the loop moves
        // on.
        onSleep = nullptr;
    }
}

TEST_F(PermissionManagerTest, PanelPollsUseTheThrottledCheckAndProbeEveryFiveSeconds) {
    PreferencesStore::standard().setBoolean(PermissionManager::kHasCompletedOnboardingKey, true);
    setDisplays(0);
    onSleep = [&](int poll) {
        // The panel goes away during the twelfth sleep and the wait ends before another check, so
        // t=12 adds no log line and eleven polls are left to count.
        if (poll == 12) presenter.panelVisible = false;
    };
    EXPECT_EQ(PermissionManager::ensureScreenCapturePermission(), PermissionCheckResult::waitFailed);
    // The gate's combined check (t=0), the panel's own probe, then polls at t=1..11: the
    // combined check probes again at t=5 and t=10 only.
    EXPECT_EQ(countOf(diagMessages(), "detectScreenRecordingAsync CALLED"), 4);
    // Eleven polls less the two that probe, at t=5 and t=10, leave nine throttled ones.
    EXPECT_EQ(
        countOf(diagMessages(), "isScreenRecordingGranted: throttled, CGPreflight=false, windowList=false"),
        9);
}

// The wait takes its stop signal from the task that called it, not from a parameter. The scope
// makes the token current for the duration of the call, and the request made in the second sleep
// ends the wait with no third one.
TEST_F(PermissionManagerTest, CancellingTheCallingTaskEndsTheWait) {
    PreferencesStore::standard().setBoolean(PermissionManager::kHasCompletedOnboardingKey, true);
    setDisplays(0);
    std::stop_source stop;
    onSleep = [&](int poll) {
        if (poll == 2) stop.request_stop();
    };
    PermissionCheckResult result;
    {
        CurrentTask::Scope scope(stop.get_token());
        result = PermissionManager::ensureScreenCapturePermission();
    }
    EXPECT_EQ(result, PermissionCheckResult::waitFailed);
    EXPECT_EQ(sleeps, 2);
    // Nothing in the test hides the panel, so a false value here means the manager closed it on
    // the cancelled path.
    EXPECT_FALSE(presenter.panelVisible);
}

TEST_F(PermissionManagerTest, AlertButtons) {
    struct Row {
        PermissionPresenter::AlertChoice choice;
        int restarts;
        bool settingsLine;
    } rows[] = {
        {PermissionPresenter::AlertChoice::openSettings, 0, true},
        {PermissionPresenter::AlertChoice::restart, 1, false},
        {PermissionPresenter::AlertChoice::cancel, 0, false},
    };
    for (const Row& row : rows) {
        // Removing the log first lets the file's mere existence serve as the answer: opening the
        // settings writes a line, while restarting and cancelling write none.
        std::filesystem::remove(PermissionManager::diagLogPath());
        presenter = FakePresenter();
        presenter.alertChoice = row.choice;
        PermissionManager::showPermissionRequiredAlert();
        EXPECT_EQ(
            presenter.alertTexts,
            (std::vector<std::string>{
                "Screen Recording Permission Required",
                "Movlark needs screen recording permission to capture GIFs.\n\nAfter granting permission in "
                "the desktop's settings, you may need to restart Movlark for the change to take effect.",
                "Open Desktop Settings", "Restart Movlark", "Cancel"}));
        EXPECT_EQ(presenter.restarts, row.restarts);
        EXPECT_EQ(std::filesystem::exists(PermissionManager::diagLogPath()), row.settingsLine);
    }
}

TEST_F(PermissionManagerTest, OnboardingAndSandbox) {
    PermissionManager::setLastCompletedOnboardingVersion(std::string("0.1"));
    EXPECT_EQ(PermissionManager::lastCompletedOnboardingVersion(), "0.1");
    PermissionManager::setLastCompletedOnboardingVersion(std::nullopt);
    // Setting no version removes the key rather than storing a blank value.
    EXPECT_FALSE(
        PreferencesStore::standard().contains(PermissionManager::kLastCompletedOnboardingVersionKey));
    // Storing and clearing a version does not touch the completed flag, which needs its own call
    // below.
    EXPECT_FALSE(PermissionManager::hasCompletedOnboarding());
    PermissionManager::markOnboardingCompleted();
    EXPECT_TRUE(PermissionManager::hasCompletedOnboarding());

    test::ScopedEnvironment env;
    // The marker is cleared explicitly so the result does not depend on the environment the tests
    // were started from.
    env.set(PermissionManager::kSandboxMarker, std::nullopt);
    EXPECT_FALSE(PermissionManager::isSandboxed());
    env.set(PermissionManager::kSandboxMarker, std::string());
    EXPECT_TRUE(PermissionManager::isSandboxed()) << "an empty value still marks the sandbox";
}

// Uses lstat so that a symbolic link would report its own mode and not its target's. The mask
// drops the file-type bits: a regular file's 0100600 becomes 0600. If lstat fails, the test is
// marked failed and the zeroed struct gives 0.
mode_t modeOf(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

TEST_F(PermissionManagerTest, DiagnosticLogLinesModeAndRotation) {
    PermissionManager::diagLog("first");
    PermissionManager::diagLog("second");
    const auto lines = readLines(PermissionManager::diagLogPath());
    ASSERT_EQ(lines.size(), 2u);
    // regex_match must cover the whole line, so this also rules out extra text before the
    // timestamp or after the message.
    const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ first)");
    EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
    EXPECT_EQ(modeOf(PermissionManager::diagLogPath()), 0600u);
    EXPECT_EQ(PermissionManager::diagLogPath().parent_path(),
              test::testHome() / ".local/state" / "movlark" / "Logs");

    // Past 1 MiB the log moves to ".1", replacing an older one, and a new log starts.
    std::filesystem::path rotated = PermissionManager::diagLogPath();
    rotated += ".1";
    {
        // The temporary stream closes at the end of the statement, so the older file is on disk
        // before the rotation has to replace it.
        std::ofstream(rotated) << "older\n";
        // Append mode keeps the two earlier lines. The filler is 1200 * 1024 = 1,228,800 bytes
        // against a limit of 1,048,576, and the block closes the stream so that the full size is
        // on disk before the next diagLog call.
        std::ofstream big(PermissionManager::diagLogPath(), std::ios::app);
        big << std::string(1200 * 1024, 'x') << '\n';
    }
    PermissionManager::diagLog("after rotation");
    // The message that triggers the rotation lands in the new log, not at the end of the old one.
    EXPECT_EQ(diagMessages(), (std::vector<std::string>{"after rotation"}));
    // The older ".1" held only a few bytes, so a size above 1 MiB shows that it was replaced.
    EXPECT_GT(std::filesystem::file_size(rotated), 1024u * 1024u);
    PermissionManager::diagLog("one more");
    EXPECT_EQ(diagMessages().size(), 2u) << "a small log is not rotated";
}

TEST_F(PermissionManagerTest, DiagnosticLogNeverFollowsALinkPlantedAtItsPath) {
    const std::filesystem::path victim = test::makeTempDir() / "victim";
    std::ofstream(victim) << "keep\n";
    // create_symlink needs the parent folder to exist, and no log line has been written yet in
    // this test to create it.
    std::filesystem::create_directories(PermissionManager::diagLogPath().parent_path());
    std::filesystem::create_symlink(victim, PermissionManager::diagLogPath());
    PermissionManager::diagLog("line");
    EXPECT_EQ(readLines(victim), (std::vector<std::string>{"keep"}));
    // The link gives way to a regular file and the message is still logged, so the line is neither
    // written through the link nor dropped.
    EXPECT_FALSE(std::filesystem::is_symlink(PermissionManager::diagLogPath()));
    EXPECT_EQ(diagMessages(), (std::vector<std::string>{"line"}));
}

TEST_F(PermissionManagerTest, DiagnosticFileHasSortedKeysAndReplacesTheEarlierOne) {
    probe->screenRecording = true;
    windowList = true;
    // Two runs with different window-list answers make it possible to tell which one the file
    // holds. The first run also puts a file in place for the second to replace.
    PermissionManager::writeDiagnostic();
    windowList = false;
    PermissionManager::writeDiagnostic();
    const std::filesystem::path file = PermissionManager::diagnosticPath();
    EXPECT_EQ(modeOf(file), 0600u);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json json = nlohmann::json::parse(text.str());
    EXPECT_EQ(json["screenRecording"]["cgWindowListHeuristic"], false) << "the second run's file";
    EXPECT_EQ(json["screenRecording"]["cgPreflightScreenCaptureAccess"], true);
    // True because SetUp offers one display and the capture probe succeeds on it.
    EXPECT_EQ(json["screenRecording"]["scShareableContent"], true);
    EXPECT_EQ(json["accessibility"]["axIsProcessTrusted"], true);
    EXPECT_EQ(json["isSandboxed"], PermissionManager::isSandboxed());
    EXPECT_TRUE(json["osVersion"].is_string());
    // Keys appear sorted, the nested ones too.
    const std::string s = text.str();
    std::vector<std::size_t> at;
    for (const char* key :
         {"\"accessibility\"", "\"isSandboxed\"", "\"osVersion\"", "\"screenRecording\"", "\"timestamp\""})
        at.push_back(s.find(key));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << s;
    EXPECT_LT(s.find("cgPreflightScreenCaptureAccess"), s.find("cgWindowListHeuristic"));
    EXPECT_NE(s.find("\n  \""), std::string::npos) << "pretty-printed";
    // Only the log and the diagnostic file are in the folder: no part file left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename());
    // directory_iterator returns entries in no particular order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"movlark_diag.log", "movlark_diagnostic.json"}));
}

// The variable takes effect only together with --uitesting, and only if it parses: "screen=off"
// leaves the existing probe in place just as an unset variable does.
TEST_F(PermissionManagerTest, TestOverrideOnlyUnderInterfaceTests) {
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> variable;
        bool installed;
    } rows[] = {
        {"no --uitesting", {"--no-splash"}, "screen=denied", false},
        {"--uitesting, screen denied", {"--uitesting"}, "screen=denied", true},
        {"--uitesting, both denied", {"--uitesting"}, "screen=denied,accessibility=denied", true},
        {"--uitesting, malformed", {"--uitesting"}, "screen=off", false},
        {"--uitesting, unset", {"--uitesting"}, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PermissionManager::resetForTesting();
        // An earlier row may have installed its own probe, so the fake one goes back in before
        // each row.
        PermissionProbe::setOverrideForTesting(probe);
        // Preflight, the window list and the single display from SetUp would each grant permission
        // here, so a refusal can come only from the installed override.
        probe->screenRecording = true;
        windowList = true;
        PermissionManager::TestHooks hooks;
        hooks.windowList = [this] { return windowList; };
        PermissionManager::setTestHooks(hooks);
        test::ScopedEnvironment env;
        env.set("MOVLARK_TEST_PERMISSIONS", row.variable);
        EXPECT_EQ(PermissionManager::applyTestOverride(row.arguments), row.installed);
        // Installed, every screen probe says no; otherwise they answer as before.
        EXPECT_EQ(PermissionManager::detectScreenRecordingViaWindowList(), !row.installed);
        EXPECT_EQ(PermissionManager::detectScreenRecordingAsync(), !row.installed);
        EXPECT_EQ(PermissionProbe::current()->screenRecordingGranted(), !row.installed);
    }
}

TEST(OverridePermissionProbe, Parse) {
    using Answers = OverridePermissionProbe::Answers;
    struct Row {
        const char* text;
        // The two levels keep "rejected" apart from "accepted, but screen not mentioned". A bare
        // nullopt empties the outer level, while std::optional<bool>(std::nullopt) fills it with
        // an empty inner one, as for "accessibility=denied".
        std::optional<std::optional<bool>> screen; // outer none: rejected
        std::optional<bool> accessibility;
    } rows[] = {
        {"screen=denied", std::optional<bool>(false), std::nullopt},
        {"screen=denied,accessibility=denied", std::optional<bool>(false), false},
        {"accessibility=denied", std::optional<bool>(std::nullopt), false},
        {"screen=granted", std::optional<bool>(true), std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"screen", std::nullopt, std::nullopt},
        {"screen=denied,screen=granted", std::nullopt, std::nullopt},
        {"microphone=denied", std::nullopt, std::nullopt},
        {"screen=denied,", std::optional<bool>(false), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::optional<Answers> parsed = OverridePermissionProbe::parse(row.text);
        // Fatal on a mismatch, so *row.screen below is reached only when both sides hold a value.
        ASSERT_EQ(parsed.has_value(), row.screen.has_value());
        // A rejected text has no answers to compare, so the accessibility column of those rows is
        // not used.
        if (!parsed) continue;
        EXPECT_EQ(parsed->screen, *row.screen);
        EXPECT_EQ(parsed->accessibility, row.accessibility);
    }
}

} // namespace
} // namespace movlark
