/*
 * Tests how PNG chunks are encoded and parsed, and how APNGMuxer joins frames into one animated
 * PNG. Most tests mux into memory, parse the result back into chunks and inspect the payload
 * bytes, which also verifies the CRCs. Where pixels matter, the file is decoded with Pillow as an
 * independent reader. The last tests compare batched with one-by-one compression and cancel whole
 * encodes through GIFEncoder. In each muxing run, frames are appended first and finish completes
 * the file.
 */
#include "Foundation/CurrentTask.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/Muxing/APNGMuxer.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/PNGChunkLayout.hpp"
#include "MuxTestImages.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using muxtest::append;
using muxtest::bytesOf;
using muxtest::makeImage;
using muxtest::Pixel;
using muxtest::solid;

// The bytes are widened to unsigned before the shifts, because a byte of 128 or more shifted by 24
// would not fit a signed int.
uint32_t readBigEndian(const std::vector<uint8_t>& bytes, std::size_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
           bytes[at + 3];
}

std::vector<std::string> typesOf(const std::vector<PNGChunk>& chunks) {
    std::vector<std::string> types;
    for (const auto& c : chunks)
        types.push_back(c.type);
    return types;
}

// Writes the chunks in the order given and adds none of its own, so a test can leave out, repeat
// or misplace chunks while each one still has a valid CRC.
std::vector<uint8_t> pngOf(std::initializer_list<std::pair<std::string, std::vector<uint8_t>>> chunks) {
    std::vector<uint8_t> out(PNGChunkLayout::signature.begin(), PNGChunkLayout::signature.end());
    for (const auto& [type, payload] : chunks)
        append(out, PNGChunkLayout::encode(type, payload));
    return out;
}

// The 13 bytes are width, height, bit depth 8, colour type, then compression, filter and
// interlace. Only the low byte of each dimension is set, so sizes must stay below 256.
std::vector<uint8_t> ihdr(uint8_t colorType, int width = 2, int height = 2) {
    return bytesOf({0, 0, 0, width, 0, 0, 0, height, 8, colorType, 0, 0, 0});
}

TEST(PNGChunkLayout, EncodesChunksWithTheirCRC) {
    // With no payload the CRC covers the four type bytes alone.
    EXPECT_EQ(PNGChunkLayout::encode("IEND", {}),
              bytesOf({0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    EXPECT_EQ(PNGChunkLayout::crc32({}), 0u);
    const std::vector<uint8_t> check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(PNGChunkLayout::crc32(check), 0xCBF43926u); // the CRC-32 check value
    EXPECT_EQ(PNGChunkLayout::bigEndian(0x01020304), (std::array<uint8_t, 4>{1, 2, 3, 4}));
}

TEST(PNGChunkLayout, ParseErrorsNameWhatIsWrong) {
    std::vector<uint8_t> good = pngOf({{"IHDR", ihdr(2)}, {"IEND", {}}});
    // After the 8-byte signature, a chunk is a 4-byte length, a 4-byte type, the payload and a
    // 4-byte CRC. The offsets below are written as sums of these parts: 8 + 8 + 13 = 29 is where
    // IHDR's CRC begins.
    std::vector<uint8_t> badCRC = good;
    badCRC[8 + 8 + 13] ^= 0x01; // first CRC byte of IHDR
    std::vector<uint8_t> longChunk = good;
    // This is the low byte of the length. The whole file has 45 bytes, so the claimed 200 run past
    // its end.
    longChunk[8 + 3] = 200; // IHDR claims 200 bytes
    std::vector<uint8_t> highType = good;
    // The changed type also makes the CRC wrong, so the expected message shows that the type is
    // checked before the CRC.
    highType[8 + 4] = 0xC9;
    std::vector<uint8_t> shortRest(PNGChunkLayout::signature.begin(), PNGChunkLayout::signature.end());
    // Seven bytes cannot hold a length and a type, so parsing finds no chunk at all instead of a
    // truncated one.
    append(shortRest, bytesOf({0, 0, 0, 0, 'a', 'b', 'c'}));
    std::vector<uint8_t> wrongSignature = good;
    wrongSignature[1] = 'Q';
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    } rows[] = {
        {"signature alone",
         std::vector<uint8_t>(PNGChunkLayout::signature.begin(), PNGChunkLayout::signature.end()),
         "not a PNG"},
        {"wrong signature", wrongSignature, "not a PNG"},
        {"chunk past the end", longChunk, "truncated PNG chunk"},
        {"flipped CRC byte", badCRC, "bad CRC on IHDR"},
        {"non-ASCII type", highType, "non-ASCII PNG chunk type"},
        {"rest shorter than a chunk header", shortRest, "PNG has no chunks"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(muxtest::throwsMuxError([&] { PNGChunkLayout::parse(row.bytes); },
                                            MuxError::unexpectedLayout(row.error)))
            << "parsed";
    }

    std::vector<uint8_t> trailing = good;
    // Read as another chunk, these bytes would claim a length of 0x01020304 and fail as truncated;
    // parsing must therefore stop at IEND.
    append(trailing, bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(typesOf(PNGChunkLayout::parse(trailing)), (std::vector<std::string>{"IHDR", "IEND"}));
    EXPECT_EQ(PNGChunkLayout::colorType(ihdr(6)), 6);
    // Nine bytes end just before the colour type, which sits at index 9.
    EXPECT_THROW(PNGChunkLayout::colorType(bytesOf({0, 0, 0, 2, 0, 0, 0, 2, 8})), MuxError);
}

TEST(APNGMuxer, OneFrameFileLayout) {
    auto sink = std::make_shared<MemoryByteSink>();
    APNGMuxer muxer(sink, 0);
    muxer.append(solid(3, 2, 200, 100, 50), 0.1);
    muxer.finish();
    const auto chunks =
        PNGChunkLayout::parse(sink->data()); // also checks every CRC, the patched acTL's included
    const auto types = typesOf(chunks);
    // Guards the fixed indexes below, which would otherwise read past the end of a short list.
    ASSERT_GE(types.size(), 6u);
    EXPECT_EQ(types[0], "IHDR");
    EXPECT_EQ(types[1], "sRGB");
    EXPECT_EQ(types[2], "acTL");
    EXPECT_EQ(types[3], "fcTL");
    EXPECT_EQ(types[4], "IDAT");
    EXPECT_EQ(types.back(), "IEND");
    // Frame 0 is stored in IDAT, so a file with one frame needs no fdAT.
    EXPECT_EQ(std::count(types.begin(), types.end(), "fdAT"), 0);
    EXPECT_EQ(PNGChunkLayout::colorType(chunks[0].payload), 2); // opaque first frame: RGB

    // One frame, then a play count of 0, which means endless looping.
    EXPECT_EQ(chunks[2].payload, bytesOf({0, 0, 0, 1, 0, 0, 0, 0}));
    // In order: sequence number 0, width 3, height 2, offsets 0 and 0, delay 1/10 s, then the
    // dispose and blend bytes.
    EXPECT_EQ(chunks[3].payload,
              bytesOf({0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0}));
    // An empty IEND takes 12 bytes, and nothing may follow it in the file.
    EXPECT_EQ(PNGChunkLayout::encode("IEND", {}),
              std::vector<uint8_t>(sink->data().end() - 12, sink->data().end()));
}

TEST(APNGMuxer, SequenceNumbersRunOverFrameControlAndFrameData) {
    auto sink = std::make_shared<MemoryByteSink>();
    APNGMuxer muxer(sink, 3);
    muxer.append(solid(4, 4, 1, 2, 3), 0.1);
    muxer.append(solid(4, 4, 9, 8, 7), 0.5);
    muxer.append(solid(4, 4, 5, 5, 5), 0.04);
    muxer.finish();
    const auto chunks = PNGChunkLayout::parse(sink->data());
    // Frame control and frame data share one counter, while IDAT carries no number. So the first
    // frame uses up one number and each later frame two, ending at 4 for three frames.
    std::vector<std::pair<std::string, uint32_t>> sequenced;
    for (const auto& c : chunks)
        if (c.type == "fcTL" || c.type == "fdAT") sequenced.emplace_back(c.type, readBigEndian(c.payload, 0));
    const std::vector<std::pair<std::string, uint32_t>> expected{
        {"fcTL", 0}, {"fcTL", 1}, {"fdAT", 2}, {"fcTL", 3}, {"fdAT", 4}};
    EXPECT_EQ(sequenced, expected);
    const auto actl =
        std::find_if(chunks.begin(), chunks.end(), [](const PNGChunk& c) { return c.type == "acTL"; });
    ASSERT_NE(actl, chunks.end());
    // The frame count comes first, then the plays; both are 3 here.
    EXPECT_EQ(actl->payload, bytesOf({0, 0, 0, 3, 0, 0, 0, 3}));
}

// Each frame's delay is stored as a fraction close enough to the delay itself that the file's
// total stays within a millisecond of the recording's, even for uneven recorded delays.
TEST(APNGMuxer, FrameDelaysAddUpToTheRecording) {
    struct Row {
        const char* name;
        std::vector<double> delays;
    };
    std::vector<double> jittered;
    // The remainder runs from 0 to 12, so each delay strays from 1/30 s by at most 6 × 0.0731 ms,
    // about 0.44 ms. The sequence is the same on each run.
    for (int i = 0; i < 300; ++i)
        jittered.push_back(1.0 / 30 + ((i * 7919) % 13 - 6) * 0.0000731);
    // Whole milliseconds would not do: 300 frames of 33 ms make 9.9 s, a tenth of a second short.
    // The long delay is hard in another way: the numerator has 16 bits, so 1234.5678 s allows a
    // denominator of at most 53. One fraction that fits is 45679/37, about 0.23 ms off.
    const Row rows[] = {{"30 fps for 10 s", std::vector<double>(300, 1.0 / 30)},
                        {"recorded, uneven", jittered},
                        {"tiny and long", {0.0004, 0.01, 1234.5678, 0.0333367}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto sink = std::make_shared<MemoryByteSink>();
        APNGMuxer muxer(sink, 0);
        for (std::size_t i = 0; i < row.delays.size(); ++i)
            muxer.append(solid(2, 2, static_cast<uint8_t>(i), 0, 0), row.delays[i]);
        muxer.finish();
        long double stored = 0, recorded = 0;
        for (const auto& c : PNGChunkLayout::parse(sink->data()))
            if (c.type == "fcTL") {
                // The delay follows the five 4-byte fields of fcTL: numerator at 20, denominator
                // at 22, two bytes each. PNG reads a denominator of 0 as 100.
                const int numerator = (c.payload[20] << 8) | c.payload[21];
                const int denominator = (c.payload[22] << 8) | c.payload[23];
                stored += static_cast<long double>(numerator) / (denominator == 0 ? 100 : denominator);
            }
        for (double d : row.delays)
            recorded += d;
        EXPECT_NEAR(static_cast<double>(stored), static_cast<double>(recorded), 0.001);
    }
}

TEST(APNGMuxer, PlaysForLoopCounts) {
    // Zero means endless in the file too, and a negative count plays once. 2^32 has to stop at the
    // largest 32-bit value, since plain truncation would turn it into 0 and so into endless
    // looping.
    struct Row {
        int64_t loopCount;
        uint32_t plays;
    } rows[] = {{0, 0}, {1, 1}, {3, 3}, {-1, 1}, {int64_t{1} << 32, 0xFFFFFFFFu}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loopCount);
        auto sink = std::make_shared<MemoryByteSink>();
        APNGMuxer muxer(sink, row.loopCount);
        muxer.append(solid(2, 2, 1, 2, 3), 0.1);
        muxer.finish();
        const auto chunks = PNGChunkLayout::parse(sink->data());
        // Chunk 2 is acTL, and the plays follow its 4-byte frame count.
        EXPECT_EQ(readBigEndian(chunks[2].payload, 4), row.plays);
    }
}

TEST(APNGMuxer, RefusesFramesOfAnotherSizeAndFinishWithoutFrames) {
    auto sink = std::make_shared<MemoryByteSink>();
    APNGMuxer muxer(sink, 0);
    EXPECT_TRUE(muxtest::throwsMuxError([&] { muxer.finish(); }, MuxError::noFramesAppended()))
        << "finished without frames";
    // The failed finish writes nothing, not even a signature, and the muxer still takes frames
    // afterwards.
    EXPECT_EQ(sink->offset(), 0);
    muxer.append(solid(4, 4, 1, 2, 3), 0.1);
    // The refusal must come from append itself and leave the file as it was, without a
    // half-written frame.
    const int64_t written = sink->offset();
    EXPECT_TRUE(muxtest::throwsMuxError([&] { muxer.append(solid(5, 4, 1, 2, 3), 0.1); },
                                        MuxError::inconsistentCanvas()))
        << "accepted a frame of another size";
    EXPECT_EQ(sink->offset(), written);
}

TEST(APNGMuxer, RefusesFramePNGsTheFileCannotTake) {
    const std::vector<uint8_t> idat = bytesOf({0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    const std::vector<uint8_t> srgb = bytesOf({0});
    struct Row {
        const char* name;
        std::vector<uint8_t> png;
        MuxError error;
    } rows[] = {
        {"no IHDR", pngOf({{"sRGB", srgb}, {"IDAT", idat}, {"IEND", {}}}),
         MuxError::unexpectedLayout("PNG has no IHDR")},
        {"short IHDR", pngOf({{"IHDR", bytesOf({0, 0, 0, 2, 0, 0, 0, 2, 8})}, {"IDAT", idat}, {"IEND", {}}}),
         MuxError::unexpectedLayout("short IHDR")},
        {"indexed colour",
         pngOf({{"IHDR", ihdr(3)}, {"PLTE", bytesOf({0, 0, 0})}, {"IDAT", idat}, {"IEND", {}}}),
         MuxError::unsupportedColorType(3)},
        {"palette chunk in an RGB PNG",
         pngOf({{"IHDR", ihdr(2)}, {"PLTE", bytesOf({0, 0, 0})}, {"IDAT", idat}, {"IEND", {}}}),
         MuxError::unexpectedLayout("unhandled critical PNG chunk PLTE")},
        {"no image data", pngOf({{"IHDR", ihdr(2)}, {"sRGB", srgb}, {"IEND", {}}}),
         MuxError::unexpectedLayout("PNG frame has no IDAT")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new muxer, so each bad PNG is judged as the first frame and no earlier
        // refusal affects it.
        auto sink = std::make_shared<MemoryByteSink>();
        APNGMuxer muxer(sink, 0);
        EXPECT_TRUE(muxtest::throwsMuxError([&] { muxer.appendEncoded(row.png, 2, 2, 0.1); }, row.error))
            << "accepted";
        // A refused frame is not counted.
        EXPECT_EQ(muxer.frameCount(), 0u);
    }

    // A later frame must carry the first frame's colour-profile chunks.
    auto sink = std::make_shared<MemoryByteSink>();
    APNGMuxer muxer(sink, 0);
    // This frame sets the reference: colour type 2 with an sRGB chunk. The next one adds tEXt, an
    // ancillary chunk that may be present without harm, and it may even lack IEND. The third
    // carries gAMA in place of sRGB and is refused, so the count stays at 2.
    muxer.appendEncoded(pngOf({{"IHDR", ihdr(2)}, {"sRGB", srgb}, {"IDAT", idat}, {"IEND", {}}}), 2, 2, 0.1);
    muxer.appendEncoded(
        pngOf({{"IHDR", ihdr(2)}, {"sRGB", srgb}, {"tEXt", bytesOf({'a', 0, 'b'})}, {"IDAT", idat}}), 2, 2,
        0.1);
    EXPECT_TRUE(muxtest::throwsMuxError(
        [&] {
            muxer.appendEncoded(
                pngOf({{"IHDR", ihdr(2)}, {"gAMA", bytesOf({0, 0, 0xB1, 0x8F})}, {"IDAT", idat}}), 2, 2, 0.1);
        },
        MuxError::unexpectedLayout("frame colour-profile chunks differ from frame 0's")))
        << "accepted other colour-profile chunks";
    EXPECT_EQ(muxer.frameCount(), 2u);
}

TEST(APNGMuxer, FramesFollowTheFirstFramesLayoutAndDecode) {
    // Half-transparent first frame: every frame is RGBA with straight colour. An opaque first
    // frame: every frame is RGB, a later translucent pixel shows its colour over black.
    const Image translucent = makeImage(4, 2, [](int x, int) {
        return x < 2 ? Pixel{0, 64, 128, 128} : Pixel{255, 255, 255, 255};
    });
    const Image opaque = solid(4, 2, 10, 200, 30);
    struct Row {
        const char* name;
        Image first, second;
        uint8_t colorType;
        std::array<uint8_t, 4> firstPixelRGBA, secondPixelRGBA;
    } rows[] = {
        {"alpha first", translucent, opaque, 6, {255, 128, 0, 128}, {10, 200, 30, 255}},
        {"opaque first", opaque, translucent, 2, {10, 200, 30, 255}, {128, 64, 0, 255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto path = test::makeTempDir() / "frames.png";
        {
            // The sink is closed and both objects are gone before the file is read back.
            auto sink = std::make_shared<FileByteSink>(path);
            APNGMuxer muxer(sink, 0);
            muxer.append(row.first, 0.25);
            muxer.append(row.second, 0.25);
            muxer.finish();
            sink->close();
        }
        const auto chunks = PNGChunkLayout::parse(test::readFileBytes(path));
        EXPECT_EQ(PNGChunkLayout::colorType(chunks[0].payload), row.colorType);
        const auto decoded = muxtest::decodeWithPillow(path);
        ASSERT_EQ(decoded.framesRGBA.size(), 2u);
        EXPECT_EQ(decoded.durationsMs, (std::vector<int>{250, 250}));
        // The first pixel lies in the left half, where `translucent` has its half-transparent
        // colour.
        auto pixel = [](const std::vector<uint8_t>& rgba) {
            return std::array<uint8_t, 4>{rgba[0], rgba[1], rgba[2], rgba[3]};
        };
        EXPECT_EQ(pixel(decoded.framesRGBA[0]), row.firstPixelRGBA);
        EXPECT_EQ(pixel(decoded.framesRGBA[1]), row.secondPixelRGBA);
    }
}

// A moving picture of `width` × `height` with a translucent corner when `alpha`: most of it
// stays, a band scrolls, a block moves and every fifth frame repeats the one before it, so the
// frames' changed rectangles differ in size and place.
std::vector<Image> movingScene(int width, int height, int count, bool alpha) {
    std::vector<Image> frames;
    for (int i = 0; i < count; ++i) {
        // Frame 4 reuses the time of frame 3, and frame 5 goes on with time 5, so every repeat is
        // followed by a jump of two steps.
        const int t = i % 5 == 4 ? i - 1 : i;
        frames.push_back(makeImage(width, height, [=](int x, int y) -> Pixel {
            // No colour value exceeds the alpha of 128, as premultiplied pixels require.
            if (alpha && x < 3 && y < 3) return {0, 40, 80, 128};
            if (y > height / 2) {
                // Time is added to y, so row y shows what row y + 1 showed one step earlier: the
                // band moves up a row per step.
                const auto v = static_cast<uint8_t>((x * 7 + (y + t) * 13) & 255);
                return {v, static_cast<uint8_t>(255 - v), 90, 255};
            }
            // The block moves three pixels per step and starts again at the left edge. Near the
            // right edge it is cut off, not wrapped: at width 24 and time 7 it begins at 21 and
            // only three columns show.
            const int bx = (t * 3) % width;
            if (x >= bx && x < bx + 6 && y >= 2 && y < 8) return {200, 30, 30, 255};
            return {30, 32, 40, 255};
        }));
    }
    return frames;
}

// Frames compressed in batches on the pool give the file the same bytes as frames compressed
// one by one on the calling thread, whatever the batch size, whether the count fills the last
// batch, and with encoded frames cutting batches short.
TEST(APNGMuxer, BatchedCompressionWritesTheSameBytes) {
    struct Row {
        const char* name;
        std::vector<Image> frames;
        std::vector<std::size_t> encodedBefore; // an encoded frame goes in before these frames
    };
    // It is encoded without alpha because it goes into a scene whose first frame is opaque, and
    // later frames must fit the first frame's layout.
    const std::vector<uint8_t> encodedFrame =
        SingleImagePNGEncoder::encode(solid(24, 16, 7, 7, 7), SingleImagePNGEncoder::Layout::opaque);
    // 37 frames leave a remainder for both fixed batch sizes: 12 × 3 + 1 and 2 × 16 + 5. In the
    // last row the encoded frames split the scene into runs of 5, 1, 11 and 13, so a batch of 16
    // never fills.
    const Row rows[] = {
        {"opaque, 37 frames", movingScene(24, 16, 37, false), {}},
        {"translucent corner, 20 frames", movingScene(24, 16, 20, true), {}},
        {"one frame", movingScene(24, 16, 1, false), {}},
        {"encoded frames between", movingScene(24, 16, 30, false), {5, 6, 17}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto mux = [&](std::size_t batch) {
            auto sink = std::make_shared<MemoryByteSink>();
            APNGMuxer muxer(sink, 0, batch);
            for (std::size_t i = 0; i < row.frames.size(); ++i) {
                // An encoded frame must come out after all frames appended before it, including
                // those still waiting in a batch.
                if (std::count(row.encodedBefore.begin(), row.encodedBefore.end(), i))
                    muxer.appendEncoded(encodedFrame, 24, 16, 0.05);
                muxer.append(row.frames[i], 1.0 / 30);
            }
            muxer.finish();
            return sink->data();
        };
        // A batch size of 1 gives the reference file for the comparisons.
        const std::vector<uint8_t> oneByOne = mux(1);
        for (std::size_t batch : {std::size_t{3}, std::size_t{16}, APNGMuxer::defaultBatchFrames()}) {
            SCOPED_TRACE(batch);
            EXPECT_EQ(mux(batch), oneByOne);
        }
        // The one-by-one file is the scene itself: every frame decodes to its picture.
        if (row.encodedBefore.empty()) {
            const auto path = test::makeTempDir() / "scene.png";
            test::writeFileBytes(path, oneByOne);
            const auto decoded = muxtest::decodeWithPillow(path);
            // The repeated pictures still count as frames of their own, so the indexes of file and
            // scene agree. Encoded frames in between would shift them, which is why such rows are
            // left out here.
            ASSERT_EQ(decoded.framesRGBA.size(), row.frames.size());
            for (std::size_t i = 0; i < row.frames.size(); i += 6) {
                // The pixel at (10, 12) lies in the scrolling band, whose colour changes with each
                // time step, so a frame in the wrong place would show. It is opaque, so only the
                // byte order differs between scene and decoder.
                const auto [b, g, r, a] = row.frames[i].pixelBGRA(10, 12);
                const std::size_t at = (12 * 24 + 10) * 4;
                EXPECT_EQ(
                    (std::array<uint8_t, 4>{decoded.framesRGBA[i][at], decoded.framesRGBA[i][at + 1],
                                            decoded.framesRGBA[i][at + 2], decoded.framesRGBA[i][at + 3]}),
                    (std::array<uint8_t, 4>{r, g, b, a}))
                    << "frame " << i;
            }
        }
    }
}

// Cancelling an APNG encode while batches are being compressed leaves neither the file nor a
// part file, and a file that was at the destination stays as it was.
TEST(APNGMuxer, CancelledEncodeLeavesNoFile) {
    const std::vector<Image> scene = movingScene(64, 48, 60, false);
    std::vector<ProcessedFrame> frames;
    for (const Image& image : scene)
        frames.push_back({image, 1.0 / 30, std::nullopt});
    struct Row {
        const char* name;
        int64_t cancelAfter; // frames appended before the task is cancelled
        bool existing;
    } rows[] = {{"after one frame", 1, false},
                {"midway", 37, false},
                {"midway over a file", 37, true},
                {"after the last frame", 60, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto folder = test::makeTempDir();
        const auto out = folder / "out.png";
        if (row.existing) test::writeFileBytes(out, bytesOf({'o', 'l', 'd'}));
        // Each row has its own stop source, because a stop request cannot be taken back. The scope
        // makes its token the current task's for the rest of the row.
        std::stop_source stop;
        const CurrentTask::Scope task(stop.get_token());
        int64_t reported = 0;
        auto progress = [&](int64_t done, int64_t) {
            reported = done;
            // The request is made from inside the progress callback, so the cancel falls exactly
            // between two frames without depending on timing.
            if (done == row.cancelAfter) stop.request_stop();
        };
        EXPECT_FALSE(GIFEncoder::encodeToFile(frames, 0, false, OutputFormat::apng, out, progress));
        // No progress is reported after the stop. In the last row all 60 frames are already in,
        // yet the encode must still end as cancelled and not deliver the file.
        EXPECT_EQ(reported, row.cancelAfter);
        if (row.existing)
            EXPECT_EQ(test::readFileBytes(out), bytesOf({'o', 'l', 'd'}));
        else
            EXPECT_FALSE(std::filesystem::exists(out));
        // Counting the folder's entries catches a leftover under whatever name: just the old file
        // may remain, or nothing.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), row.existing ? 1 : 0)
            << "a part file was left";
    }
}

} // namespace
} // namespace movlark
