/*
 * Runs the developer tool's synth command as a separate program and compares its PNG, pixel by
 * pixel, with the frame the library makes for the same pattern, size and index. Python with Pillow
 * decodes the file, so the PNG is read by code independent of the library. A last run checks that
 * an unknown pattern name is refused.
 */
#include "Encoding/SyntheticFrameGenerator.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Pattern = SyntheticFrameGenerator::Pattern;
using BGRA = std::array<uint8_t, 4>;

// The tool's PNG, decoded by Pillow, holds the library's frame: RGBA of the BGRA bytes.
TEST(SyntheticFrameGenerator, DevToolWritesTheFrameAsPNG) {
    test::requireProgram("python3", "python3-pil");
    const auto out = test::makeTempDir() / "noise.png";
    auto written = test::runProgram({test::devTool().string(), "synth", "--pattern", "noise", "--size",
                                     "40x20", "--index", "3", "--out", out.string()});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, out.string() + "\n");

    auto decoded = test::runProgram({"/usr/bin/python3", "-c",
                                     "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                     "print(im.size[0], im.size[1], im.convert('RGBA').tobytes().hex())",
                                     out.string()});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    Image frame = SyntheticFrameGenerator::makeFrame(Pattern::noise, 40, 20, 3);
    // Mirrors the script's output: the size, then the pixels as one run of hex, top row first.
    std::string expected = "40 20 ";
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            const BGRA p = frame.pixelBGRA(x, y);
            // Eight hex digits and the terminating null.
            char hex[9];
            // Red and blue trade places: the bytes 01 02 03 ff in BGRA order are printed as
            // 030201ff.
            std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", p[2], p[1], p[0], p[3]);
            expected += hex;
        }
    }
    EXPECT_EQ(decoded.out, expected + "\n");

    // Pattern names are case-sensitive, so "Noise" ends with exit code 2.
    auto badPattern = test::runProgram({test::devTool().string(), "synth", "--pattern", "Noise", "--size",
                                        "4x4", "--index", "0", "--out", out.string()});
    EXPECT_EQ(badPattern.exitCode, 2);
}

} // namespace
} // namespace movlark
