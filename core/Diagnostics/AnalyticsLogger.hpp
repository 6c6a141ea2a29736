#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// The opt-in usage log: "analytics.log" of JSON lines in the log folder (LogFolder), rotated at
// 1 MiB to at most three files, plus the once-per-process "app_session" event that is also
// relayed to the vendor's event relay, and the anonymous client identifier.
//
// Consent is the preference "analyticsEnabled" of the standard suite (absent: false). start()
// and logAppSession() test it; writeLogEntry() does not: every other caller tests it itself just
// before the call. Failures never reach the caller; they become one system-log line
// ("Movlark AnalyticsLogger: …") or nothing.
//
// Called from the main thread; writes are not locked against each other.
class AnalyticsLogger {
public:
    using Properties = std::map<std::string, std::string>;

    static constexpr std::int64_t maxLogFileSize = 1048576;
    static constexpr int maxLogFiles = 3;

    // The one instance, created on first use and never destroyed.
    static AnalyticsLogger& shared();

    // A fresh logger (its own once-per-process flag); tests use it, the program uses shared().
    AnalyticsLogger() = default;

    // Launch hook: writes "app_launched" (no properties) when analytics is on.
    void start();

    // Appends one line {"timestamp","event","appVersion","buildNumber","osVersion"[,"properties"]}
    // to "analytics.log" (folder ensured, rotation first). No "properties" key when `properties`
    // is none; an empty object for an empty map.
    void writeLogEntry(std::string_view event, const std::optional<Properties>& properties = std::nullopt);

    // When analytics is on and not yet done in this logger: writes "app_session" with
    // "app_version" and "install_channel" = "dd", then relays the same event.
    void logAppSession();

    // The client identifier under "analyticsClientID" in the standard suite, created (an
    // upper-case UUID) and stored on first read.
    std::string clientID();

    // Ensures the log folder, then reveals "analytics.log" selected when it exists, else opens
    // the folder (Workspace).
    void openLogInFinder();

    // Sends {"name","client_id","params"} as JSON by POST to the service's "/event", with only
    // "Content-Type: application/json" (no API key, no user agent) and a 60 s time-out.
    // Fire-and-forget: returns before any network traffic; answers and failures are dropped
    // silently. Callers test "analyticsEnabled" themselves.
    void relayEvent(std::string_view name, const Properties& params, std::string_view clientID);

    std::filesystem::path logDirectory() const;
    void ensureLogDirectory();
    // Rotates "analytics.log" once it has reached maxLogFileSize: analytics.1.log and
    // analytics.2.log are kept, analytics.3.log to analytics.10.log removed.
    void rotateIfNeeded();

private:
    std::atomic<bool> didLogAppSession_{false};
};

} // namespace movlark
