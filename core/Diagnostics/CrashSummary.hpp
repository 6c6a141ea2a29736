#pragma once

#include "Foundation/ISO8601.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace movlark::Diagnostics {

// How far back a crash counts as recent for the "Report Last Crash" item: seven days.
constexpr double kRecentCrashWindowSeconds = 604800;

// Whether the crash log text holds a "crash_diagnostic" entry stamped at most `withinSeconds`
// before `now` (or after it). Lines that are not JSON objects, other types and time stamps that
// do not parse (a fraction of a second included) never count.
bool hasRecentCrash(std::string_view logContents, DateSeconds now, double withinSeconds);

// The readable summary of the last crash in the crash log text: `header`, the bucket, signal and
// exception of the last "crash_diagnostic" entry's payload, its deepest frames, and the last 50
// lines of the last "breadcrumbs" entry. None when there are no lines, the last crash entry's
// payload is not Base64, or the bucketing finds no crash in it.
std::optional<std::string> crashSummary(std::string_view logContents, std::string_view header);

// The same over "crash.log" in the log folder, the current time and the seven-day window; false
// when the file cannot be read.
bool hasRecentCrash();
// The summary of the last crash with appHeader() as its header, when hasRecentCrash().
std::optional<std::string> recentCrashSummary();

// The body the vendor's feedback receiver takes: {"message","appVersion","category"} plus
// "email" when given and not empty, compact JSON; the crash report sends the category "bug" and
// no e-mail. "appVersion" is AppInfo::versionText(). None when the texts cannot be encoded
// (not UTF-8).
std::optional<std::string> feedbackBody(std::string_view message, std::string_view category,
                                        std::string_view email = {});

} // namespace movlark::Diagnostics
