/*
 * Runs the developer tool's decode command as a program and judges it by exit code, error text,
 * written pictures and peak memory. Each test makes its own input in a temp directory, either a
 * GIF from GIFEditor or a special file made by hand, and passes its path to runProgram. For good
 * input the expected pixels come from GIFDecoder, run on the same file in the test itself.
 */
#include "Decoding/GIFDecoder.hpp"
#include "Editing/GIFEditor.hpp"
#include "Platform/ImageCodec.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

TEST(DecodeFramesCommand, WritesTheNamedFramesInOrderAndRefusesBadLists) {
    const fs::path dir = makeTempDir("decode");
    // Bytes run blue, green, red, alpha, so the frames are red, green and blue and a mix-up shows
    // in a single pixel.
    const std::array<std::array<uint8_t, 4>, 3> colours = {{{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}}};
    std::vector<ProcessedFrame> frames;
    for (const auto& colour : colours) frames.push_back({solidBGRA(8, 6, colour), 0.1, {}});
    const fs::path gif = dir / "three.gif";
    ASSERT_TRUE(GIFEditor::write(frames, OutputFormat::gif, 0, gif));
    const GIFFile decoded = GIFDecoder::decode(gif);

    const fs::path out = dir / "out";
    fs::create_directory(out);
    RunResult ok = runProgram({devTool().string(), "decode", gif.string(), "--frames", "2,0,1", "--out-dir", out.string()});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    for (std::size_t i : {0u, 1u, 2u}) {
        SCOPED_TRACE(i);
        Image written = ImageCodec::readImage(out / ("frame-" + std::to_string(i) + ".png"));
        ASSERT_TRUE(written);
        // The list was 2,0,1, yet frame-0 must hold frame 0: names follow the frame's own index,
        // not its place in the list. Comparing with the decoded GIF instead of the source colours
        // leaves out whatever the GIF palette did to them.
        EXPECT_EQ(written.pixelBGRA(3, 3), decoded.frames[i].image.pixelBGRA(3, 3));
    }

    // With three frames, 3 is one past the last index; the others are an empty item, a negative
    // number, a stray letter and an empty list.
    for (const char* bad : {"3", "0,,1", "-1", "1,x", ""}) {
        SCOPED_TRACE(bad);
        RunResult refused = runProgram({devTool().string(), "decode", gif.string(), "--frames", bad, "--out-dir", out.string()});
        EXPECT_NE(refused.exitCode, 0);
    }
}

// A pipe without a writer would block the reader for good and /dev/zero never ends: both are
// refused at once, and the tool still decodes the next file.
TEST(DecodeFramesCommand, RefusesPathsThatAreNoRegularFile) {
    const fs::path dir = makeTempDir("decode-hostile");
    ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.gif");
    // Both names end in .gif, so the refusal has to rest on the kind of file, and for the link on
    // its target's kind.
    for (const fs::path& path : {dir / "pipe.gif", dir / "zero.gif"}) {
        SCOPED_TRACE(path);
        RunResult refused = runProgram({devTool().string(), "decode", path.string()});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, "movlark-dev decode: " + path.string() + ": not a regular file\n");
    }
    const fs::path gif = dir / "one.gif";
    const std::vector<ProcessedFrame> frames{{solidBGRA(4, 4, {0, 0, 255, 255}), 0.1, {}}};
    ASSERT_TRUE(GIFEditor::write(frames, OutputFormat::gif, 0, gif));
    RunResult ok = runProgram({devTool().string(), "decode", gif.string()});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, "frames=1 4x4 total=0.10\n");
}

// A large file whose first bytes are no image is refused from them: the tool never holds it.
// Sparse, so it costs no disk; its holes read as zeros.
TEST(DecodeFramesCommand, RefusesALargeFileOfAnotherKindFromItsFirstBytes) {
    const fs::path dir = makeTempDir("decode-large");
    const fs::path small = dir / "small.gif";
    writeFileBytes(small, {});
    const fs::path large = dir / "zeros.gif";
    writeFileBytes(large, {});
    ASSERT_EQ(::truncate(small.c_str(), 4096), 0);
    ASSERT_EQ(::truncate(large.c_str(), off_t{1000} << 20), 0);
    // The 4 KiB run is the baseline: same zeros, same refusal, so the difference of the peaks
    // leaves out what the program needs for itself.
    const RunResult smallRun = runProgram({devTool().string(), "decode", small.string()});
    const RunResult largeRun = runProgram({devTool().string(), "decode", large.string()});
    for (const RunResult* run : {&smallRun, &largeRun}) {
        EXPECT_EQ(run->exitCode, 1);
        EXPECT_EQ(run->err, "movlark-dev decode: Could not read GIF data.\n");
    }
    // Read whole, the zeros alone would have taken 1000 MiB.
    EXPECT_LT(largeRun.peakMemoryKiB - smallRun.peakMemoryKiB, 64 * 1024)
        << smallRun.peakMemoryKiB << " KiB for 4 KiB, " << largeRun.peakMemoryKiB << " KiB for 1000 MiB";
}

} // namespace
} // namespace movlark::test
