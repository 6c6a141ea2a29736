#pragma once

#include "Library/GIFHistoryEntry.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace movlark {

// The texts of a library entry in grid cells and list rows: a one-line subtitle and the spoken
// label. English texts of our own (decimal byte counts, abbreviated relative ages).
namespace LibraryEntryFormatter {

// "2.5s" under a minute (one decimal), else "M:SS" (no hour field); none when absent, not above 0
// or not a number.
std::optional<std::string> duration(std::optional<double> seconds);
// "640 x 480"; none when either side is absent.
std::optional<std::string> dimensions(std::optional<int64_t> width, std::optional<int64_t> height);
// Decimal units of 1000 from kilobytes up: "Zero KB", "1 KB", "340 KB", "1.2 MB", "2.05 GB".
std::string byteCount(int64_t bytes);
// Abbreviated age of `date` seen at `now`: "now", "5 sec. ago", "3 min. ago", "2 hr. ago",
// "1 day ago", "3 wk. ago", "4 mo. ago", "2 yr. ago"; "in 5 min." for a date ahead of now.
std::string relativeAge(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);

// The entry's file name as shown: on one line, each line break or other control character (a
// Linux file name may hold them) shown as a space.
std::string displayName(const std::string& filename);
// Duration, dimensions, size and age, the absent ones left out, joined by " • ".
std::string subtitle(const GIFHistoryEntry& entry, std::chrono::system_clock::time_point now);
// The file name, then the same texts, joined by ", ".
std::string accessibilityLabel(const GIFHistoryEntry& entry, std::chrono::system_clock::time_point now);

} // namespace LibraryEntryFormatter
} // namespace movlark
