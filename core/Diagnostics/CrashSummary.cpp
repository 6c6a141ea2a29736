/*
 * Reads the crash log back and turns it into plain text for a person, and builds the JSON body of
 * a feedback message. The versions without a log argument load crash.log and pass its text to the
 * ones that take the contents, which touch no files. recentCrashSummary first asks hasRecentCrash
 * and only then builds the text. Log lines that are damaged or of other types are skipped, and an
 * empty optional means there is nothing to show or the text could not be encoded.
 */
#include "Diagnostics/CrashSummary.hpp"

#include "Diagnostics/CrashBucketer.hpp"
#include "Diagnostics/DiagnosticsArchive.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/Base64.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

namespace movlark::Diagnostics {
namespace {

using nlohmann::json;

// CrashReporter keeps at most 50 breadcrumbs itself, so this limit cuts only longer trails found
// in the log.
constexpr std::size_t kMaxActivityLines = 50;

// The views point into the caller's text, which must outlive them. "a\n\nb" gives "a" and "b":
// blank lines are dropped and a last line without a newline is kept.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!line.empty()) lines.push_back(line);
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing away.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Null when the key is absent or its value is not a string. The pointer borrows from the object
// and is valid only while that lives unchanged.
const std::string* stringMember(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

} // namespace

// The window includes its end: with 60 seconds, an age of exactly 60 still counts. Entries whose
// timestamp does not parse are passed over.
bool hasRecentCrash(std::string_view logContents, DateSeconds now, double withinSeconds) {
    for (const std::string_view line : nonEmptyLines(logContents)) {
        // With exceptions turned off, a cut-off line gives a discarded value instead of ending the
        // scan.
        const json entry = json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) continue;
        const std::string* type = stringMember(entry, "type");
        const std::string* timestamp = stringMember(entry, "timestamp");
        if (!type || *type != "crash_diagnostic" || !timestamp) continue;
        const auto when = ISO8601::parse(*timestamp);
        if (!when) continue;
        // A stamp later than now gives a negative age, which is within any window.
        if ((now - *when).count() <= withinSeconds) return true;
    }
    return false;
}

// The last crash entry and the last usable trail win, each picked independently of the other. Only
// the first bucket of that crash is described; without a decodable payload or a bucket there is no
// summary.
std::optional<std::string> crashSummary(std::string_view logContents, std::string_view header) {
    const auto lines = nonEmptyLines(logContents);
    if (lines.empty()) return std::nullopt;

    std::optional<std::vector<uint8_t>> payload;
    std::vector<std::string> activity;
    for (const std::string_view line : lines) {
        const json entry = json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) continue;
        const std::string* type = stringMember(entry, "type");
        const std::string* text = stringMember(entry, "payload");
        if (!type || !text) continue;
        if (*type == "crash_diagnostic") {
            // A later entry that does not decode hides an earlier good one.
            payload = Base64::decode(*text);
        } else if (*type == "breadcrumbs") {
            const json trail = json::parse(*text, nullptr, false);
            if (trail.is_discarded() || !trail.is_array()) continue;
            bool allObjects = true;
            for (const json& crumb : trail)
                allObjects = allObjects && crumb.is_object();
            if (!allObjects) continue;
            // Reached only by a well-formed trail, so a malformed one leaves the earlier activity
            // in place, while an empty array clears it.
            activity.clear();
            for (const json& crumb : trail) {
                const std::string* timestamp = stringMember(crumb, "timestamp");
                const std::string* event = stringMember(crumb, "event");
                if (timestamp && event) activity.push_back(*timestamp + "  " + *event);
            }
        }
    }
    if (!payload) return std::nullopt;
    const auto buckets = CrashBucketer::buckets(
        std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
    if (buckets.empty()) return std::nullopt;
    const CrashBucketer::Info& info = buckets.front();

    std::string summary = std::string(header) + "\n\n";
    summary += "Crash bucket: " + info.bucket + "\n";
    summary += "Signal: " + info.signal + "\n";
    summary += "Exception: " + info.threadState + "\n";
    if (!info.frames.empty()) {
        summary += "Crash site (deepest frames):\n";
        for (std::size_t i = 0; i < info.frames.size(); ++i)
            summary += (i ? "\n  " : "  ") + info.frames[i];
        summary += "\n";
    }
    if (!activity.empty()) {
        // Shows the newest entries: with 60, count is 50 and i starts at 10, where i + count
        // equals 60 and marks the first line, which gets no leading newline.
        const std::size_t count = std::min(activity.size(), kMaxActivityLines);
        summary += "\nRecent activity (last " + std::to_string(count) + "):\n";
        for (std::size_t i = activity.size() - count; i < activity.size(); ++i)
            summary += (i + count == activity.size() ? "  " : "\n  ") + activity[i];
        summary += "\n";
    }
    return summary;
}

namespace {

// The crash log as text; none when it cannot be read or is not UTF-8.
std::optional<std::string> readCrashLog() {
    std::ifstream in(logDirectory() / "crash.log", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream, not the output: copying an empty file sets failbit on text, yet
    // should give an empty string here.
    if (in.bad()) return std::nullopt;
    std::string contents = text.str();
    try {
        (void)json(contents).dump(); // throws on invalid UTF-8
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return contents;
}

DateSeconds now() {
    return std::chrono::time_point_cast<DateSeconds::duration>(std::chrono::system_clock::now());
}

} // namespace

bool hasRecentCrash() {
    const auto contents = readCrashLog();
    return contents && hasRecentCrash(*contents, now(), kRecentCrashWindowSeconds);
}

std::optional<std::string> recentCrashSummary() {
    if (!hasRecentCrash()) return std::nullopt;
    // Read anew after the check, so this second read can fail on its own.
    const auto contents = readCrashLog();
    if (!contents) return std::nullopt;
    return crashSummary(*contents, appHeader());
}

std::optional<std::string> feedbackBody(std::string_view message, std::string_view category,
                                        std::string_view email) {
    json body = {{"message", std::string(message)},
                 {"appVersion", AppInfo::versionText()},
                 {"category", std::string(category)}};
    // Without an address the key is left out rather than sent empty.
    if (!email.empty()) body["email"] = std::string(email);
    // Text that is not UTF-8 in any of the fields makes dump() throw, and no body is returned.
    try {
        return body.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace movlark::Diagnostics
