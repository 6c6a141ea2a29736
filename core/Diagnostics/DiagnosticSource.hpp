#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Diagnostics/CrashCapture.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// Receives the crash payloads left by earlier processes. Called on the main thread.
class DiagnosticSubscriber {
public:
    virtual ~DiagnosticSubscriber() = default;
    // One delivery: each element is the JSON text of one payload, oldest first.
    virtual void didReceive(const std::vector<std::string>& payloads) = 0;
};

// The system's diagnostic deliveries: while it has a subscriber, crash capture is armed for this
// process, and the payloads earlier processes left in the pending folder are handed over. At the
// first subscription the ".json" payloads go to the subscribers as one delivery, posted on the
// main executor, and are deleted once it has run; ".partial" files that no process holds locked
// (a process died while writing one) are deleted at once. A payload whose delivery never ran (the
// subscriber left first, the process ended) stays for the next subscription. When the last
// subscriber leaves, capture is disarmed.
//
// Main thread only, apart from the executor's own rules.
class DiagnosticSource {
public:
    // `identity` fills the payloads this process would write; none means never arm capture (tests
    // that deliver without installing signal handlers in the test process).
    DiagnosticSource(MainExecutor& executor, std::filesystem::path pendingFolder,
                     std::optional<CrashCapture::Identity> identity);
    ~DiagnosticSource();
    DiagnosticSource(const DiagnosticSource&) = delete;
    DiagnosticSource& operator=(const DiagnosticSource&) = delete;

    // The application's source, over the log folder's ".pending" folder and the given main
    // executor. configureShared() must run once (at launch) before shared() is used; a second
    // call changes nothing.
    static void configureShared(MainExecutor& executor);
    static DiagnosticSource& shared();
    // The pending folder of the application's source: "<log folder>/.pending".
    static std::filesystem::path defaultPendingFolder();

    // The subscriber must stay alive until it is removed. Adding one twice changes nothing.
    void addSubscriber(DiagnosticSubscriber& subscriber);
    void removeSubscriber(DiagnosticSubscriber& subscriber);

    const std::filesystem::path& pendingFolder() const { return pendingFolder_; }

    // Deletes the ".partial" files in `folder` that no process holds locked; returns their paths.
    static std::vector<std::filesystem::path> removeStalePartials(const std::filesystem::path& folder);

private:
    struct State {
        std::mutex mutex;
        std::vector<DiagnosticSubscriber*> subscribers;
    };

    void deliverPending();

    MainExecutor& executor_;
    std::filesystem::path pendingFolder_;
    std::optional<CrashCapture::Identity> identity_;
    // Shared with queued deliveries, which may run after a subscriber has left.
    std::shared_ptr<State> state_;
};

} // namespace movlark
