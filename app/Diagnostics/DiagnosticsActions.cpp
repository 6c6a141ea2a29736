/*
 * Runs the diagnostics commands in two halves: questions and data gathering on the calling thread,
 * then slow file or network work on a worker thread. A worker never calls the presenter itself; it
 * posts a task to the main executor, which first checks a shared flag to learn whether this object
 * still exists. The worker list is guarded by a mutex and emptied either by waiting or by the
 * destructor, which stops the work first.
 */
#include "Diagnostics/DiagnosticsActions.hpp"

#include "Shell/Localizer.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Diagnostics/CrashSummary.hpp"
#include "Diagnostics/DiagnosticsArchive.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/ServiceEndpoints.hpp"

namespace movlark {
namespace {

std::string text(const char* key, const char* english) {
    return Localizer::text(key, english);
}

std::string errorTitle() {
    return text("diagnostics.error.title", "Diagnostics Error");
}

} // namespace

// The flag is held by shared_ptr because posted tasks can outlive this object: each keeps its own
// copy and may touch `this` only while the flag is true.
DiagnosticsActions::DiagnosticsActions(MainExecutor& executor, DiagnosticsPresenter& presenter)
    : executor_(executor), presenter_(presenter), alive_(std::make_shared<bool>(true)) {}

// The flag is cleared only after the join, when no worker can post any more; tasks still queued
// then find it false and do nothing. It is a plain bool, so destruction belongs on the thread that
// runs the executor's tasks.
DiagnosticsActions::~DiagnosticsActions() {
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        // The list is moved out so that the joins happen without holding the mutex.
        workers.swap(workers_);
    }
    // All workers are asked to stop before the first join. Clearing the list alone would stop and
    // join them one after another, adding up their waiting times.
    for (auto& worker : workers)
        worker.request_stop();
    workers.clear(); // joins
    *alive_ = false;
}

void DiagnosticsActions::startWorker(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(mutex_);
    workers_.emplace_back([work = std::move(work)](std::stop_token token) {
        // Makes the thread's stop token the current task's for as long as the work runs. Both
        // callers ignore the token argument, so cancellation reaches their calls through this
        // scope.
        CurrentTask::Scope scope(token);
        work(token);
    });
}

void DiagnosticsActions::waitForBackgroundWork() {
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    // Joined by hand: a jthread's destructor would ask the work to stop first.
    for (auto& worker : workers) worker.join();
}

void DiagnosticsActions::exportToFile() {
    const auto destination = presenter_.chooseSaveLocation(Diagnostics::suggestedArchiveName());
    if (!destination) return;
    // The preferences are read here, on the main thread, before the background work starts.
    std::string systemInfo = Diagnostics::systemInfoText();
    std::string settings = Diagnostics::redactedDefaultsDump();
    // The worker owns copies of the path and texts. Using `this` inside it is sound because the
    // destructor joins before the members go.
    startWorker([this, alive = alive_, destination = *destination, systemInfo = std::move(systemInfo),
                 settings = std::move(settings)](std::stop_token) {
        try {
            Diagnostics::writeBundle(destination, systemInfo, settings);
            executor_.post([this, alive, destination] {
                if (*alive) presenter_.reveal(destination);
            });
        } catch (const std::exception& e) {
            // The message is copied into a string, since the exception is gone by the time the
            // posted task runs.
            executor_.post([this, alive, message = std::string(e.what())] {
                if (*alive) presenter_.presentInfo(errorTitle(), message);
            });
        }
    });
}

void DiagnosticsActions::reportLastCrash() {
    const auto summary = Diagnostics::recentCrashSummary();
    if (!summary) {
        presenter_.presentInfo(text("diagnostics.report.noneTitle", "No Recent Crash"),
                               text("diagnostics.report.noneBody",
                                    "Movlark hasn't recorded a crash recently. There's nothing to report."));
        return;
    }
    // The summary itself is not shown: the user confirms what kind of data leaves the machine.
    const std::size_t choice = presenter_.presentChoice(
        text("diagnostics.report.confirmTitle", "Report Last Crash?"),
        text("diagnostics.report.confirmBody",
             "A crash summary and the recent activity log will be sent to the Movlark developers. "
             "No file contents or personal data are included."),
        {text("diagnostics.report.confirmSend", "Send Report"), text("diagnostics.report.cancel", "Cancel")});
    // Index 0 is the send button, the first in the list above; any other answer sends nothing.
    if (choice == 0) sendCrashReport(*summary);
}

void DiagnosticsActions::sendCrashReport(const std::string& summary) {
    std::optional<HttpRequest> request;
    // A missing body and a missing keyed request both leave `request` empty and end in the same
    // alert, shown directly because this is still the caller's thread.
    if (const auto body = Diagnostics::feedbackBody(summary, "bug"))
        request = ServiceEndpoints::keyedRequest("POST", "/feedback", *body, 60);
    if (!request) {
        presenter_.presentInfo(errorTitle(), "Failed to prepare crash report.");
        return;
    }
    startWorker([this, alive = alive_, request = std::move(*request)](std::stop_token) {
        const HttpResponse response = HttpClient::send(request);
        // A cancelled request is no failure to report, so nothing is posted.
        if (response.cancelled) return;
        // Success needs a response without an error and with status 200 or 201. A 204 or a 500, or
        // no status at all, shows the failure text.
        const bool sent =
            response.error.empty() && response.status && (*response.status == 200 || *response.status == 201);
        executor_.post([this, alive, sent] {
            if (!*alive) return;
            if (sent)
                presenter_.presentInfo(
                    text("diagnostics.report.sentTitle", "Crash Report Sent"),
                    text("diagnostics.report.sentBody",
                         "Thanks - your crash report was sent to the Movlark developers."));
            else
                presenter_.presentInfo(errorTitle(),
                                       text("diagnostics.report.failed",
                                            "Could not send the crash report. Please try again later."));
        });
    });
}

} // namespace movlark
