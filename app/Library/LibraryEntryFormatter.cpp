/*
 * Turns a history entry's fields into display text. detailTexts gathers duration, dimensions, size
 * and age in that order, and both subtitle and accessibilityLabel join its result, so the two show
 * the same values. The current time comes in as a parameter, which lets a caller measure many
 * entries against one moment. Nothing is kept between calls.
 */
#include "Library/LibraryEntryFormatter.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace movlark::LibraryEntryFormatter {

namespace {

// Text longer than 63 characters is cut short by snprintf rather than written past the buffer.
std::string printed(const char* format, auto... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

std::vector<std::string> detailTexts(const GIFHistoryEntry& entry, std::chrono::system_clock::time_point now) {
    std::vector<std::string> parts;
    if (std::optional<std::string> text = duration(entry.duration)) parts.push_back(*text);
    if (std::optional<std::string> text = dimensions(entry.pixelWidth, entry.pixelHeight)) parts.push_back(*text);
    parts.push_back(byteCount(entry.fileSize));
    parts.push_back(relativeAge(entry.createdAt, now));
    return parts;
}

} // namespace

std::optional<std::string> duration(std::optional<double> seconds) {
    // NaN fails the comparison too.
    if (!seconds || !(*seconds > 0)) return std::nullopt;
    if (*seconds < 60) return printed("%.1fs", *seconds);
    // Beyond any recording (a hand-edited value): no text rather than an overflowing cast.
    if (*seconds >= static_cast<double>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    // The fraction is dropped, not rounded: 125.9 seconds becomes 125 and prints as "2:05".
    const auto whole = static_cast<long long>(*seconds);
    return printed("%lld:%02lld", whole / 60, whole % 60);
}

std::optional<std::string> dimensions(std::optional<int64_t> width, std::optional<int64_t> height) {
    if (!width || !height) return std::nullopt;
    return std::to_string(*width) + " x " + std::to_string(*height);
}

std::string byteCount(int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    // Kilobytes are whole (a few bytes still show as 1 KB), megabytes carry one decimal and
    // gigabytes two; a value that rounds up to 1000 of a unit moves to the next one.
    const double kilobytes = static_cast<double>(bytes) / 1000.0;
    // The floor of 1 keeps 400 bytes from showing as "0 KB". 999,600 bytes rounds to 1000, so it
    // falls through and prints as "1.0 MB".
    const double wholeKilobytes = std::max(1.0, std::round(kilobytes));
    if (wholeKilobytes < 1000) return printed("%.0f KB", wholeKilobytes);
    const double megabytes = kilobytes / 1000.0;
    // The test rounds as the print does: 999.96 MB would show as 1000.0, so it becomes "1.00 GB"
    // instead.
    if (std::round(megabytes * 10) / 10 < 1000) return printed("%.1f MB", megabytes);
    return printed("%.2f GB", megabytes / 1000.0);
}

std::string relativeAge(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - date).count();
    const bool ahead = seconds < 0;
    const double span = std::fabs(seconds);
    if (span < 1) return "now";
    struct Unit {
        double seconds;
        const char* one;
        const char* many;
    };
    static constexpr Unit units[] = {
        {31536000, "yr.", "yr."}, {2592000, "mo.", "mo."}, {604800, "wk.", "wk."},
        {86400, "day", "days"},   {3600, "hr.", "hr."},    {60, "min.", "min."},
        {1, "sec.", "sec."},
    };
    // Units run from largest to smallest, so the first that fits wins. The count is truncated: 90
    // seconds gives 90 / 60 = 1, hence "1 min. ago".
    for (const Unit& unit : units) {
        if (span < unit.seconds) continue;
        const auto count = static_cast<long long>(span / unit.seconds);
        const std::string amount = std::to_string(count) + " " + (count == 1 ? unit.one : unit.many);
        return ahead ? "in " + amount : amount + " ago";
    }
    return "now";
}

std::string displayName(const std::string& filename) {
    std::string name = filename;
    // Bytes of 0x80 and above, which make up multi-byte UTF-8 characters, stay as they are;
    // without the cast a signed char would put them below 0x20.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return name;
}

std::string subtitle(const GIFHistoryEntry& entry, std::chrono::system_clock::time_point now) {
    return joined(detailTexts(entry, now), " \u2022 ");
}

std::string accessibilityLabel(const GIFHistoryEntry& entry, std::chrono::system_clock::time_point now) {
    std::vector<std::string> parts{displayName(entry.filename)};
    for (std::string& text : detailTexts(entry, now)) parts.push_back(std::move(text));
    return joined(parts, ", ");
}

} // namespace movlark::LibraryEntryFormatter
