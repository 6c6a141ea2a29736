#include "Foundation/ProcessorCount.hpp"

#include <sched.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// The count follows the processors the caller may run on: all it was given, then one, then two
// (where the machine lets it have two), as taskset or a container's cpuset would restrict it.
TEST(ProcessorCount, FollowsTheProcessorsTheProcessMayRunOn) {
    cpu_set_t given;
    CPU_ZERO(&given);
    ASSERT_EQ(sched_getaffinity(0, sizeof(given), &given), 0);
    EXPECT_EQ(usableProcessorCount(), unsigned(CPU_COUNT(&given)));

    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &given)) allowed.push_back(cpu);
    for (std::size_t restricted : {std::size_t{1}, std::size_t{2}}) {
        if (allowed.size() < restricted) continue;
        SCOPED_TRACE(restricted);
        // Affinity is per thread: a thread of its own keeps the test process's mask as it was.
        unsigned counted = 0;
        std::thread([&] {
            cpu_set_t fewer;
            CPU_ZERO(&fewer);
            for (std::size_t i = 0; i < restricted; ++i) CPU_SET(allowed[i], &fewer);
            if (sched_setaffinity(0, sizeof(fewer), &fewer) == 0) counted = usableProcessorCount();
        }).join();
        EXPECT_EQ(counted, restricted);
    }
}

} // namespace
} // namespace movlark::test
