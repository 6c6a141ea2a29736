/*
 * Writes usage events as JSON lines to a local log and relays the session event over HTTP. An
 * entry passes through folder creation, rotation, serialisation and then an append, or the
 * creation of a new file. Consent is tested by the launch and session hooks, not by the functions
 * that write or send, so a new caller has to test it first. File and serialisation failures end
 * here, as a system-log line or in silence.
 */
#include "Diagnostics/AnalyticsLogger.hpp"

#include "Diagnostics/LogFolder.hpp"
#include "Foundation/PartFile.hpp"
#include "Foundation/ISO8601.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/Log.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/ServiceEndpoints.hpp"
#include "Foundation/UniqueFd.hpp"
#include "Foundation/Uuid.hpp"
#include "Platform/Workspace.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace movlark {
namespace {

namespace fs = std::filesystem;

// Stored preferences are found by these exact names: renaming the first makes earlier consent read
// as false, renaming the second gives the user a new identifier.
constexpr const char* kAnalyticsEnabledKey = "analyticsEnabled";
constexpr const char* kClientIDKey = "analyticsClientID";
constexpr const char* kLogFileName = "analytics.log";

bool analyticsEnabled() {
    return PreferencesStore::standard().boolean(kAnalyticsEnabledKey).value_or(false);
}

// Appends `line` to the existing file at `path`. Throws std::system_error.
void appendToExisting(const fs::path& path, const std::string& line) {
    // Without O_CREAT, a file that has vanished since the caller's check is an error, and
    // O_NOFOLLOW makes a symbolic link at this path one too.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw std::system_error(errno, std::generic_category(), path.string());
    std::size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::write(fd.get(), line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), path.string());
        written += static_cast<std::size_t>(n);
    }
}

} // namespace

AnalyticsLogger& AnalyticsLogger::shared() {
    static AnalyticsLogger* instance = new AnalyticsLogger();
    return *instance;
}

void AnalyticsLogger::start() {
    // There is no once-only flag here, so each call with analytics on adds another line.
    if (!analyticsEnabled()) return;
    writeLogEntry("app_launched");
}

fs::path AnalyticsLogger::logDirectory() const {
    return LogFolder::path();
}

void AnalyticsLogger::ensureLogDirectory() {
    try {
        LogFolder::ensure();
    } catch (const std::exception& error) {
        log::error(std::string("Movlark AnalyticsLogger: failed to create log directory: ") + error.what());
    }
}

void AnalyticsLogger::rotateIfNeeded() {
    LogFolder::rotate(logDirectory(), "analytics", static_cast<std::uintmax_t>(maxLogFileSize), maxLogFiles);
}

void AnalyticsLogger::writeLogEntry(std::string_view event, const std::optional<Properties>& properties) {
    ensureLogDirectory();
    // Rotation precedes the existence check below, so a file just moved away is replaced by a
    // fresh one. The size is tested before the line is added, so the log can pass the limit by one
    // entry.
    rotateIfNeeded();

    nlohmann::json entry = {
        {"timestamp", ISO8601::format(std::chrono::time_point_cast<DateSeconds::duration>(
                          std::chrono::system_clock::now()))},
        {"event", std::string(event)},
        {"appVersion", AppInfo::shortVersion()},
        {"buildNumber", AppInfo::buildNumber()},
        {"osVersion", AppInfo::osVersion()},
    };
    if (properties) {
        // Made an object explicitly, since a default JSON value would turn an empty map into null.
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, value] : *properties)
            object[key] = value;
        entry["properties"] = std::move(object);
    }
    std::string line;
    try {
        // Without an indent argument the entry is a single line; line breaks inside values are
        // escaped, which keeps one entry per line.
        line = entry.dump();
    } catch (const nlohmann::json::exception&) {
        return; // not valid UTF-8: the entry is dropped without a message
    }
    line += '\n';

    const fs::path target = logDirectory() / kLogFileName;
    try {
        std::error_code ignored;
        // Looks at the link itself, so even a dangling one counts as existing and goes to the
        // append, which refuses it.
        if (fs::exists(fs::symlink_status(target, ignored)))
            appendToExisting(target, line);
        else
            PartFile::replaceWith(target, line, 0600);
    } catch (const std::exception& error) {
        log::error(std::string("Movlark AnalyticsLogger: failed to write log entry: ") + error.what());
    }
}

void AnalyticsLogger::logAppSession() {
    if (!analyticsEnabled()) return;
    // Tested after consent, so a call made while analytics is off does not use up the one report.
    // The atomic exchange lets just one of several calls through.
    if (didLogAppSession_.exchange(true)) return;
    const Properties properties = {{"app_version", AppInfo::shortVersion()}, {"install_channel", "dd"}};
    writeLogEntry("app_session", properties);
    relayEvent("app_session", properties, clientID());
}

std::string AnalyticsLogger::clientID() {
    PreferencesStore store = PreferencesStore::standard();
    // Consent is not tested here: the first call creates and stores an identifier either way.
    if (auto stored = store.string(kClientIDKey)) return *stored;
    std::string created = makeUUIDString();
    store.setString(kClientIDKey, created);
    return created;
}

void AnalyticsLogger::openLogInFinder() {
    ensureLogDirectory();
    const fs::path file = logDirectory() / kLogFileName;
    std::error_code error;
    // The overload with an error code does not throw; a failed check opens the folder instead.
    if (fs::exists(file, error))
        Workspace::revealSelecting(file);
    else
        Workspace::open(logDirectory());
}

void AnalyticsLogger::relayEvent(std::string_view name, const Properties& params, std::string_view clientID) {
    HttpRequest request;
    request.url = ServiceEndpoints::serviceURL("/event");
    // With no service base configured, the event is dropped before anything is built or sent.
    if (ServiceEndpoints::serviceBase().empty()) return;
    nlohmann::json paramsObject = nlohmann::json::object();
    for (const auto& [key, value] : params)
        paramsObject[key] = value;
    const nlohmann::json body = {
        {"name", std::string(name)},
        {"client_id", std::string(clientID)},
        {"params", std::move(paramsObject)},
    };
    try {
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        return; // cannot be serialised: dropped without a message
    }
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.timeoutSeconds = 60;
    HttpClient::sendDetached(std::move(request));
}

} // namespace movlark
