/*
 * Lets movie tests examine files through ffprobe and ffmpeg, and compare decoded pixels within a
 * tolerance. decodeRGB() runs through ffmpeg(), taking the captured standard output as pixel data,
 * so a failed run is reported there while the caller still gets whatever bytes arrived.
 */
#pragma once

#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <string>

namespace movlark::test {

// ffprobe's view of a file: {"streams": [...], "format": {...}}.
inline nlohmann::json probe(const std::filesystem::path& file) {
    requireProgram("ffprobe", "ffmpeg");
    const RunResult result = runProgram(
        {"ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_format", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // With exceptions turned off, output that is not JSON gives a discarded value instead of a
    // throw.
    return nlohmann::json::parse(result.out, nullptr, false);
}

// Runs ffmpeg quietly (-v error, -y first); fails the test when it fails.
inline RunResult ffmpeg(std::vector<std::string> arguments) {
    requireProgram("ffmpeg", "ffmpeg");
    arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    RunResult result = runProgram(arguments);
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
}

// Every frame of the first video stream as packed RGB, decoded by ffmpeg (not by us).
struct RGBFrames {
    int width = 0, height = 0;
    std::string bytes;
    // Width and height must not be zero; the division drops an incomplete last frame.
    std::size_t count() const { return bytes.size() / (static_cast<std::size_t>(width) * height * 3); }
    std::array<int, 3> pixel(std::size_t frame, int x, int y) const {
        // For 4 x 2 frames, frame 1 at x 1, y 0 starts at ((1 x 2 + 0) x 4 + 1) x 3 = 27.
        const std::size_t at = ((frame * height + y) * width + x) * 3;
        return {static_cast<uint8_t>(bytes[at]), static_cast<uint8_t>(bytes[at + 1]),
                static_cast<uint8_t>(bytes[at + 2])};
    }
};

// The size is not passed to ffmpeg, so it must match the video's own or pixels are read from the
// wrong places.
inline RGBFrames decodeRGB(const std::filesystem::path& file, int width, int height) {
    RGBFrames frames{width, height, {}};
    frames.bytes =
        ffmpeg({"-i", file.string(), "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}).out;
    return frames;
}

inline ::testing::AssertionResult colourNear(std::array<int, 3> actual, std::array<int, 3> expected,
                                             int tolerance) {
    // Each channel is judged alone, and a difference equal to the tolerance passes.
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                                 << ") is not within " << tolerance << " of (" << expected[0]
                                                 << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

} // namespace movlark::test
