/*
 * Checks how VideoRemuxer places, resizes, copies and times video. The first two tests are pure
 * arithmetic and touch no files. The fixture tests have ffmpeg make a blue clip with sound in a
 * temporary folder, run an operation on it, then probe the result, decode it back to RGB or
 * compare its bytes. Some destinations hold the text "earlier" beforehand, so a replaced file can
 * be told from one left alone.
 */
#include "Decoding/VideoDecoderError.hpp"
#include "Decoding/VideoRemuxer.hpp"
#include "MovieTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(VideoRemuxer, PlacesThePictureByFitMode) {
    struct Row {
        const char* name;
        Size natural;
        SizeSpec size;
        FitMode mode;
        Rect expected;
    };
    const Row rows[] = {
        {"contain", {1920, 1080}, {1080, 1080}, FitMode::contain, {0, 236.25, 1080, 607.5}},
        {"cover", {1920, 1080}, {1080, 1080}, FitMode::cover, {-420, 0, 1920, 1080}},
        {"stretch", {1920, 1080}, {1080, 1080}, FitMode::stretch, {0, 0, 1080, 1080}},
        {"contain, taller than wide", {100, 400}, {200, 200}, FitMode::contain, {75, 0, 50, 200}},
        {"fractional natural size is truncated",
         {200.9, 100.5},
         {100, 100},
         FitMode::contain,
         {0, 25, 100, 50}},
        {"empty picture fills the canvas", {0.7, 100}, {64, 48}, FitMode::contain, {0, 0, 64, 48}},
    };
    // In the truncation row 200.9 × 100.5 counts as 200 × 100, which halves to exactly 100 × 50.
    // In the last row 0.7 truncates to a width of zero, which has no usable aspect ratio, so the
    // whole canvas is expected.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Rect rect = VideoRemuxer::placement(row.natural, row.size, row.mode);
        EXPECT_DOUBLE_EQ(rect.x, row.expected.x);
        EXPECT_DOUBLE_EQ(rect.y, row.expected.y);
        EXPECT_DOUBLE_EQ(rect.width, row.expected.width);
        EXPECT_DOUBLE_EQ(rect.height, row.expected.height);
    }
}

// The duration is a whole number of 1/600 s ticks: 600 / 30 is 20, and 600 / 7 = 85.71 rounds up
// to 86. Zero, negative and NaN rates share the fallback of 10 ticks.
TEST(VideoRemuxer, FrameDurationFollowsTheStatedRate) {
    EXPECT_DOUBLE_EQ(VideoRemuxer::frameDuration(30), 20.0 / 600);
    EXPECT_DOUBLE_EQ(VideoRemuxer::frameDuration(0), 10.0 / 600) << "no stated rate: 1/60 s";
    EXPECT_DOUBLE_EQ(VideoRemuxer::frameDuration(-5), 10.0 / 600);
    EXPECT_DOUBLE_EQ(VideoRemuxer::frameDuration(std::nan("")), 10.0 / 600);
    EXPECT_DOUBLE_EQ(VideoRemuxer::frameDuration(7), 86.0 / 600) << "on the 600 timescale";
}

class VideoRemuxerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::makeTempDir("remux");
        source = folder / "blue.mp4";
        // Blue stands out from the red padding used below, and 640 × 360 has the same 16:9 shape
        // as the placement table's first rows. Ten frames in one second give the frame count and
        // rate that later tests expect.
        test::ffmpeg({"-f", "lavfi", "-i", "color=c=0x0000FF:size=640x360:rate=10:duration=1", "-f", "lavfi",
                      "-i", "sine=duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                      "-shortest", source.string()});
    }
    std::filesystem::path folder, source;
};

TEST_F(VideoRemuxerFiles, ResizeToASquareWithRedBars) {
    const auto out = folder / "square.mp4";
    // The output path is already taken, so the run also has to replace an existing file.
    std::ofstream(out) << "earlier";
    // This goes through the command line tool, so the parsing of size, fit mode and pad colour is
    // covered along with the resize.
    const auto tool = test::runProgram({test::devTool().string(), "remux", "resize", source.string(),
                                        out.string(), "1080x1080", "contain", "--pad", "#FF0000"});
    ASSERT_EQ(tool.exitCode, 0) << tool.err;

    const auto info = test::probe(out);
    int videoStreams = 0, audioStreams = 0;
    for (const auto& stream : info.at("streams")) {
        if (stream.at("codec_type") == "video") {
            ++videoStreams;
            EXPECT_EQ(stream.at("codec_name"), "h264");
            EXPECT_EQ(stream.at("width"), 1080);
            EXPECT_EQ(stream.at("height"), 1080);
            EXPECT_EQ(stream.at("nb_frames"), "10") << "one frame per 1/10 s for the second";
        } else {
            ++audioStreams;
            EXPECT_EQ(stream.at("codec_name"), "aac");
        }
    }
    EXPECT_EQ(videoStreams, 1);
    EXPECT_EQ(audioStreams, 1) << "the audio is carried over";

    const auto rgb = test::decodeRGB(out, 1080, 1080);
    ASSERT_GE(rgb.count(), 1u);
    // The picture is 1080 × 607.5 from y = 236.25; red above and below.
    for (int y : {5, 200, 880, 1075})
        EXPECT_TRUE(test::colourNear(rgb.pixel(0, 540, y), {255, 0, 0}, 12)) << y;
    // The sampled rows keep at least 8 pixels away from the picture's edges at 236.25 and 843.75,
    // so scaling and lossy coding at the border don't disturb the colours.
    for (int y : {245, 540, 835})
        EXPECT_TRUE(test::colourNear(rgb.pixel(0, 540, y), {0, 0, 255}, 12)) << y;
    EXPECT_EQ(test::fileNames(folder), (std::vector<std::string>{"blue.mp4", "square.mp4"}))
        << "no part file";
}

// Neither mode may leave a bar, so rows near the top and bottom must be blue and not the red pad
// colour. Under contain the picture would be 36 rows tall, from 14 to 50, and both sampled rows
// would be red.
TEST_F(VideoRemuxerFiles, CoverFillsTheCanvasAndStretchSqueezes) {
    for (FitMode mode : {FitMode::cover, FitMode::stretch}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        const auto out = folder / "fit.mp4";
        VideoRemuxer::resize(source, out, SizeSpec{64, 64}, mode, Color{1, 0, 0, 1});
        const auto rgb = test::decodeRGB(out, 64, 64);
        ASSERT_GE(rgb.count(), 1u);
        EXPECT_TRUE(test::colourNear(rgb.pixel(0, 32, 2), {0, 0, 255}, 16));
        EXPECT_TRUE(test::colourNear(rgb.pixel(0, 32, 61), {0, 0, 255}, 16));
    }
}

TEST_F(VideoRemuxerFiles, NoVideoTrackLeavesTheDestinationAlone) {
    const auto audioOnly = folder / "voice.m4a";
    test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", audioOnly.string()});
    const auto out = folder / "out.mp4";
    std::ofstream(out) << "earlier";
    // A plain try block is used because the error's kind and text are examined as well as the
    // throw itself.
    try {
        VideoRemuxer::resize(audioOnly, out, SizeSpec{64, 64}, FitMode::contain, Color{});
        ADD_FAILURE() << "resized";
    } catch (const VideoDecoderError& error) {
        EXPECT_EQ(error.kind(), VideoDecoderError::Kind::noVideoTrack);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the rest of the message free.
        EXPECT_EQ(
            error.description().rfind("No video track in voice.m4a. The file may be empty or truncated", 0),
            0u);
    }
    EXPECT_EQ(test::readFileText(out), "earlier");
    EXPECT_THROW(VideoRemuxer::nominalFrameRate(audioOnly), VideoDecoderError);
}

TEST_F(VideoRemuxerFiles, CopyAndFrameRate) {
    EXPECT_FLOAT_EQ(VideoRemuxer::nominalFrameRate(source), 10.0f);
    const auto out = folder / "copy.mp4";
    std::ofstream(out) << "earlier";
    VideoRemuxer::copy(source, out);
    EXPECT_EQ(test::readFileText(out), test::readFileText(source));
    // An absent source and a folder as source must both fail before the earlier copy at the
    // destination is touched.
    EXPECT_THROW(VideoRemuxer::copy(folder / "absent.mp4", out), std::filesystem::filesystem_error);
    EXPECT_THROW(VideoRemuxer::copy(folder, out), std::filesystem::filesystem_error);
    EXPECT_EQ(test::readFileText(out), test::readFileText(source)) << "a failed copy leaves the file there";

    // Onto itself: the file stays whole.
    VideoRemuxer::copy(out, out);
    EXPECT_EQ(test::readFileText(out), test::readFileText(source));

    // A link at the destination is replaced, its target left alone.
    std::ofstream(folder / "target") << "target";
    std::filesystem::create_symlink(folder / "target", folder / "link.mp4");
    VideoRemuxer::copy(source, folder / "link.mp4");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "link.mp4"));
    EXPECT_EQ(test::readFileText(folder / "link.mp4"), test::readFileText(source));
    EXPECT_EQ(test::readFileText(folder / "target"), "target");
    // The exact listing also shows that none of the copies, failed ones included, left a temporary
    // file behind.
    EXPECT_EQ(test::fileNames(folder),
              (std::vector<std::string>{"blue.mp4", "copy.mp4", "link.mp4", "target"}));
}

} // namespace
} // namespace movlark
