/*
 * Encodes small pictures against explicit start times and checks that the timing survives into the
 * written file. The transform callback returns each picture unchanged and serves only to record
 * the time it is handed. The file is then read back independently, GIFs through giflib and video
 * through ffprobe. This covers both what the encoder tells its callback and what a player would
 * see.
 */
#include "EncoderTestSupport.hpp"
#include "GIFReading.hpp"

#include "Encoding/FrameTimeline.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Encoding/VideoEncoder.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using test::Bytes;

// Neighbouring pictures must differ clearly, or they could be taken for repeats. Red moves by 37,
// or by 163 when it wraps, and repeats only after 200 pictures: picture 0 is (20, 0, 250) and
// picture 1 is (57, 91, 247).
std::vector<Bytes> distinctBlobs(int count, int width = 16, int height = 12) {
    std::vector<Bytes> blobs;
    for (int i = 0; i < count; ++i)
        blobs.push_back(test::pngBlob({static_cast<uint8_t>(20 + (i * 37) % 200), static_cast<uint8_t>((i * 91) % 256),
                                       static_cast<uint8_t>(250 - i * 3 % 200)},
                                      width, height));
    return blobs;
}

FrameTimeline everyFrameAt(int count, double fps) {
    return FrameTimeline::uniform(count, fps);
}

// The second pass of a GIF over its budget halves the rate by dropping frames, not by doubling
// every delay: the file lasts as long as the recording, and a drawing made at 1 s still shows
// from 1 s.
TEST(TimelineEncode, HalfRateThinsFramesAndKeepsDurationAndAnnotationTimes) {
    const InMemoryFrameStore store(distinctBlobs(48));
    const FrameTimeline timeline = everyFrameAt(48, 24); // 2 s
    struct Row {
        double maxFps;
        std::size_t frames;
    } rows[] = {{24, 48}, {12, 24}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "maxFps " << row.maxFps);
        const fs::path out = test::makeTempDir() / "half.gif";
        std::vector<double> transformTimes;
        ASSERT_TRUE(GIFEncoder::encodeCompressed(
            store, timeline, row.maxFps, 0, false, false, OutputFormat::gif, out, {},
            [&](const Image& image, double t) {
                transformTimes.push_back(t);
                return image;
            },
            {1.0}));
        const test::ReadGIF gif = test::readGIF(test::readFileBytes(out));
        EXPECT_EQ(gif.delaysCentiseconds.size(), row.frames);
        // The sum is 2 s in centiseconds for both rates, so thinning must hand the time of a
        // dropped frame to a kept one.
        EXPECT_EQ(std::accumulate(gif.delaysCentiseconds.begin(), gif.delaysCentiseconds.end(), 0), 200);
        // A frame lasts 8.33 centiseconds at 12 fps and 4.17 at 24. Rounding along the time line
        // gives 8 or 9, and 4 or 5, so these are the lower bounds.
        for (int delay : gif.delaysCentiseconds)
            EXPECT_GE(delay, row.maxFps == 12 ? 8 : 4);
        // Each entry is given its own start; the 1 s mark is one of them.
        EXPECT_EQ(transformTimes.size(), row.frames);
        EXPECT_NE(std::find_if(transformTimes.begin(), transformTimes.end(),
                               [](double t) { return std::abs(t - 1.0) < 1e-9; }),
                  transformTimes.end());
    }
}

// Changes arrive only when the picture changes: a still stretch is one long frame, and a drawing
// made during it splits it where the drawing was made.
TEST(TimelineEncode, StillStretchesAreLongFramesSplitAtDrawings) {
    const InMemoryFrameStore store(distinctBlobs(3));
    // Three pictures start at 0, 0.1 and 2 s, and the last one is held until 3 s.
    const FrameTimeline timeline({0.0, 0.1, 2.0}, 3.0);
    const fs::path out = test::makeTempDir() / "still.gif";
    std::vector<double> transformTimes;
    ASSERT_TRUE(GIFEncoder::encodeCompressed(
        store, timeline, 24, 0, true, true, OutputFormat::gif, out, {},
        [&](const Image& image, double t) {
            transformTimes.push_back(t);
            return image;
        },
        {1.2}));
    // The mark at 1.2 s cuts the second picture's 0.1 to 2.0 s stretch into 1.1 s and 0.8 s. Three
    // stored pictures thus become four frames, which still add up to 3 s.
    EXPECT_EQ(test::readGIF(test::readFileBytes(out)).delaysCentiseconds, (std::vector<int>{10, 110, 80, 100}));
    // The split picture goes through the transform twice, once for each part, so a drawing can
    // appear in the second part alone.
    EXPECT_EQ(transformTimes, (std::vector<double>{0.0, 0.1, 1.2, 2.0}));
}

TEST(TimelineEncode, VideoFollowsCaptureTimes) {
    const auto ffprobe = test::requireProgram("ffprobe", "ffmpeg");
    const InMemoryFrameStore store(distinctBlobs(3, 64, 48));
    const FrameTimeline timeline({0.0, 0.5, 1.5}, 2.5);
    const fs::path out = test::makeTempDir() / "timed.mp4";
    std::vector<double> transformTimes;
    ASSERT_TRUE(VideoEncoder::encodeCompressed(store, timeline, 30, false, out, {}, {},
                                               [&](const Image& image, double t) {
                                                   transformTimes.push_back(t);
                                                   return image;
                                               }));
    // Compared exactly: the callback must receive the capture times themselves, not times snapped
    // to the 30 fps grid.
    EXPECT_EQ(transformTimes, (std::vector<double>{0.0, 0.5, 1.5}));
    const test::RunResult probe =
        test::runProgram({ffprobe.string(), "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time", "-of", "csv=p=0", out.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    std::vector<double> times;
    std::istringstream lines(probe.out);
    // Blank lines are skipped because std::stod throws on an empty string.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    // Packets are listed in stored order, which can differ from display order when a codec
    // reorders frames.
    std::sort(times.begin(), times.end());
    // Stops the test here if there are too few packets, since the lines below index the first
    // three. More are allowed.
    ASSERT_GE(times.size(), 3u);
    EXPECT_NEAR(times[0], 0.0, 0.01);
    EXPECT_NEAR(times[1], 0.5, 0.01);
    EXPECT_NEAR(times[2], 1.5, 0.01);
    // Packet start times cannot show how long the last picture stays up. It starts at 1.5 s and
    // must hold until 2.5 s, so the container's duration is checked as well.
    const test::RunResult duration = test::runProgram(
        {ffprobe.string(), "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out.string()});
    ASSERT_EQ(duration.exitCode, 0);
    EXPECT_NEAR(std::stod(duration.out), 2.5, 0.05);
}

} // namespace
} // namespace movlark
