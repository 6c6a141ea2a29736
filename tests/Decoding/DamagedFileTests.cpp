/*
 * Builds a short animation in three formats with external programs, confirms that each intact file
 * decodes to five frames, then decodes 150 damaged copies of each. A copy counts as decoded once
 * its frames pass the image checks, or as failed on a DecodingError; an exception of another type
 * leaves the loop and fails the test.
 */
#include "Decoding/GIFDecoder.hpp"

#include "support/GIFFixtureWriter.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <random>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Files are untrusted: damaged copies of valid GIF, APNG and WebP files (bytes flipped, cut
// short) either decode or fail with a DecodingError, never crash or read out of bounds (the
// tests run under AddressSanitizer).
TEST(GIFDecoder, DamagedFilesDecodeOrFailCleanly) {
    test::requireProgram("ffmpeg", "ffmpeg");
    test::requireProgram("gifsicle", "gifsicle");
    test::requireProgram("gif2webp", "webp");
    const fs::path dir = test::makeTempDir();
    // Half a second at 10 frames a second gives the five frames expected of each intact file
    // below.
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=48x32:rate=10", "-t", "0.5",
                      (dir / "a.gif").string()});
    test::runChecked(
        {"gifsicle", "-O3", "--interlace", (dir / "a.gif").string(), "-o", (dir / "o.gif").string()});
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=48x32:rate=10", "-t", "0.5",
                      "-plays", "0", "-f", "apng", (dir / "a.png").string()});
    test::runChecked({"gif2webp", "-quiet", (dir / "a.gif").string(), "-o", (dir / "a.webp").string()});

    // The fixed seed repeats the same sequence of damage on every run, as long as the programs
    // write the same files.
    std::mt19937 random(20240611);
    for (const char* name : {"o.gif", "a.png", "a.webp"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> original = test::readFileBytes(dir / name);
        ASSERT_EQ(GIFDecoder::decode(std::span<const uint8_t>(original)).frameCount(), 5u);
        int decoded = 0, failed = 0;
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> bytes = original;
            // Rounds 0, 3, 6 and so on cut the file short, 50 of the 150; the other 100 change
            // bytes.
            if (round % 3 == 0) {
                // The new length runs from 0 to one less than the original, so at least one byte
                // goes and an empty file can occur.
                bytes.resize(random() % bytes.size());
            } else {
                // One to eight changes, each an XOR with 1 to 255, never 0, so each alters the
                // byte it hits.
                const int flips = 1 + static_cast<int>(random() % 8);
                for (int i = 0; i < flips; ++i)
                    bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            }
            try {
                GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(bytes));
                for (const auto& frame : file.frames) {
                    ASSERT_TRUE(frame.image);
                    ASSERT_GE(frame.image.byteCount(),
                              static_cast<std::size_t>(frame.image.width()) * frame.image.height() * 4);
                }
                ++decoded;
            } catch (const GIFDecoder::DecodingError&) {
                ++failed;
            }
        }
        EXPECT_EQ(decoded + failed, 150);
    }
}

} // namespace
} // namespace movlark
