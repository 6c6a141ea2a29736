/*
 * Checks that frames come back unchanged after being compressed, spilled to disk and restored. The
 * tests build up in layers: LosslessFrameCodec turns one image into a blob and back,
 * SpillingFrameWriter holds blobs in memory up to a budget and puts the rest in a frame file, and
 * StoredFrames joins both for a timed recording. The last test feeds the encoders with held and
 * restored frames and compares the bytes. The private folder may already hold frame files, so file
 * counts are compared with a baseline.
 */
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/LosslessFrameCodec.hpp"
#include "Encoding/SpillingFrameWriter.hpp"
#include "Encoding/StoredFrames.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Platform/TempFolder.hpp"
#include "Processing/FrameDelay.hpp"

#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Pixels that LZ4 cannot shrink much and that differ from frame to frame.
Image noisyFrame(int width, int height, int seed) {
    // The casts come before the multiplications so that overflow wraps as unsigned arithmetic; the
    // same seed gives the same pixels in each run.
    return test::makeImage(width, height, [seed](int x, int y) {
        const uint32_t v = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u) ^
                           (static_cast<uint32_t>(seed) * 83492791u);
        return std::array<uint8_t, 4>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                      static_cast<uint8_t>(v >> 16), 255};
    });
}

// A moving bar over a gradient: screen-like content that a palette and a diff both have work on.
Image barFrame(int width, int height, int step) {
    // The bar is width / 6 columns wide and moves 7 pixels left per step, wrapping at the edge. At
    // width 48 it covers columns 0 to 7 in step 0, and columns 41 to 47 plus column 0 in step 1.
    return test::makeImage(width, height, [=](int x, int y) {
        const bool bar = (x + step * 7) % width < width / 6;
        return bar ? std::array<uint8_t, 4>{30, 30, 220, 255}
                   : std::array<uint8_t, 4>{static_cast<uint8_t>(x * 255 / width),
                                            static_cast<uint8_t>(y * 255 / height), 128, 255};
    });
}

// Compares width * 4 bytes per row, because the images may differ in bytesPerRow and the padding
// must not count.
bool samePixels(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * 4) != 0) return false;
    return true;
}

int frameFilesIn(const fs::path& folder) {
    int count = 0;
    // Searching from position 0, rfind can match only at the front, so this is a prefix test.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("movlark-frames-", 0) == 0) ++count;
    return count;
}

TEST(LosslessFrameCodec, GivesBackThePixelsItWasGiven) {
    // Rows with padding behind them come back tightly packed, pixel for pixel.
    std::vector<uint8_t> padded(static_cast<std::size_t>(40) * 7, 0xEE);
    // Nine pixels fill 36 of the 40 bytes in a row, so the last four stay 0xEE (238). The largest
    // pixel value is 8 * 20 + 6 * 3 + 3 = 181, so padding that leaked into the pixels would show.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            for (int c = 0; c < 4; ++c)
                padded[static_cast<std::size_t>(y) * 40 + x * 4 + c] =
                    static_cast<uint8_t>(x * 20 + y * 3 + c);
    const Image cases[] = {noisyFrame(64, 48, 1), barFrame(33, 17, 4), test::solidBGRA(1, 1, {1, 2, 3, 4}),
                           Image::adopt(9, 7, 40, padded)};
    for (const Image& image : cases) {
        SCOPED_TRACE(std::to_string(image.width()) + "x" + std::to_string(image.height()));
        const Bytes blob = LosslessFrameCodec::encode(image);
        const Image back = LosslessFrameCodec::decode(blob);
        ASSERT_TRUE(back);
        EXPECT_EQ(back.bytesPerRow(), back.width() * 4);
        EXPECT_TRUE(samePixels(back, image));
    }
    // An image without pixels gives an empty blob, which decode refuses in the next test.
    EXPECT_TRUE(LosslessFrameCodec::encode(Image()).empty());
}

TEST(LosslessFrameCodec, RefusesBytesItDidNotMake) {
    const Bytes good = LosslessFrameCodec::encode(barFrame(32, 32, 1));
    Bytes otherTag = good;
    otherTag[0] = 'X';
    Bytes cut(good.begin(), good.end() - 5);
    Bytes wider = good;
    wider[4] += 1; // the header promises more pixels than the payload holds
    // A refusal is an image that tests false; an exception from decode would fail the test as
    // well.
    for (const Bytes& blob : {Bytes{}, Bytes(good.begin(), good.begin() + 12), otherTag, cut, wider})
        EXPECT_FALSE(LosslessFrameCodec::decode(blob));
}

TEST(SpillingFrameWriter, KeepsWhatFitsInMemoryAndTheRestInAFrameFileItRemoves) {
    const fs::path folder = TempFolder::privateFolder();
    const int filesBefore = frameFilesIn(folder);
    std::vector<Bytes> blobs;
    // Blob i is 100 + i bytes of value i, so a read with a wrong index, offset or length cannot
    // match.
    for (int i = 0; i < 7; ++i)
        blobs.push_back(Bytes(100 + static_cast<std::size_t>(i), static_cast<uint8_t>(i)));
    {
        SpillingFrameWriter writer(350); // three blobs fit
        for (const Bytes& blob : blobs)
            writer.append(blob);
        EXPECT_EQ(writer.count(), 7);
        EXPECT_TRUE(writer.hasSpilled());
        // 100 + 101 + 102 = 303; the fourth blob of 103 bytes would make 406 and exceed the budget
        // of 350, so blobs 3 to 6 go to the file.
        EXPECT_EQ(writer.memoryBytes(), 303u);
        EXPECT_EQ(frameFilesIn(folder), filesBefore + 1);
        const std::shared_ptr<CompressedFrameStore> store = writer.finalize();
        // Calling finalize again gives the same store, but the first call ends writing: a later
        // append throws.
        EXPECT_EQ(writer.finalize(), store);
        EXPECT_THROW(writer.append(blobs[0]), std::logic_error);
        ASSERT_EQ(store->count(), 7);
        // Reading backwards shows that blobs need not be fetched in the order they were written.
        for (int i = 6; i >= 0; --i)
            EXPECT_EQ(store->data(i), blobs[static_cast<std::size_t>(i)]) << i;
        EXPECT_THROW(store->data(7), std::exception);
        EXPECT_THROW(store->data(-1), std::exception);
    }
    EXPECT_EQ(frameFilesIn(folder), filesBefore) << "the store deletes the frame file with it";

    {
        // A budget of 10 is below the first blob's 100 bytes, so a single append already creates
        // the file.
        SpillingFrameWriter abandoned(10);
        abandoned.append(blobs[0]);
        EXPECT_EQ(frameFilesIn(folder), filesBefore + 1);
    }
    EXPECT_EQ(frameFilesIn(folder), filesBefore) << "a writer dropped unfinished deletes its file";

    SpillingFrameWriter small(1000);
    small.append(blobs[0]);
    EXPECT_FALSE(small.hasSpilled());
    EXPECT_EQ(frameFilesIn(folder), filesBefore);
    EXPECT_EQ(small.finalize()->data(0), blobs[0]);
}

// A recording as the recorders leave it: change-driven times and a last frame held until the stop.
std::vector<TimestampedFrame> recording(int count, int width = 48, int height = 32) {
    std::vector<TimestampedFrame> frames;
    for (int i = 0; i < count; ++i) {
        // Every third frame comes 0.02 s late: the times run 0.02, 0.05, 0.10, 0.17, 0.20, and the
        // gaps cycle through 0.03, 0.05 and 0.07 s.
        const double t = i * 0.05 + (i % 3 == 0 ? 0.02 : 0);
        // The two times lie 10 s apart so that mixing them up would show, and the last frame alone
        // carries a duration.
        frames.emplace_back(i % 2 ? noisyFrame(width, height, i) : barFrame(width, height, i), t, t + 10,
                            i + 1 == count ? std::optional<double>(0.4) : std::nullopt);
    }
    return frames;
}

TEST(StoredFrames, HandsBackEveryFrameWithItsTimesWhereverItWasKept) {
    const std::vector<TimestampedFrame> original = recording(9);
    // The budget holds a few frames, so the list crosses from memory into the frame file.
    const std::size_t budget = LosslessFrameCodec::encode(original[1].image).size() * 3;
    // A budget of zero sends frames to the file from the first one on, and the middle budget
    // splits them; the results must not depend on the choice.
    for (std::size_t memoryBudget : {SpillingFrameWriter::kDefaultMemoryBudget, budget, std::size_t{0}}) {
        SCOPED_TRACE(memoryBudget);
        const StoredFrames stored = StoredFrames::keep(original, memoryBudget);
        ASSERT_EQ(stored.size(), original.size());
        const std::vector<TimestampedFrame> decoded = stored.decodeAll();
        ASSERT_EQ(decoded.size(), original.size());
        for (std::size_t i = 0; i < original.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(samePixels(decoded[i].image, original[i].image));
            EXPECT_TRUE(samePixels(stored.image(i), original[i].image));
            // Times must match exactly, with no tolerance, because storing them must not round.
            EXPECT_EQ(decoded[i].timestamp, original[i].timestamp);
            EXPECT_EQ(decoded[i].sourceTimestamp, original[i].sourceTimestamp);
            EXPECT_EQ(decoded[i].duration, original[i].duration);
        }
        EXPECT_THROW(stored.image(original.size()), std::out_of_range);

        std::vector<double> delays(original.size());
        for (std::size_t i = 0; i < delays.size(); ++i)
            delays[i] = frameDelay(original, i, 1.0 / 30);
        const FrameList list = stored.asFrameList(delays);
        ASSERT_EQ(list.size(), original.size());
        EXPECT_FALSE(list.isResident());
        // Index 8 is the last of the nine frames, and its delay is its own duration of 0.4 s.
        EXPECT_EQ(list.delay(8), 0.4);
        EXPECT_EQ(list.frame(4).sourceTimestamp, original[4].sourceTimestamp);
        EXPECT_TRUE(samePixels(list.image(4), original[4].image));
    }
    EXPECT_TRUE(StoredFrames().decodeAll().empty());
    EXPECT_TRUE(StoredFrames::keep({}).empty());
}

// Delays are worked out from the list passed in, so for restored frames they rest on the times and
// durations that the store gave back.
std::vector<ProcessedFrame> withDelays(const std::vector<TimestampedFrame>& frames) {
    std::vector<ProcessedFrame> out;
    for (std::size_t i = 0; i < frames.size(); ++i)
        out.push_back({frames[i].image, frameDelay(frames, i, 1.0 / 30), frames[i].sourceTimestamp});
    return out;
}

// A file that cannot be opened reads as an empty vector.
Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The output of a recording kept compressed (and partly on disk) is byte for byte the output of
// the same recording held decoded, in every format and palette strategy.
TEST(StoredFrames, OutputIsTheSameAsFromFramesHeldDecoded) {
    const std::vector<TimestampedFrame> original = recording(12, 96, 64);
    const std::size_t budget = LosslessFrameCodec::encode(original[1].image).size() * 4;
    const std::vector<TimestampedFrame> viaStore = StoredFrames::keep(original, budget).decodeAll();
    const std::vector<ProcessedFrame> held = withDelays(original);
    const std::vector<ProcessedFrame> stored = withDelays(viaStore);
    // Delays are compared first, so that a later difference in the output bytes cannot come from
    // them.
    for (std::size_t i = 0; i < held.size(); ++i)
        ASSERT_EQ(held[i].delay, stored[i].delay) << i;

    struct Case {
        OutputFormat format;
        PaletteStrategy palette;
        bool diffing;
    };
    const Case cases[] = {{OutputFormat::gif, PaletteStrategy::perFrame, false},
                          {OutputFormat::gif, PaletteStrategy::global, false},
                          {OutputFormat::gif, PaletteStrategy::auto_, false},
                          {OutputFormat::gif, PaletteStrategy::perFrame, true},
                          {OutputFormat::webp, PaletteStrategy::perFrame, false},
                          {OutputFormat::apng, PaletteStrategy::perFrame, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(fileExtension(c.format)) + " " +
                     std::to_string(static_cast<int>(c.palette)) + (c.diffing ? " diffing" : ""));
        const auto fromHeld = GIFEncoder::encode(held, 0, c.palette, c.diffing, c.format);
        const auto fromStored = GIFEncoder::encode(stored, 0, c.palette, c.diffing, c.format);
        // Without this check, two failed encodes would compare equal and the case would pass.
        ASSERT_TRUE(fromHeld);
        EXPECT_EQ(fromHeld, fromStored);
    }

    const fs::path folder = test::makeTempDir("stored-mp4");
    // Both files must have been written before they are compared, since two missing ones would
    // also read as equal.
    ASSERT_TRUE(VideoEncoder::encode(held, 30, {}, folder / "held.mp4"));
    ASSERT_TRUE(VideoEncoder::encode(stored, 30, {}, folder / "stored.mp4"));
    EXPECT_EQ(fileBytes(folder / "held.mp4"), fileBytes(folder / "stored.mp4"));
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
