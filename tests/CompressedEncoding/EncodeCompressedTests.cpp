#include "EncoderTestSupport.hpp"
#include "GIFReading.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Encoding/Muxing/MuxError.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stop_token>
#include <utility>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using test::Bytes;
using test::RGB;

struct ProgressLog {
    std::vector<std::pair<int64_t, int64_t>> calls;
    GIFEncoder::Progress closure() {
        return [this](int64_t done, int64_t total) { calls.emplace_back(done, total); };
    }
};

std::vector<std::pair<int64_t, int64_t>> steps(int64_t total) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int64_t k = 1; k <= total; ++k)
        out.emplace_back(k, total);
    return out;
}

template <typename F> MuxError expectMuxError(F&& call) {
    try {
        call();
    } catch (const MuxError& error) {
        return error;
    }
    ADD_FAILURE() << "no MuxError thrown";
    return MuxError::encoderFailed();
}

// Repeated frames are merged into the last kept one only when asked; the delays and the progress
// total follow the kept frames.
TEST(EncodeCompressed, DeduplicationMergesRepeatedFramesIntoTheKeptOne) {
    const std::vector<Bytes> tenSame(10, test::pngBlob({200, 30, 30}));
    struct Row {
        const char* name;
        bool deduplicate;
        std::vector<int> delays;
    };
    const Row rows[] = {{"dedupe on", true, {100}}, {"dedupe off", false, std::vector<int>(10, 10)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = test::makeTempDir() / "out.gif";
        ProgressLog progress;
        ASSERT_TRUE(GIFEncoder::encodeCompressed(InMemoryFrameStore(tenSame), 10, 0, false, row.deduplicate,
                                                 OutputFormat::gif, out, progress.closure()));
        const auto gif = test::readGIF(test::readFileBytes(out));
        EXPECT_EQ(gif.delaysCentiseconds, row.delays);
        EXPECT_EQ(progress.calls, steps(static_cast<int64_t>(row.delays.size())));
    }
}

// Undecodable blobs lengthen the kept frame before them; those before the first decodable frame
// are lost. The transform sees each kept frame's start on the output time line.
TEST(EncodeCompressed, UndecodableBlobsLengthenThePreviousFrame) {
    const Bytes junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const Bytes red = test::pngBlob({220, 20, 20}), green = test::pngBlob({20, 200, 20});
    const Bytes blue = test::pngBlob({20, 20, 220});
    struct Row {
        const char* name;
        std::vector<Bytes> blobs;
        std::vector<int> delays;
        std::vector<double> times;
        std::vector<RGB> colors;
    };
    const Row rows[] = {
        {"leading junk", {junk, Bytes{}, red, green}, {10, 10}, {0, 0.1}, {{220, 20, 20}, {20, 200, 20}}},
        {"junk between",
         {red, junk, green, junk, junk, blue},
         {20, 30, 10},
         {0, 0.2, 0.5},
         {{220, 20, 20}, {20, 200, 20}, {20, 20, 220}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = test::makeTempDir() / "out.gif";
        std::vector<double> times;
        auto transform = [&times](const Image& image, double time) {
            times.push_back(time);
            return image;
        };
        ASSERT_TRUE(GIFEncoder::encodeCompressed(row.blobs, 10, 0, false, false, OutputFormat::gif, out, {},
                                                 transform));
        const auto gif = test::readGIF(test::readFileBytes(out));
        EXPECT_EQ(gif.delaysCentiseconds, row.delays);
        ASSERT_EQ(times.size(), row.times.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], row.times[i], 1e-9) << i;
        ASSERT_EQ(gif.framesRGB.size(), row.colors.size());
        for (std::size_t i = 0; i < row.colors.size(); ++i)
            EXPECT_EQ(gif.pixel(i, 5, 5), row.colors[i]) << i;
    }
}

// What the transform returns is what is written.
TEST(EncodeCompressed, TheTransformedImageIsWritten) {
    const fs::path out = test::makeTempDir() / "out.gif";
    const std::vector<Bytes> blobs = {test::pngBlob({220, 20, 20}), test::pngBlob({20, 200, 20})};
    auto transform = [](const Image& image, double time) {
        return time == 0 ? test::solidImage({10, 10, 10}, image.width(), image.height()) : image;
    };
    ASSERT_TRUE(
        GIFEncoder::encodeCompressed(blobs, 10, 0, false, false, OutputFormat::gif, out, {}, transform));
    const auto gif = test::readGIF(test::readFileBytes(out));
    EXPECT_EQ(gif.pixel(0, 3, 3), (RGB{10, 10, 10}));
    EXPECT_EQ(gif.pixel(1, 3, 3), (RGB{20, 200, 20}));
}

// Nothing to write: no file is made, and an existing destination keeps its bytes.
TEST(EncodeCompressed, NothingToWriteLeavesTheDestinationAlone) {
    const Bytes previous{'o', 'l', 'd'};
    const std::pair<const char*, std::vector<Bytes>> rows[] = {
        {"empty store", {}},
        {"nothing decodes", {Bytes{1, 2, 3}, Bytes{}}},
    };
    for (const auto& [name, blobs] : rows) {
        SCOPED_TRACE(name);
        const fs::path dir = test::makeTempDir();
        const fs::path existing = dir / "existing.gif";
        test::writeFileBytes(existing, previous);
        EXPECT_FALSE(GIFEncoder::encodeCompressed(blobs, 30, 0, false, true, OutputFormat::gif, existing));
        EXPECT_EQ(test::readFileBytes(existing), previous);
        EXPECT_FALSE(
            GIFEncoder::encodeCompressed(blobs, 30, 0, false, true, OutputFormat::gif, dir / "new.gif"));
        EXPECT_FALSE(fs::exists(dir / "new.gif"));
    }
}

// MP4 is refused after the whole keep pass, and the file created for it is deleted again.
TEST(EncodeCompressed, MP4IsRefusedAfterTheKeepPass) {
    test::ScriptedStore store(
        {test::pngBlob({1, 2, 3}), test::pngBlob({200, 2, 3}), test::pngBlob({1, 200, 3})});
    const fs::path out = test::makeTempDir() / "out.mp4";
    test::writeFileBytes(out, {1, 2, 3});
    const MuxError error = expectMuxError(
        [&] { GIFEncoder::encodeCompressed(store, 30, 0, false, false, OutputFormat::mp4, out); });
    EXPECT_EQ(error, MuxError::unexpectedLayout("mp4 has no animation muxer"));
    EXPECT_EQ(store.reads, 3);
    EXPECT_EQ(test::readFileBytes(out), (std::vector<uint8_t>{1, 2, 3})) << "the earlier file stays";
    EXPECT_EQ(test::fileNames(out.parent_path()), std::vector<std::string>{"out.mp4"});
}

// Store read errors reach the caller; a failure in the write pass takes the partial file with it.
TEST(EncodeCompressed, StoreReadErrorsAreThrown) {
    struct Row {
        const char* name;
        int failOnRead;
    };
    const Row rows[] = {{"keep pass", 1}, {"write pass", 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScriptedStore store(
            {test::pngBlob({220, 20, 20}), test::pngBlob({20, 200, 20}), test::pngBlob({20, 20, 220})});
        store.failIndex = 2;
        store.failOnRead = row.failOnRead;
        const fs::path out = test::makeTempDir() / "out.gif";
        EXPECT_THROW(GIFEncoder::encodeCompressed(store, 30, 0, false, false, OutputFormat::gif, out),
                     std::runtime_error);
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(EncodeCompressed, MuxerAndDestinationErrorsAreThrown) {
    const fs::path dir = test::makeTempDir();
    // Frames of two sizes: the GIF canvas cannot change.
    const std::vector<Bytes> mixed = {test::pngBlob({220, 20, 20}, 16, 12),
                                      test::pngBlob({20, 200, 20}, 8, 8)};
    EXPECT_EQ(expectMuxError([&] {
                  GIFEncoder::encodeCompressed(mixed, 30, 0, false, true, OutputFormat::gif,
                                               dir / "mixed.gif");
              }),
              MuxError::inconsistentCanvas());
    EXPECT_FALSE(fs::exists(dir / "mixed.gif"));

    const std::vector<Bytes> good = {test::pngBlob({220, 20, 20})};
    EXPECT_EQ(expectMuxError([&] {
                  GIFEncoder::encodeCompressed(good, 30, 0, false, true, OutputFormat::gif,
                                               dir / "no" / "x.gif");
              }),
              MuxError::unexpectedLayout("could not create x.gif"));
}

// Cancellation is looked at before every blob of the keep pass, before every entry of the write
// pass and before finishing; whichever it hits, no file is left.
TEST(EncodeCompressed, CancellationLeavesNoFile) {
    std::vector<Bytes> blobs;
    for (int i = 0; i < 6; ++i)
        blobs.push_back(test::pngBlob(test::distinctColor(i)));
    struct Row {
        const char* name;
        int cancelAfterReads;    // stop once the store has served this many reads (-1: not by reads)
        int cancelAfterProgress; // stop in the progress call with this many frames done (-1: never)
        int expectedProgressCalls;
    };
    const Row rows[] = {
        {"before the first blob", 0, -1, 0},
        {"in the keep pass", 3, -1, 0},
        {"in the write pass", -1, 2, 2},
        {"before finishing", -1, 6, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScriptedStore store(blobs);
        std::stop_source stop;
        if (row.cancelAfterReads == 0) stop.request_stop();
        const CurrentTask::Scope task(stop.get_token());
        int progressCalls = 0;
        auto progress = [&](int64_t done, int64_t) {
            ++progressCalls;
            if (done == row.cancelAfterProgress) stop.request_stop();
        };
        auto transform = [&](const Image& image, double) { return image; };
        // Cancel from inside the keep pass by watching the reads.
        struct Watch : CompressedFrameStore {
            test::ScriptedStore& inner;
            std::stop_source& stop;
            int after;
            Watch(test::ScriptedStore& s, std::stop_source& st, int a) : inner(s), stop(st), after(a) {}
            int64_t count() const override { return inner.count(); }
            std::vector<uint8_t> data(int64_t index) const override {
                auto bytes = inner.data(index);
                if (after > 0 && inner.reads >= after) stop.request_stop();
                return bytes;
            }
        } watched(store, stop, row.cancelAfterReads);
        const fs::path out = test::makeTempDir() / "out.gif";
        EXPECT_THROW(GIFEncoder::encodeCompressed(watched, 30, 0, false, false, OutputFormat::gif, out,
                                                  progress, transform),
                     CancellationError);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(progressCalls, row.expectedProgressCalls);
        // Blobs are read ahead of the frame being looked at, so a cancelled keep pass may have
        // read a few more; never a blob of the write pass.
        if (row.cancelAfterReads == 0) {
            EXPECT_EQ(store.reads, 0);
        }
        if (row.cancelAfterReads > 0) {
            EXPECT_GE(store.reads, row.cancelAfterReads);
            EXPECT_LE(store.reads, static_cast<int>(blobs.size()));
        }
    }
}

// WebP and APNG go through their own muxers; an independent reader sees every kept frame with its
// delay.
TEST(EncodeCompressed, WritesEveryImageFormat) {
    test::requireProgram("python3", "python3-pil");
    std::vector<Bytes> blobs;
    for (int i = 0; i < 4; ++i)
        blobs.push_back(test::pngBlob(test::distinctColor(i)));
    blobs.push_back(blobs.back());
    const std::pair<OutputFormat, const char*> rows[] = {
        {OutputFormat::gif, "GIF"}, {OutputFormat::webp, "WEBP"}, {OutputFormat::apng, "PNG"}};
    for (const auto& [format, pillowFormat] : rows) {
        SCOPED_TRACE(std::string(rawValue(format)));
        const fs::path out = test::makeTempDir() / ("out." + std::string(fileExtension(format)));
        ASSERT_TRUE(GIFEncoder::encodeCompressed(blobs, 20, 0, true, true, format, out));
        auto info =
            test::runProgram({"/usr/bin/python3", "-c",
                              "import sys; from PIL import Image; im = Image.open(sys.argv[1]); d = []\n"
                              "for i in range(im.n_frames):\n    im.seek(i); im.load(); "
                              "d.append(str(round(im.info['duration'])))\n"
                              "print(im.format, im.n_frames, ' '.join(d))",
                              out.string()});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_EQ(info.out, std::string(pillowFormat) + " 4 50 50 50 100\n");
    }
}

// The recorder's own path: JPEG blobs through a disk frame store.
TEST(EncodeCompressed, EncodesADiskFrameStore) {
    DiskFrameWriter writer;
    for (int i = 0; i < 3; ++i) {
        auto jpeg = ImageCodec::encodeJPEG(test::solidImage(test::distinctColor(i), 64, 48), 0.9);
        ASSERT_TRUE(jpeg);
        writer.append(*jpeg);
        writer.append(*jpeg);
    }
    auto store = writer.finalize();
    const fs::path out = test::makeTempDir() / "out.gif";
    ProgressLog progress;
    ASSERT_TRUE(
        GIFEncoder::encodeCompressed(*store, 30, 0, true, true, OutputFormat::gif, out, progress.closure()));
    const auto gif = test::readGIF(test::readFileBytes(out));
    // Two slots of 1/30 s each, rounded on the running time line: 0.2 s in all.
    EXPECT_EQ(gif.delaysCentiseconds, (std::vector<int>{7, 6, 7}));
    EXPECT_EQ(progress.calls, steps(3));
    for (int i = 0; i < 3; ++i) {
        const RGB expected = test::distinctColor(i);
        const RGB got = gif.pixel(static_cast<std::size_t>(i), 30, 20);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], expected[c], 6) << "frame " << i << " channel " << c;
    }
}

} // namespace
} // namespace movlark
