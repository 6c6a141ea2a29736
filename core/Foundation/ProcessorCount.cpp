#include "Foundation/ProcessorCount.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace movlark {

unsigned usableProcessorCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // A mask larger than cpu_set_t (over 1024 processors) or no answer: every processor.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace movlark
