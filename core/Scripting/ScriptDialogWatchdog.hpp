#pragma once

#include "Driving/WindowManager.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace movlark {

// Dismisses dialogs while a `record … continue` recording runs: every `interval` it asks the
// window manager to dismiss a dialog of the recorded application, pressing `button` (none: the
// dialog's cancel action). The first look comes one interval after the start.
//
// Owns its thread: the destructor (and stop()) asks it to end and joins it, so it never outlives
// its owner. It waits on a condition variable tied to the stop request, so a stop ends the wait at
// once; a dismissal already in progress finishes first. It holds its own reference to the window
// manager and copies of the texts, never the engine. A dismissal that throws is dropped (the
// next look tries again).
class ScriptDialogWatchdog {
public:
    static constexpr std::chrono::milliseconds defaultInterval{500};

    ScriptDialogWatchdog(std::shared_ptr<WindowManager> windowManager, std::optional<std::string> appName,
                         std::optional<std::string> button, bool quiet,
                         std::chrono::milliseconds interval = defaultInterval);
    ~ScriptDialogWatchdog();
    ScriptDialogWatchdog(const ScriptDialogWatchdog&) = delete;
    ScriptDialogWatchdog& operator=(const ScriptDialogWatchdog&) = delete;

    // Asks the loop to end and waits until it has.
    void stop();

private:
    void loop(std::stop_token token);

    std::shared_ptr<WindowManager> windowManager_;
    std::optional<std::string> appName_;
    std::optional<std::string> button_;
    bool quiet_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_; // last: starts once every member above is set
};

} // namespace movlark
