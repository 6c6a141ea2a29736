/*
 * Writes edited animations to disk and reads them back, to check that the files hold what the
 * edits ask for. Most tests start from tenFrameFile, call a write method of GIFEditor, and then
 * look at the result through GIFDecoder, with Pillow as a second reader in the format test. The
 * failure cases check three things together: the returned bool, what is at the destination
 * afterwards, and the captured log. The last test runs the same edits through the developer tool
 * as a separate process and compares its exit code and printed summary.
 */
#include "Editing/GIFEditor.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Decoding/GIFDecoder.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Range = GIFEditor::ClosedRange;
using BGRA = std::array<uint8_t, 4>;
using test::solidBGRA;

// Ten 64 x 48 frames of distinct colours; frame i is shown (i + 2) hundredths
// of a second (a GIF gives no frame less than 2).
GIFFile tenFrameFile() {
    // The channel values stay within a byte: blue climbs from 0 to 180 while green falls from 200
    // to 65.
    std::vector<ProcessedFrame> frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back(ProcessedFrame{solidBGRA(64, 48, {uint8_t(20 * i), uint8_t(200 - 15 * i), 90, 255}),
                                        (i + 2) / 100.0, std::nullopt});
    GIFFile file;
    // The canvas size has to match the pictures, because appending fits new frames to it and the
    // output is expected to have it.
    file.frames = std::move(frames);
    file.pixelWidth = 64;
    file.pixelHeight = 48;
    return file;
}

// What an independent reader (Pillow) sees in a written file.
struct Written {
    // The size is taken from the first frame and stays 0 x 0 for a file without frames, so an
    // empty read fails the size comparison without indexing into an empty list.
    std::size_t frames = 0;
    int width = 0, height = 0;
    std::vector<int> durationsMs;
};

Written readBack(const fs::path& file) {
    std::vector<test::ReferenceFrame> frames = test::pillowFrames(file);
    Written written;
    written.frames = frames.size();
    if (!frames.empty()) {
        written.width = frames[0].width;
        written.height = frames[0].height;
    }
    for (const auto& frame : frames)
        written.durationsMs.push_back(frame.durationMs);
    return written;
}

// The five edits, each written in the three animation formats, give the frame
// counts, delays and sizes the edit asks for, read back by Pillow and by our
// own decoder.
TEST(GIFEditorWrite, EditsWriteTheExpectedAnimations) {
    // The file and the extra frame are captured by reference in the table's lambdas, so they must
    // be declared before it and outlive the loops.
    const GIFFile file = tenFrameFile();
    const fs::path dir = test::makeTempDir();
    const std::vector<ProcessedFrame> extra{
        ProcessedFrame{solidBGRA(32, 12, {255, 255, 255, 255}), 0.5, std::nullopt}};
    // Expected durations are in milliseconds, and frame i lasts (i + 2) * 10 of them. Trimming to
    // 2...5 therefore gives 40 to 70, deleting frame 3 drops the 50, and deleting the union 1...4
    // drops 30 to 60. The middle crop halves 64 x 48 to 32 x 24.
    struct Edit {
        const char* name;
        std::function<bool(OutputFormat, const fs::path&)> write;
        std::vector<int> durationsMs;
        int width, height;
    } edits[] = {
        {"trim 2...5",
         [&](OutputFormat f, const fs::path& p) {
             return GIFEditor::writeTrimmed(file, {2, 5}, f, 0, p);
         },
         {40, 50, 60, 70},
         64,
         48},
        {"delete {-1, 3, 99}",
         [&](OutputFormat f, const fs::path& p) {
             return GIFEditor::writeRemoving(file, {-1, 3, 99}, f, 0, p);
         },
         {20, 30, 40, 60, 70, 80, 90, 100, 110},
         64,
         48},
        {"delete ranges 1...2 and 2...4",
         [&](OutputFormat f, const fs::path& p) {
             return GIFEditor::writeRemovingRanges(file, {{1, 2}, {2, 4}}, f, 0, p);
         },
         {20, 70, 80, 90, 100, 110},
         64,
         48},
        {"crop the middle quarter",
         [&](OutputFormat f, const fs::path& p) {
             return GIFEditor::writeCropped(file, Rect{0.25, 0.25, 0.5, 0.5}, f, 0, p);
         },
         {20, 30, 40, 50, 60, 70, 80, 90, 100, 110},
         32,
         24},
        {"append a fitted frame",
         [&](OutputFormat f, const fs::path& p) { return GIFEditor::writeAppending(extra, file, f, 0, p); },
         {20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 500},
         64,
         48},
    };
    for (OutputFormat format : {OutputFormat::gif, OutputFormat::webp, OutputFormat::apng}) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(label(format)) + ": " + edit.name);
            // The name combines the edit and the extension of the format, so no two of the fifteen
            // files share a path and an earlier result cannot be read back by mistake.
            const fs::path out = dir / (std::string(edit.name) + "." + std::string(fileExtension(format)));
            // A failed write stops the test here, since the readers below need the file.
            ASSERT_TRUE(edit.write(format, out));
            Written written = readBack(out);
            EXPECT_EQ(written.frames, edit.durationsMs.size());
            EXPECT_EQ(written.width, edit.width);
            EXPECT_EQ(written.height, edit.height);
            // Pillow 9.4 reports no durations for APNG frames it merges; check GIF
            // and WebP by it.
            if (format != OutputFormat::apng) {
                EXPECT_EQ(written.durationsMs, edit.durationsMs);
            }

            GIFFile decoded = GIFDecoder::decode(out);
            // The count is asserted before the loop, because the loop uses one index for both the
            // decoded frames and the expected durations.
            ASSERT_EQ(decoded.frameCount(), edit.durationsMs.size());
            for (std::size_t i = 0; i < decoded.frameCount(); ++i)
                EXPECT_NEAR(decoded.frames[i].delay, edit.durationsMs[i] / 1000.0, 1e-9) << i;
            EXPECT_EQ(decoded.pixelWidth, edit.width);
        }
    }
}

// The appended frame is letterboxed on black; the kept frames keep their
// pixels.
TEST(GIFEditorWrite, AppendedFrameIsFittedInTheFile) {
    const GIFFile file = tenFrameFile();
    const fs::path out = test::makeTempDir() / "appended.png";
    const std::vector<ProcessedFrame> extra{
        ProcessedFrame{solidBGRA(32, 12, {255, 255, 255, 255}), 0.5, std::nullopt}};
    // APNG is lossless, so the pixels below can be compared exactly. No canvas is passed: the
    // frame is fitted to the size of the file it is appended to.
    ASSERT_TRUE(GIFEditor::writeAppending(extra, file, OutputFormat::apng, 0, out));
    GIFFile decoded = GIFDecoder::decode(out);
    ASSERT_EQ(decoded.frameCount(), 11u);
    const Image last = decoded.frames.image(decoded.frameCount() - 1);
    // 32 x 12 scales by 2 to 64 x 24, centred at y = 12.
    EXPECT_EQ(last.pixelBGRA(32, 5), (BGRA{0, 0, 0, 255}));
    // The scale is the smaller of 64 / 32 = 2 and 48 / 12 = 4, so white covers rows 12 to 35. Row
    // 24 lies inside it, and rows 5 and 42 in the bands above and below.
    EXPECT_EQ(last.pixelBGRA(32, 24), (BGRA{255, 255, 255, 255}));
    EXPECT_EQ(last.pixelBGRA(32, 42), (BGRA{0, 0, 0, 255}));
    EXPECT_EQ(decoded.frames[4].image.pixelBGRA(10, 10), file.frames[4].image.pixelBGRA(10, 10));
}

TEST(GIFEditorWrite, FailuresWriteNothingAndSayWhyInTheLog) {
    const GIFFile file = tenFrameFile();
    const fs::path dir = test::makeTempDir();

    {
        SCOPED_TRACE("an edit that changes nothing leaves an existing destination alone");
        const fs::path out = dir / "existing.gif";
        test::writeFileBytes(out, {'o', 'l', 'd'});
        test::LogCapture log;
        // These four calls are the no-change case of each edit: keep all ten frames, delete none,
        // crop to the whole frame, append nothing. They return false like a failure, but the log
        // must stay empty because nothing went wrong.
        EXPECT_FALSE(GIFEditor::writeTrimmed(file, {0, 9}, OutputFormat::gif, 0, out));
        EXPECT_FALSE(GIFEditor::writeRemoving(file, {}, OutputFormat::gif, 0, out));
        EXPECT_FALSE(GIFEditor::writeCropped(file, Rect{0, 0, 1, 1}, OutputFormat::gif, 0, out));
        EXPECT_FALSE(GIFEditor::writeAppending({}, file, OutputFormat::gif, 0, out));
        EXPECT_EQ(test::readFileBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_TRUE(log.lines().empty());
    }
    {
        SCOPED_TRACE("mp4 has no animation muxer");
        const fs::path out = dir / "movie.mp4";
        test::LogCapture log;
        // The range 2...5 is a valid trim, so the refusal comes from the format and not from the
        // edit, and unlike an edit without effect it is logged.
        EXPECT_FALSE(GIFEditor::writeTrimmed(file, {2, 5}, OutputFormat::mp4, 0, out));
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(log.contains("MovlarkCore: MP4 mux failed: unexpectedLayout(\"mp4 has "
                                 "no animation muxer\")"))
            << testing::PrintToString(log.lines());
    }
    {
        SCOPED_TRACE("the destination cannot be created");
        test::LogCapture log;
        // The folder is never created, so opening the output fails although the edit and the
        // format are both valid. The message names only the file, not its full path.
        EXPECT_FALSE(
            GIFEditor::writeTrimmed(file, {2, 5}, OutputFormat::webp, 0, dir / "missing" / "out.webp"));
        // The line goes on with the system's own reason.
        EXPECT_TRUE(log.containsSubstring("MovlarkCore: WebP mux failed: "
                                          "unexpectedLayout(\"could not create out.webp\"): "))
            << testing::PrintToString(log.lines());
    }
    {
        SCOPED_TRACE("a muxer refuses a frame: the partial file is deleted");
        GIFFile mixed = file;
        // The frames are copied out to a plain vector so that one can be replaced; the shared file
        // keeps its own list for the blocks that follow.
        std::vector<ProcessedFrame> frames = file.frames.materialize();
        // Frame 6 lies inside the trim 1...8, so the muxer is given frames 1 to 5 at 64 x 48
        // before it meets the 20 x 20 one. Outside the range the odd frame would be dropped and
        // the write would succeed.
        frames[6].image = solidBGRA(20, 20, {1, 2, 3, 255});
        mixed.frames = std::move(frames);
        const fs::path out = dir / "mixed.gif";
        test::LogCapture log;
        EXPECT_FALSE(GIFEditor::writeTrimmed(mixed, {1, 8}, OutputFormat::gif, 0, out));
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(log.contains("MovlarkCore: GIF mux failed: inconsistentCanvas"))
            << testing::PrintToString(log.lines());
    }
    {
        SCOPED_TRACE("a cancelled task writes nothing");
        const fs::path out = dir / "cancelled.png";
        std::stop_source stop;
        // Stop is requested before the write starts, so the outcome does not depend on timing.
        stop.request_stop();
        test::LogCapture log;
        {
            // The token is not an argument of the write; it reaches it through the current task,
            // and only while this scope is alive. The inner block ends the scope before the checks
            // run.
            CurrentTask::Scope scope(stop.get_token());
            EXPECT_FALSE(GIFEditor::writeRemoving(file, {0}, OutputFormat::apng, 0, out));
        }
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(log.contains("MovlarkCore: APNG mux failed: The operation was cancelled."))
            << testing::PrintToString(log.lines());
    }
    {
        SCOPED_TRACE("a successful write replaces the file there");
        const fs::path out = dir / "replaced.gif";
        test::writeFileBytes(out, {'o', 'l', 'd'});
        // A single frame is a valid result of a trim. Frame 7 lasts (7 + 2) / 100 = 0.09 seconds,
        // which shows that the right one was kept.
        ASSERT_TRUE(GIFEditor::writeTrimmed(file, {7, 7}, OutputFormat::gif, 3, out));
        GIFFile decoded = GIFDecoder::decode(out);
        EXPECT_EQ(decoded.frameCount(), 1u);
        EXPECT_DOUBLE_EQ(decoded.frames[0].delay, 0.09);
    }
}

TEST(GIFEditorWrite, DeveloperCommand) {
    test::requireProgram("ffmpeg", "ffmpeg");
    const fs::path dir = test::makeTempDir();
    const fs::path in = dir / "in.gif", other = dir / "other.png";
    // One second at 10 frames a second gives ten frames of 0.1 seconds, the base for the totals
    // below. The second input has four frames of 0.25 seconds.
    test::runChecked(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", in.string()});
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=4", "-t", "1",
                      "-plays", "0", "-f", "apng", other.string()});
    // The totals follow from those inputs: a trim to 2...5 leaves 4 * 0.1 = 0.40, and the append
    // gives 10 + 4 = 14 frames and 1.00 + 1.00 = 2.00 seconds. The crop writes to c.out, whose
    // extension names no format, so the format is given separately. Exit code 1 is an edit that
    // wrote nothing, such as keeping the whole file or asking for mp4; 2 is an unknown edit name.
    struct Row {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
    } rows[] = {
        {{"trim", in.string(), "--from", "2", "--to", "5", "--out", (dir / "t.gif").string()},
         0,
         "frames=4 64x48 total=0.40\n"},
        {{"delete", in.string(), "--frames", "-1,3,99", "--out", (dir / "d.webp").string()},
         0,
         "frames=9 64x48 total=0.90\n"},
        {{"delete", in.string(), "--ranges", "1..2,2..4", "--out", (dir / "r.png").string()},
         0,
         "frames=6 64x48 total=0.60\n"},
        {{"crop", in.string(), "--rect", "0.25,0.25,0.5,0.5", "--out", (dir / "c.out").string(), "--format",
          "gif"},
         0,
         "frames=10 32x24 total=1.00\n"},
        {{"append", in.string(), "--add", other.string(), "--out", (dir / "a.gif").string()},
         0,
         "frames=14 64x48 total=2.00\n"},
        {{"trim", in.string(), "--from", "0", "--to", "9", "--out", (dir / "whole.gif").string()}, 1, ""},
        {{"trim", in.string(), "--from", "1", "--to", "2", "--out", (dir / "x.mp4").string()}, 1, ""},
        {{"rotate", in.string(), "--out", (dir / "x.gif").string()}, 2, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.front() + " " + row.arguments.back());
        // The tool is started with the subcommand edit, and the arguments of the row follow
        // unchanged.
        std::vector<std::string> argv{test::devTool().string(), "edit"};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        test::RunResult result = test::runProgram(argv);
        // The tool's error output is attached to the exit code check, because a failing row is
        // expected to print nothing on standard output.
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_EQ(result.out, row.out);
    }
    // The two refused edits must not leave a file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(dir / "whole.gif"));
    EXPECT_FALSE(fs::exists(dir / "x.mp4"));
}

} // namespace
} // namespace movlark
