// Demo sessions on fakes: `target` attaches the accessibility driver, `browser chrome` launches
// and connects a browser, `browser safari` opens the desktop's WebKit browser, `navigate` loads
// pages; what each prints, stores and refuses.
#include "EngineTestSupport.hpp"
#include "ScriptTestSupport.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>
#include <signal.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// The trailing slash lets tests derive further addresses by appending, as `page + "next"` does.
// Logged calls, printed lines and `chromeURL` are all compared with this exact text, so the engine
// has to pass an address on unchanged, with no normalising.
const std::string page = "http://127.0.0.1:8000/";

// The editor's window 41: at (100, 50), 800×600 points with a 30-point title bar, owned by
// process 4242 (or by none).
CaptureWindow editorWindow(std::optional<int32_t> processID = 4242) {
    CaptureWindow window;
    window.windowID = 41;
    window.frame = {100, 50, 800, 600};
    window.titleBarHeight = 30;
    window.captureTarget = 410;
    window.applicationName = "gedit";
    window.processID = processID;
    return window;
}

// Registers the window in both places the fake keeps them: the capture windows keyed by ID, and
// the list entries that carry an application name and a process. `applicationName` is
// dereferenced, so it must be set. A window without a process is listed under process 0 while its
// inner record keeps the empty value. Adding a second window 41 replaces the capture entry but
// appends another list entry.
void addWindow(FakeWindowManager& windows, const CaptureWindow& window) {
    std::lock_guard lock(windows.mutex());
    windows.captureWindows[window.windowID] = window;
    windows.windows.push_back({*window.applicationName,
                               window.processID.value_or(0),
                               {window.windowID, window.frame, window.titleBarHeight, window.processID}});
}

// An unset key comes back as nullopt, not as an empty string, so a test can tell "the script never
// set this" from any stored value.
std::optional<std::string> setting(EngineOnFakes& e, const std::string& key) {
    auto found = e.engine.context().settings.find(key);
    if (found == e.engine.context().settings.end()) return std::nullopt;
    return found->second;
}

// Signal 0 delivers nothing and only asks whether the process exists. A process that has ended but
// has not been reaped still exists for `kill`, so true means that it was also waited for. Any
// error other than ESRCH counts as still present. Zero and negative ids are ruled out first,
// because `kill` takes them as process groups.
bool processGone(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Each row runs on a fresh engine with one window to find, then checks the printed lines, the
// settings, the driver and the binding of `$w`. Defaults are filled in only where the script left
// a key unset, which the second row shows by setting two of the three keys itself before `target`.
TEST(ScriptDemoSession, TargetAttachesTheApplicationsDriver) {
    struct Case {
        const char* name;
        std::string script;
        bool quiet;
        std::vector<std::string> lines;
        // Only the keys listed here are compared, so a row with an empty map says nothing about
        // settings.
        std::map<std::string, std::string> settings; // after the run
        // Empty means that `$w` must not exist at all after the run.
        std::optional<std::uint32_t> boundWindow;    // $w
    };
    const std::string attached = "Attached demo session to gedit (window 41)";
    const std::string windowWarning =
        "Warning: line 2: `target ... window` selection is not yet implemented; using "
        "the app's focused window.";
    const std::vector<Case> cases = {
        {"a session draws its own cursor",
         "\ntarget app \"gedit\"",
         false,
         {attached},
         {{"cursor-smoothing", "true"}, {"click-indicators", "true"}, {"show-cursor", "false"}},
         std::nullopt},
        {"what the script set stays",
         "set show-cursor true\nset click-indicators false\ntarget app \"gedit\"",
         false,
         {attached},
         {{"cursor-smoothing", "true"}, {"click-indicators", "false"}, {"show-cursor", "true"}},
         std::nullopt},
        {"a window clause warns, then the attach line; as binds the window",
         "\ntarget app \"gedit\" window \"Untitled\" as $w",
         false,
         {windowWarning, attached},
         {{"show-cursor", "false"}},
         41},
        {"quiet prints nothing", "\ntarget app \"gedit\" window \"Untitled\" as $w", true, {}, {}, 41},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e(row.quiet);
        addWindow(*e.fakes.windows, editorWindow());
        e.statements(row.script);
        EXPECT_EQ(e.lines(), row.lines);
        for (const auto& [key, value] : row.settings)
            EXPECT_EQ(setting(e, key), value) << key;
        // The match carries the window's process: the window list is read once.
        EXPECT_EQ(e.fakes.windows->calls(), (std::vector<std::string>{"openApp gedit", "findWindow gedit"}));
        // The whole list is compared, so a second request for a driver would fail the row even if
        // it named the same process.
        EXPECT_EQ(e.fakes.demo->axRequests, std::vector<int32_t>{4242});
        EXPECT_EQ(e.engine.activeDriver, e.fakes.demo->applications.at(4242));
        EXPECT_EQ(e.engine.activeDriverPID, 4242);
        // An accessibility session fills `activeDriver` and its process id but leaves the browser
        // driver empty. A Chrome session does the reverse with the process id.
        EXPECT_FALSE(e.engine.cdpDriver);
        auto bound = e.engine.context().variables.find("w");
        if (row.boundWindow)
            EXPECT_EQ(bound->second, ScriptVariableValue::windowID(*row.boundWindow));
        else
            EXPECT_EQ(bound, e.engine.context().variables.end());
    }
}

// A freshly started application reaches the accessibility bus a moment after its window maps:
// `target` waits for it (bounded) before it makes the driver, whose tree is the one it finds.
TEST(ScriptDemoSession, TargetWaitsForTheApplicationOnTheAccessibilityBus) {
    struct Case {
        const char* name;
        // How many times the fake answers "not there" before the application appears. Three absent
        // answers cost 0.3 s, so one look is worth 0.1 s of waiting. Ten seconds hold about a
        // hundred looks, and 1000 therefore outlasts the limit.
        std::size_t absentChecks;
        double slept;
        bool warned;
    } cases[] = {
        {"already there: no wait", 0, 0.0, false},
        {"there after three looks", 3, 0.3, false},
        {"never there: ten seconds, a warning, and the session all the same", 1000, 10.0, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        addWindow(*e.fakes.windows, editorWindow());
        e.fakes.demo->absentFromBusChecks = row.absentChecks;
        e.statements("target app \"gedit\"");
        // Repeated additions of 0.1 are not exact in floating point, hence a tolerance. At 0.002
        // it stays far below one 0.1 s wait, so a single look too many or too few still fails. The
        // time passes on the fake clock, not in the test run.
        EXPECT_NEAR(e.fakes.clock->totalSlept(), row.slept, 0.002);
        EXPECT_EQ(e.fakes.demo->busChecks.front(), 4242);
        const std::vector<std::string> lines = e.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Attached demo session to gedit (window 41)");
        // The whole condition is compared with `row.warned`: the timed-out row must print exactly
        // two lines with this warning first, and in the other rows the condition must be false.
        // The attach line is checked separately as the last one.
        EXPECT_EQ(lines.size() == 2 && lines.front() == "Warning: line 1: gedit did not appear on the accessibility "
                                                        "bus within 10s; element targets will not find its controls",
                  row.warned)
            << lines.front();
        // One driver is requested in every row, including the one that timed out: the warning does
        // not replace the attach.
        EXPECT_EQ(e.fakes.demo->axRequests, std::vector<int32_t>{4242});
    }
}

// Each row starts without a session and makes `target` fail at a different step. Afterwards there
// must be no driver, no process id, no default setting, no variable and no printed line, so these
// may be written only once the attach has succeeded.
TEST(ScriptDemoSession, FailedAttachKeepsThePreviousSession) {
    struct Case {
        const char* name;
        std::function<void(EngineOnFakes&)> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a window without a process",
         [](EngineOnFakes& e) { addWindow(*e.fakes.windows, editorWindow(std::nullopt)); },
         "Line 1: Could not determine process for app gedit"},
        {"no accessibility bus",
         [](EngineOnFakes& e) {
             // The window is there and has a process, so the unreachable bus is the only thing
             // that can stop this row.
             addWindow(*e.fakes.windows, editorWindow());
             e.fakes.permissions->accessibility = false;
         },
         "Line 1: Accessibility is required to drive gedit: the accessibility bus (AT-SPI) cannot be reached. "
         "Install at-spi2-core and run inside a desktop session with a D-Bus session bus "
         "(DBUS_SESSION_BUS_ADDRESS set). Then re-run."},
        {"the driver refuses",
         [](EngineOnFakes& e) {
             addWindow(*e.fakes.windows, editorWindow());
             e.fakes.demo->axError =
                 DemoDriverError::permissionDenied("Accessibility permission is required to drive apps");
         },
         "Line 1: Permission denied: Accessibility permission is required to drive apps"},
        {"the window manager's error passes unchanged",
         [](EngineOnFakes& e) {
             e.fakes.windows->failures["openApp"] =
                 std::make_exception_ptr(ScriptError::windowNotFound("gedit"));
         },
         ScriptError::windowNotFound("gedit").errorDescription()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        row.arrange(e);
        // The script asks for `as $w` so that the check for empty variables below has something to
        // catch: a binding made before the failure would show up there.
        ScriptError error = expectScriptError([&] { e.statements("target app \"gedit\" as $w"); });
        EXPECT_EQ(error.errorDescription(), row.error);
        EXPECT_FALSE(e.engine.activeDriver);
        EXPECT_FALSE(e.engine.activeDriverPID);
        EXPECT_FALSE(setting(e, "show-cursor"));
        EXPECT_TRUE(e.engine.context().variables.empty());
        EXPECT_EQ(e.lines(), std::vector<std::string>{});
    }
}

// Follows a plain `browser chrome` from launch to announcement. The call log is compared in full:
// launch, then connect, and nothing after it, which also shows that no viewport is applied when
// the setting is absent.
TEST(ScriptDemoSession, BrowserLaunchesOnAPortOfItsOwnAndAttaches) {
    EngineOnFakes e;
    e.statements("browser chrome \"" + page + "\"");
    ASSERT_EQ(e.fakes.launcher->launches().size(), 1u);
    EXPECT_EQ(e.fakes.launcher->launches()[0].port, 0); // the browser picks a free port
    EXPECT_EQ(e.fakes.launcher->launches()[0].url, page);
    EXPECT_FALSE(e.fakes.launcher->launches()[0].headless); // a window is needed to record it
    EXPECT_EQ(e.fakes.demo->log->calls(),
              (std::vector<std::string>{"launch 0 " + page, "connect ws://127.0.0.1:9/devtools/page/FAKE"}));
    ASSERT_EQ(e.fakes.demo->browsers.size(), 1u);
    EXPECT_EQ(e.engine.cdpDriver, e.fakes.demo->browsers[0]);
    // The browser driver is held twice, as the Chrome driver and as the active one. Both have to
    // refer to the same object, or page commands and element targets would work on different
    // sessions.
    EXPECT_EQ(e.engine.activeDriver, e.engine.cdpDriver);
    EXPECT_FALSE(e.engine.activeDriverPID);
    EXPECT_EQ(e.engine.context().chromeURL, page);
    EXPECT_EQ(setting(e, "show-cursor"), "false");
    EXPECT_EQ(e.lines(), std::vector<std::string>{"Attached chrome browser session to " + page});
    // Without `as` no window is looked for and nothing is calibrated.
    EXPECT_EQ(e.fakes.windows->calls(), std::vector<std::string>{});
}

// The setting is read as two signed whole numbers around an `x` of either case. Text with a
// missing number, a decimal point or a third part is skipped silently, and the browser session
// opens all the same.
TEST(ScriptDemoSession, ViewportSettingIsAppliedWithItsWarning) {
    struct Case {
        std::string value;
        // Written as the fake logs it, width and height separated by a space: "+1280x-800" is
        // logged as "1280 -800", which shows that the sign is parsed and that a negative height is
        // passed on.
        std::optional<std::string> applied; // the viewport call, none: nothing applied or printed
        bool fails = false;
    };
    const std::vector<Case> cases = {
        {"1280x800", "1280 800"},     {"1280X800", "1280 800"},       {"+1280x-800", "1280 -800"},
        {"1280x", std::nullopt},      {"wide", std::nullopt},         {"12.5x800", std::nullopt},
        {"1280x800x2", std::nullopt}, {"1280x800", "1280 800", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.value + (row.fails ? " (refused)" : ""));
        EngineOnFakes e;
        e.engine.context().settings["viewport"] = row.value;
        e.fakes.demo->prepareBrowser = [&](FakeCDPDriver& driver) {
            // With this error the viewport call is refused, yet the row expects the same three
            // calls and the same two lines as its accepted twin. A viewport that cannot be applied
            // does not fail the statement.
            if (row.fails) driver.viewportError = DemoDriverError::actionFailed("no page");
        };
        e.statements("browser chrome \"" + page + "\"");
        std::vector<std::string> calls = e.fakes.demo->log->calls();
        std::vector<std::string> lines = e.lines();
        if (row.applied) {
            // Launch, connect, viewport: the size can be sent only once the driver is connected,
            // so it has index 2. The assertion also guards that index.
            ASSERT_EQ(calls.size(), 3u);
            EXPECT_EQ(calls[2], "viewport #1 " + *row.applied);
            std::string size = *row.applied;
            // The warning shows the parsed numbers, not the script's text. From "+1280x-800" the
            // log has "1280 -800", and swapping the space for an `x` gives "1280x-800", without
            // the plus sign.
            size.replace(size.find(' '), 1, "x");
            EXPECT_EQ(lines, (std::vector<std::string>{
                                 "Warning: line 1: `viewport " + size +
                                     "` overrides page layout only, not the captured window size; element "
                                     "highlights/zoom may misalign. Omit `viewport` for browser capture.",
                                 "Attached chrome browser session to " + page}));
        } else {
            EXPECT_EQ(calls.size(), 2u);
            EXPECT_EQ(lines, std::vector<std::string>{"Attached chrome browser session to " + page});
        }
        EXPECT_TRUE(e.engine.cdpDriver);
    }
}

TEST(ScriptDemoSession, BrowserWindowIsBoundAndCalibratedToItsClientArea) {
    EngineOnFakes e;
    // Gives the launch a process that `kill` can see, with its profile directory below this one.
    // The window is then tied to that process id.
    e.fakes.launcher->standInProcesses(makeTempDir("profiles"));
    // The window can be added only from this hook, because its owner is the launched browser and
    // that process id does not exist until the launch has happened.
    e.fakes.demo->prepareBrowser = [&](FakeCDPDriver& driver) {
        CaptureWindow window = editorWindow(driver.chromePID());
        window.applicationName = "chromium";
        addWindow(*e.fakes.windows, window);
    };
    // The window's frame is 100,50 with 800×600. Taking off the title bar moves the top to 50 + 30
    // = 80 and leaves a height of 600 - 30 = 570, the rectangle that calibration must receive.
    // Calibration is the last driver call.
    e.statements("browser chrome \"" + page + "\" as $b");
    const pid_t pid = e.fakes.launcher->launches().at(0).pid;
    // The match carries the title bar's height: the window list is read once.
    EXPECT_EQ(e.fakes.windows->calls(), (std::vector<std::string>{"findWindowByPID " + std::to_string(pid)}));
    EXPECT_EQ(e.engine.context().variables.at("b"), ScriptVariableValue::windowID(41));
    // The page is measured against what the browser draws, below the 30-point title bar.
    EXPECT_EQ(e.fakes.demo->log->calls().back(), "calibrate #1 100,80 800x570");
    EXPECT_EQ(e.lines().back(), "Attached chrome browser session to " + page);
}

// Whichever way a run ends, its browser goes with it: the driver is closed and the browser's
// process ended and reaped.
TEST(ScriptDemoSession, RunClosesItsBrowserWhetherItSucceedsOrFails) {
    struct Case {
        const char* name;
        std::string script;
        bool fails;
    };
    // The failing row breaks on its second statement, when the browser is already running, so
    // there is a process to clean up. The succeeding row writes its output into a temporary
    // directory.
    const std::vector<Case> cases = {
        {"a run that succeeds",
         "set output \"" + (makeTempDir("out") / "run.gif").string() + "\"\nbrowser chrome \"" + page +
             "\"\nrecord region 0 0 4 4",
         false},
        {"a run that fails", "browser chrome \"" + page + "\"\nnavigate \"nowhere\"", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e(true);
        e.fakes.launcher->standInProcesses(makeTempDir("profiles"));
        e.engine.context().settings["cleanup"] = "false";
        // `execute` is needed here because it includes the end of the run, which closes the
        // browser. `statements`, used by most of these tests, leaves the session open for
        // inspection afterwards.
        if (row.fails)
            expectScriptError([&] { e.engine.execute(row.script); });
        else
            e.engine.execute(row.script);
        ASSERT_EQ(e.fakes.launcher->launches().size(), 1u);
        EXPECT_EQ(e.fakes.demo->log->calls().back(), "close #1");
        EXPECT_FALSE(e.engine.cdpDriver);
        EXPECT_TRUE(processGone(e.fakes.launcher->launches().at(0).pid));
    }
}

// No window is ever added, so the search runs to its limit: 25 look-ups with 0.2 s slept for each,
// five seconds on the fake clock.
TEST(ScriptDemoSession, BrowserWindowThatNeverShowsUpFailsAfterTwentyFiveLookUps) {
    EngineOnFakes e;
    ScriptError error = expectScriptError([&] { e.statements("browser chrome \"" + page + "\" as $b"); });
    EXPECT_EQ(error.errorDescription(), "Line 1: Launched Chrome but could not find its window to record");
    EXPECT_EQ(e.fakes.windows->calls().size(), 25u);
    // The parentheses matter: they build 25 elements of 0.2, while braces would build the two
    // elements 25 and 0.2.
    EXPECT_EQ(e.fakes.clock->sleeps(), std::vector<double>(25, 0.2));
    // The driver stays attached; nothing is bound and the session is not announced.
    EXPECT_TRUE(e.engine.cdpDriver);
    EXPECT_EQ(e.engine.activeDriver, e.engine.cdpDriver);
    EXPECT_TRUE(e.engine.context().variables.empty());
    EXPECT_FALSE(e.engine.context().chromeURL);
    EXPECT_EQ(e.lines(), std::vector<std::string>{});
}

TEST(ScriptDemoSession, BrowserRefusalsStartNothing) {
    struct Case {
        std::string script;
        std::string error;
        // Counts attempts, not successes. An address that is refused never reaches the launcher,
        // while the row for the missing browser is recorded once although the launch itself fails.
        std::size_t launches = 0;
    };
    const std::vector<Case> cases = {
        {"browser chrome \"not a url\"", "Line 1: Invalid URL: not a url"},
        {"browser chrome \"\"", "Line 1: Invalid URL: "},
        {"browser chrome \"--user-data-dir=/tmp/x\"", "Line 1: Invalid URL: --user-data-dir=/tmp/x"},
        {"browser chrome \"http:///path\"", "Line 1: Invalid URL: http:///path"},
        {"browser safari \"not a url\"", "Line 1: Invalid URL: not a url"},
        {"set viewport \"1280x800\"\nbrowser chrome \"" + page + "\"",
         "Line 2: Action failed: Google Chrome is not installed", 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.script);
        EngineOnFakes e;
        // The launcher is set to fail in every row. If the address were checked after the launch,
        // the rows with an invalid one would report the missing browser instead of the URL.
        e.fakes.launcher->failWith(DemoDriverError::actionFailed("Google Chrome is not installed"));
        ScriptError error = expectScriptError([&] { e.statements(row.script); });
        EXPECT_EQ(error.errorDescription(), row.error);
        EXPECT_EQ(e.fakes.launcher->launches().size(), row.launches);
        EXPECT_TRUE(e.fakes.demo->browsers.empty());
        // For the Safari row this shows that the address is checked before the window manager is
        // asked to open anything.
        EXPECT_EQ(e.fakes.windows->calls(), std::vector<std::string>{});
        EXPECT_FALSE(e.engine.activeDriver);
        EXPECT_FALSE(e.engine.context().chromeURL);
    }
}

// A second `browser chrome` ends the first browser before it starts the next, so the old one is
// neither left running nor found again.
TEST(ScriptDemoSession, SecondBrowserEndsTheFirstBeforeLaunching) {
    EngineOnFakes e;
    const auto profiles = makeTempDir("profiles");
    // Real processes and profile directories are needed here, because the test checks with `kill`
    // and the file system that the first browser is gone. The first launch uses `profile-1`.
    e.fakes.launcher->standInProcesses(profiles);
    e.statements("browser chrome \"" + page + "\"\nbrowser chrome \"" + page + "next\"");
    const std::string connect = "connect ws://127.0.0.1:9/devtools/page/FAKE";
    // The order is the point: "close #1" has to stand between the first connect and the second
    // launch.
    EXPECT_EQ(e.fakes.demo->log->calls(), (std::vector<std::string>{"launch 0 " + page, connect, "close #1",
                                                                    "launch 0 " + page + "next", connect}));
    EXPECT_TRUE(processGone(e.fakes.launcher->launches().at(0).pid));
    EXPECT_FALSE(std::filesystem::exists(profiles / "profile-1"));
    EXPECT_EQ(e.engine.activeDriver, e.fakes.demo->browsers.at(1));
    EXPECT_EQ(e.engine.context().chromeURL, page + "next");
    // The second lives until its session is closed (the end of the run does that).
    const pid_t second = e.fakes.launcher->launches().at(1).pid;
    EXPECT_FALSE(processGone(second));
    // `statements` does not end the run, so the second browser is still alive and the test closes
    // it by hand. Closing the Chrome driver must also clear `activeDriver`, which held the same
    // object.
    e.engine.closeCDPDriver();
    EXPECT_TRUE(processGone(second));
    EXPECT_FALSE(e.engine.activeDriver);
}

// While a recording runs, a second `browser chrome` keeps the first browser (the window being
// recorded may be its own) until that recording ends; a second browser that fails to start leaves
// the first as the session.
TEST(ScriptDemoSession, SecondBrowserDuringARecordingKeepsTheFirstUntilItEnds) {
    EngineOnFakes e;
    const auto profiles = makeTempDir("profiles");
    e.fakes.launcher->standInProcesses(profiles);
    e.fakes.demo->prepareBrowser = [&](FakeCDPDriver& driver) {
        CaptureWindow window = editorWindow(driver.chromePID());
        window.applicationName = "chromium";
        addWindow(*e.fakes.windows, window);
    };
    // `continue` lets the script go on while the recording runs, so the second `browser` statement
    // meets an open recording. It has no `as`, and therefore looks for no window.
    e.statements("browser chrome \"" + page + "\" as $b\nrecord $b continue\nbrowser chrome \"" + page + "next\"");
    const std::vector<std::string> calls = e.fakes.demo->log->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "launch 0 " + page + "next"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close #1"), 0);
    const pid_t first = e.fakes.launcher->launches().at(0).pid;
    EXPECT_FALSE(processGone(first));
    EXPECT_EQ(e.engine.activeDriver, e.fakes.demo->browsers.at(1));
    EXPECT_EQ(e.engine.cdpDriver, e.fakes.demo->browsers.at(1));

    // Set only now, so that the first two browsers could connect. The third fails at the
    // handshake, and the second has to remain the session while the first keeps running for the
    // recording.
    e.fakes.demo->connectError = DemoDriverError::actionFailed("the page socket refused the handshake");
    expectScriptError([&] { e.statements("browser chrome \"" + page + "third\""); });
    EXPECT_EQ(e.engine.activeDriver, e.fakes.demo->browsers.at(1));
    EXPECT_FALSE(processGone(first));

    // Ending the recording releases the first browser, and only that one: its driver is closed,
    // its process reaped and its profile removed, while the second stays alive and active.
    e.statements("stop");
    EXPECT_EQ(e.fakes.demo->log->calls().back(), "close #1");
    EXPECT_TRUE(processGone(first));
    EXPECT_FALSE(std::filesystem::exists(profiles / "profile-1"));
    EXPECT_FALSE(processGone(e.fakes.launcher->launches().at(1).pid));
    EXPECT_EQ(e.engine.activeDriver, e.fakes.demo->browsers.at(1));
}

// Until the driver holds it, the launched browser belongs to its session: a connection that
// fails ends the process and removes its profile.
TEST(ScriptDemoSession, FailedConnectionLeavesNoBrowserBehind) {
    EngineOnFakes e;
    const auto profiles = makeTempDir("profiles");
    e.fakes.launcher->standInProcesses(profiles);
    e.fakes.demo->connectError = DemoDriverError::actionFailed("the page socket refused the handshake");
    ScriptError error = expectScriptError([&] { e.statements("browser chrome \"" + page + "\""); });
    EXPECT_EQ(error.errorDescription(), "Line 1: Action failed: the page socket refused the handshake");
    // The launch is recorded although the statement failed, which gives the process id to check.
    // By then the process must have ended and been reaped, not merely been told to stop.
    EXPECT_TRUE(processGone(e.fakes.launcher->launches().at(0).pid));
    EXPECT_FALSE(std::filesystem::exists(profiles / "profile-1"));
    EXPECT_FALSE(e.engine.activeDriver);
    EXPECT_FALSE(e.engine.cdpDriver);
}

// With a browser session, recording its window records the page below the toolbar; a page that
// cannot be measured falls back to the whole window.
TEST(ScriptDemoSession, RecordingTheBrowserWindowRecordsThePageContent) {
    // Both passes use the same window and script. Only the page sizes reported by the driver
    // differ, and they alone decide between recording the page and recording the window.
    for (bool measurable : {true, false}) {
        SCOPED_TRACE(measurable ? "measured page" : "page without sizes");
        EngineOnFakes e;
        e.fakes.demo->prepareBrowser = [&](FakeCDPDriver& driver) {
            // 800 CSS pixels across 800 points, 100 of toolbar above the page.
            if (measurable) driver.page = FakeCDPDriver::PageSize{800, 570, 470};
            CaptureWindow window = editorWindow(driver.chromePID());
            window.applicationName = "chromium";
            addWindow(*e.fakes.windows, window);
        };
        e.statements("browser chrome \"" + page + "\" as $b");
        e.transcript.clear();
        e.statements("record $b\nstop");
        const ScriptCapture::WindowRequest& request = e.fakes.capture->windowRequests.at(0);
        EXPECT_EQ(request.window.windowID, 41u);
        const RecordedSegment& segment = e.engine.context().segments.at(0);
        // The 570 points below the title bar less the page's 470 leave 100 of toolbar. In the
        // window the page starts at 30 + 100 = 130, and on the desktop at 50 + 130 = 180. The
        // request uses the first origin, the stored segment the second.
        if (measurable) {
            // Counted from the frame's top-left: the 30-point title bar, then the toolbar.
            EXPECT_EQ(request.windowSourceRect, (Rect{0, 130, 800, 470}));
            EXPECT_EQ(e.lines().at(0), "Recording browser content 800\u00D7470...");
            EXPECT_EQ(segment.windowFrame, (Rect{100, 180, 800, 470}));
            EXPECT_TRUE(segment.isRegionCapture);
            EXPECT_TRUE(segment.isBrowserContent);
        } else {
            EXPECT_FALSE(request.windowSourceRect);
            EXPECT_EQ(e.lines().at(0), "Recording chromium (ID: 41)...");
            EXPECT_FALSE(segment.isBrowserContent);
        }
        EXPECT_EQ(segment.chromeURL, page);
    }
}

// The duration is 0.045 s for each visible character, with a floor of 0.4 s: 24 characters give
// 1.08 s, while the six of "data:x" would give 0.27 s and are raised to 0.4 s. Without a running
// recording, `show-typing` has no effect and the `chrome` setting stays unset.
TEST(ScriptDemoSession, NavigateLoadsThePageAfterItsTypingAnimation) {
    struct Case {
        const char* name;
        std::string url;
        bool showTyping;
        bool recording;
        std::optional<std::string> chromeSetting; // set by the script before
        std::optional<double> typing;             // the animation's duration (and the wait)
        std::optional<std::string> chromeAfter;
    };
    const std::string longURL = "http://localhost:8080/ab"; // 24 characters
    const std::vector<Case> cases = {
        {"outside a recording the page loads at once", longURL, true, false, std::nullopt, std::nullopt,
         std::nullopt},
        {"a long address types 0.045 s a character", longURL, true, true, std::nullopt, 1.08, "faux"},
        {"a short one still takes 0.4 s", "data:x", true, true, std::nullopt, 0.4, "faux"},
        // 23 characters as a reader sees them, 25 code points: an accent and a flag of two each.
        {"characters are counted as they are drawn", "http://localhost/cafe\u0301/\U0001F1EB\U0001F1F7", true,
         true, std::nullopt, 23 * 0.045, "faux"},
        {"the script's own chrome setting stays", longURL, true, true, "off", 1.08, "off"},
        {"without show-typing nothing is animated", longURL, false, true, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        e.statements("browser chrome \"" + page + "\"");
        if (row.chromeSetting) e.engine.context().settings["chrome"] = *row.chromeSetting;
        if (row.recording) {
            e.startRecording();
            // Moves the clock on after the recording has started, so that an animation start of
            // 2.5 shows the time is counted from the beginning of the recording.
            e.fakes.clock->advance(2.5);
        }
        // Forgets any waits made while the browser was starting, so the sleeps checked below
        // belong to `navigate` alone.
        e.fakes.clock->clearSleeps();
        e.statements("navigate \"" + row.url + "\"" + (row.showTyping ? " show-typing" : ""));
        EXPECT_EQ(e.fakes.demo->log->calls().back(), "navigate #1 " + row.url);
        EXPECT_EQ(e.engine.context().chromeURL, row.url);
        EXPECT_EQ(setting(e, "chrome"), row.chromeAfter);
        if (row.typing) {
            ASSERT_TRUE(e.engine.context().chromeTyping);
            EXPECT_EQ(e.engine.context().chromeTyping->url, row.url);
            EXPECT_DOUBLE_EQ(e.engine.context().chromeTyping->start, 2.5);
            EXPECT_DOUBLE_EQ(e.engine.context().chromeTyping->duration, *row.typing);
            // The statement waits once, for exactly the length of the animation stored for the
            // recording. If the two differed, the drawn typing and the page load would drift
            // apart.
            ASSERT_EQ(e.fakes.clock->sleeps().size(), 1u);
            EXPECT_DOUBLE_EQ(e.fakes.clock->sleeps()[0], *row.typing);
        } else {
            EXPECT_FALSE(e.engine.context().chromeTyping);
            EXPECT_EQ(e.fakes.clock->sleeps(), std::vector<double>{});
        }
    }
}

// `browser safari` (any engine word but chrome) has the window manager open the desktop's WebKit
// browser on the page, or load the page in the browser it opened, and attaches the accessibility
// driver to that browser's page: only the window of that process is looked up.
TEST(ScriptDemoSession, WebKitBrowserIsOpenedAndItsPageAttached) {
    EngineOnFakes e;
    addWindow(*e.fakes.windows, editorWindow());
    // The process that the fake reports for the opened browser. It matches the owner of window 41,
    // which is how the look-up by process id finds that window.
    e.fakes.windows->safariProcessID = 4242;
    e.statements("set show-cursor true\nbrowser safari \"" + page + "\" as $b");
    EXPECT_EQ(e.fakes.windows->calls(), (std::vector<std::string>{"navigateSafari " + page, "findWindowByPID 4242"}));
    EXPECT_EQ(e.fakes.demo->axRequests, std::vector<int32_t>{4242});
    EXPECT_EQ(e.engine.activeDriver, e.fakes.demo->applications.at(4242));
    EXPECT_EQ(e.engine.activeDriverPID, 4242);
    EXPECT_FALSE(e.engine.cdpDriver);
    EXPECT_TRUE(e.fakes.launcher->launches().empty());
    EXPECT_EQ(e.engine.context().variables.at("b"), ScriptVariableValue::windowID(41));
    EXPECT_EQ(e.engine.context().chromeURL, page);
    // The script's own value survives while the unset `cursor-smoothing` gets its default, the
    // same rule that `target` follows.
    EXPECT_EQ(setting(e, "show-cursor"), "true");
    EXPECT_EQ(setting(e, "cursor-smoothing"), "true");
    EXPECT_EQ(e.lines(), std::vector<std::string>{"Attached safari browser session to " + page});
}

TEST(ScriptDemoSession, FailedWebKitBrowserAttachKeepsNoSession) {
    struct Case {
        const char* name;
        std::function<void(EngineOnFakes&)> arrange;
        std::string error;
        // The window manager calls made before the failure, which pin down how far the statement
        // got: none without the bus, the opening alone when that fails, and the look-up as well
        // when the process or the driver is at fault.
        std::vector<std::string> windowCalls;
    };
    const std::string opened = "navigateSafari " + page;
    const std::vector<Case> cases = {
        {"no accessibility bus: nothing is opened",
         [](EngineOnFakes& e) { e.fakes.permissions->accessibility = false; },
         "Line 1: Accessibility is required to drive GNOME Web: the accessibility bus (AT-SPI) cannot be "
         "reached. Install at-spi2-core and run inside a desktop session with a D-Bus session bus "
         "(DBUS_SESSION_BUS_ADDRESS set). Then re-run.",
         {}},
        {"the window manager's error passes unchanged",
         [](EngineOnFakes& e) {
             e.fakes.windows->failures["navigateSafari"] = std::make_exception_ptr(ScriptError::runtimeError(
                 0, "Action failed: GNOME Web is not installed; install the package epiphany-browser"));
         },
         "Action failed: GNOME Web is not installed; install the package epiphany-browser",
         {opened}},
        {"a window without a process",
         [](EngineOnFakes& e) {
             // This window is listed under process 0, and the browser reports process 0 as well,
             // so the look-up can match it. The statement must still refuse, because a matched
             // window without a process gives the driver nothing to attach to.
             addWindow(*e.fakes.windows, editorWindow(std::nullopt));
             e.fakes.windows->safariProcessID = 0;
         },
         "Line 1: Could not determine GNOME Web process",
         {opened, "findWindowByPID 0"}},
        {"the driver refuses",
         [](EngineOnFakes& e) {
             e.fakes.demo->axError =
                 DemoDriverError::permissionDenied("Accessibility permission is required to drive apps");
         },
         "Line 1: Permission denied: Accessibility permission is required to drive apps",
         {opened, "findWindowByPID 4242"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        // Starts from a setup in which the attach would succeed. `arrange` then breaks one thing,
        // so it must run after these two lines to override them.
        addWindow(*e.fakes.windows, editorWindow());
        e.fakes.windows->safariProcessID = 4242;
        row.arrange(e);
        ScriptError error = expectScriptError([&] { e.statements("browser safari \"" + page + "\" as $b"); });
        EXPECT_EQ(error.errorDescription(), row.error);
        EXPECT_EQ(e.fakes.windows->calls(), row.windowCalls);
        EXPECT_FALSE(e.engine.activeDriver);
        EXPECT_TRUE(e.engine.context().variables.empty());
        EXPECT_FALSE(e.engine.context().chromeURL);
    }
}

TEST(ScriptDemoSession, NavigateRefusals) {
    struct Case {
        const char* name;
        std::string script;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no session", "navigate \"" + page + "\"", "Line 1: No active demo session - call `target` first"},
        {"not a URL", "browser chrome \"" + page + "\"\nnavigate \"\"", "Line 2: Invalid URL: "},
        {"an application session cannot navigate", "target app \"gedit\"\nnavigate \"" + page + "\"",
         "Line 2: Unsupported: navigate requires a Chrome (browser) session"},
        {"nor can a WebKit browser session", "browser safari \"" + page + "\"\nnavigate \"" + page + "\"",
         "Line 2: Unsupported: navigate requires a Chrome (browser) session"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        addWindow(*e.fakes.windows, editorWindow());
        e.fakes.windows->safariProcessID = 4242;
        ScriptError error = expectScriptError([&] { e.statements(row.script); });
        EXPECT_EQ(error.errorDescription(), row.error);
        // The log cannot be required to be empty, since the row with a Chrome session has its
        // launch and connect in it. The "navigateSafari" call is kept in the window manager's own
        // list and does not trip this check.
        for (const std::string& call : e.fakes.demo->log->calls())
            EXPECT_FALSE(call.starts_with("navigate")) << call;
    }
}

} // namespace
} // namespace movlark::test
