#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace movlark::test {

// Polls `condition` every `interval` until it holds or `timeout` has passed; true when it held (it
// is asked once more at the deadline). For effects that reach another process or the X server late.
// A condition that costs much (parsing a large trace) is asked less often, so that the asking does
// not take the processor the awaited program needs.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5),
                       std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(interval);
    }
    return condition();
}

} // namespace movlark::test
