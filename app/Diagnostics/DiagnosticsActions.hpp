#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Diagnostics/DiagnosticsPresenter.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace movlark {

// The two diagnostics commands of the status menu, with everything they show going through the
// presenter on the main executor:
// - "Export Diagnostics...": the save panel, then the archive written off the main thread, then
//   the archive revealed, or the error shown.
// - "Report Last Crash": the summary of the last recent crash, a confirmation, then the summary
//   posted to the vendor's feedback receiver ("/feedback", with the service key) and the outcome
//   shown.
//
// The background work runs on threads this object owns; the destructor cancels what is still in
// flight (CurrentTask) and joins it. Results that arrive after that show nothing.
class DiagnosticsActions {
public:
    DiagnosticsActions(MainExecutor& executor, DiagnosticsPresenter& presenter);
    ~DiagnosticsActions();
    DiagnosticsActions(const DiagnosticsActions&) = delete;
    DiagnosticsActions& operator=(const DiagnosticsActions&) = delete;

    // Main thread: the save panel suggesting "Movlark-Diagnostics-<stamp>.zip"; on a choice the
    // texts are gathered at once and the archive written in the background.
    void exportToFile();

    // Main thread: "No Recent Crash" when there is no summary; otherwise the confirmation, and on
    // "Send Report" sendCrashReport().
    void reportLastCrash();
    // Main thread: starts the request and returns at once. Without a service key (or a body that
    // cannot be encoded) nothing is sent and "Failed to prepare crash report." is shown.
    void sendCrashReport(const std::string& summary);

    // Joins the background work started so far (its results are then posted, not yet shown).
    void waitForBackgroundWork();

private:
    void startWorker(std::function<void(std::stop_token)> work);

    MainExecutor& executor_;
    DiagnosticsPresenter& presenter_;
    std::shared_ptr<bool> alive_;
    std::mutex mutex_;
    std::vector<std::jthread> workers_;
};

} // namespace movlark
