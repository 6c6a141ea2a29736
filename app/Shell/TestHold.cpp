#include "Shell/TestHold.hpp"

#include "Shell/Trace.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace movlark::TestHold {

void at(std::string_view point) {
    const char* wanted = std::getenv("MOVLARK_TEST_HOLD");
    if (!wanted || point != wanted) return;
    Trace::record("hold", {{"point", std::string(point)}});
    for (;;)
        ::pause();
}

} // namespace movlark::TestHold
