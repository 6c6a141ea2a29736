/*
 * Runs a background thread that, after each interval, has the window manager dismiss a dialog
 * until a stop is requested. The constructor starts the thread, which reads its settings without a
 * lock because nothing changes them afterwards; the destructor ends it through stop.
 */
#include "Scripting/ScriptDialogWatchdog.hpp"

#include "Platform/Log.hpp"

namespace movlark {

ScriptDialogWatchdog::ScriptDialogWatchdog(std::shared_ptr<WindowManager> windowManager,
                                           std::optional<std::string> appName,
                                           std::optional<std::string> button, bool quiet,
                                           std::chrono::milliseconds interval)
    : windowManager_(std::move(windowManager)), appName_(std::move(appName)), button_(std::move(button)),
      quiet_(quiet), interval_(interval), thread_([this](std::stop_token token) { loop(std::move(token)); }) {
}

ScriptDialogWatchdog::~ScriptDialogWatchdog() {
    stop();
}

void ScriptDialogWatchdog::stop() {
    // A second call, such as the destructor's after an explicit stop, finds the thread already
    // joined and returns.
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

void ScriptDialogWatchdog::loop(std::stop_token token) {
    while (!token.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            // Nothing notifies: the wait ends after the interval or at the stop request.
            wake_.wait_for(lock, token, interval_, [] { return false; });
        }
        // A wait ended by a stop must not lead to another dismissal.
        if (token.stop_requested()) return;
        try {
            windowManager_->dismissDialog(appName_, button_, quiet_);
        } catch (const std::exception& error) {
            log::warning("MovlarkCore: ScriptEngine: dialog check failed: " + std::string(error.what()));
        }
    }
}

} // namespace movlark
