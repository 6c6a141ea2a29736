#include "Driving/X11WindowManager.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Driving/DialogButtonPresser.hpp"
#include "Driving/ScriptError.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

CaptureWindow window(uint32_t id, std::optional<std::string> owner, double width, double height,
                     std::optional<int32_t> pid = std::nullopt) {
    CaptureWindow w;
    w.windowID = id;
    w.captureTarget = id;
    w.applicationName = std::move(owner);
    w.processID = pid;
    w.frame = Rect{10, 20, width, height};
    w.isOnScreen = true;
    return w;
}

// A dialog window (not a main window) titled `title`.
CaptureWindow dialog(uint32_t id, std::string owner, int32_t pid, std::string title = "Restore?") {
    CaptureWindow w = window(id, std::move(owner), 550, 150, pid);
    w.isMainWindow = false;
    w.isDialog = true;
    w.title = std::move(title);
    return w;
}

// A window of the application that is neither a main window nor a dialog (a tool palette, a
// splash screen), transient for `owner` (0: none).
CaptureWindow tool(uint32_t id, std::string owner, int32_t pid, uint32_t transientFor = 0) {
    CaptureWindow w = window(id, std::move(owner), 200, 400, pid);
    w.isMainWindow = false;
    w.transientFor = transientFor;
    w.title = "Tools";
    return w;
}

// Presses nothing itself: `onPress` decides, and every question is kept.
struct FakePresser : DialogButtonPresser {
    std::function<Result(int32_t pid, const std::vector<std::string>& titles, std::string& pressed)> onPress;
    std::vector<int32_t> asked;
    Result press(const std::string& app, std::optional<int32_t> pid, const std::string& button) override {
        std::string pressed;
        return pressAny(app, pid, {button}, pressed);
    }
    Result pressAny(const std::string&, std::optional<int32_t> pid, const std::vector<std::string>& titles,
                    std::string& pressed) override {
        asked.push_back(pid.value_or(0));
        return onPress ? onPress(pid.value_or(0), titles, pressed) : Result::noDialog;
    }
};

// A desktop on a fake clock: windows come and go at set times, programs "start" by scheduling
// windows, and every wait only moves the clock.
struct FakeDesktop {
    struct Timed {
        CaptureWindow window;
        double from = 0;
    };
    double now = 0;
    std::vector<Timed> windows;
    std::vector<Args> spawned;
    std::vector<std::string> shownFolders;
    std::vector<uint32_t> activated;
    std::vector<pid_t> ended;
    std::vector<uint32_t> closed;
    std::set<pid_t> exited;              // spawned programs that have ended
    std::map<int32_t, int32_t> parentOf; // processes programs started, by parent
    std::set<int32_t> asksToSave;        // processes that stay when their windows are closed
    std::map<int32_t, CaptureWindow> saveDialogOf; // what such a process shows when asked to close
    int sleeps = 0;
    int failListCalls = 0;      // the first N window lists fail
    int cancelAfterSleeps = -1; // the sleep after N sleeps is cancelled
    // Seconds a window stays undrawn once openApp waits for it (none: drawn already); the
    // windows waited for, in order; what every such wait throws instead, when set.
    std::map<uint32_t, double> drawsAfter;
    std::vector<uint32_t> paintWaits;
    std::function<void()> paintWatchFails;
    // What starting a program does (its spawn index from 0).
    std::function<void(FakeDesktop&, std::size_t)> onSpawn;

    void show(CaptureWindow w, double after = 0) { windows.push_back({std::move(w), now + after}); }
    void exit(pid_t pid) {
        exited.insert(pid);
        std::erase_if(windows, [&](const Timed& t) { return t.window.processID == pid; });
    }
    void raise(uint32_t id) {
        auto it = std::find_if(windows.begin(), windows.end(), [&](const Timed& t) { return t.window.windowID == id; });
        std::rotate(windows.begin(), it, it + 1);
    }

    X11WindowManager::Seams seams() {
        X11WindowManager::Seams s;
        s.windows = [this] {
            if (failListCalls > 0) {
                --failListCalls;
                throw std::runtime_error("window list unavailable");
            }
            std::vector<CaptureWindow> visible;
            for (const Timed& t : windows)
                if (t.from <= now + 1e-9) visible.push_back(t.window);
            return visible;
        };
        s.spawnDetached = [this](const Args& argv) {
            spawned.push_back(argv);
            if (onSpawn) onSpawn(*this, spawned.size() - 1);
            return pid_t(1000 + spawned.size());
        };
        s.showFolder = [this](const std::string& uri) { shownFolders.push_back(uri); };
        s.activateWindow = [this](uint32_t id) {
            activated.push_back(id);
            return true;
        };
        s.owns = [this](pid_t launched, int32_t process) {
            for (int depth = 0; depth < 8; ++depth) {
                if (process == launched) return true;
                auto parent = parentOf.find(process);
                if (parent == parentOf.end()) return false;
                process = parent->second;
            }
            return false;
        };
        s.running = [this](pid_t launched) { return launched > 1000 && !exited.count(launched); };
        s.closeWindow = [this](uint32_t id) {
            closed.push_back(id);
            for (const Timed& t : windows)
                if (t.window.windowID == id && t.window.processID && t.window.isMainWindow &&
                    saveDialogOf.count(*t.window.processID)) {
                    const int32_t process = *t.window.processID;
                    show(saveDialogOf.at(process)); // `t` is gone now
                    saveDialogOf.erase(process);
                    break;
                }
            for (const Timed& t : windows)
                if (t.window.windowID == id && t.window.processID && !asksToSave.count(*t.window.processID) &&
                    *t.window.processID > 1000) {
                    exit(*t.window.processID);
                    break;
                }
        };
        s.endProcess = [this](pid_t pid) {
            ended.push_back(pid);
            exit(pid);
        };
        s.waitForPaint = [this](uint32_t id, double timeout) {
            paintWaits.push_back(id);
            if (paintWatchFails) paintWatchFails();
            const double after = drawsAfter.count(id) ? drawsAfter.at(id) : 0;
            now += std::min(after, timeout);
            return after <= timeout;
        };
        s.closeGraceSeconds = 0.05;
        s.sleep = [this](double seconds) {
            if (cancelAfterSleeps == sleeps) throw CancellationError();
            ++sleeps;
            now += seconds;
        };
        return s;
    }
};

struct WindowManagerSchedule : ::testing::Test {
    fs::path bin = test::makeTempDir("bin");
    test::ScopedEnvironment environment;
    FakeDesktop desktop;
    std::vector<std::string> printed;
    test::LogCapture logs;
    std::shared_ptr<FakePresser> presser = std::make_shared<FakePresser>();

    void SetUp() override {
        fs::path data = test::makeTempDir("data");
        environment.set("PATH", bin.string())
            .set("XDG_DATA_HOME", data.string())
            .set("XDG_DATA_DIRS", (data / "none").string())
            .set("XDG_CONFIG_HOME", (data / "config").string())
            .set("XDG_CONFIG_DIRS", (data / "none").string())
            .set("HOME", "/home/demo user");
        for (const char* program : {"mytool", "xterm"}) {
            std::ofstream(bin / program) << "#!/bin/sh\n";
            fs::permissions(bin / program, fs::perms::owner_all);
        }
        fs::create_directories(data / "applications");
        std::ofstream(data / "applications" / "xterm.desktop")
            << "[Desktop "
               "Entry]\nType=Application\nName=XTerm\nExec=xterm\nCategories=System;TerminalEmulator;\n";
    }
    std::unique_ptr<X11WindowManager> manager() {
        return std::make_unique<X11WindowManager>(
            [this](const std::string& line) { printed.push_back(line); }, presser, desktop.seams());
    }
};

std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST_F(WindowManagerSchedule, LookupsKeepOnlySizedOwnedWindows) {
    desktop.show(window(1, "XTerm", 0, 300, 10));
    desktop.show(window(2, std::nullopt, 500, 500, 11));
    desktop.show(window(3, "XTerm", 300, 200, 10));
    desktop.show(window(4, "Firefox-esr", 800, 600, 12));
    desktop.show(window(5, "XTerm", 400, 200, 10));
    desktop.show(window(6, "Palette", 100, 100, 13));
    desktop.show(window(7, "Palette", 100, 100, 13));
    auto wm = manager();

    EXPECT_EQ(wm->windowIDs("xterm"), (std::set<uint32_t>{3, 5}));
    EXPECT_EQ(wm->windowIDs("Terminal"), (std::set<uint32_t>{3, 5}));
    EXPECT_EQ(wm->windowIDs("FIRE"), (std::set<uint32_t>{4}));
    EXPECT_EQ(wm->windowIDs("absent"), (std::set<uint32_t>{}));
    EXPECT_EQ(wm->findWindow("XTERM").windowID, 3u);
    EXPECT_EQ(wm->findWindow("XTERM").frame, (Rect{10, 20, 300, 200}));

    struct Row {
        std::string what;
        std::function<uint32_t()> lookup;
        std::string error; // empty: a window is found
        uint32_t id = 0;
    };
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

TEST_F(WindowManagerSchedule, OpenAppTimelines) {
    const std::string home = "file:///home/demo%20user";
    struct Row {
        std::string what;
        std::string name;
        std::function<void(FakeDesktop&)> arrange;
        double elapsed; // fake seconds openApp took
        std::vector<Args> spawned;
        std::vector<uint32_t> activated;
        std::string error;                 // empty: success
        std::optional<uint32_t> preferred; // findWindow(name) afterwards
        std::string logLine;               // a line that must have been logged
        std::vector<pid_t> ended = {};     // programs ended because they showed no window
        std::vector<std::string> printed = {}; // on the console
    };
    auto spawnsWindowAfter = [](uint32_t id, std::string owner, double delay, std::size_t onSpawn = 0) {
        return [=](FakeDesktop& d, std::size_t index) {
            if (index == onSpawn) d.show(window(id, owner, 640, 480, pid_t(1001 + index)), delay);
        };
    };
    const std::vector<Row> rows = {
        {"a new terminal window is preferred over an older one in front",
         "Terminal",
         [&](FakeDesktop& d) {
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
             d.show(window(8, "Mytool", 900, 600, 12));
             d.onSpawn = [](FakeDesktop& desk, std::size_t) {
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
          "did not open"}},
        {"a windowless instance takes the launch over and opens a window",
         "mytool",
         [](FakeDesktop& d) {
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
        {"a program that ends without any window of the application is started once more",
         "mytool",
         [&](FakeDesktop& d) {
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
        desktop = FakeDesktop();
        row.arrange(desktop);
        auto wm = manager();
        std::string error = errorText([&] { wm->openApp(row.name); });
        EXPECT_EQ(error, row.error.empty() ? "no error" : row.error);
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
        std::optional<uint32_t> window; // the one recorded; none: `error`
        std::string error;
        std::vector<pid_t> ended;
    };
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
        EXPECT_EQ(desktop.spawned, (std::vector<Args>{{"xterm"}}));
        EXPECT_EQ(desktop.ended, row.ended);
        if (row.window) {
            EXPECT_EQ(desktop.activated, std::vector<uint32_t>{*row.window});
            desktop.now += 100;
            EXPECT_EQ(wm->findWindow(row.name).windowID, *row.window);
        } else {
            EXPECT_TRUE(desktop.activated.empty());
        }
    }
}

// Clean-up ends every program the run started, whatever it asks; of a running instance that took
// a hand-over it closes only the window opened for the script.
TEST_F(WindowManagerSchedule, CleanUpEndsWhatTheRunStarted) {
    struct Row {
        std::string what;
        std::function<void(FakeDesktop&, X11WindowManager&)> arrange;
        std::vector<uint32_t> closed;
        std::vector<pid_t> ended;
        std::vector<uint32_t> left; // windows still on screen afterwards
    };
    auto ownProgram = [](uint32_t id) {
        return [=](FakeDesktop& d, std::size_t index) {
            d.show(window(id, "Mytool", 640, 480, pid_t(1001 + index)));
        };
    };
    const std::vector<Row> rows = {
        {"a program that quits when its window closes",
         [&](FakeDesktop& d, X11WindowManager& wm) {
             d.onSpawn = ownProgram(30);
             wm.openApp("mytool");
         },
         {30},
         {},
         {}},
        {"a program asking whether to save is ended, its dialog too; the user's program stays",
         [&](FakeDesktop& d, X11WindowManager& wm) {
             d.show(window(4, "Other", 640, 480, 12));
             d.asksToSave = {1001, 12};
             d.onSpawn = [](FakeDesktop& desk, std::size_t) {
                 desk.show(window(30, "Mytool", 640, 480, 1001));
                 desk.show(window(31, "Mytool", 300, 100, 1001));
             };
             wm.openApp("mytool");
         },
         {30, 31},
         {1001},
         {4}},
        {"a hand-over's new window is closed, the instance is not ended",
         [&](FakeDesktop& d, X11WindowManager& wm) {
             d.show(window(4, "Other", 640, 480, 12));
             d.onSpawn = [](FakeDesktop& desk, std::size_t) {
                 desk.exit(1001);
                 desk.show(window(9, "Mytool", 640, 480, 12));
             };
             wm.openApp("mytool");
         },
         {9},
         {},
         {4, 9}},
        {"a running application's window is neither closed nor its program ended",
         [&](FakeDesktop& d, X11WindowManager& wm) {
             d.show(window(4, "Mytool", 640, 480, 12));
             d.onSpawn = [](FakeDesktop& desk, std::size_t) { desk.exit(1001); }; // no new window
             wm.openApp("mytool");
         },
         {},
         {},
         {4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        desktop = FakeDesktop();
        auto wm = manager();
        row.arrange(desktop, *wm);
        wm->cleanupScriptWindows();
        EXPECT_EQ(desktop.closed, row.closed);
        EXPECT_EQ(desktop.ended, row.ended);
        std::vector<uint32_t> left;
        for (const auto& timed : desktop.windows)
            left.push_back(timed.window.windowID);
        EXPECT_EQ(left, row.left);
        // Nothing is ended twice.
        desktop.closed.clear();
        wm->cleanupScriptWindows();
        EXPECT_TRUE(desktop.closed.empty());
    }
}

// What a script is handed for an application is its main window: a dialog of it is never taken,
// an application that opens with only a dialog (a restore prompt) or with one for its window (in
// front of it, or transient for it) fails openApp with a line saying so, and the program the run
// started is ended. Windows that are no dialogs (a tool palette, a splash screen) are left alone.
// Only an application that shows nothing but a dialog is handed that dialog by name.
TEST_F(WindowManagerSchedule, AnApplicationIsItsMainWindowNeverADialog) {
    const std::string prompt = "mytool opened with a dialog ('Restore?') in front of its window: answer it in "
                               "mytool yourself, then re-run";
    struct Row {
        std::string what;
        std::function<void(FakeDesktop&, std::size_t)> onSpawn;
        std::string error;
        std::optional<uint32_t> handed; // findWindow afterwards
        std::vector<pid_t> ended;
        double elapsed;
    };
    const std::vector<Row> rows = {
        {"another program's dialog of the same application does not count",
         [](FakeDesktop& d, std::size_t) {
             d.show(dialog(31, "Mytool", 50), 0.1);
             d.show(window(30, "Mytool", 640, 480, 1001), 0.5);
         },
         "", 30u, {}, 0.6 + 0.3},
        {"only a dialog: said after a second, the program ended",
         [](FakeDesktop& d, std::size_t) { d.show(dialog(31, "Mytool", 1001), 0.1); },
         prompt, std::nullopt, {1001}, 1.0},
        {"the window with a dialog in front of it: said, the program ended",
         [](FakeDesktop& d, std::size_t) {
             d.show(dialog(31, "Mytool", 1001), 0.1);
             d.show(window(30, "Mytool", 640, 480, 1001), 0.1);
         },
         prompt, std::nullopt, {1001}, 0.2 + 0.3},
        {"a dialog for the window, stacked behind it: said, the program ended",
         [](FakeDesktop& d, std::size_t) {
             d.show(window(30, "Mytool", 640, 480, 1001), 0.1);
             CaptureWindow behind = dialog(31, "Mytool", 1001);
             behind.transientFor = 30;
             d.show(behind, 0.1);
         },
         prompt, std::nullopt, {1001}, 0.2 + 0.3},
        {"a tool palette in front of the window: the window, the program left running",
         [](FakeDesktop& d, std::size_t) {
             d.show(tool(32, "Mytool", 1001, 30), 0.1);
             d.show(window(30, "Mytool", 640, 480, 1001), 0.1);
         },
         "", 30u, {}, 0.2 + 0.3},
        {"a splash screen long before the window is no prompt",
         [](FakeDesktop& d, std::size_t) {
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
        EXPECT_EQ(errorText([&] { wm->openApp("mytool"); }), row.error.empty() ? "no error" : row.error);
        EXPECT_NEAR(desktop.now, row.elapsed, 1e-6);
        EXPECT_EQ(desktop.ended, row.ended);
        if (row.handed) {
            EXPECT_EQ(wm->lastOpenedWindow(), row.handed);
            EXPECT_EQ(wm->findWindow("mytool").windowID, *row.handed);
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

// A window a running instance (the user's application) opened for the run is closed at clean-up
// and the dialog it raises over the run's text is answered; when the application asks about more
// than that window, its dialogs are left for the user. The application is never ended.
TEST_F(WindowManagerSchedule, CleanUpAnswersTheCloseDialogOfALentWindow) {
    for (const bool userDialogToo : {false, true}) {
        SCOPED_TRACE(userDialogToo ? "the user's own dialog too" : "only the lent window's dialog");
        desktop = FakeDesktop();
        presser->asked.clear();
        desktop.show(window(4, "Mytool", 640, 480, 12));
        if (userDialogToo) desktop.show(dialog(5, "Mytool", 12, "Save Changes"));
        CaptureWindow asks = dialog(31, "Mytool", 12, "Save Changes");
        asks.transientFor = 9;
        desktop.saveDialogOf[12] = asks;
        desktop.onSpawn = [](FakeDesktop& d, std::size_t) {
            d.exit(1001);
            d.show(window(9, "Mytool", 800, 600, 12), 0.3);
        };
        presser->onPress = [](int32_t, const std::vector<std::string>&, std::string& pressed) {
            pressed = "Don't Save";
            return DialogButtonPresser::Result::clicked;
        };
        auto wm = manager();
        wm->openApp("mytool");
        wm->cleanupScriptWindows();
        EXPECT_EQ(desktop.closed, std::vector<uint32_t>{9});
        EXPECT_EQ(presser->asked, userDialogToo ? std::vector<int32_t>{} : std::vector<int32_t>{12});
        EXPECT_TRUE(desktop.ended.empty());
    }
}

// At clean-up a program of the run that asks whether to keep its changes is answered as a user
// would answer it, with its discard button, and ends by itself; one whose dialog has no such button
// has the dialog closed and is then ended.
TEST_F(WindowManagerSchedule, CleanUpAnswersTheCloseDialogAsAUserWould) {
    struct Row {
        std::string what;
        DialogButtonPresser::Result answer;
        std::vector<uint32_t> closed;
        std::vector<pid_t> ended;
        std::string logged;
    };
    const std::vector<Row> rows = {
        {"the discard button is pressed", DialogButtonPresser::Result::clicked, {30}, {},
         "MovlarkCore: WindowManager: Answered the close dialog of mytool with 'Don't Save'"},
        {"no discard button", DialogButtonPresser::Result::noButton, {30, 31}, {1001},
         "MovlarkCore: WindowManager: mytool shows a dialog ('Save Changes') without a button that closes it "
         "without saving; asking it to close"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        desktop = FakeDesktop();
        desktop.asksToSave = {1001};
        desktop.saveDialogOf[1001] = dialog(31, "Mytool", 1001, "Save Changes");
        desktop.onSpawn = [](FakeDesktop& d, std::size_t) { d.show(window(30, "Mytool", 640, 480, 1001)); };
        std::vector<std::string> offered;
        presser->asked.clear();
        presser->onPress = [&](int32_t pid, const std::vector<std::string>& titles, std::string& pressed) {
            offered = titles;
            if (row.answer == DialogButtonPresser::Result::clicked) {
                pressed = "Don't Save";
                desktop.exit(pid);
            }
            return row.answer;
        };
        X11WindowManager::Seams seams = desktop.seams();
        seams.closeGraceSeconds = 2;
        X11WindowManager wm([](const std::string&) {}, presser, seams);
        wm.openApp("mytool");
        wm.cleanupScriptWindows();
        EXPECT_EQ(desktop.closed, row.closed);
        EXPECT_EQ(desktop.ended, row.ended);
        ASSERT_FALSE(presser->asked.empty());
        EXPECT_EQ(presser->asked.front(), 1001);
        EXPECT_NE(std::find(offered.begin(), offered.end(), "Don't Save"), offered.end());
        EXPECT_EQ(std::find(offered.begin(), offered.end(), "No"), offered.end());
        EXPECT_TRUE(logs.contains(row.logged));
    }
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
        std::vector<uint32_t> paintWaits;
        std::string error;   // empty: success
        std::string logLine; // a line that must have been logged
    };
    auto drawsLate = [](uint32_t id, std::string owner, double drawsAfter) {
        return [=](FakeDesktop& d) {
            d.drawsAfter[id] = drawsAfter;
            d.onSpawn = [=](FakeDesktop& desk, std::size_t index) {
                desk.show(window(id, owner, 640, 480, pid_t(1001 + index)));
            };
        };
    };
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

TEST_F(WindowManagerSchedule, ARecordedWindowCountsOnlyForAnEqualName) {
    desktop.show(window(3, "XTerm", 640, 480, 50));
    desktop.onSpawn = [](FakeDesktop& d, std::size_t) { d.show(window(20, "XTerm", 640, 480, 1001)); };
    auto wm = manager();
    wm->openApp("terminal");
    for (const auto& [name, id] : std::vector<std::pair<std::string, uint32_t>>{
             {"Terminal", 20}, {"TERMINAL", 20}, {"term", 3}, {"xterm", 3}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(wm->findWindow(name).windowID, id);
    }
    // A recorded window that left the screen is passed over.
    desktop.windows.pop_back();
    EXPECT_EQ(wm->findWindow("Terminal").windowID, 3u);
}

} // namespace
} // namespace movlark
