/*
 * Sweeps leftover frame-store files from a folder by turning an age in seconds into a cutoff time,
 * and returns the removal count.
 */
#include "Encoding/DiskFrameWriter.hpp"

#include "Platform/Log.hpp"
#include "Platform/TempFolder.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace movlark {

int DiskFrameWriter::sweepOrphans(const std::filesystem::path& folder, double olderThanSeconds) {
    return sweepOrphans(folder, olderThanSeconds, std::chrono::system_clock::now());
}

int DiskFrameWriter::sweepOrphans(const std::filesystem::path& folder, double olderThanSeconds,
                                  std::chrono::system_clock::time_point now) {
    // NaN would pass through the clamp unchanged, and converting it to integer clock ticks is
    // undefined, so nothing is swept.
    if (std::isnan(olderThanSeconds)) return 0;
    // Clamped into what the clock's nanosecond count can hold (about ±126 years).
    const double age = std::clamp(olderThanSeconds, -4.0e9, 4.0e9);
    // An age of 3600 puts the cutoff an hour before now; -60 puts it a minute after.
    const auto cutoff = now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::duration<double>(age));
    const int removed = TempFolder::removeStaleFiles(folder, kFilePrefix, cutoff);
    if (removed > 0)
        log::info("Movlark: swept " + std::to_string(removed) +
                  " orphaned frame-store file(s) from a prior session");
    return removed;
}

} // namespace movlark
