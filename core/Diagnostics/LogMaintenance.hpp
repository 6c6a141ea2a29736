#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace movlark::LogMaintenance {

// The log folder (LogFolder::path()).
std::filesystem::path logDirectory();

// The names the age rule spares: "crash.log".
const std::set<std::string>& ageExemptNames();

// The launch limits: one day, 5 MiB.
inline constexpr double kLaunchMaxAgeSeconds = 86400;
inline constexpr std::int64_t kLaunchMaxTotalBytes = 5242880;

// Sweeps the regular, non-hidden files directly in `directory`: first every file whose
// modification time is more than `maxAgeSeconds` before `now` (except names in
// `ageExemptNames`), then, while the retained files total more than `maxTotalBytes`, the oldest
// files whatever their names (equal times in listing order). Returns the removed files in order
// of removal. Never throws; a missing folder gives an empty result.
std::vector<std::filesystem::path> sweep(const std::filesystem::path& directory,
                                         std::chrono::system_clock::time_point now, double maxAgeSeconds,
                                         std::int64_t maxTotalBytes, const std::set<std::string>& ageExemptNames);

// The launch sweep: sweep(logDirectory(), now, one day, 5 MiB, ageExemptNames()).
std::vector<std::filesystem::path> sweepAtLaunch();

} // namespace movlark::LogMaintenance
