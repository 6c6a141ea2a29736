#pragma once

// Memory a benchmark case takes, for the cases that report it.

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

namespace movlark::bench {

inline std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A "kB" line of /proc/self/status, in bytes.
inline std::size_t statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key))) * 1024;
    return 0;
}

// Memory taken while a case runs, from two angles: the peak of the heap in use (mallinfo2, sampled
// by the caller after every frame) and the peak resident size (the kernel's high-water mark,
// reset at the start, so it catches short peaks inside a frame too), both above the level at
// the start.
class MemoryPeak {
public:
    MemoryPeak() {
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5"; // resets VmHWM to the current RSS
        heapBaseline_ = heapInUse();
        rssBaseline_ = statusBytes("VmRSS:");
    }
    void sample() { heapPeak_ = std::max(heapPeak_, heapInUse()); }
    double heapMB() const { return aboveMB(heapPeak_, heapBaseline_); }
    double rssMB() const { return aboveMB(statusBytes("VmHWM:"), rssBaseline_); }

private:
    static double aboveMB(std::size_t peak, std::size_t baseline) {
        return peak > baseline ? static_cast<double>(peak - baseline) / (1024.0 * 1024.0) : 0.0;
    }
    std::size_t heapBaseline_;
    std::size_t rssBaseline_;
    std::size_t heapPeak_ = 0;
};

// The kernel's resident high-water mark of the whole process (not above a start), in MiB: what a
// target on a process's peak memory is checked against.
inline double processPeakRssMB() {
    return static_cast<double>(statusBytes("VmHWM:")) / (1024.0 * 1024.0);
}

} // namespace movlark::bench
