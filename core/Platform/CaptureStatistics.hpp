#pragma once

#include <cstdint>

namespace movlark {

// What a capture thread did, for benchmarks and diagnostics.
struct CaptureStatistics {
    int64_t ticks = 0;                  // grabs attempted
    int64_t missedTicks = 0;            // schedule slots skipped because a grab ran more than a period late
    int64_t failedGrabs = 0;            // grabs the server refused (window gone or unmapped)
    int64_t framesKept = 0;             // frames handed over (the picture had changed)
    double captureThreadCPUSeconds = 0; // CPU time of the capture thread itself (not its memory workers)
};

} // namespace movlark
