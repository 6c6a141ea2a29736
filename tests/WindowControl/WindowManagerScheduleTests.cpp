/*
 * Runs the X11 window manager against a simulated desktop with its own clock, and checks which
 * window it finds, opens or refuses and how many simulated seconds that takes. The tables for
 * openApp set up a fresh desktop for each row, build a new manager, make the call and then compare
 * the error text with the desktop's records. Programs started by openApp get process numbers from
 * 1001 upwards, which is how the rows tell the run's own windows from those of others. Expected
 * times are sums of 0.2 s polls, a closing pause of 0.3 s after a new window, and the waits a row
 * sets up.
 */
#include "Driving/X11WindowManager.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Driving/DialogButtonPresser.hpp"
#include "Driving/ScriptError.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include "WindowControl/WindowManagerScheduleFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace windowschedule;

// Name lookups match part of the owner's name without regard to case and skip windows that have no
// area or no owner. A lookup by ID takes the window as it is, so windows 1 and 2, which the name
// lookups pass over, are still found that way.
TEST_F(WindowManagerSchedule, LookupsKeepOnlySizedOwnedWindows) {
    desktop.show(window(1, "XTerm", 0, 300, 10));
    desktop.show(window(2, std::nullopt, 500, 500, 11));
    desktop.show(window(3, "XTerm", 300, 200, 10));
    desktop.show(window(4, "Firefox-esr", 800, 600, 12));
    desktop.show(window(5, "XTerm", 400, 200, 10));
    desktop.show(window(6, "Palette", 100, 100, 13));
    desktop.show(window(7, "Palette", 100, 100, 13));
    auto wm = manager();

    // Window 1 is an XTerm too, but its width is 0, so it is missing from the set.
    EXPECT_EQ(wm->windowIDs("xterm"), (std::set<uint32_t>{3, 5}));
    // "Terminal" is no part of "XTerm", so this match rests on the application name being mapped
    // to the terminal program, not on comparing text.
    EXPECT_EQ(wm->windowIDs("Terminal"), (std::set<uint32_t>{3, 5}));
    EXPECT_EQ(wm->windowIDs("FIRE"), (std::set<uint32_t>{4}));
    EXPECT_EQ(wm->windowIDs("absent"), (std::set<uint32_t>{}));
    // With several matches the first one listed wins, not the largest: window 3 has 300 x 200 and
    // window 5 has 400 x 200, and 3 is returned.
    EXPECT_EQ(wm->findWindow("XTERM").windowID, 3u);
    EXPECT_EQ(wm->findWindow("XTERM").frame, (Rect{10, 20, 300, 200}));

    struct Row {
        std::string what;
        // The lookup is stored as a function so that it runs inside the loop, where errorText can
        // catch what it throws. Run while the table is being built, it would end the whole test.
        std::function<uint32_t()> lookup;
        std::string error; // empty: a window is found
        // Compared only when no error is expected; the failing rows leave it at 0.
        uint32_t id = 0;
    };
    // For a process the area decides, not the list order. Process 10 has windows of 0, 60000 and
    // 80000 square pixels, which gives window 5. Windows 6 and 7 both have 10000, and the first
    // listed keeps its place. The error text names whatever was searched for: an ID, a process or
    // a name.
    const std::vector<Row> rows = {
        {"by id, zero-size", [&] { return wm->findWindowByID(1).windowID; }, "", 1},
        {"by id, no owner", [&] { return wm->resolveWindow(2).windowID; }, "", 2},
        {"by id, absent", [&] { return wm->findWindowByID(99).windowID; }, "Window not found: ID 99"},
        {"resolve absent", [&] { return wm->resolveWindow(98).windowID; }, "Window not found: ID 98"},
        {"by pid, largest", [&] { return wm->findWindowByPID(10).windowID; }, "", 5},
        {"by pid, tie: first listed", [&] { return wm->findWindowByPID(13).windowID; }, "", 6},
        {"by pid, owner missing", [&] { return wm->findWindowByPID(11).windowID; },
         "Window not found: process 11"},
        {"by pid, absent", [&] { return wm->findWindowByPID(-4).windowID; }, "Window not found: process -4"},
        {"by name, absent", [&] { return wm->findWindow("Saf").windowID; }, "Window not found: Saf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.error.empty()) {
            EXPECT_EQ(row.lookup(), row.id);
        } else {
            EXPECT_EQ(errorText([&] { row.lookup(); }), row.error);
        }
    }
}

// Follows openApp from its first window list to the window it records. The list taken before the
// launch is the baseline that separates old windows from new ones. While the started program
// lives, only windows of it or its children count; once it has ended, a new window of the
// application is taken, and failing that an old one.
TEST_F(WindowManagerSchedule, OpenAppTimelines) {
    // The folder is handed over as a URI, so the space in its name has to arrive as %20.
    const std::string home = "file:///home/demo%20user";
    struct Row {
        std::string what;
        std::string name;
        std::function<void(FakeDesktop&)> arrange;
        double elapsed; // fake seconds openApp took
        std::vector<Args> spawned;
        std::vector<uint32_t> activated;
        std::string error;                 // empty: success
        // The recorded window has to win this lookup even when others match the name. Left empty,
        // the lookup is skipped.
        std::optional<uint32_t> preferred; // findWindow(name) afterwards
        std::string logLine;               // a line that must have been logged
        // This field and the next have defaults and stand last, so rows that end no program and
        // print nothing can leave them out.
        std::vector<pid_t> ended = {};     // programs ended because they showed no window
        std::vector<std::string> printed = {}; // on the console
    };
    // Builds an onSpawn handler that shows one window owned by the program just started: launch 0
    // is process 1001, launch 1 is 1002. Launches other than the chosen one show nothing. The
    // captures are copies because the handler runs long after this call has returned.
    auto spawnsWindowAfter = [](uint32_t id, std::string owner, double delay, std::size_t onSpawn = 0) {
        return [=](FakeDesktop& d, std::size_t index) {
            if (index == onSpawn) d.show(window(id, owner, 640, 480, pid_t(1001 + index)), delay);
        };
    };
    const std::vector<Row> rows = {
        {"a new terminal window is preferred over an older one in front",
         "Terminal",
         [&](FakeDesktop& d) {
             // Window 3 is listed first and would win a plain name lookup. The polls at 0.2 and
             // 0.4 find nothing new, the one at 0.6 finds window 20, shown at 0.5, and the closing
             // pause brings the total to 0.9.
             d.show(window(3, "XTerm", 640, 480, 50));
             d.onSpawn = spawnsWindowAfter(20, "XTerm", 0.5);
         },
         0.6 + 0.3,
         {{"xterm"}},
         {20},
         "",
         20u,
         ""},
        {"only the started program's window is taken, not one another program shows meanwhile",
         "mytool",
         [&](FakeDesktop& d) {
             // Window 5 is new and has the right owner name, but it belongs to process 50. The
             // polls at 0.2 and 0.4 must leave it alone, and window 30 is taken at 0.6.
             d.show(window(5, "Mytool", 800, 600, 50), 0.1);
             d.onSpawn = spawnsWindowAfter(30, "Mytool", 0.5);
         },
         0.6 + 0.3,
         {{"mytool"}},
         {},
         "",
         30u,
         ""},
        {"a child of the started program shows the window",
         "mytool",
         [&](FakeDesktop& d) {
             // Process 2001 was not started by openApp itself; only this parent link to 1001 makes
             // its window count as the program's own.
             d.parentOf[2001] = 1001;
             d.show(window(31, "Mytool", 640, 480, 2001), 0.3);
         },
         0.4 + 0.3,
         {{"mytool"}},
         {},
         "",
         31u,
         ""},
        {"a running application is started again and opens a new window: that one, never the user's",
         "mytool",
         [](FakeDesktop& d) {
             // Window 8 is in the baseline, so it must not be taken while a new window may still
             // come. Window 9 comes from the same process 12 at 0.5 and is seen at 0.6.
             d.show(window(8, "Mytool", 900, 600, 12));
             d.onSpawn = [](FakeDesktop& desk, std::size_t) {
                 // The started process ends at once, as a program does that passes its launch on
                 // to a running instance. That is why a window of process 12 is accepted although
                 // it is no child of 1001.
                 desk.exit(1001);
                 desk.show(window(9, "Mytool", 800, 600, 12), 0.5);
             };
         },
         0.6 + 0.3,
         {{"mytool"}},
         {},
         "",
         9u,
         "MovlarkCore: WindowManager: mytool handed the launch to its running instance; using its new window "
         "(ID: 9)"},
        {"a running application that opens no new window: its front window, not the front one on screen, "
         "said on the console",
         "mytool",
         [](FakeDesktop& d) {
             // Window 6 is in front of everything but belongs to another application; of the two
             // that match, 8 stands before 4. Six polls without a new window make 1.2 s, and no
             // closing pause follows because nothing was opened.
             d.show(window(6, "Other", 900, 600, 13));
             d.show(window(8, "Mytool", 900, 600, 12));
             d.show(window(4, "Mytool", 800, 600, 12));
             d.onSpawn = [](FakeDesktop& desk, std::size_t) { desk.exit(1001); };
         },
         6 * 0.2,
         {{"mytool"}},
         {8},
         "",
         8u,
         "MovlarkCore: WindowManager: mytool is running; using its window (ID: 8)",
         {},
         {"Note: mytool opened no new window; using its window that was already open (ID: 8), which this run "
          "did not open: what the script types goes into that window"}},
        {"a windowless instance takes the launch over and opens a window",
         "mytool",
         [](FakeDesktop& d) {
             // Nothing of the application is on screen before the launch, so there is no old
             // window to fall back on. The new one, due at 0.3, is seen at 0.4.
             d.onSpawn = [](FakeDesktop& desk, std::size_t) {
                 desk.exit(1001);
                 desk.show(window(9, "Mytool", 800, 600, 12), 0.3);
             };
         },
         0.4 + 0.3,
         {{"mytool"}},
         {},
         "",
         9u,
         "MovlarkCore: WindowManager: mytool handed the launch to its running instance; using its new window "
         "(ID: 9)"},
        {"a program that runs without a window: 25 attempts, 15 more, then it is ended",
         "mytool",
         [](FakeDesktop&) {},
         25 * 0.2 + 15 * 0.2,
         {{"mytool"}},
         {},
         "Window not found: mytool was started but showed no window",
         std::nullopt,
         "",
         {1001}},
        // A cold start on a busy machine: the program works all along, so it is waited for past
        // the usual attempts; one that stops working is given up 5 s later, one that never stops
        // at the bound.
        {"a program busy starting for 20 s gets its window",
         "mytool",
         [&](FakeDesktop& d) {
             // The ordinary limit is 25 + 15 attempts of 0.2 s, or 8 s. The window is due at 20 s,
             // so it is reached only because a busy program extends the wait.
             d.busyUntil[1001] = 20;
             d.onSpawn = spawnsWindowAfter(30, "Mytool", 20);
         },
         20 + 0.3,
         {{"mytool"}},
         {},
         "",
         30u,
         ""},
        {"a program that works for 20 s and shows no window: 5 s more, 15 attempts, then it is ended",
         "mytool",
         [](FakeDesktop& d) { d.busyUntil[1001] = 20; },
         20 + 5 + 15 * 0.2,
         {{"mytool"}},
         {},
         "Window not found: mytool was started but showed no window",
         std::nullopt,
         "",
         {1001}},
        {"a program that never stops working is ended after 60 s and 15 attempts",
         "mytool",
         [](FakeDesktop& d) { d.busyUntil[1001] = 1000; },
         60 + 15 * 0.2,
         {{"mytool"}},
         {},
         "Window not found: mytool was started but showed no window",
         std::nullopt,
         "",
         {1001}},
        {"a program that ends without any window of the application is started once more",
         "mytool",
         [&](FakeDesktop& d) {
             // The first launch ends without a window and uses up 25 attempts, or 5.0 s. The
             // second then starts as process 1002. A delay counts from the moment of the show
             // call, so its window maps at 5.3 and is seen at 5.4; the pause brings the total to
             // 5.7.
             d.onSpawn = [](FakeDesktop& desk, std::size_t index) {
                 if (index == 0) desk.exit(1001);
                 else desk.show(window(30, "Mytool", 640, 480, 1002), 0.3);
             };
         },
         25 * 0.2 + 0.4 + 0.3,
         {{"mytool"}, {"mytool"}},
         {},
         "",
         30u,
         ""},
        {"a failed baseline still finds the program's window",
         "mytool",
         [](FakeDesktop& d) {
             // Only the first list call fails, which is the one for the baseline. Window 9 is
             // already there and could not be told from a new one by its ID, but it carries number
             // 1001, the one the first launch receives, so the first poll accepts it.
             d.failListCalls = 1;
             d.show(window(9, "Mytool", 300, 300, 1001));
         },
         0.2 + 0.3,
         {{"mytool"}},
         {},
         "",
         9u,
         "MovlarkCore: WindowManager: Failed to snapshot window IDs for mytool: window list unavailable"},
        {"a failing detection attempt is used up",
         "Terminal",
         [&](FakeDesktop& d) {
             d.onSpawn = [](FakeDesktop& desk, std::size_t) {
                 // Set during the launch and not before it, so that the baseline still succeeds.
                 // The polls at 0.2, 0.4 and 0.6 then fail, and the fourth finds the window at
                 // 0.8.
                 desk.failListCalls = 3;
                 desk.show(window(21, "XTerm", 640, 480, 1001));
             };
         },
         4 * 0.2 + 0.3,
         {{"xterm"}},
         {21},
         "",
         21u,
         ""},
        {"the file manager shows the home folder",
         "Finder",
         [](FakeDesktop& d) { d.show(window(40, "FakeFinder", 700, 500, 60), 0.1); },
         0.2 + 0.3,
         {},
         {},
         "",
         40u,
         ""},
        {"unknown names start nothing",
         "no-such-app; rm -rf x",
         [](FakeDesktop&) {},
         0,
         {},
         {},
         "Application not found: no-such-app; rm -rf x",
         std::nullopt,
         ""},
        {"Safari without GNOME Web is unsupported",
         "Safari",
         [](FakeDesktop&) {},
         0,
         {},
         {},
         "Unsupported: Safari is not an application here, and GNOME Web, which takes its place, is not "
         "installed; install the package epiphany-browser",
         std::nullopt,
         ""},
        {"cancellation during detection records nothing",
         "Terminal",
         [&](FakeDesktop& d) {
             // Two sleeps of 0.2 s pass before the cancellation ends the wait at 0.4, long before
             // window 22 is due at 5 s. The program already started is ended, so that a cancelled
             // run leaves nothing behind.
             d.cancelAfterSleeps = 2;
             d.onSpawn = spawnsWindowAfter(22, "XTerm", 5);
         },
         0.4,
         {{"xterm"}},
         {},
         "The operation was cancelled.",
         std::nullopt,
         "",
         {1001}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Replacing the desktop sets the clock, the process numbers and all its records back to
        // the start. The manager is built anew below for the same reason: it remembers the window
        // it opened last, which would leak into the next row.
        desktop = FakeDesktop();
        row.arrange(desktop);
        auto wm = manager();
        std::string error = errorText([&] { wm->openApp(row.name); });
        // errorText answers "no error" when the call returns normally, so an empty expectation has
        // to be translated first.
        EXPECT_EQ(error, row.error.empty() ? "no error" : row.error);
        // The clock adds up many steps of 0.2, which binary floating point cannot hold exactly,
        // hence the tolerance.
        EXPECT_NEAR(desktop.now, row.elapsed, 1e-6);
        EXPECT_EQ(desktop.spawned, row.spawned);
        EXPECT_EQ(desktop.activated, row.activated);
        EXPECT_EQ(desktop.ended, row.ended);
        if (row.name == "Finder") {
            EXPECT_EQ(desktop.shownFolders, (std::vector<std::string>{home}));
        }
        if (row.preferred) {
            desktop.now += 100; // every scheduled window is on screen now
            EXPECT_EQ(wm->findWindow(row.name).windowID, *row.preferred);
        }
        if (!row.logLine.empty()) {
            EXPECT_TRUE(logs.contains(row.logLine));
        }
        EXPECT_EQ(printed, row.printed);
        // The console lines are kept outside the desktop, so the reset at the top of the loop does
        // not clear them. Without this the next row would also see the note from this one.
        printed.clear();
    }
}

// A terminal is a window of the script's own: a new program is started every time, and only a
// window of that program is taken, however many other terminals are on screen or show up.
TEST_F(WindowManagerSchedule, ATerminalIsAlwaysAWindowOfItsOwn) {
    struct Row {
        std::string what;
        std::string name;
        std::function<void(FakeDesktop&)> arrange;
        // When set, this window must be both raised and found again by name; when empty, nothing
        // may have been raised.
        std::optional<uint32_t> window; // the one recorded; none: `error`
        std::string error;
        std::vector<pid_t> ended;
    };
    // Unlike the helper in the timeline test, this shows a window for every launch, so a second
    // launch would show up as a second window with the same ID.
    auto ownWindowAfter = [](uint32_t id, double delay) {
        return [=](FakeDesktop& d, std::size_t index) {
            d.show(window(id, "XTerm", 640, 480, pid_t(1001 + index)), delay);
        };
    };
    const std::vector<Row> rows = {
        {"xterm beside the user's xterm and one another run opens meanwhile",
         "xterm",
         [&](FakeDesktop& d) {
             d.show(window(3, "XTerm", 640, 480, 50));
             // This terminal is not in the baseline and appears before the run's own, so being new
             // is not enough. Only process 1001 singles out window 20.
             d.show(window(7, "XTerm", 640, 480, 60), 0.2);
             d.onSpawn = ownWindowAfter(20, 0.5);
         },
         20u,
         "",
         {}},
        {"Terminal maps to a new xterm the same way",
         "Terminal",
         [&](FakeDesktop& d) {
             d.show(window(3, "XTerm", 640, 480, 50));
             d.onSpawn = ownWindowAfter(21, 0.1);
         },
         21u,
         "",
         {}},
        {"a terminal busy starting for 12 s is waited for",
         "xterm",
         [&](FakeDesktop& d) {
             // 12 s is beyond the 8 s that the ordinary attempts last, so the terminal is found
             // only if its activity keeps the wait going.
             d.busyUntil[1001] = 12;
             d.onSpawn = ownWindowAfter(22, 12);
         },
         22u,
         "",
         {}},
        {"a terminal that shows no window is ended; the user's is not adopted",
         "xterm",
         [](FakeDesktop& d) { d.show(window(3, "XTerm", 640, 480, 50)); },
         std::nullopt,
         "Window not found: xterm was started but showed no window",
         {1001}},
        {"cancelled while waiting for its window: the terminal is ended",
         "xterm",
         [](FakeDesktop& d) { d.cancelAfterSleeps = 1; },
         std::nullopt,
         "The operation was cancelled.",
         {1001}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        desktop = FakeDesktop();
        row.arrange(desktop);
        auto wm = manager();
        EXPECT_EQ(errorText([&] { wm->openApp(row.name); }), row.error.empty() ? "no error" : row.error);
        // Both names lead to exactly one xterm. The failing rows expect a single launch as well: a
        // terminal that shows no window is ended, not started a second time.
        EXPECT_EQ(desktop.spawned, (std::vector<Args>{{"xterm"}}));
        EXPECT_EQ(desktop.ended, row.ended);
        if (row.window) {
            // A new terminal is raised explicitly, whereas the timeline rows for an ordinary
            // program expect no activation for a new window.
            EXPECT_EQ(desktop.activated, std::vector<uint32_t>{*row.window});
            desktop.now += 100;
            EXPECT_EQ(wm->findWindow(row.name).windowID, *row.window);
        } else {
            EXPECT_TRUE(desktop.activated.empty());
        }
    }
}


// What a script is handed for an application is its main window: a dialog of it is never taken,
// and an application that opens with a dialog for its window (in front of it, or transient for
// it) fails openApp with a line saying so, and the program the run started is ended. A dialog
// that is all a program shows is its window (a question box), unless a desktop application shows
// it modal: that holds the application's window back (a restore prompt). Windows that are no
// dialogs (a tool palette, a splash screen) are left alone.
TEST_F(WindowManagerSchedule, AnApplicationIsItsMainWindowNeverADialog) {
    // The entry runs the same mytool that the plain name starts, so rows for "prompter" and
    // "mytool" differ only in how the application was found. The temporary stream closes at the
    // end of the statement, which puts the entry on disk before the first openApp.
    std::ofstream(fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "prompter.desktop")
        << "[Desktop Entry]\nType=Application\nName=Prompter\nExec=mytool\n";
    // The message repeats the name as the caller wrote it, here "prompter", not the entry's own
    // Name with its capital letter.
    const auto prompt = [](const std::string& name) {
        return name + " opened with a dialog ('Restore?') in front of its window: answer it in " + name +
               " yourself, then re-run";
    };
    const auto modal = [](CaptureWindow w) {
        w.isModal = true;
        return w;
    };
    struct Row {
        std::string what;
        std::string name;
        std::function<void(FakeDesktop&, std::size_t)> onSpawn;
        std::string error;
        std::optional<uint32_t> handed; // findWindow afterwards
        std::vector<pid_t> ended;
        double elapsed;
    };
    // A dialog mapped at 0.1 is seen at 0.2, but a proper window may still follow, so the decision
    // falls at 1.0. A modal dialog of a desktop application then fails at once, giving 1.0. Any
    // other dialog is accepted and the closing pause makes it 1.3.
    const std::vector<Row> rows = {
        {"another program's dialog of the same application does not count", "mytool",
         [](FakeDesktop& d, std::size_t) {
             // The dialog belongs to process 50, so it neither starts the one-second wait nor
             // counts as standing in front of window 30.
             d.show(dialog(31, "Mytool", 50), 0.1);
             d.show(window(30, "Mytool", 640, 480, 1001), 0.5);
         },
         "", 30u, {}, 0.6 + 0.3},
        {"a desktop application showing only a modal dialog: said after a second, the program ended", "prompter",
         [&](FakeDesktop& d, std::size_t) { d.show(modal(dialog(31, "Mytool", 1001)), 0.1); },
         prompt("prompter"), std::nullopt, {1001}, 1.0},
        {"a program on PATH showing only a modal question box: the box, after a second", "mytool",
         [&](FakeDesktop& d, std::size_t) { d.show(modal(dialog(31, "Mytool", 1001)), 0.1); },
         "", 31u, {}, 1.0 + 0.3},
        {"a desktop application whose window is a dialog that holds nothing back: that dialog", "prompter",
         [](FakeDesktop& d, std::size_t) { d.show(dialog(31, "Mytool", 1001), 0.1); },
         "", 31u, {}, 1.0 + 0.3},
        {"a window that follows its dialog within a second: the dialog is in front of it, said", "prompter",
         [](FakeDesktop& d, std::size_t) {
             // The window ends the dialog's second early, at the 0.8 poll. The check for a dialog
             // comes after the closing pause, so the failure arrives at 1.1 and not at 0.8.
             d.show(dialog(31, "Mytool", 1001), 0.1);
             d.show(window(30, "Mytool", 640, 480, 1001), 0.8);
         },
         prompt("prompter"), std::nullopt, {1001}, 0.8 + 0.3},
        {"the window with a dialog in front of it: said, the program ended", "mytool",
         [](FakeDesktop& d, std::size_t) {
             // Windows are listed front to back in the order they are shown, so the dialog has to
             // be shown first to stand in front.
             d.show(dialog(31, "Mytool", 1001), 0.1);
             d.show(window(30, "Mytool", 640, 480, 1001), 0.1);
         },
         prompt("mytool"), std::nullopt, {1001}, 0.2 + 0.3},
        {"a dialog for the window, stacked behind it: said, the program ended", "mytool",
         [](FakeDesktop& d, std::size_t) {
             // With the window shown first the dialog lies behind it, and the stacking order gives
             // nothing away. Only the transientFor link to window 30 reveals that the dialog
             // belongs to it.
             d.show(window(30, "Mytool", 640, 480, 1001), 0.1);
             CaptureWindow behind = dialog(31, "Mytool", 1001);
             behind.transientFor = 30;
             d.show(behind, 0.1);
         },
         prompt("mytool"), std::nullopt, {1001}, 0.2 + 0.3},
        {"a tool palette in front of the window: the window, the program left running", "mytool",
         [](FakeDesktop& d, std::size_t) {
             // The palette stands in front just as the dialog did two rows earlier. The kind of
             // window makes the difference here, not its place.
             d.show(tool(32, "Mytool", 1001, 30), 0.1);
             d.show(window(30, "Mytool", 640, 480, 1001), 0.1);
         },
         "", 30u, {}, 0.2 + 0.3},
        {"a splash screen long before the window is no prompt", "mytool",
         [](FakeDesktop& d, std::size_t) {
             // A lone dialog would have been settled on at 1.0. The splash screen is no candidate
             // at all, so polling goes on until 1.6 and finds the window due at 1.5.
             d.show(tool(33, "Mytool", 1001), 0.1);
             d.show(window(30, "Mytool", 640, 480, 1001), 1.5);
         },
         "", 30u, {}, 1.6 + 0.3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        desktop = FakeDesktop();
        desktop.onSpawn = row.onSpawn;
        auto wm = manager();
        EXPECT_EQ(errorText([&] { wm->openApp(row.name); }), row.error.empty() ? "no error" : row.error);
        EXPECT_NEAR(desktop.now, row.elapsed, 1e-6);
        EXPECT_EQ(desktop.ended, row.ended);
        if (row.handed) {
            // The window reported as last opened and the one a lookup by name returns have to
            // agree. Rows that fail skip both.
            EXPECT_EQ(wm->lastOpenedWindow(), row.handed);
            EXPECT_EQ(wm->findWindow(row.name).windowID, *row.handed);
        }
    }

    // Lookups by name or process skip dialogs, wherever they stand.
    desktop = FakeDesktop();
    desktop.show(dialog(41, "Editor", 50, "Save Changes"));
    desktop.show(window(40, "Editor", 300, 200, 50));
    desktop.show(dialog(51, "Prompter", 60));
    auto wm = manager();
    EXPECT_EQ(wm->findWindow("editor").windowID, 40u);
    EXPECT_EQ(wm->windowIDs("editor"), (std::set<uint32_t>{40}));
    EXPECT_EQ(wm->findWindowByPID(50).windowID, 40u); // though the dialog is larger
    EXPECT_EQ(wm->findWindowByPID(60).windowID, 51u); // a process that shows nothing else
    EXPECT_EQ(wm->findWindow("prompter").windowID, 51u); // a question box a script runs
}


// A window openApp asked for is handed over once its application has drawn into it (or after
// three seconds without a drawing, or when it cannot be watched); a window that was there already
// is used at once.
TEST_F(WindowManagerSchedule, AnOpenedWindowIsHandedOverOnceDrawn) {
    struct Row {
        std::string what;
        std::string name;
        std::function<void(FakeDesktop&)> arrange;
        double elapsed; // fake seconds openApp took
        // The windows openApp started to watch for a first drawing. An empty list means the window
        // was used at once.
        std::vector<uint32_t> paintWaits;
        std::string error;   // empty: success
        std::string logLine; // a line that must have been logged
    };
    // Sets up both halves of the case: when the window is drawn into, and the launch that shows it
    // without delay.
    auto drawsLate = [](uint32_t id, std::string owner, double drawsAfter) {
        return [=](FakeDesktop& d) {
            d.drawsAfter[id] = drawsAfter;
            d.onSpawn = [=](FakeDesktop& desk, std::size_t index) {
                desk.show(window(id, owner, 640, 480, pid_t(1001 + index)));
            };
        };
    };
    // The drawing delay counts from the poll that found the window: 0.2 + 1.4 + 0.3 makes 1.9 in
    // the first row. A window due to draw after 60 s is given up at 3 s, yet openApp still
    // succeeds, after 3.5 s.
    const std::vector<Row> rows = {
        {"a started program that draws 1.4 s after mapping", "mytool", drawsLate(30, "Mytool", 1.4),
         0.2 + 1.4 + 0.3, {30}, "", ""},
        {"a new terminal", "xterm", drawsLate(20, "XTerm", 0.1), 0.2 + 0.1 + 0.3, {20}, "", ""},
        {"a running instance's new window after a hand-over",
         "mytool",
         [](FakeDesktop& d) {
             d.drawsAfter[9] = 0.5;
             d.onSpawn = [](FakeDesktop& desk, std::size_t) {
                 desk.exit(1001);
                 desk.show(window(9, "Mytool", 800, 600, 12));
             };
         },
         0.2 + 0.5 + 0.3,
         {9},
         "",
         ""},
        {"a running instance's existing window raised after a hand-over",
         "mytool",
         [](FakeDesktop& d) {
             d.failListCalls = 1; // no baseline: the window cannot be told new
             d.show(window(9, "Mytool", 800, 600, 12));
             d.onSpawn = [](FakeDesktop& desk, std::size_t) { desk.exit(1001); };
         },
         6 * 0.2, // the hand-over's new window may map late
         {},
         "",
         ""},
        {"a running application's window",
         "mytool",
         [](FakeDesktop& d) {
             // Here the baseline works, so window 4 is known to be old. The outcome equals that of
             // the row before: six polls, no watching and no closing pause.
             d.show(window(4, "Mytool", 640, 480, 12));
             d.onSpawn = [](FakeDesktop& desk, std::size_t) { desk.exit(1001); };
         },
         6 * 0.2,
         {},
         "",
         ""},
        {"a window that stays undrawn", "mytool", drawsLate(30, "Mytool", 60), 0.2 + 3 + 0.3, {30}, "",
         "MovlarkCore: WindowManager: mytool drew nothing into its window (ID: 30) within 3 s; going on"},
        {"a window that cannot be watched",
         "mytool",
         [&](FakeDesktop& d) {
             // drawsLate returns a function, which is called here at once so that the row can add
             // a failure on top. An ordinary exception from the watch is logged and the window
             // used anyway, without waiting out the 1 s until its drawing.
             drawsLate(30, "Mytool", 1)(d);
             d.paintWatchFails = [] { throw std::runtime_error("the X server offers no Damage extension"); };
         },
         0.2 + 0.3,
         {30},
         "",
         "MovlarkCore: WindowManager: Could not watch window 30 of mytool for its first drawing: the X server "
         "offers no Damage extension"},
        {"cancelled while it waits",
         "mytool",
         [&](FakeDesktop& d) {
             drawsLate(30, "Mytool", 1)(d);
             // A cancellation must not be swallowed like the ordinary exception above. It leaves
             // openApp at 0.2, before the closing pause.
             d.paintWatchFails = [] { throw CancellationError(); };
         },
         0.2,
         {30},
         "The operation was cancelled.",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        desktop = FakeDesktop();
        row.arrange(desktop);
        auto wm = manager();
        EXPECT_EQ(errorText([&] { wm->openApp(row.name); }), row.error.empty() ? "no error" : row.error);
        EXPECT_NEAR(desktop.now, row.elapsed, 1e-6);
        EXPECT_EQ(desktop.paintWaits, row.paintWaits);
        if (!row.logLine.empty()) {
            EXPECT_TRUE(logs.contains(row.logLine));
        }
    }
}

// openApp records its window under the name it was called with. Only a lookup for that same name,
// ignoring case, prefers the recorded window; other names take the ordinary way.
TEST_F(WindowManagerSchedule, ARecordedWindowCountsOnlyForAnEqualName) {
    // Listed before the new window, so a lookup that does not use the record returns 3.
    desktop.show(window(3, "XTerm", 640, 480, 50));
    desktop.onSpawn = [](FakeDesktop& d, std::size_t) { d.show(window(20, "XTerm", 640, 480, 1001)); };
    auto wm = manager();
    wm->openApp("terminal");
    // "term" matches part of the owner's name and "xterm" is the very program that was started,
    // yet neither equals the recorded "terminal", so both get the window in front.
    for (const auto& [name, id] : std::vector<std::pair<std::string, uint32_t>>{
             {"Terminal", 20}, {"TERMINAL", 20}, {"term", 3}, {"xterm", 3}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(wm->findWindow(name).windowID, id);
    }
    // A recorded window that left the screen is passed over.
    desktop.windows.pop_back();
    // Window 20 was shown last, so removing the last entry takes it off the screen. The record
    // then points at nothing, and the lookup falls back to the first match instead of failing.
    EXPECT_EQ(wm->findWindow("Terminal").windowID, 3u);
}

} // namespace
} // namespace movlark
