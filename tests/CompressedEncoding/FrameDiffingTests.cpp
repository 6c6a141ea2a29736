#include "EncoderTestSupport.hpp"
#include "GIFReading.hpp"

#include "Encoding/GIFEncoder.hpp"
#include "Platform/ImageCodec.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A slow fade, 3 per channel per frame, stays under the diff tolerance of 10 at every single step.
// The viewer must still see it: each frame as shown is within the tolerance of its source, where
// diffing against the previous source frame would freeze the first frame for good. The fade
// covers a quarter of the picture (a frame where most of it changes is written whole).
TEST(FrameDiffing, SmallStepsStillReachTheViewer) {
    std::vector<test::Bytes> blobs;
    std::vector<test::RGB> colors;
    for (int i = 0; i < 24; ++i) {
        const auto v = static_cast<uint8_t>(40 + 3 * i);
        colors.push_back({v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(255 - v)});
        const test::RGB c = colors.back();
        auto png = ImageCodec::encodePNG(test::makeImage(16, 12, [c](int x, int y) {
            const bool fading = x >= 4 && x < 12 && y >= 3 && y < 9;
            return fading ? std::array<uint8_t, 4>{c[2], c[1], c[0], 255} : std::array<uint8_t, 4>{20, 20, 20, 255};
        }));
        ASSERT_TRUE(png.has_value());
        blobs.push_back(*png);
    }
    const auto out = test::makeTempDir() / "fade.gif";
    ASSERT_TRUE(GIFEncoder::encodeCompressed(blobs, 30, 0, true, false, OutputFormat::gif, out));
    const auto gif = test::readGIF(test::readFileBytes(out));
    ASSERT_EQ(gif.framesRGB.size(), colors.size());
    int updates = 0;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        SCOPED_TRACE(i);
        const test::RGB shown = gif.pixel(i, 8, 6);
        for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(shown[c] - colors[i][c]), 10) << "channel " << c;
        if (i > 0 && shown != gif.pixel(i - 1, 8, 6)) ++updates;
    }
    // Only every fourth step or so is drawn; the rest stay transparent.
    EXPECT_GE(updates, 5);
    EXPECT_LE(updates, 12);
}

} // namespace
} // namespace movlark
