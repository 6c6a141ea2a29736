#pragma once

#include "Diagnostics/DiagnosticSource.hpp"
#include "Foundation/ISO8601.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

class AnalyticsLogger;

// The opt-in crash log "crash.log" in the log folder, one compact JSON object per line
// {"timestamp","type","appVersion","buildNumber","osVersion","payload"}, rotated at 1 MiB to at
// most three files. While the preference "crashReportingEnabled" (absent: false) is on, it
// subscribes to the DiagnosticSource, and each delivery stores every payload whole
// ("crash_diagnostic", Base64), one "crash_bucket" line per crash (its deepest frames joined by
// " <- "), and then the breadcrumb trail ("breadcrumbs"). With "analyticsEnabled" on as well,
// each bucket also becomes the analytics event "crash_bucketed", written and relayed. Errors that
// other parts report become "error" lines.
//
// Consent is read from the standard preferences at each use. Failures never reach the caller:
// "Movlark CrashReporter: failed to create log directory: …" / "…failed to write log entry: …".
//
// Main thread only (the trail has no lock); deliveries arrive there through the source.
class CrashReporter : public DiagnosticSubscriber {
public:
    struct BreadcrumbEntry {
        std::string timestamp; // ISO 8601, UTC, whole seconds
        std::string event;
        bool operator==(const BreadcrumbEntry&) const = default;
    };

    static constexpr std::size_t maxBreadcrumbs = 50;
    static constexpr std::int64_t maxLogFileSize = 1048576;
    static constexpr int maxLogFiles = 3;

    // The application's reporter over DiagnosticSource::shared() and AnalyticsLogger::shared();
    // created on first use (after DiagnosticSource::configureShared), never destroyed.
    static CrashReporter& shared();

    using Clock = std::function<DateSeconds()>;
    CrashReporter(DiagnosticSource& source, AnalyticsLogger& analytics, Clock clock = {});
    ~CrashReporter() override;
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // Launch hook: with consent, subscribe and record "app_launch".
    void start();
    // True: subscribe, then record "crash_reporting_enabled". False: unsubscribe, empty the trail.
    void handleConsentChange(bool enabled);
    // With consent: append to the trail, keeping its 50 newest entries. Nothing goes to disk.
    void recordBreadcrumb(std::string_view event);
    // With consent: an "error" line "<context>: <description>".
    void recordError(std::string_view description, std::string_view context);
    void recordError(const std::exception& error, std::string_view context);

    // A delivery (DiagnosticSubscriber). Does nothing without consent at that moment.
    void didReceive(const std::vector<std::string>& payloads) override;

    // Ensures the log folder; reveals "crash.log" selected when it exists, else opens the folder.
    void openLogInFinder();

    bool isRegistered() const { return isRegistered_; }
    const std::deque<BreadcrumbEntry>& breadcrumbs() const { return breadcrumbs_; }

    // Internal steps, public for tests.
    void writeLogEntry(std::string_view type, std::string_view payload);
    void flushBreadcrumbs();
    void rotateIfNeeded();
    std::filesystem::path logDirectory() const;
    void ensureLogDirectory();

private:
    bool consent() const;
    void subscribe();
    void unsubscribe();

    DiagnosticSource& source_;
    AnalyticsLogger& analytics_;
    Clock clock_;
    std::deque<BreadcrumbEntry> breadcrumbs_;
    bool isRegistered_ = false;
};

} // namespace movlark
