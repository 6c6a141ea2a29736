#pragma once

#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace movlark::test {

// Noise in a borderless ffplay window at left,top of width×height, every image all new: the
// hardest thing to compress, so that regions dragged over it record (and encode) something. Returned
// once its window shows (ffplay maps it with its first image), however long a loaded machine takes
// to start it; throws when it never does. Killed when the pointer goes.
inline std::unique_ptr<BackgroundProcess> openNoiseWindow(int left, int top, int width, int height) {
    using namespace std::chrono_literals;
    const std::string xdotool = requireProgram("xdotool", "xdotool").string();
    auto noise = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        requireProgram("ffplay", "ffmpeg").string(), "-loglevel", "error", "-noborder", "-left",
        std::to_string(left), "-top", std::to_string(top), "-f", "lavfi", "-i",
        "nullsrc=s=" + std::to_string(width) + "x" + std::to_string(height) +
            ":r=30,geq=lum='random(1)*255':cb=128:cr=128,format=yuv420p"});
    const bool shows = eventually(
        [&] {
            return runProgram({xdotool, "search", "--onlyvisible", "--pid", std::to_string(noise->pid())})
                       .exitCode == 0;
        },
        30s);
    if (!shows) throw std::runtime_error("the noise window did not appear");
    return noise;
}

} // namespace movlark::test
