#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace movlark::test {

// Polls `condition` every 20 ms until it holds or `timeout` has passed; true when it held (it is
// asked once more at the deadline). For effects that reach another process or the X server late.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

} // namespace movlark::test
