#pragma once

// The window manager on a fake desktop and a fake clock: windows come and go at set times,
// programs "start" by scheduling windows, and every wait only moves the clock.
#include "Driving/X11WindowManager.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Driving/DialogButtonPresser.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace movlark::windowschedule {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

inline CaptureWindow window(uint32_t id, std::optional<std::string> owner, double width, double height,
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
inline CaptureWindow dialog(uint32_t id, std::string owner, int32_t pid, std::string title = "Restore?") {
    CaptureWindow w = window(id, std::move(owner), 550, 150, pid);
    w.isMainWindow = false;
    w.isDialog = true;
    w.title = std::move(title);
    return w;
}

// A window of the application that is neither a main window nor a dialog (a tool palette, a
// splash screen), transient for `owner` (0: none).
inline CaptureWindow tool(uint32_t id, std::string owner, int32_t pid, uint32_t transientFor = 0) {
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
    std::map<uint32_t, CaptureWindow> saveDialogFor; // what a window shows when asked to close
    // Programs that keep the processor busy until a fake time; the others use none.
    std::map<pid_t, double> busyUntil;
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
        s.processorTime = [this](pid_t launched) {
            auto busy = busyUntil.find(launched);
            // A hundred clock ticks a second of work.
            const double worked = busy == busyUntil.end() ? 0 : std::min(now, busy->second);
            return std::optional<unsigned long long>(std::llround(worked * 100));
        };
        s.closeWindow = [this](uint32_t id) {
            closed.push_back(id);
            if (auto asks = saveDialogFor.find(id); asks != saveDialogFor.end()) {
                show(asks->second);
                saveDialogFor.erase(asks);
                return;
            }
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

inline std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace movlark::windowschedule
