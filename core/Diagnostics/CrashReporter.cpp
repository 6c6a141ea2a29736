/*
 * Turns crash deliveries, reported errors and breadcrumbs into JSON lines in the crash log.
 * Breadcrumbs wait in memory until a delivery arrives: didReceive writes the payloads and their
 * buckets first, then flushes the trail behind them. The recording methods and didReceive check
 * consent, but writeLogEntry does not, so a new caller of it has to check first. Each line passes
 * through writeLogEntry, which prepares the folder, rotates and encodes before it touches the log
 * file.
 */
#include "Diagnostics/CrashReporter.hpp"

#include "Diagnostics/AnalyticsLogger.hpp"
#include "Diagnostics/CrashBucketer.hpp"
#include "Diagnostics/LogFolder.hpp"
#include "Foundation/PartFile.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Log.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/Workspace.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace movlark {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kLogName = "crash.log";

// Appends to a file that must already exist: without O_CREAT a missing file is an error, and
// O_NOFOLLOW makes open fail when the last path component is a symbolic link.
void appendTo(const fs::path& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
    std::size_t written = 0;
    // write may take only part of the data or be interrupted by a signal, so the loop goes on from
    // the first unwritten byte: if 40 of 100 bytes went out, the next call gets the other 60.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "write " + file.string());
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

DateSeconds systemNow() {
    return std::chrono::time_point_cast<DateSeconds::duration>(std::chrono::system_clock::now());
}

} // namespace

CrashReporter& CrashReporter::shared() {
    static CrashReporter* reporter = new CrashReporter(DiagnosticSource::shared(), AnalyticsLogger::shared());
    return *reporter;
}

CrashReporter::CrashReporter(DiagnosticSource& source, AnalyticsLogger& analytics, Clock clock)
    : source_(source), analytics_(analytics), clock_(clock ? std::move(clock) : Clock(systemNow)) {}

// The source was handed a reference to this object, so it has to be removed there before the
// object goes away.
CrashReporter::~CrashReporter() {
    unsubscribe();
}

bool CrashReporter::consent() const {
    return PreferencesStore::standard().boolean("crashReportingEnabled").value_or(false);
}

void CrashReporter::subscribe() {
    if (isRegistered_) return;
    isRegistered_ = true;
    source_.addSubscriber(*this);
}

void CrashReporter::unsubscribe() {
    if (!isRegistered_) return;
    isRegistered_ = false;
    source_.removeSubscriber(*this);
}

void CrashReporter::start() {
    if (!consent()) return;
    subscribe();
    recordBreadcrumb("app_launch");
}

// The preference must already hold the new value when this is called with true, because
// recordBreadcrumb reads consent again and would drop the event otherwise.
void CrashReporter::handleConsentChange(bool enabled) {
    if (enabled) {
        subscribe();
        recordBreadcrumb("crash_reporting_enabled");
    } else {
        unsubscribe();
        breadcrumbs_.clear();
    }
}

void CrashReporter::recordBreadcrumb(std::string_view event) {
    if (!consent()) return;
    breadcrumbs_.push_back({ISO8601::format(clock_()), std::string(event)});
    while (breadcrumbs_.size() > maxBreadcrumbs)
        breadcrumbs_.pop_front();
}

void CrashReporter::recordError(std::string_view description, std::string_view context) {
    if (!consent()) return;
    writeLogEntry("error", std::string(context) + ": " + std::string(description));
}

void CrashReporter::recordError(const std::exception& error, std::string_view context) {
    recordError(std::string_view(error.what()), context);
}

void CrashReporter::didReceive(const std::vector<std::string>& payloads) {
    if (!consent()) return;
    for (const std::string& payload : payloads) {
        // Stored before bucketing, so the payload is logged even when no bucket comes out of it.
        // Base64 is plain ASCII, so odd bytes in the payload cannot make the JSON encoding fail.
        writeLogEntry("crash_diagnostic", Base64::encode(payload));
        for (const CrashBucketer::Info& info : CrashBucketer::buckets(payload)) {
            std::string frames;
            for (const std::string& frame : info.frames)
                frames += (frames.empty() ? "" : " <- ") + frame;
            writeLogEntry("crash_bucket", frames);
            // Skips only the analytics; the bucket's log line is already written.
            if (!PreferencesStore::standard().boolean("analyticsEnabled").value_or(false)) continue;
            const AnalyticsLogger::Properties params = {
                {"crash_bucket", info.bucket},
                {"crash_signal", info.signal},
                {"crash_thread_state", info.threadState},
            };
            analytics_.writeLogEntry("crash_bucketed", params);
            analytics_.relayEvent("crash_bucketed", params, analytics_.clientID());
        }
    }
    flushBreadcrumbs();
}

void CrashReporter::flushBreadcrumbs() {
    if (!consent() || breadcrumbs_.empty()) return;
    json trail = json::array();
    for (const BreadcrumbEntry& crumb : breadcrumbs_)
        trail.push_back({{"timestamp", crumb.timestamp}, {"event", crumb.event}});
    // Emptied before encoding, so a trail is written at most once and an event that cannot be
    // encoded does not spoil later trails.
    breadcrumbs_.clear();
    std::string text;
    try {
        text = trail.dump();
    } catch (const json::exception&) {
        return; // not UTF-8: the trail is dropped all the same
    }
    // The trail is JSON text inside the payload string, so a reader has to parse twice.
    writeLogEntry("breadcrumbs", text);
}

std::filesystem::path CrashReporter::logDirectory() const {
    return LogFolder::path();
}

void CrashReporter::ensureLogDirectory() {
    try {
        LogFolder::ensure();
    } catch (const std::exception& e) {
        log::error(std::string("Movlark CrashReporter: failed to create log directory: ") + e.what());
    }
}

void CrashReporter::rotateIfNeeded() {
    LogFolder::rotate(logDirectory(), "crash", static_cast<std::uintmax_t>(maxLogFileSize), maxLogFiles);
}

// Rotation runs before the append and is not told the new line's length.
void CrashReporter::writeLogEntry(std::string_view type, std::string_view payload) {
    ensureLogDirectory();
    rotateIfNeeded();
    std::string line;
    try {
        // dump() without indentation escapes line breaks inside strings, so an entry stays on one
        // line, which readers that split at newlines rely on.
        line = json{{"timestamp", ISO8601::format(clock_())}, {"type", std::string(type)},
                    {"appVersion", AppInfo::shortVersion()},  {"buildNumber", AppInfo::buildNumber()},
                    {"osVersion", AppInfo::osVersion()},      {"payload", std::string(payload)}}
                   .dump();
    } catch (const json::exception&) {
        return; // text that is not UTF-8 cannot be encoded: dropped without a message
    }
    line += '\n';
    const fs::path file = logDirectory() / kLogName;
    try {
        std::error_code error;
        // symlink_status looks at the link itself, so a dangling link counts as existing and goes
        // to appendTo, which refuses it.
        if (fs::exists(fs::symlink_status(file, error)))
            appendTo(file, line);
        else
            PartFile::replaceWith(file, line, 0600);
    } catch (const std::exception& e) {
        log::error(std::string("Movlark CrashReporter: failed to write log entry: ") + e.what());
    }
}

void CrashReporter::openLogInFinder() {
    ensureLogDirectory();
    const fs::path file = logDirectory() / kLogName;
    std::error_code error;
    if (fs::exists(file, error))
        Workspace::revealSelecting(file);
    else
        Workspace::open(logDirectory());
}

} // namespace movlark
