/*
 * Encodes short synthetic frame lists to real files and checks the result, the progress reports,
 * the log and what remains in the folder. Successful runs are judged by the file's leading bytes
 * and by ffprobe, a reader independent of the encoder. Failing runs cover three causes with
 * different outcomes: frames that cannot be muxed and a cancelled run throw EncodingFailure and
 * log a line, an empty list throws it silently, and a missing folder surfaces as a file system
 * error. The tests share a fixture that gives them a folder, whose complete listing shows whether
 * anything was left behind.
 */
#include "Foundation/CurrentTask.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"
#include "MovieTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Pattern = SyntheticFrameGenerator::Pattern;

// Builds frames of one size and one delay, passing the index to the generator as its last
// argument. With the defaults, six frames are 48x32 and last 0.6 s in all.
std::vector<ProcessedFrame> frames(int count, int width = 48, int height = 32, double delay = 0.1) {
    std::vector<ProcessedFrame> list;
    for (int i = 0; i < count; ++i)
        list.push_back(
            {SyntheticFrameGenerator::makeFrame(Pattern::solid, width, height, i), delay, std::nullopt});
    return list;
}

// GoogleTest makes a new fixture object and calls SetUp for each test, so the folder is requested
// anew every time and the listings hold just the files of the running test.
class SequenceEncoderFiles : public ::testing::Test {
protected:
    void SetUp() override { folder = test::makeTempDir("sequence"); }

    std::vector<std::string> names() const { return test::fileNames(folder); }

    std::filesystem::path folder;
};

TEST_F(SequenceEncoderFiles, WritesEachFormatOverAnEarlierFile) {
    struct Row {
        OutputFormat format;
        const char* name;
        std::string magic; // the file's first bytes
        // WebP is a RIFF file: "RIFF" and a 4-byte size come before "WEBP", hence 8. An MP4 starts
        // with a 4-byte box size before "ftyp", hence 4.
        int magicOffset;
    };
    const Row rows[] = {
        {OutputFormat::gif, "out.gif", "GIF89a", 0},
        {OutputFormat::webp, "out.webp", "WEBP", 8},
        {OutputFormat::apng, "out.png", "\x89PNG", 0},
        {OutputFormat::mp4, "out.mp4", "ftyp", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = folder / row.name;
        // The temporary stream is closed at the end of this statement, so the old content is on
        // disk before the encoder starts.
        std::ofstream(out) << "earlier";
        std::vector<std::tuple<RenderPhase, int64_t, int64_t>> calls;
        const int64_t size = SequenceEncoder::encode(
            frames(6), row.format, out, 0, PaletteStrategy::perFrame, false, std::nullopt,
            [&](RenderPhase phase, int64_t done, int64_t total) { calls.emplace_back(phase, done, total); });
        EXPECT_EQ(size, static_cast<int64_t>(std::filesystem::file_size(out)));
        EXPECT_EQ(test::readFileText(out).substr(row.magicOffset, row.magic.size()), row.magic);
        ASSERT_FALSE(calls.empty());
        // Only the last report is pinned down: all 6 frames done, in the encode phase. How many
        // reports come before it is left open.
        EXPECT_EQ(calls.back(), std::make_tuple(RenderPhase::encode, int64_t{6}, int64_t{6}));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"out.gif", "out.mp4", "out.png", "out.webp"}))
        << "no part files";

    // Independent readers see every frame (ffmpeg reads GIF and APNG but not animated WebP).
    for (const char* name : {"out.gif", "out.png"}) {
        SCOPED_TRACE(name);
        // With -count_frames ffprobe decodes the stream and counts what it reads instead of
        // relying on a count stored in the file; csv=p=0 leaves the bare number on the line.
        const auto counted = test::runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                               "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                                               "csv=p=0", (folder / name).string()});
        EXPECT_EQ(counted.out, "6\n") << counted.err;
    }
}

TEST_F(SequenceEncoderFiles, AFailedMuxKeepsTheEarlierFileAndLogs) {
    auto mixed = frames(4);
    // One frame 50 wide among frames 48 wide is enough to make the canvas inconsistent. It comes
    // second, so the first frame is a good one.
    mixed[1].image = SyntheticFrameGenerator::makeFrame(Pattern::solid, 50, 32, 1);
    for (OutputFormat format : {OutputFormat::gif, OutputFormat::apng}) {
        SCOPED_TRACE(std::string(rawValue(format)));
        const auto out = folder / ("earlier." + std::string(fileExtension(format)));
        std::ofstream(out, std::ios::binary) << "earlier bytes\n";
        // A capture made inside the loop belongs to one format, so the GIF's log line cannot
        // satisfy the check for APNG.
        test::LogCapture log;
        // A try block is used instead of EXPECT_THROW because the format carried by the exception
        // is checked as well. An exception of another type escapes and fails the test.
        try {
            SequenceEncoder::encode(mixed, format, out, 0, PaletteStrategy::auto_, false, std::nullopt);
            ADD_FAILURE() << "encoded";
        } catch (const SequenceEncoder::EncodingFailure& failure) {
            EXPECT_EQ(failure.format(), format);
        }
        EXPECT_EQ(test::readFileText(out), "earlier bytes\n");
        EXPECT_TRUE(log.contains("MovlarkCore: " + std::string(label(format)) +
                                 " mux failed: " + MuxError::inconsistentCanvas().description()))
            << ::testing::PrintToString(log.lines());
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"earlier.gif", "earlier.png"}));

    // The developer tool shows the same from a shell.
    const auto out = folder / "earlier.gif";
    // The tool is a separate process, out of reach of the log capture, so the same message is
    // looked for in its standard error. The destination still holds the bytes written for the GIF
    // pass of the loop above.
    const auto tool =
        test::runProgram({test::devTool().string(), "seq", "--format", "gif", "--size", "40x30", "--frames",
                          "4", "--fps", "10", "--mixed-sizes", "--out", out.string()});
    EXPECT_EQ(tool.exitCode, 1);
    EXPECT_NE(tool.err.find("MovlarkCore: GIF mux failed: " + MuxError::inconsistentCanvas().description()),
              std::string::npos)
        << tool.err;
    EXPECT_EQ(test::readFileText(out), "earlier bytes\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"earlier.gif", "earlier.png"}));
}

TEST_F(SequenceEncoderFiles, NothingToEncodeFailsWithoutALogLine) {
    test::LogCapture log;
    try {
        SequenceEncoder::encode({}, OutputFormat::gif, folder / "empty.gif", 0, PaletteStrategy::auto_, false,
                                {});
        ADD_FAILURE() << "encoded";
    } catch (const SequenceEncoder::EncodingFailure& failure) {
        EXPECT_EQ(failure.format(), OutputFormat::gif);
    }
    // No log line and no file: an empty list is told apart from a failed mux only by the silent
    // log, since both throw the same exception type.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(names().empty());

    // A folder that does not exist is the file system's error, not an encoding failure.
    EXPECT_THROW(SequenceEncoder::encode(frames(2), OutputFormat::webp, folder / "missing" / "x.webp", 0,
                                         PaletteStrategy::auto_, false, {}),
                 std::filesystem::filesystem_error);
}

TEST_F(SequenceEncoderFiles, CancellingIsLoggedAsAMuxFailure) {
    test::LogCapture log;
    std::stop_source stop;
    // The scope hands the stop token to the code running under it, as encode takes no token
    // argument. It has to stay alive until encode returns.
    CurrentTask::Scope scope(stop.get_token());
    try {
        SequenceEncoder::encode(frames(5), OutputFormat::webp, folder / "cancelled.webp", 0,
                                PaletteStrategy::auto_, false, {}, [&](RenderPhase, int64_t done, int64_t) {
                                    // The stop is requested from inside the progress callback,
                                    // after 2 of 5 frames, so the cancellation lands in the middle
                                    // of the run without depending on timing.
                                    if (done == 2) stop.request_stop();
                                });
        ADD_FAILURE() << "encoded";
    } catch (const SequenceEncoder::EncodingFailure& failure) {
        EXPECT_EQ(failure.format(), OutputFormat::webp);
    }
    // The caller sees an ordinary EncodingFailure; that the cause was a cancellation shows only in
    // the text of the log line.
    EXPECT_TRUE(log.contains("MovlarkCore: WebP mux failed: " + std::string(CancellationError().what())))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(names().empty());
}

TEST_F(SequenceEncoderFiles, MP4TakesTheFramesRateWhenNoneIsGiven) {
    const auto out = folder / "rate.mp4";
    const int64_t size = SequenceEncoder::encode(frames(12, 64, 48, 0.125), OutputFormat::mp4, out, 0,
                                                 PaletteStrategy::auto_, false, std::nullopt);
    EXPECT_EQ(size, static_cast<int64_t>(std::filesystem::file_size(out)));
    const auto video = test::probe(out)["streams"][0];
    // The rate follows from the delay: 1 / 0.125 s is 8 frames a second, which ffprobe writes as
    // the fraction 8/1.
    EXPECT_EQ(video.at("r_frame_rate"), "8/1");
    EXPECT_EQ(video.at("nb_frames"), "12");
    EXPECT_EQ(names(), std::vector<std::string>{"rate.mp4"});
}

} // namespace
} // namespace movlark
