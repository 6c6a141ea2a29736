/*
 * Sends the same five frames through the GIF, APNG and WebP muxers into memory and decodes the
 * bytes with the one shared decoder. A muxer takes all frames through append and then needs finish
 * before the sink's bytes are read. The delays are chosen so that each format's own rounding shows
 * in the result.
 */
#include "Decoding/GIFDecoder.hpp"

#include "Encoding/Muxing/APNGMuxer.hpp"
#include "Encoding/Muxing/GIFMuxer.hpp"
#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// Files written by our own muxers read back with their frame counts, sizes and
// delays: the formats keep their own timing (WebP in whole milliseconds of the
// running time, GIF in hundredths, APNG as a fraction).
TEST(GIFDecoder, MuxerOutputDecodesWithItsFrameCountsAndDelays) {
    // One thirtieth of a second is the delay that separates the formats: GIF stores 3 hundredths,
    // and APNG keeps the fraction. WebP rounds the running time, so the frame lasts from 170 to
    // 203 ms, which is 33 ms.
    const std::vector<double> delays{0.1, 0.07, 1.0 / 30.0, 0.25, 0.5};
    struct Row {
        const char* name;
        std::function<std::unique_ptr<AnimationMuxer>(std::shared_ptr<ByteSink>)> make;
        std::vector<double> expected;
    } rows[] = {
        {"GIF", [](auto sink) { return std::make_unique<GIFMuxer>(sink, 0); }, {0.1, 0.07, 0.03, 0.25, 0.5}},
        {"APNG",
         [](auto sink) { return std::make_unique<APNGMuxer>(sink, 0); },
         {0.1, 0.07, 1.0 / 30.0, 0.25, 0.5}},
        {"WebP",
         [](auto sink) { return std::make_unique<WebPMuxerAdapter>(sink, 0); },
         {0.1, 0.07, 0.033, 0.25, 0.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto sink = std::make_shared<MemoryByteSink>();
        auto muxer = row.make(sink);
        for (std::size_t i = 0; i < delays.size(); ++i) {
            // The first byte of each pixel is 0, 40, 80, 120 or 160 by frame, so no two frames are
            // alike and none can be taken for a repeat of the one before.
            std::vector<uint8_t> pixels(48 * 32 * 4, 255);
            for (std::size_t p = 0; p < pixels.size(); p += 4)
                pixels[p] = static_cast<uint8_t>(40 * i);
            muxer->append(Image::adopt(48, 32, std::move(pixels)), delays[i]);
        }
        muxer->finish();
        GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(sink->data()));
        ASSERT_EQ(file.frameCount(), delays.size());
        EXPECT_EQ(file.pixelWidth, 48);
        EXPECT_EQ(file.pixelHeight, 32);
        for (std::size_t i = 0; i < delays.size(); ++i)
            EXPECT_DOUBLE_EQ(file.frames[i].delay, row.expected[i]) << i;
        EXPECT_EQ(file.fileSize, static_cast<int64_t>(sink->data().size()));
    }
}

} // namespace
} // namespace movlark
