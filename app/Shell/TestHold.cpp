/*
 * Parks the calling thread at a step named through the environment, tracing the stop and, where
 * there is one, the release.
 */
#include "Shell/TestHold.hpp"

#include "Shell/Trace.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace movlark::TestHold {

void at(std::string_view point) {
    const char* wanted = std::getenv("MOVLARK_TEST_HOLD");
    if (!wanted || point != wanted) return;
    Trace::record("hold", {{"point", std::string(point)}});
    const char* release = std::getenv("MOVLARK_TEST_HOLD_RELEASE");
    // An empty value counts as unset.
    if (!release || !*release) {
        // pause() returns after a handled signal, hence the loop.
        for (;;)
            ::pause();
    }
    while (::access(release, F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Trace::record("hold", {{"point", std::string(point)}, {"released", true}});
}

} // namespace movlark::TestHold
