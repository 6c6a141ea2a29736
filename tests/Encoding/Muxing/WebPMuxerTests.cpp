/*
 * Checks animated WebP output at three levels: the settings a session accepts, the bytes that
 * arrive in a memory sink, and finished files read back by webpmux, webpinfo and a Pillow decoder.
 * File tests share one helper that appends images with delays in seconds, finishes the muxer and
 * closes the sink; the results are then compared with a table row. Merged frames, rounded times
 * and clamped loop counts are thus judged from what the file stores. Source pixels are
 * premultiplied B, G, R, A and decoded ones straight R, G, B, A, so comparisons must convert.
 */
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/WebPAnimationEncoder.hpp"
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"
#include "Foundation/HeapRetention.hpp"
#include "MuxTestImages.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <regex>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using muxtest::makeImage;
using muxtest::Pixel;
using muxtest::solid;

using Quality = WebPAnimationEncoder::Quality;

// "webpmux -info": loop count and per-frame (duration, compression).
struct WebPInfo {
    // A stored loop count cannot be negative, so if the tool prints no such line the comparison
    // fails instead of passing as 0, which means endless.
    int loopCount = -1;
    // Durations and compression are filled from the same matched line, so entry i of both
    // describes stored frame i.
    std::vector<int> durations;
    std::vector<std::string> compression;
    std::string canvas;
};

// Runs the external tool and picks the fields out of its text. A pattern that is not found leaves
// its field at the default, which the callers' comparisons then report.
WebPInfo webpmuxInfo(const std::filesystem::path& file) {
    auto tool = test::requireProgram("webpmux", "webp");
    auto result = test::runProgram({tool.string(), "-info", file.string()});
    // An EXPECT, because ASSERT returns without a value and so cannot be used in a function that
    // returns one. Parsing goes on even after a failed run.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    WebPInfo info;
    std::smatch m;
    if (std::regex_search(result.out, m, std::regex(R"(Loop Count\s*:\s*(\d+))")))
        info.loopCount = std::stoi(m[1]);
    if (std::regex_search(result.out, m, std::regex(R"(Canvas size: (\d+ x \d+))"))) info.canvas = m[1];
    // After the frame number and its colon come width, height, alpha, x and y offset, duration,
    // dispose, blend, size and compression. Group 1 takes the duration and group 2 the
    // compression: "1: 16 12 no 0 0 100 none no 84 lossy" gives 100 and "lossy". Headings do not
    // match, as they do not begin with a number and a colon.
    std::regex frameLine(R"(^\s*\d+:\s+\d+\s+\d+\s+\w+\s+\d+\s+\d+\s+(\d+)\s+\w+\s+\w+\s+\d+\s+(\w+))");
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, m, frameLine)) {
            // The groups are iterators into `line`, so both are copied out before getline
            // overwrites it.
            info.durations.push_back(std::stoi(m[1]));
            info.compression.push_back(m[2]);
        }
    return info;
}

// Writes the frames, each with its delay in seconds, through the adapter and returns the path of
// the closed file, ready for another program to read.
std::filesystem::path muxToFile(const std::vector<std::pair<Image, double>>& frames, int64_t loopCount,
                                Quality quality, const std::string& name = "out.webp") {
    auto path = test::makeTempDir() / name;
    auto sink = std::make_shared<FileByteSink>(path);
    WebPMuxerAdapter muxer(sink, loopCount, quality);
    for (const auto& [image, delay] : frames)
        muxer.append(image, delay);
    // finish() still has to write the last frame and complete the sizes in the header, so the sink
    // may be closed only after it.
    muxer.finish();
    sink->close();
    return path;
}

// Out-of-range settings are pulled into range and the session is still made, while impossible
// sizes or a missing sink give no session. Quality is held to 0 to 100, so 150 becomes 100 and -5
// becomes 0, and NaN ends at 100. The lossless flag passes through unchanged.
TEST(WebPAnimationEncoder, SessionClampsItsSettings) {
    struct Row {
        const char* name;
        Quality quality;
        int64_t loopCount;
        float configuredQuality;
        bool lossless;
        int loop;
    } rows[] = {
        {"defaults", Quality::defaultQuality(), 0, 75, false, 0},
        {"too high", {150, false}, 3, 100, false, 3},
        {"negative", {-5, true}, 1, 0, true, 1},
        {"not a number", {std::nan(""), false}, 0, 100, false, 0},
        // WebP stores 16 bits of loop count: larger counts stay finite, negative ones play once.
        {"huge loop count", {75, false}, 5000000000, 75, false, 65535},
        {"negative loop count", {75, false}, -1, 75, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = WebPAnimationEncoder::Session::create(8, 8, row.loopCount, row.quality,
                                                            std::make_shared<MemoryByteSink>());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->configuredQuality(), row.configuredQuality);
        EXPECT_EQ(session->configuredLossless(), row.lossless);
        EXPECT_EQ(session->configuredLoopCount(), row.loop);
    }
    // The refused sessions with a bad size share this sink, so one offset check at the end shows
    // that none of them wrote to it.
    const auto sink = std::make_shared<MemoryByteSink>();
    EXPECT_FALSE(WebPAnimationEncoder::Session::create(0, 8, 0, Quality{}, sink));
    EXPECT_FALSE(WebPAnimationEncoder::Session::create(8, -1, 0, Quality{}, sink));
    // WebP stores a canvas side in 14 bits as the side minus one, but its frames allow at most
    // 16383 pixels, so 16384 is the first width refused.
    EXPECT_FALSE(WebPAnimationEncoder::Session::create(16384, 8, 0, Quality{}, sink)) << "wider than WebP codes";
    EXPECT_FALSE(WebPAnimationEncoder::Session::create(8, 8, 0, Quality{}, nullptr)) << "no sink";
    EXPECT_EQ(sink->offset(), 0) << "a refused session wrote a header";
}

// Seconds are multiplied by 1000 and rounded to the nearest whole number, halves upward for the
// positive case here: 0.0005 s is 0.5 ms and gives 1, 0.0004 s is 0.4 ms and gives 0. 1e12 s would
// be 1e15 ms, beyond an int, so both signs stop at the limits of int, and NaN counts as 0.
TEST(WebPAnimationEncoder, TimestampsAreRoundedMilliseconds) {
    struct Row {
        double seconds;
        int ms;
    } rows[] = {{0, 0},           {0.3, 300},         {0.0005, 1},
                {0.0004, 0},      {1e12, 2147483647}, {-1e12, -2147483648},
                {std::nan(""), 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(WebPAnimationEncoder::timestampMilliseconds(row.seconds), row.ms);
    }
}

TEST(WebPMuxerAdapter, DelaysLoopCountsAndCompressionReachTheFile) {
    // Three clearly different colours, because libwebp merges frames that repeat the one before,
    // and a merge would leave fewer than three durations.
    const Image a = solid(16, 12, 200, 10, 10), b = solid(16, 12, 10, 200, 10),
                c = solid(16, 12, 10, 10, 200);
    struct Row {
        const char* name;
        std::vector<double> delays;
        int64_t loopCount;
        Quality quality;
        int loopStored;
        const char* compression;
    } rows[] = {
        {"even delays", {0.1, 0.1, 0.1}, 0, Quality::defaultQuality(), 0, "lossy"},
        {"uneven delays", {0.1, 0.25, 0.05}, 3, Quality{90, false}, 3, "lossy"},
        {"lossless", {0.04, 0.04, 0.04}, 1, Quality{75, true}, 1, "lossless"},
        {"loop count beyond 16 bits", {0.1, 0.1, 0.1}, 5000000000, Quality::defaultQuality(), 65535, "lossy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto path = muxToFile({{a, row.delays[0]}, {b, row.delays[1]}, {c, row.delays[2]}}, row.loopCount,
                              row.quality);
        const WebPInfo info = webpmuxInfo(path);
        EXPECT_EQ(info.canvas, "16 x 12");
        EXPECT_EQ(info.loopCount, row.loopStored);
        // Delays of 0.1, 0.25 and 0.05 s must come back as 100, 250 and 50 ms. The last one has no
        // later frame to end it, so the muxer must take it from the delay given with that frame.
        std::vector<int> expected;
        for (double d : row.delays)
            expected.push_back(static_cast<int>(std::lround(d * 1000)));
        EXPECT_EQ(info.durations, expected);
        EXPECT_EQ(info.compression, std::vector<std::string>(3, row.compression));
    }
}

TEST(WebPMuxerAdapter, ScalesLaterFramesAndKeepsTranslucentColour) {
    // Frame 2 is half the size and is scaled up; frame 3 is half transparent and must keep its
    // colour after un-premultiplying (straight 255, 128, 0 at alpha 128).
    const Image first = solid(8, 8, 0, 0, 255);
    // The canvas size comes from the first frame, so this one must be enlarged to fill it. Were it
    // drawn at 4 × 4, blue from the first frame would remain around it.
    const Image small = solid(4, 4, 0, 255, 0);
    // Pixel is B, G, R, A with the colour premultiplied: red 128 × 255 / 128 = 255, and green 64 ×
    // 255 / 128 = 127.5, about 128.
    const Image translucent = makeImage(8, 8, [](int, int) { return Pixel{0, 64, 128, 128}; });
    auto path = muxToFile({{first, 0.1}, {small, 0.1}, {translucent, 0.1}}, 0, Quality{100, true});
    const auto decoded = muxtest::decodeWithPillow(path);
    ASSERT_EQ(decoded.framesRGBA.size(), 3u);
    EXPECT_EQ(decoded.width, 8);
    EXPECT_EQ(decoded.height, 8);
    const auto& scaled = decoded.framesRGBA[1];
    // Four bytes to a pixel, over the whole canvas. One flat colour scales without in-between
    // values and the file is lossless, so the match is exact.
    for (std::size_t i = 0; i < scaled.size(); i += 4) {
        EXPECT_EQ(scaled[i], 0);
        EXPECT_EQ(scaled[i + 1], 255);
        EXPECT_EQ(scaled[i + 2], 0);
    }
    // Drawn on a cleared canvas and un-premultiplied: the colour survives at half alpha.
    const auto& last = decoded.framesRGBA[2];
    // Premultiplied 8-bit values have lost precision, hence the tolerance of 2 for the colours.
    // Alpha is not converted and must be exact.
    EXPECT_NEAR(last[0], 255, 2);
    EXPECT_NEAR(last[1], 128, 2);
    EXPECT_NEAR(last[2], 0, 2);
    EXPECT_EQ(last[3], 128);
}

// Frames that never change make one frame in libwebp, and that frame keeps the time they were
// shown: a still recording becomes an animation as long as the recording, not a still picture
// without a duration, whatever its compression and transparency.
TEST(WebPMuxerAdapter, AStillRecordingIsAnAnimationOfItsLength) {
    const Image opaque = solid(16, 12, 200, 60, 20);
    const Image translucent = makeImage(16, 12, [](int, int) { return Pixel{0, 64, 128, 128}; });
    struct Row {
        const char* name;
        Image image;
        int frames;
        // Fractions of a millisecond must add up before they are rounded. Rounding each frame
        // alone would turn 120 × 1/30 s into 120 × 33 = 3960 ms instead of 4000, and 24 × 1/24 s
        // into 24 × 42 = 1008 instead of 1000.
        double delay;
        Quality quality;
        int64_t loopCount;
        int durationMs;
        const char* compression;
        std::array<int, 4> rgba;
    } rows[] = {
        {"4 s at 30 fps, lossy", opaque, 120, 1.0 / 30, Quality::defaultQuality(), 0, 4000, "lossy", {200, 60, 20, 255}},
        {"one frame of 2.5 s, lossless", opaque, 1, 2.5, Quality{75, true}, 3, 2500, "lossless", {200, 60, 20, 255}},
        {"translucent, lossy", translucent, 60, 1.0 / 60, Quality::defaultQuality(), 1, 1000, "lossy", {255, 128, 0, 128}},
        {"translucent, lossless", translucent, 24, 1.0 / 24, Quality{75, true}, 0, 1000, "lossless", {255, 128, 0, 128}},
    };
    const auto webpinfo = test::requireProgram("webpinfo", "webp");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = muxToFile(std::vector<std::pair<Image, double>>(row.frames, {row.image, row.delay}),
                                    row.loopCount, row.quality);
        const auto checked = test::runProgram({webpinfo.string(), path.string()});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        // The animation flag in the extended header tells an animation with one frame from a still
        // picture, which could not store a duration.
        EXPECT_NE(checked.out.find("Animation: 1"), std::string::npos) << checked.out;

        const WebPInfo info = webpmuxInfo(path);
        EXPECT_EQ(info.canvas, "16 x 12");
        EXPECT_EQ(info.loopCount, row.loopCount);
        // With braces this is one element holding the duration; parentheses would make a vector of
        // that many zeros.
        EXPECT_EQ(info.durations, std::vector<int>{row.durationMs});
        EXPECT_EQ(info.compression, std::vector<std::string>{row.compression});

        const auto decoded = muxtest::decodeWithPillow(path);
        ASSERT_EQ(decoded.framesRGBA.size(), 1u);
        EXPECT_EQ(decoded.durationsMs, std::vector<int>{row.durationMs});
        // The first pixel stands for the flat picture. Up to 3 levels are allowed for lossy coding
        // and for undoing the premultiplication.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(decoded.framesRGBA[0][static_cast<std::size_t>(c)], row.rgba[static_cast<std::size_t>(c)], 3)
                << "channel " << c;
    }
}

// Frames over a textured background in which a strip brightens by `step` per frame while a small
// square moves, as a cursor would, so that no frame repeats the one before.
std::vector<Image> brighteningStrip(int count, int step) {
    std::vector<Image> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(makeImage(96, 64, [=](int x, int y) {
            // The square is 8 wide and starts at 0 to 87, so it ends inside the 96 columns. It
            // moves 5 pixels a frame and wraps: frame 17 has it at 85, frame 18 at 90 % 88 = 2.
            const int marker = (i * 5) % 88;
            if (y >= 50 && y < 58 && x >= marker && x < marker + 8) return Pixel{0, 0, 255, 255};
            if (y >= 20 && y < 40) {
                // The cap keeps the cast from wrapping bright values to dark. With 48 frames and a
                // step of 2 the highest value is 40 + 94 + 7 = 141, so the strip brightens to the
                // end.
                const auto v = static_cast<uint8_t>(std::min(255, 40 + step * i + x % 8));
                return Pixel{v, v, v, 255};
            }
            // The background does not depend on i, so it stays the same throughout, with channels
            // between 64 and 191.
            return Pixel{static_cast<uint8_t>(((x ^ y) * 4) % 256 / 2 + 64),
                         static_cast<uint8_t>((y * 5) % 256 / 2 + 64),
                         static_cast<uint8_t>((x * 3 + y) % 256 / 2 + 64), 255};
        }));
    return frames;
}

// Peak signal-to-noise ratio in dB over red, green and blue, leaving alpha out. `rgba` must hold
// tightly packed rows of the source's size, since only the source's dimensions are used for
// indexing.
double psnr(const Image& source, const std::vector<uint8_t>& rgba) {
    double squares = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            // The source gives B, G, R, A and the decoded bytes are R, G, B, A, so index 2 - c
            // pairs the same channels.
            const auto p = source.pixelBGRA(x, y);
            const uint8_t* d = &rgba[(static_cast<std::size_t>(y) * source.width() + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const double difference = static_cast<double>(p[2 - c]) - d[c];
                squares += difference * difference;
            }
        }
    const double mse = squares / (3.0 * source.width() * source.height());
    // Equal pictures would divide by zero. 99 ranks above a 96 × 64 picture with a single channel
    // off by one, which reaches about 91 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Lossy frames are stored as changes against the frame before, and libwebp counts a change below
// a quality-dependent threshold as none. A slow change must still reach the screen once it adds
// up: every frame, as a viewer shows it at the frame's time, stays within 3 dB of the first.
TEST(WebPMuxerAdapter, SlowChangesDoNotDriftAway) {
    struct Row {
        const char* name;
        Quality quality;
        int step;
    } rows[] = {{"default quality, +2 per frame", Quality::defaultQuality(), 2},
                {"quality 50, +1 per frame", Quality{50, false}, 1},
                {"quality 90, +1 per frame", Quality{90, false}, 1}};
    // Must agree with the 40 ms per frame used below to find the source frame's time.
    constexpr double kDelay = 0.04;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Image> frames = brighteningStrip(48, row.step);
        std::vector<std::pair<Image, double>> timed;
        for (const Image& frame : frames)
            timed.emplace_back(frame, kDelay);
        const auto decoded = muxtest::decodeWithPillow(muxToFile(timed, 0, row.quality));
        ASSERT_FALSE(decoded.framesRGBA.empty());

        // Frames libwebp merged show longer; the shown frame at each source frame's time counts.
        std::vector<double> quality;
        std::size_t shown = 0;
        // End time of the decoded frame on show. If libwebp merged source frames 0 and 1, this is
        // 80: at 40 ms decoded frame 0 still counts, and at 80 ms the loop below moves on to frame
        // 1. The size check there keeps the last frame on show to the end.
        int shownUntilMs = decoded.durationsMs[0];
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const int atMs = static_cast<int>(i) * 40;
            while (atMs >= shownUntilMs && shown + 1 < decoded.framesRGBA.size())
                shownUntilMs += decoded.durationsMs[++shown];
            quality.push_back(psnr(frames[i], decoded.framesRGBA[shown]));
        }
        const double worst = *std::min_element(quality.begin(), quality.end());
        // Measured against the first frame's own result, so the limit fits each quality setting. A
        // loss of 3 dB is about twice the mean squared error.
        EXPECT_GE(worst, quality.front() - 3)
            << "first " << quality.front() << " dB, worst " << worst << " dB at frame "
            << std::min_element(quality.begin(), quality.end()) - quality.begin();
    }
}

// Frames reach the sink as soon as they are final (the one before the newest), so that a long
// recording is not held in memory; the header's sizes are completed by finish().
TEST(WebPMuxerAdapter, FailuresAndFramesWrittenAsTheyAreFinal) {
    auto sink = std::make_shared<MemoryByteSink>();
    WebPMuxerAdapter muxer(sink, 0);
    // The failed finish() must leave the muxer usable, as the same object goes on to take frames.
    EXPECT_TRUE(muxtest::throwsMuxError([&] { muxer.finish(); }, MuxError::noFramesAppended()))
        << "finished without frames";
    EXPECT_TRUE(muxtest::throwsMuxError([&] { muxer.append(Image{}, 0.1); }, MuxError::encoderFailed()))
        << "accepted an empty frame";        // a 0 × 0 first frame makes no session
    muxer.append(solid(6, 6, 200, 20, 20), 0.1); // the next frame tries again
    const int64_t header = sink->offset();
    // The RIFF tag, the size and "WEBP" alone take 12 bytes, so more than that must be out
    // already.
    EXPECT_GT(header, 12) << "no header when the first frame came";
    muxer.append(solid(6, 6, 20, 200, 20), 0.1);
    const int64_t firstFrame = sink->offset();
    EXPECT_GT(firstFrame, header) << "the first frame was held after the second came";
    muxer.append(solid(6, 6, 20, 20, 200), 0.1);
    EXPECT_GT(sink->offset(), firstFrame);
    // The refused empty frame is not counted.
    EXPECT_EQ(muxer.frameCount(), 3);
    muxer.finish();
    const std::vector<uint8_t>& bytes = sink->data();
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WEBP");
    // The size is little-endian. The top byte is widened before the shift, since a byte of 128 or
    // more shifted by 24 would overflow a signed int.
    const uint32_t riffSize = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    // The RIFF size leaves out the tag and the size field itself, 8 bytes: a file of 300 bytes
    // stores 292.
    EXPECT_EQ(riffSize + 8, bytes.size());
    EXPECT_THROW(muxer.finish(), MuxError); // the session is finished
}

// A session keeps the heap's freed memory mapped while it encodes (libwebp's per-frame buffers)
// and lets go when it is released; a finished session takes no more frames.
TEST(WebPAnimationEncoder, SessionHoldsTheHeapWhileItLivesAndTakesNothingAfterFinishing) {
    // Taken as a baseline, because the count is shared by the process and need not be zero here.
    const int before = HeapRetention::holders();
    {
        auto sink = std::make_shared<MemoryByteSink>();
        auto first = WebPAnimationEncoder::Session::create(8, 8, 0, Quality{}, sink);
        auto second = WebPAnimationEncoder::Session::create(8, 8, 0, Quality{75, true},
                                                            std::make_shared<MemoryByteSink>());
        ASSERT_TRUE(first && second);
        EXPECT_EQ(HeapRetention::holders(), before + 2);
        ASSERT_TRUE(first->append(solid(8, 8, 10, 20, 30), 0.1));
        ASSERT_TRUE(first->append(solid(8, 8, 30, 20, 10), 0.1));
        ASSERT_TRUE(first->finish());
        EXPECT_EQ(std::string(sink->data().begin() + 8, sink->data().begin() + 12), "WEBP");
        EXPECT_FALSE(first->addFrame(solid(8, 8, 1, 1, 1))) << "a frame after the file was finished";
        EXPECT_FALSE(first->append(solid(8, 8, 1, 1, 1), 0.1));
        EXPECT_FALSE(first->finish()) << "finished twice";
        // Finishing the file does not release the hold; destroying the session does, first by
        // reset() and then at the end of the block.
        EXPECT_EQ(HeapRetention::holders(), before + 2) << "let go before the session was released";
        first.reset();
        EXPECT_EQ(HeapRetention::holders(), before + 1);
    }
    EXPECT_EQ(HeapRetention::holders(), before);
}

// Progress comes once per frame, counted from 1 and with the total, whether or not the frame has a
// source timestamp. An empty list yields no bytes.
TEST(WebPAnimationEncoder, EncodesAFrameListWithProgress) {
    std::vector<ProcessedFrame> frames{{solid(4, 4, 1, 2, 3), 0.1, std::nullopt},
                                       {solid(4, 4, 3, 2, 1), 0.1, 1.0},
                                       {solid(4, 4, 9, 9, 9), 0.1, std::nullopt}};
    std::vector<std::pair<int64_t, int64_t>> calls;
    auto bytes =
        WebPAnimationEncoder::encode(frames, 0, Quality::defaultQuality(),
                                     [&](int64_t done, int64_t total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(bytes);
    EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_FALSE(WebPAnimationEncoder::encode({}, 0, Quality::defaultQuality(), nullptr));
}

} // namespace
} // namespace movlark
