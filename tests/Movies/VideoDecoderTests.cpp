/*
 * Decodes real movies made with the ffmpeg tool and compares the frames with known times, sizes,
 * colours and error texts. A test writes its input into a folder created for it, runs
 * VideoDecoder::decode, and in several cases runs the vdecode command of the dev tool on the same
 * file, so library and tool must agree. One test feeds the decoder with VideoEncoder's own output,
 * another checks pixels against ffmpeg's decoding. The callback given to decode serves both to
 * replace pictures and to ask for a stop halfway through.
 */
#include "Foundation/CurrentTask.hpp"
#include "Decoding/VideoDecoder.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "MovieTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

class VideoDecoderFiles : public ::testing::Test {
protected:
    void SetUp() override { folder = test::makeTempDir("decoder"); }
    std::filesystem::path folder;
};

TEST_F(VideoDecoderFiles, TimesFramesFromTheFirstPicture) {
    const auto movie = folder / "offset.mp4";
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-output_ts_offset", "1.5",
                  "-c:v", "libx264", "-pix_fmt", "yuv420p", movie.string()});
    // Guards the test's premise: the stream must really start at 1.5 s, or the zero-based times
    // below would prove nothing. The probe gives the start time as text, hence the conversion.
    ASSERT_NEAR(std::stod(test::probe(movie)["streams"][0].at("start_time").get<std::string>()), 1.5, 1e-6);

    const auto frames = VideoDecoder::decode(movie);
    // 2 s at 25 pictures a second make 50. The check is fatal because a wrong count would make the
    // times below meaningless.
    ASSERT_EQ(frames.size(), 50u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        // Times count from the first picture, not from the file's zero: frame 49 stands at 49 / 25
        // = 1.96 s, although the file places it at 3.46 s.
        EXPECT_NEAR(frames[i].timestamp, static_cast<double>(i) / 25.0, 1e-9);
        EXPECT_EQ(frames[i].sourceTimestamp, frames[i].timestamp);
        EXPECT_FALSE(frames[i].duration);
        EXPECT_EQ(frames[i].image.width(), 160);
        EXPECT_EQ(frames[i].image.height(), 120);
    }
    // Stricter than the tolerance in the loop: the first time must be exactly zero, with no
    // rounding residue from taking off the 1.5 s.
    EXPECT_EQ(frames[0].timestamp, 0.0);

    const auto tool = test::runProgram({test::devTool().string(), "vdecode", movie.string()});
    EXPECT_EQ(tool.exitCode, 0) << tool.err;
    EXPECT_EQ(tool.out, "frames: 50\nsize: 160x120\nfirst: 0.000000\nlast: 1.960000\n");
}

TEST_F(VideoDecoderFiles, ReadsBackWhatTheEncoderWrote) {
    std::vector<ProcessedFrame> written;
    // Eight frames of 0.125 s fill one second, which matches the 8 fps passed to the encoder.
    for (int i = 0; i < 8; ++i)
        written.push_back(
            {SyntheticFrameGenerator::makeFrame(SyntheticFrameGenerator::Pattern::solid, 96, 64, i), 0.125,
             std::nullopt});
    const auto movie = folder / "solid.mp4";
    ASSERT_TRUE(VideoEncoder::encode(written, 8, {}, movie));

    const auto frames = VideoDecoder::decode(movie);
    // At least 8, not exactly 8: the encoder closes a movie with its last picture once more, so a
    // ninth frame may come back. Only the eight that were written are compared.
    ASSERT_GE(frames.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(frames[i].timestamp, 0.125 * static_cast<double>(i), 1e-9);
        // The centre of the 96x64 picture, well away from the edges.
        const auto expected = written[i].image.pixelBGRA(48, 32);
        const auto actual = frames[i].image.pixelBGRA(48, 32);
        // Pixels come as blue, green, red, alpha, so the indices run 2, 1, 0 to hand over red
        // first. The margin of 6 leaves room for lossy compression and the trip through YUV.
        EXPECT_TRUE(
            test::colourNear({actual[2], actual[1], actual[0]}, {expected[2], expected[1], expected[0]}, 6));
        EXPECT_EQ(actual[3], 255);
    }
}

// Widths whose rows do not fill whole 16-pixel blocks: the converter must keep every pixel of the
// last column and row and write nothing outside the picture. (A write past the buffer is only
// seen by an optimised build or valgrind; the sanitizers do not instrument libswscale.)
TEST_F(VideoDecoderFiles, PicturesOfAnyWidthMatchWhatFFmpegDecodes) {
    struct Row {
        int width, height;
    };
    // The widths leave 12, 10, 8 and 8 pixels over after whole blocks of 16 (300 = 18 * 16 + 12).
    // Only the height 200 leaves a partial block too. All sizes are even, as yuv420p halves both
    // directions for colour.
    const Row rows[] = {{300, 200}, {314, 96}, {1080, 192}, {1320, 64}};
    for (const Row& row : rows) {
        const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
        SCOPED_TRACE(size);
        const auto movie = folder / ("testsrc-" + size + ".mp4");
        test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=10", "-t", "1", "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", movie.string()});

        const auto frames = VideoDecoder::decode(movie);
        const auto reference = test::decodeRGB(movie, row.width, row.height);
        ASSERT_EQ(frames.size(), 10u);
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(reference.count(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const Image& image = frames[i].image;
            ASSERT_EQ(image.width(), row.width);
            ASSERT_EQ(image.height(), row.height);
            EXPECT_NEAR(frames[i].timestamp, 0.1 * static_cast<double>(i), 1e-9);
            int worst = 0, worstX = 0, worstY = 0;
            for (int y = 0; y < row.height; ++y)
                for (int x = 0; x < row.width; ++x) {
                    const auto ours = image.pixelBGRA(x, y);
                    const auto theirs = reference.pixel(i, x, y);
                    // The largest gap over the three colours, with channel order swapped because
                    // the reference is RGB. Alpha joins in as its distance from 255, so an alpha
                    // of 240 counts as 15 and fails like a wrong colour.
                    const int difference =
                        std::max({std::abs(ours[2] - theirs[0]), std::abs(ours[1] - theirs[1]),
                                  std::abs(ours[0] - theirs[2]), 255 - ours[3]});
                    // Only the worst pixel is kept, so a bad frame gives one message with its
                    // position instead of up to 60000 for a 300x200 picture.
                    if (difference > worst) worst = difference, worstX = x, worstY = y;
                }
            EXPECT_LE(worst, 6) << "at (" << worstX << ", " << worstY << ")";
        }

        const auto tool = test::runProgram({test::devTool().string(), "vdecode", movie.string()});
        EXPECT_EQ(tool.exitCode, 0) << tool.err;
        EXPECT_EQ(tool.out, "frames: 10\nsize: " + size + "\nfirst: 0.000000\nlast: 0.900000\n");
    }
}

TEST_F(VideoDecoderFiles, DownscaleRunsOncePerReturnedFrame) {
    const auto movie = folder / "small.mp4";
    test::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264", movie.string()});
    int calls = 0;
    // A picture the decoder could not have produced itself. Finding its storage in the results
    // shows that the callback's return value is what gets stored, without a pixel copy.
    const Image tiny = Image::transparent(2, 2);
    const auto frames = VideoDecoder::decode(movie, [&](const Image& image) {
        ++calls;
        // The callback receives the picture at full size, before any reduction.
        EXPECT_EQ(image.width(), 64);
        return tiny;
    });
    EXPECT_EQ(calls, static_cast<int>(frames.size()));
    EXPECT_EQ(frames.size(), 10u);
    for (const auto& frame : frames)
        EXPECT_TRUE(frame.image.sharesStorageWith(tiny));
}

TEST_F(VideoDecoderFiles, FilesWithoutPicturesFailWithTheirOwnTexts) {
    const auto audioOnly = folder / "voice.m4a";
    test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", audioOnly.string()});
    const auto truncated = folder / "killed.mp4";
    {
        const auto movie = folder / "whole.mp4";
        test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264",
                      movie.string()});
        std::ifstream in(movie, std::ios::binary);
        std::string head(2000, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the decoder opens the file.
        std::ofstream(truncated, std::ios::binary) << head; // moov comes last: it is gone
    }
    struct Row {
        std::filesystem::path file;
        VideoDecoderError::Kind kind;
        std::string descriptionStart;
    };
    const Row rows[] = {
        {audioOnly, VideoDecoderError::Kind::noVideoTrack,
         "No video track in voice.m4a. The file may be empty or truncated - a recording that was killed "
         "rather than "
         "stopped cleanly never gets its moov atom written."},
        {truncated, VideoDecoderError::Kind::readFailed, "Could not read killed.mp4: "},
        {folder / "absent.mp4", VideoDecoderError::Kind::readFailed,
         "Could not read absent.mp4: No such file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.filename().string());
        try {
            VideoDecoder::decode(row.file);
            // Reached only when decode returns normally, so a missing exception is reported as a
            // failure.
            ADD_FAILURE() << "decoded";
        } catch (const VideoDecoderError& error) {
            EXPECT_EQ(error.kind(), row.kind);
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a test for a prefix. Text after the prefix, such as the detailed reason of a
            // read failure, is left open.
            EXPECT_EQ(error.description().rfind(row.descriptionStart, 0), 0u) << error.description();
            // This text contains no outside reason, so it is compared to its last character.
            if (row.kind == VideoDecoderError::Kind::noVideoTrack) {
                EXPECT_EQ(error.description(), row.descriptionStart);
            }
        }
    }
    // The tool reports the same text on its error stream and ends with code 1.
    const auto tool = test::runProgram({test::devTool().string(), "vdecode", audioOnly.string()});
    EXPECT_EQ(tool.exitCode, 1);
    EXPECT_EQ(tool.err.rfind("No video track in voice.m4a.", 0), 0u) << tool.err;
}

TEST_F(VideoDecoderFiles, CancellationEndsTheCallBeforeTheNextSample) {
    const auto movie = folder / "long.mp4";
    test::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=3", "-c:v", "libx264", movie.string()});
    std::stop_source stop;
    // The token reaches decode through the current task, not as an argument, so the scope must be
    // alive during the call.
    CurrentTask::Scope scope(stop.get_token());
    int seen = 0;
    EXPECT_THROW(VideoDecoder::decode(movie,
                                      [&](const Image& image) {
                                          // The stop is requested inside the third of 30 pictures,
                                          // and the callback still returns normally. The decoder
                                          // has to notice it before handing over a fourth, which
                                          // is why the count stays at 3.
                                          if (++seen == 3) stop.request_stop();
                                          return image;
                                      }),
                 CancellationError);
    EXPECT_EQ(seen, 3);
}

} // namespace
} // namespace movlark
