/*
 * Tests of GIF decoding from memory and from disk: error kinds and texts, frame limits, delays,
 * failed images, the memory budget, cancelling and the developer command. Most cases build a small
 * GIF with gifOf, damage it where needed with brokenImage, and pass its bytes to
 * GIFDecoder::decode; decodeError turns the exception of a refused input into a value to compare.
 * The later tests have outside programs make the input, run the command as a process and compare
 * its frames with a reference decoder.
 */
#include "Decoding/GIFDecoder.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/ImageCodec.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using test::GIFFixture;
using test::GIFFixtureImage;
using test::solidGIFImage;
using Kind = GIFDecoder::DecodingError::Kind;

// Index 0 is black and index 1 white; the images built below name their colour by that index.
std::vector<std::array<uint8_t, 3>> twoColors() {
    return {{0, 0, 0}, {255, 255, 255}};
}

// Image i is one solid colour, i % 2, so neighbours always differ and a repeated frame can be told
// from a decoded one. With images = 0 the fixture keeps its size and palette but holds no image.
GIFFixture gifOf(int images, int width = 1, int height = 1) {
    GIFFixture fixture{width, height, twoColors()};
    for (int i = 0; i < images; ++i)
        fixture.images.push_back(solidGIFImage(0, 0, width, height, i % 2));
    return fixture;
}

GIFFixtureImage brokenImage(int width, int height) {
    GIFFixtureImage image = solidGIFImage(0, 0, width, height, 1);
    // 256 clears the code table and 257 ends the data. Right after a clear no string has code 400
    // yet, so decoding fails at the second code, before any pixel.
    image.rawCodes = {256, 400, 257};
    return image;
}

// Decodes and returns the error it throws (fails the test when it throws none).
GIFDecoder::DecodingError decodeError(const std::vector<uint8_t>& bytes,
                                      const GIFDecoder::Options& options = GIFDecoder::Options()) {
    try {
        GIFDecoder::decode(std::span<const uint8_t>(bytes), options);
    } catch (const GIFDecoder::DecodingError& error) {
        return error;
    }
    // This failure does not leave the function, which must return a value, so the error below is a
    // filler for the caller. A caller that expects noFrames would match it, but the test has
    // already been marked as failed. Exceptions of other types pass through.
    ADD_FAILURE() << "decoded without an error";
    return GIFDecoder::DecodingError::noFrames();
}

TEST(GIFDecoder, ErrorsAndTheirTexts) {
    GIFFixture noImages = gifOf(0, 4, 4);
    GIFFixture onlyBroken{4, 4, twoColors()};
    // Two images are declared and neither decodes. A failed image borrows the picture of another
    // one; with none to borrow from, the file ends in the same error as one that declares no
    // images.
    onlyBroken.images = {brokenImage(4, 4), brokenImage(4, 4)};
    const std::string text = "this is not an image";
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        Kind kind;
        const char* description;
    } rows[] = {
        {"empty", {}, Kind::invalidData, "Could not read GIF data."},
        {"text", {text.begin(), text.end()}, Kind::invalidData, "Could not read GIF data."},
        {"GIF signature only", {'G', 'I', 'F', '8', '9', 'a'}, Kind::invalidData, "Could not read GIF data."},
        {"a GIF without images", noImages.bytes(), Kind::noFrames, "GIF has no frames."},
        {"no image decodes", onlyBroken.bytes(), Kind::noFrames, "GIF has no frames."},
        {"2001 images", gifOf(2001).bytes(), Kind::tooManyFrames,
         "GIF has too many frames (more than 2000). Maximum allowed is 2000."},
        // Not counted past the first one over: how many more is not known.
        {"5000 images", gifOf(5000).bytes(), Kind::tooManyFrames,
         "GIF has too many frames (more than 2000). Maximum allowed is 2000."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GIFDecoder::DecodingError error = decodeError(row.bytes);
        EXPECT_EQ(error.kind(), row.kind);
        EXPECT_EQ(error.description(), row.description);
        // what() must carry the same text as description(), so code that catches it as a plain
        // exception shows the same message.
        EXPECT_STREQ(error.what(), row.description);
    }
    EXPECT_EQ(decodeError(gifOf(2001).bytes()).frameCount(), 2001);
    EXPECT_EQ(decodeError(gifOf(5000).bytes()).frameCount(), 2001);

    const fs::path missing = test::makeTempDir() / "nothing here.gif";
    try {
        GIFDecoder::decode(missing);
        ADD_FAILURE() << "no error for a missing file";
    } catch (const GIFDecoder::DecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::fileNotFound);
        EXPECT_EQ(error.path(), missing.string());
        EXPECT_EQ(error.description(), "File not found: " + missing.string());
    }
    // Something that is no file to read: said so at once, before any byte is read (a pipe
    // without a writer would block, a device never ends).
    const std::filesystem::path folder = test::makeTempDir("not-files");
    // Asserted, because without the pipe the loop below would meet a path that does not exist and
    // test another error.
    ASSERT_EQ(::mkfifo((folder / "fifo.gif").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.gif");
    for (const std::filesystem::path& path : {folder, folder / "fifo.gif", folder / "zero.gif"}) {
        SCOPED_TRACE(path);
        try {
            GIFDecoder::decode(path);
            ADD_FAILURE() << "decoded";
        } catch (const FileReadError& error) {
            // The message names the path that was passed in, also for the link, not the device it
            // points to.
            EXPECT_EQ(std::string(error.what()), path.string() + ": not a regular file");
        }
    }
    // A loop of links: something is in the way, which is not "not found".
    std::filesystem::create_symlink("loop-b.gif", folder / "loop-a.gif");
    // Each link names the other relative to the folder they share. A link may be made before its
    // target exists, so the first can point to one that is created here. Resolving either never
    // arrives at a file, and the system's own error text is expected in the message.
    std::filesystem::create_symlink("loop-a.gif", folder / "loop-b.gif");
    try {
        GIFDecoder::decode(folder / "loop-a.gif");
        ADD_FAILURE() << "decoded";
    } catch (const FileReadError& error) {
        EXPECT_EQ(std::string(error.what()), (folder / "loop-a.gif").string() + ": Too many levels of symbolic links");
    }
}

TEST(GIFDecoder, ExactlyTheMaximumFrameCountDecodes) {
    GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(gifOf(2000).bytes()));
    EXPECT_EQ(file.frameCount(), 2000u);
    // Too many images is found without decoding any: a file of 2001 broken images says so too.
    GIFFixture broken{1, 1, twoColors()};
    // Two broken images give noFrames in the test above, but 2001 give tooManyFrames: the count is
    // judged before the pictures are.
    for (int i = 0; i < 2001; ++i)
        broken.images.push_back(brokenImage(1, 1));
    EXPECT_EQ(decodeError(broken.bytes()).kind(), Kind::tooManyFrames);
}

TEST(GIFDecoder, FrameDelays) {
    struct Row {
        const char* name;
        bool hasControl;
        int centiseconds;
        double delay;
    } rows[] = {
        {"one hundredth is kept unclamped", true, 1, 0.01},
        {"seven hundredths", true, 7, 0.07},
        {"zero takes the clamped tenth", true, 0, 0.1},
        {"no control block: the default", false, 50, 1.0 / 30.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GIFFixture fixture = gifOf(2);
        for (auto& image : fixture.images) {
            // The last row still sets 50 hundredths. Had that value been used, the delay would be
            // 0.5 s; the expected 1/30 shows that a frame without a control block takes the
            // default.
            image.hasControl = row.hasControl;
            image.delayCentiseconds = row.centiseconds;
        }
        GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(fixture.bytes()));
        ASSERT_EQ(file.frameCount(), 2u);
        EXPECT_EQ(file.frames[0].delay, row.delay);
        EXPECT_EQ(file.frames[1].delay, row.delay);
        EXPECT_FALSE(file.frames[0].sourceTimestamp);
    }
}

// The delay rule over properties, including cases no file of ours produces.
TEST(GIFDecoder, DelayRule) {
    const double nan = std::nan("");
    // The three values in a row's properties are the unclamped delay, the clamped delay and the
    // frame's own. A value counts when it is above zero: {0.01, 0.1, 0.5} gives 0.01, {0.0, 0.1}
    // moves on to 0.1, and {NaN, -1.0} leaves nothing, so 1/30 is used.
    struct Row {
        const char* name;
        std::optional<AnimatedImageProperties> properties;
        double delay;
    } rows[] = {
        {"no properties", std::nullopt, 1.0 / 30.0},
        {"empty properties", AnimatedImageProperties{}, 1.0 / 30.0},
        {"unclamped first", AnimatedImageProperties{0.01, 0.1, 0.5}, 0.01},
        {"clamped when unclamped is zero", AnimatedImageProperties{0.0, 0.1, std::nullopt}, 0.1},
        {"both zero", AnimatedImageProperties{0.0, 0.0, std::nullopt}, 1.0 / 30.0},
        {"NaN and negative fall through", AnimatedImageProperties{nan, -1.0, std::nullopt}, 1.0 / 30.0},
        {"the frame's own delay", AnimatedImageProperties{std::nullopt, std::nullopt, 0.25}, 0.25},
        {"a zero frame delay", AnimatedImageProperties{std::nullopt, std::nullopt, 0.0}, 1.0 / 30.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GIFDecoder::delayFor(row.properties), row.delay);
    }
}

// The frame count is what the file declares: an image that fails shows the frame before it,
// images before the first one that decodes show that one.
TEST(GIFDecoder, ImagesThatFailRepeatTheFrameBefore) {
    // Both images must hold a picture, so two failed reads do not pass as equal. The byte counts
    // are compared before the bytes because std::equal reads as many bytes from b as a has.
    auto samePicture = [](const Image& a, const Image& b) {
        return a && b && a.byteCount() == b.byteCount() &&
               std::equal(a.bytes(), a.bytes() + a.byteCount(), b.bytes());
    };
    {
        SCOPED_TRACE("image 2 fails: it repeats image 1, every frame keeps its own delay");
        GIFFixture fixture = gifOf(4, 3, 2);
        // The colours were 0, 1, 0, 1, so image 2 would have matched image 0. Once broken it must
        // match image 1 and differ from image 0, which tells repeating the frame before from
        // falling back to the first.
        fixture.images[2] = brokenImage(3, 2);
        // Set after the swap above, which replaces the whole image and would drop its delay. The
        // values 10, 20, 30 and 40 hundredths become 0.1 to 0.4 s.
        for (int i = 0; i < 4; ++i)
            fixture.images[i].delayCentiseconds = 10 * (i + 1);
        // The bytes are a temporary that is gone after this statement, while pictures are read
        // further down. The decoded file must therefore not depend on the caller's buffer.
        GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(fixture.bytes()));
        ASSERT_EQ(file.frameCount(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(file.frames[i].delay, 0.1 * (i + 1)) << i;
        EXPECT_TRUE(samePicture(file.frames.image(2), file.frames.image(1)));
        EXPECT_FALSE(samePicture(file.frames.image(2), file.frames.image(0)));
        EXPECT_EQ(file.pixelWidth, 3);
        EXPECT_EQ(file.pixelHeight, 2);
    }
    {
        SCOPED_TRACE("image 0 fails: it shows image 1; the canvas is still the file's");
        GIFFixture fixture = gifOf(3, 3, 2);
        fixture.images[0] = brokenImage(3, 2);
        GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(fixture.bytes()));
        ASSERT_EQ(file.frameCount(), 3u);
        EXPECT_EQ(file.pixelWidth, 3);
        EXPECT_EQ(file.pixelHeight, 2);
        EXPECT_TRUE(samePicture(file.frames.image(0), file.frames.image(1)));
        EXPECT_EQ(file.frames[0].image.width(), 3);
    }
}

TEST(GIFDecoder, FileRecord) {
    const fs::path dir = test::makeTempDir();
    const std::vector<uint8_t> single = gifOf(1, 5, 4).bytes();
    test::writeFileBytes(dir / "one.gif", single);
    GIFFile file = GIFDecoder::decode(dir / "one.gif");
    EXPECT_EQ(file.frameCount(), 1u);
    EXPECT_FALSE(file.isAnimated());
    EXPECT_EQ(file.fileSize, static_cast<int64_t>(single.size()));
    EXPECT_EQ(file.pixelWidth, 5);
    EXPECT_EQ(file.pixelHeight, 4);

    // Decoding from memory records the length of the span as the file size, as decoding from a
    // path records the size on disk.
    const std::vector<uint8_t> three = gifOf(3).bytes();
    EXPECT_EQ(GIFDecoder::decode(std::span<const uint8_t>(three)).fileSize,
              static_cast<int64_t>(three.size()));
}

// Untrusted sizes: one picture must fit the budget before anything is decoded. Frames are
// decoded on demand, so their number no longer multiplies it: ten frames need one canvas.
TEST(GIFDecoder, RefusesFilesOverTheMemoryBudget) {
    GIFFixture huge{65535, 65535, twoColors()};
    // The image is a single pixel, so the canvas alone must cause the refusal: 65535 × 65535 × 4
    // is about 17 GB.
    huge.images = {solidGIFImage(0, 0, 1, 1, 1)};
    EXPECT_EQ(decodeError(huge.bytes()).kind(), Kind::invalidData);

    const std::vector<uint8_t> tenFrames = gifOf(10, 100, 100).bytes();
    // 40,000 bytes. One byte less refuses the file, and exactly this much is enough for ten frames
    // that would take 400,000 together.
    const uint64_t canvas = 100 * 100 * 4;
    EXPECT_EQ(decodeError(tenFrames, {.memoryBudgetBytes = canvas - 1}).kind(), Kind::invalidData);
    EXPECT_EQ(
        GIFDecoder::decode(std::span<const uint8_t>(tenFrames), {.memoryBudgetBytes = canvas}).frameCount(),
        10u);

    // A PNG header claiming 2^32 - 1 squared: the byte count wraps 64 bits and must not pass,
    // even with no budget at all.
    std::vector<uint8_t> png = {0x89, 'P',  'N',  'G',  '\r', '\n', 0x1A, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
                                'R',  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 8, 6, 0,  0,   0};
    uint32_t crc = 0xFFFFFFFFu;
    // A PNG checksum covers the chunk's type and data. Starting at 12 skips the 8 signature bytes
    // and the 4 length bytes, leaving 4 + 13 bytes.
    for (std::size_t i = 12; i < png.size(); ++i) {
        crc ^= png[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in just for set bits, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
        png.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
    // At four bytes a pixel, (2^32 - 1)^2 × 4 wraps to 2^64 - 2^35 + 4. That is below the budget
    // of 2^64 - 1 given here, so comparing the wrapped product with the budget would let the
    // picture through.
    EXPECT_EQ(decodeError(png, {.memoryBudgetBytes = ~uint64_t{0}}).kind(), Kind::invalidData);
    EXPECT_EQ(decodeError(png).kind(), Kind::invalidData);
}

TEST(GIFDecoder, StopsWhenTheTaskIsCancelled) {
    std::stop_source stop;
    // Stopped before decoding starts, so the outcome does not depend on timing. The scope has to
    // stay alive during the call for the decoder to see the token.
    stop.request_stop();
    CurrentTask::Scope scope(stop.get_token());
    EXPECT_THROW(GIFDecoder::decode(std::span<const uint8_t>(gifOf(3).bytes())), CancellationError);
}

// Other formats keep their own frame timing (a WebP recording at 10 fps stays at 10 fps).
TEST(GIFDecoder, APNGAndWebPKeepTheirDelays) {
    test::requireProgram("ffmpeg", "ffmpeg");
    test::requireProgram("gif2webp", "webp");
    const fs::path dir = test::makeTempDir();
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1",
                      "-plays", "0", "-f", "apng", (dir / "a.png").string()});
    // Made before the WebP, which is converted from it. One second at 10 fps is ten frames of 0.1
    // s, a delay that GIF's hundredths hold exactly.
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1",
                      (dir / "a.gif").string()});
    test::runChecked({"gif2webp", "-quiet", (dir / "a.gif").string(), "-o", (dir / "a.webp").string()});
    for (const char* name : {"a.png", "a.webp", "a.gif"}) {
        SCOPED_TRACE(name);
        GIFFile file = GIFDecoder::decode(dir / name);
        EXPECT_EQ(file.frameCount(), 10u);
        EXPECT_EQ(file.pixelWidth, 64);
        for (const auto& frame : file.frames)
            EXPECT_DOUBLE_EQ(frame.delay, 0.1);
        // Ten additions of 0.1 do not give exactly 1.0 in binary floating point, hence the
        // tolerance.
        EXPECT_NEAR(file.totalDuration(), 1.0, 1e-9);
    }
}

TEST(GIFDecoder, DeveloperCommand) {
    test::requireProgram("ffmpeg", "ffmpeg");
    test::requireProgram("gifsicle", "gifsicle");
    const fs::path dir = test::makeTempDir();
    const fs::path plain = dir / "t.gif", gif = dir / "t3.gif", frame = dir / "frame.png";
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "3",
                      plain.string()});
    // Optimising at this level stores just what changes between frames, so a dumped frame is right
    // only if the ones before it were composited under it.
    test::runChecked({"gifsicle", "-O3", plain.string(), "-o", gif.string()});

    test::RunResult result = test::runProgram({test::devTool().string(), "decode", gif.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "frames=30 160x120 total=3.00\n");
    // --all reads every frame's picture in order and counts what it read.
    result = test::runProgram({test::devTool().string(), "decode", gif.string(), "--all"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "frames=30 duration=3.00\n");

    // Every dumped frame is the picture Pillow composites for that index.
    std::vector<test::ReferenceFrame> reference = test::pillowFrames(gif);
    // Asserted because the loop below indexes the reference up to 29.
    ASSERT_EQ(reference.size(), 30u);
    for (int index : {0, 1, 13, 29}) {
        SCOPED_TRACE(index);
        result = test::runProgram({test::devTool().string(), "decode", gif.string(), "--dump-frame",
                                   std::to_string(index), "--out", frame.string()});
        // Every index is dumped to the same PNG. Going on after a failed run would compare the
        // picture left by the index before.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_LT(test::meanAbsoluteDifference(ImageCodec::readImage(frame), reference[index]), 1.0);
    }

    // Exit code 1 stands for a file that cannot be decoded, 2 for arguments that make no sense.
    // Frame 30 belongs to the second kind: 30 frames have indices 0 to 29. The error text need
    // only appear somewhere in the output.
    struct Row {
        std::vector<std::string> arguments;
        int exitCode;
        std::string errorText;
    } rows[] = {
        {{(dir / "missing.gif").string()}, 1, "File not found: " + (dir / "missing.gif").string()},
        {{frame.string() + ".txt"}, 1, "File not found: "},
        {{gif.string(), "--dump-frame", "30", "--out", frame.string()}, 2, "--dump-frame"},
        {{gif.string(), "--dump-frame", "3"}, 2, "go together"},
        {{gif.string(), "--all", "--frames", "1"}, 2, "--all reads every frame"},
    };
    test::writeFileBytes(dir / "text.gif", {'h', 'i'});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.front());
        std::vector<std::string> argv{test::devTool().string(), "decode"};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        result = test::runProgram(argv);
        EXPECT_EQ(result.exitCode, row.exitCode);
        EXPECT_NE(result.err.find(row.errorText), std::string::npos) << result.err;
    }
    // The file exists but holds two letters, so it gets the decoder's own message and the same
    // exit code as a file that is not there.
    result = test::runProgram({test::devTool().string(), "decode", (dir / "text.gif").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Could not read GIF data."), std::string::npos) << result.err;
}

} // namespace
} // namespace movlark
