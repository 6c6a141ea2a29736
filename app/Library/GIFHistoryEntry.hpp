#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace movlark {

// One remembered recording of the library: its file by bookmark, plus what was known of the
// file when the entry was made (never updated afterwards).
//
// Stored form (one object of the "recentGIFHistory" array), members in this order:
// "id" (upper-case UUID text), "filename", "createdAt" (seconds since 2001-01-01 00:00:00 UTC, a
// floating-point number), "bookmarkData" (standard Base64), "fileSize" (integer), then
// "duration" (floating-point seconds), "pixelWidth" and "pixelHeight" (integers), each left out
// when absent, never written as null.
struct GIFHistoryEntry {
    std::string id;       // canonical upper-case UUID
    std::string filename; // last path component when the entry was made: the display name
    std::chrono::system_clock::time_point createdAt;
    std::vector<uint8_t> bookmarkData; // see Bookmark
    int64_t fileSize = 0;              // bytes when the entry was made; 0 when unreadable
    std::optional<double> duration;    // seconds; only when the summed GIF delays exceed 0
    std::optional<int64_t> pixelWidth; // of the first image frame
    std::optional<int64_t> pixelHeight;

    friend bool operator==(const GIFHistoryEntry&, const GIFHistoryEntry&) = default;

    // Seconds between 2001-01-01 00:00:00 UTC and a date, and back.
    static double referenceSeconds(std::chrono::system_clock::time_point date);
    static std::chrono::system_clock::time_point fromReferenceSeconds(double seconds);

    // The stored object, members in the order above.
    nlohmann::ordered_json toJSON() const;
    // Reads one stored object: the five required members must be there with their kinds
    // ("id" a UUID, "bookmarkData" valid Base64); the optional ones may be missing or null;
    // other members are ignored. Throws std::runtime_error naming what is wrong.
    static GIFHistoryEntry fromJSON(const nlohmann::json& object);
};

} // namespace movlark
