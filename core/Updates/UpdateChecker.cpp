/*
 * Asks the releases service for the latest version, at most once per interval unless forced, and
 * reads the release checksum over the same request path. A check passes through the stored check
 * time, then the fetch, then the recording of the new time, then the version comparison. The
 * check-time file is the one state kept between calls, so separate runs of the tool share it.
 * Failures along the way collapse into an empty result or false.
 */
#include "Updates/UpdateChecker.hpp"

#include "Foundation/PartFile.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/UserHome.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/ServiceEndpoints.hpp"
#include "Platform/TrimmedText.hpp"
#include "Types/VersionUtils.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace movlark {
namespace {

constexpr double kCheckInterval = 86400.0;

double secondsSince1970(UpdateChecker::Clock::time_point moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count();
}

// A GET to the releases service; the parsed JSON object of a 200 reply, or none.
std::optional<nlohmann::json> getObject(std::string_view path, double timeoutSeconds) {
    auto request = ServiceEndpoints::keyedRequest("GET", path, {}, timeoutSeconds);
    if (!request) return std::nullopt;
    const HttpResponse response = HttpClient::send(*request);
    if (!response.status || *response.status != 200) return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // line turns into none instead of a throw.
    auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    // A member of another type counts as missing, since get would throw on a number or null.
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

} // namespace

std::filesystem::path UpdateChecker::checkTimeFile() {
    return std::filesystem::path(userHomeFolder()) / ".movlark" / "last-update-check";
}

std::optional<std::string> UpdateChecker::checkForUpdate(const std::string& currentVersion, bool force,
                                                         Clock::time_point now) {
    if (!force && wasRecentlyChecked(now)) return std::nullopt;
    auto latest = fetchLatestVersion();
    if (!latest) return std::nullopt;
    // Recording comes after the fetch has succeeded, so a failed request leaves the old time and
    // the next call tries again. A forced check also restarts the interval.
    recordCheck(now);
    if (VersionUtils::isVersion(*latest, currentVersion)) return latest;
    return std::nullopt;
}

bool UpdateChecker::isSetUp() {
    return !VersionUtils::internalAPIKey().empty() && !ServiceEndpoints::serviceBase().empty();
}

std::optional<std::string> UpdateChecker::fetchLatestVersion() {
    const auto body = getObject("/latest", 5);
    if (!body) return std::nullopt;
    return stringMember(*body, "version");
}

std::optional<UpdateChecker::SHA256Response> UpdateChecker::fetchLatestSHA256() {
    const auto body = getObject("/download/sha256", 10);
    if (!body) return std::nullopt;
    auto version = stringMember(*body, "version");
    auto sha256 = stringMember(*body, "sha256");
    if (!version || !sha256) return std::nullopt;
    return SHA256Response{std::move(*version), std::move(*sha256)};
}

bool UpdateChecker::wasRecentlyChecked(Clock::time_point now) {
    std::string content;
    try {
        content = readRegularFileText(checkTimeFile(), kMaxStateFileBytes);
    } catch (const std::exception&) {
        return false;
    }
    const std::string text = trimmed(content);
    if (text.empty()) return false;
    double stored = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), stored);
    // The whole text must be one number: "1000.5x" parses up to the x and is refused.
    if (error != std::errc() || end != text.data() + text.size() || std::isnan(stored)) return false;
    // With 1000000.0 stored, a call at 1086399 gives 86399 and is recent; at 1086400 the
    // difference equals the interval and a new check is due.
    return kCheckInterval > secondsSince1970(now) - stored;
}

void UpdateChecker::recordCheck(Clock::time_point now) {
    const auto file = checkTimeFile();
    std::error_code error;
    // The error code keeps a failure here from throwing.
    std::filesystem::create_directories(file.parent_path(), error);
    try {
        PartFile::replaceWith(file, formatCheckTime(secondsSince1970(now)), 0644);
    } catch (const std::exception&) {
        // Unwritable home: the next call simply checks again.
    }
}

std::string UpdateChecker::formatCheckTime(double seconds) {
    char buffer[64];
    // Fixed notation keeps the shortest digits that read back exactly, without an exponent.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    // A value needing more than 64 characters gets "0.0", which reads back as 1970 and so lets the
    // next check run.
    if (error != std::errc()) return "0.0";
    std::string text(buffer, end);
    // 1700000000 becomes "1700000000.0", 1.5 stays as it is, and infinity or NaN gets no suffix.
    if (std::isfinite(seconds) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

} // namespace movlark
