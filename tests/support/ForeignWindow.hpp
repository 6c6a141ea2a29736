#pragma once

#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace movlark::test {

// A window painted by another process (movlark-dev test-window), so it is foreign to the
// recorder and to the process under test. Killed when the object goes.
struct ForeignWindow {
    std::unique_ptr<BackgroundProcess> process;
    uint32_t id = 0;

    // `color` is "R,G,B", `geometry` "X,Y,W,H"; `extra` adds options such as --title.
    static ForeignWindow open(const std::string& color, const std::string& geometry,
                              std::vector<std::string> extra = {}) {
        using namespace std::chrono_literals;
        std::vector<std::string> argv{devTool().string(), "test-window", "--color", color,
                                      "--geometry",       geometry};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ForeignWindow window;
        window.process = std::make_unique<BackgroundProcess>(argv);
        auto line = window.process->readLine(20s);
        if (!line) throw std::runtime_error("the test window did not come up");
        window.id = static_cast<uint32_t>(std::stoul(*line));
        return window;
    }
};

// Whether each of R, G, B lies within `tolerance` of the expected one.
inline bool near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance = 8) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

} // namespace movlark::test
