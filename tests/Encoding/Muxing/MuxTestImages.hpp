#pragma once

// Small pictures and checks shared by the muxer tests.

#include "Encoding/Muxing/MuxError.hpp"
#include "Types/Image.hpp"
#include "support/TestImages.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace movlark::muxtest {

// BGRA premultiplied pixel.
using Pixel = std::array<uint8_t, 4>;

using test::makeImage;

// Opaque colour given as r, g, b.
inline Image solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    return test::solidBGRA(width, height, {b, g, r, 255});
}

// A deterministic opaque picture with many colours (more than 256 for sizes from 32 × 32).
inline Image manyColors(int width, int height, int seed = 0) {
    return makeImage(width, height, [=](int x, int y) {
        uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                     static_cast<uint32_t>(seed) * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return Pixel{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16),
                     255};
    });
}

// Whether `call` throws exactly `expected` (the failure says what it threw instead, or that it
// threw nothing).
template <typename F>::testing::AssertionResult throwsMuxError(F&& call, const MuxError& expected) {
    try {
        call();
    } catch (const MuxError& e) {
        if (e == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "threw " << e.what() << ", not " << expected.what();
    }
    return ::testing::AssertionFailure() << "threw nothing";
}

inline std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

inline void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

inline void appendText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace movlark::muxtest

#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <sstream>
#include <stdexcept>

namespace movlark::muxtest {

// Frames of an animation as Pillow composites them (RGBA, row by row), for checks by an
// implementation other than ours.
struct DecodedAnimation {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> framesRGBA;
    std::vector<int> durationsMs;
};

inline DecodedAnimation decodeWithPillow(const std::filesystem::path& file) {
    test::requireProgram("python3", "python3-pil");
    const auto raw = file.string() + ".rgba";
    const std::string script = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
with open(sys.argv[2], 'wb') as out:
    durations = []
    for i in range(im.n_frames):
        im.seek(i)
        out.write(im.convert('RGBA').tobytes())
        durations.append(str(im.info.get('duration', -1)))
print(im.n_frames, im.size[0], im.size[1], ' '.join(durations))
)";
    auto result = test::runProgram({"/usr/bin/python3", "-c", script, file.string(), raw});
    if (result.exitCode != 0)
        throw std::runtime_error("Pillow could not decode " + file.string() + ": " + result.err);
    std::istringstream in(result.out);
    int frames = 0;
    DecodedAnimation decoded;
    in >> frames >> decoded.width >> decoded.height;
    for (int i = 0; i < frames; ++i) {
        double ms = 0;
        in >> ms;
        decoded.durationsMs.push_back(static_cast<int>(ms + 0.5));
    }
    const auto bytes = test::readFileBytes(raw);
    const std::size_t frameBytes = static_cast<std::size_t>(decoded.width) * decoded.height * 4;
    for (int i = 0; i < frames; ++i)
        decoded.framesRGBA.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i * frameBytes),
                                        bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * frameBytes));
    return decoded;
}

// The largest difference of one colour channel between an opaque source picture and a decoded
// RGBA frame of the same size.
inline int maxChannelDifference(const Image& source, const std::vector<uint8_t>& rgba) {
    int worst = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            auto p = source.pixelBGRA(x, y);
            const uint8_t* d = &rgba[(static_cast<std::size_t>(y) * source.width() + x) * 4];
            worst = std::max(
                {worst, std::abs(int{p[2]} - d[0]), std::abs(int{p[1]} - d[1]), std::abs(int{p[0]} - d[2])});
        }
    return worst;
}

} // namespace movlark::muxtest
