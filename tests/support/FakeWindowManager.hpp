#pragma once

#include "Driving/WindowManager.hpp"

#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace movlark::test {

// A window manager that answers from scripted tables and records every call, one line each:
//   openApp NAME   focusApp NAME   windowIDs NAME   findWindow NAME   findWindowByID N
//   findWindowByPID N   resolveWindow N   resizeWindow NAME W H   navigateSafari URL
//   dismissDialog APP|- BUTTON|- quiet|loud   clickButtonInDialog APP|- BUTTON quiet|loud
//   cleanupScriptWindows   runningApplications   activate PID
// An operation named in `failures` throws that error instead of answering (after recording the
// call). Thread-safe (a watchdog thread may call it beside the run).
class FakeWindowManager : public WindowManager {
public:
    struct Window {
        std::string appName; // matched by case-insensitive containment
        int32_t processID = 0;
        WindowMatch match;
    };

    void openApp(const std::string& name) override;
    void focusApp(const std::string& name) override;
    std::set<uint32_t> windowIDs(const std::string& appName) override;
    WindowMatch findWindow(const std::string& appName) override;
    WindowMatch findWindowByID(uint32_t windowID) override;
    WindowMatch findWindowByPID(int32_t processID) override;
    CaptureWindow resolveWindow(uint32_t windowID) override;
    // Whether the number is in `closedWindows`; a number in `closesAtLook` joins them at that look
    // (1: the first time it is asked about). Not recorded as a call (the engine asks it often).
    bool windowClosed(uint32_t windowID) override;
    void resizeWindow(const std::string& appName, int64_t width, int64_t height) override;
    int32_t navigateSafari(const std::string& url) override;
    void dismissDialog(const std::optional<std::string>& appName, const std::optional<std::string>& button,
                       bool quiet) override;
    void clickButtonInDialog(const std::optional<std::string>& appName, const std::string& button,
                             bool quiet) override;
    void cleanupScriptWindows() override;
    std::vector<RunningApplication> runningApplications() override;
    // Makes that application the only active one; false when it is not in `applications`.
    bool activate(int32_t processID) override;

    std::vector<std::string> calls() const;
    void clearCalls();

    // Scripted state; set before the code under test runs (or under `mutex()`).
    std::vector<Window> windows;                        // in on-screen order
    std::map<uint32_t, CaptureWindow> captureWindows;   // for resolveWindow
    std::set<uint32_t> closedWindows;                   // for windowClosed
    std::map<uint32_t, int> closesAtLook;               // for windowClosed
    std::vector<RunningApplication> applications;       // in the platform's order
    std::map<std::string, std::exception_ptr> failures; // operation name -> error it throws
    int32_t safariProcessID = 0;                        // what navigateSafari answers
    std::mutex& mutex() { return mutex_; }

private:
    void record(const std::string& operation, const std::string& call);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace movlark::test
