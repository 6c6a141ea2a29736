#pragma once

#include "Platform/PermissionProbe.hpp"
#include "Driving/CDPDriver.hpp"
#include "Driving/ChromeLauncher.hpp"
#include "Driving/DemoDriver.hpp"
#include "Driving/InputSimulator.hpp"
#include "Driving/WindowManager.hpp"
#include "Scripting/ScriptCapture.hpp"
#include "Types/Geometry.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace movlark {

// Everything the script engine reaches outside the scripting subsystem, gathered so that tests
// can hand an engine fakes (tests/support) and a host the real services (system()). The engine
// keeps one platform for its whole life; every member is set (never null) when it is handed over.
struct ScriptPlatform {
    // How long a run's first input waits for another run (or tool call) to finish driving the
    // same display before the statement fails (X11InputSimulator::shareDisplay).
    static constexpr std::chrono::milliseconds runInputWait{std::chrono::minutes(5)};

    // The engine's time: seconds on a monotonic clock, and sleeping that the caller's task can
    // cancel. The engine sleeps in short slices and checks its stop flag between them, so one
    // sleep is never longer than a slice of a wait or a fixed pause.
    class Clock {
    public:
        virtual ~Clock() = default;
        // Seconds on a steady clock (any origin; only differences matter).
        virtual double now() = 0;
        // Blocks for `seconds` (returns at once for zero, negative or NaN). Throws
        // CancellationError when the current task (CurrentTask) is cancelled before or during it.
        virtual void sleep(double seconds) = 0;
    };

    // The visible pointer, in global screen points (X11 root pixels).
    class Pointer {
    public:
        virtual ~Pointer() = default;
        // Where it is now; none when the display cannot be asked.
        virtual std::optional<Point> location() = 0;
        // Puts it there at once; a jump that cannot be posted is dropped without an error.
        virtual void jump(Point to) = 0;
    };

    std::shared_ptr<Clock> clock;
    std::shared_ptr<InputSimulator> inputSimulator;
    std::shared_ptr<WindowManager> windowManager;
    std::shared_ptr<Pointer> pointer;
    // Asked before a run starts: screen recording must be granted, Accessibility only warns.
    std::shared_ptr<PermissionProbe> permissions;
    // The recorders, input capture and microphone of `record`.
    std::shared_ptr<ScriptCapture> capture;
    // Shows a finished preview file in the desktop's viewer without waiting for the viewer;
    // throws std::system_error when the viewer cannot be launched.
    std::function<void(const std::string& path)> openPreview;

    // Demo sessions. An element driver on the accessibility tree of a process (throws
    // DemoDriverError, permissionDenied when the accessibility bus cannot be reached).
    std::function<std::shared_ptr<DemoDriver>(int32_t processID)> makeAXDriver;
    // An element driver on the page the WebKit browser of a process shows in its front window
    // (the page's document, found afresh on every walk); throws as makeAXDriver does.
    std::function<std::shared_ptr<DemoDriver>(int32_t processID)> makeWebPageDriver;
    // Whether the process has put an application with a window on the accessibility bus yet (a
    // freshly started toolkit registers a moment after its window maps). Never throws.
    std::function<bool(int32_t processID)> onAccessibilityBus;
    // Starts browsers for `browser chrome`.
    std::shared_ptr<ChromeLauncher> chromeLauncher;
    // The DevTools driver on a launched page. It takes the session over: the browser ends with
    // the driver's close(), or at once when connecting fails. Throws DemoDriverError.
    std::function<std::shared_ptr<CDPDriver>(ChromeLauncher::Session session)> connectCDP;

    // The real services: the steady clock, XTest input that shares the display with other runs
    // (runInputWait) and EWMH window control on $DISPLAY (X11InputSimulator, X11WindowManager),
    // the pointer through xcb_query_pointer and XTest motion, PermissionProbe::current(), AXDriver
    // over AT-SPI (over a browser's page for makeWebPageDriver), ChromeLauncher::system() and
    // CDPDriver::connect. `print` receives the lines the window manager's
    // dialog operations print (without line ends); empty: they are dropped.
    static ScriptPlatform system(std::function<void(const std::string&)> print = {});

    // The real clock alone: std::chrono::steady_clock; sleeping wakes at once on cancellation.
    static std::shared_ptr<Clock> steadyClock();

    // The desktop's viewer for `path`: `setsid --fork xdg-open PATH`, spawned with an argument
    // list (never a shell) and /dev/null as its standard input and output. Only setsid is waited
    // for: it forks the viewer into a session of its own and exits at once, so no child of ours
    // is left to become a zombie in a long-lived host. Throws std::system_error when setsid cannot
    // be started or reports a failure.
    static void openInDesktopViewer(const std::string& path);
};

} // namespace movlark
