/*
 * Exercises the encoder entry points that take frames already decoded, both the form that returns
 * the bytes and the form that writes a path. Most tests feed the same three solid-colour frames to
 * both forms and compare the results byte for byte, then read the GIF back for delays and pixels.
 * Failure is checked through the empty or false result, the captured log lines and the state of
 * the destination. Cancellation reaches the encoder through the current task's stop token, not
 * through an argument.
 */
#include "EncoderTestSupport.hpp"
#include "GIFReading.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/RenderPhase.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <tuple>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using test::Bytes;
using test::RGB;

// The delays are all different and fall on whole hundredths of a second, so they read back as
// exactly 10, 25 and 50 and a swapped or rounded delay would show. Each call builds a fresh
// vector, so a test may alter its copy.
std::vector<ProcessedFrame> threeFrames() {
    return {{test::solidImage({220, 20, 20}), 0.1, std::nullopt},
            {test::solidImage({20, 200, 20}), 0.25, 1.5},
            {test::solidImage({20, 20, 220}), 0.5, std::nullopt}};
}

// The in-memory and the to-file forms write the same file, each frame with its own delay.
TEST(EncodeFrames, MemoryAndFileFormsWriteTheSameFile) {
    const fs::path out = test::makeTempDir() / "out.gif";
    std::vector<std::pair<int64_t, int64_t>> calls;
    auto bytes = GIFEncoder::encode(threeFrames(), 0, false, OutputFormat::gif,
                                    [&](int64_t done, int64_t total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(bytes);
    // One call per frame, in order, counting from 1, so the last call has done equal to total.
    EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
    ASSERT_TRUE(GIFEncoder::encodeToFile(threeFrames(), 0, false, OutputFormat::gif, out));
    EXPECT_EQ(test::readFileBytes(out), *bytes);
    const auto gif = test::readGIF(*bytes);
    EXPECT_EQ(gif.delaysCentiseconds, (std::vector<int>{10, 25, 50}));
    EXPECT_EQ(gif.pixel(1, 2, 2), (RGB{20, 200, 20}));

    // Images at a frame rate: 1/fps each.
    auto atRate =
        GIFEncoder::encode(std::vector<Image>{test::solidImage({1, 2, 3}), test::solidImage({200, 2, 3})}, 4,
                           0, false, OutputFormat::gif);
    // At 4 frames a second each image lasts 1/4 s, which is 25 hundredths.
    ASSERT_TRUE(atRate);
    EXPECT_EQ(test::readGIF(*atRate).delaysCentiseconds, (std::vector<int>{25, 25}));
}

// Every failure becomes "none" or false with one log line naming the format; no partial file.
TEST(EncodeFrames, FailuresAreLoggedAndLeaveNoFile) {
    std::vector<ProcessedFrame> mixedSizes = threeFrames();
    // The first two frames stay 16 by 12, so the canvas mismatch only appears at the third.
    mixedSizes[2].image = test::solidImage({1, 1, 1}, 4, 4);
    struct Row {
        const char* name;
        std::vector<ProcessedFrame> frames;
        OutputFormat format;
        bool cancelled;
        std::string line;
    };
    const Row rows[] = {
        {"mp4", threeFrames(), OutputFormat::mp4, false,
         "MovlarkCore: MP4 mux failed: unexpectedLayout(\"mp4 has no animation muxer\")"},
        {"canvas changes", mixedSizes, OutputFormat::gif, false,
         "MovlarkCore: GIF mux failed: inconsistentCanvas"},
        {"cancelled", threeFrames(), OutputFormat::apng, true,
         "MovlarkCore: APNG mux failed: The operation was cancelled."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::stop_source stop;
        if (row.cancelled) stop.request_stop();
        // The scope lives to the end of the iteration, so both encode calls below run under this
        // token. Each row has its own stop source, which keeps the cancelled row from stopping
        // another.
        const CurrentTask::Scope task(stop.get_token());
        const fs::path out = test::makeTempDir() / "out";
        test::LogCapture log;
        EXPECT_FALSE(GIFEncoder::encode(row.frames, 0, false, row.format));
        EXPECT_FALSE(GIFEncoder::encodeToFile(row.frames, 0, false, row.format, out));
        EXPECT_FALSE(fs::exists(out));
        // The same line is expected twice, once from each form, so the two must word a failure
        // identically.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{row.line, row.line}));
    }

    test::LogCapture log;
    // The directory "no" is never created, so opening the destination fails. The expected message
    // holds only the file name, which keeps it independent of the temporary directory.
    const fs::path missing = test::makeTempDir() / "no" / "out.webp";
    EXPECT_FALSE(GIFEncoder::encodeToFile(threeFrames(), 0, false, OutputFormat::webp, missing));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "MovlarkCore: WebP mux failed: unexpectedLayout(\"could not create out.webp\")"});
}

// No frames: nothing is written, nothing logged, an existing destination is untouched.
TEST(EncodeFrames, NoFramesTouchesNothing) {
    const fs::path out = test::makeTempDir() / "existing.gif";
    test::writeFileBytes(out, Bytes{'o', 'l', 'd'});
    // One capture spans all four calls, so a line logged by any of them fails the final check.
    test::LogCapture log;
    EXPECT_FALSE(GIFEncoder::encode(std::vector<ProcessedFrame>{}, 0, false, OutputFormat::gif));
    EXPECT_FALSE(GIFEncoder::encodeToFile({}, 0, false, OutputFormat::gif, out));
    EXPECT_FALSE(GIFEncoder::encode({}, 0, PaletteStrategy::global, false, OutputFormat::gif));
    EXPECT_FALSE(GIFEncoder::encodeToFile({}, 0, PaletteStrategy::auto_, false, OutputFormat::gif, out));
    EXPECT_EQ(test::readFileBytes(out), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(log.lines().empty());
}

// The palette forms report the palette work first and the encoding after it, each tagged.
TEST(EncodeFrames, PaletteFormsTagTheirProgress) {
    struct Row {
        const char* name;
        PaletteStrategy strategy;
        OutputFormat format;
        // True only for a global palette written as GIF; the same strategy with WebP must report
        // no palette work.
        bool expectPalettePhase;
    };
    const Row rows[] = {
        {"global GIF", PaletteStrategy::global, OutputFormat::gif, true},
        {"per-frame GIF", PaletteStrategy::perFrame, OutputFormat::gif, false},
        {"global WebP", PaletteStrategy::global, OutputFormat::webp, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::tuple<RenderPhase, int64_t, int64_t>> calls;
        auto progress = [&](RenderPhase phase, int64_t done, int64_t total) {
            calls.emplace_back(phase, done, total);
        };
        const fs::path out = test::makeTempDir() / "out";
        ASSERT_TRUE(
            GIFEncoder::encodeToFile(threeFrames(), 0, row.strategy, false, row.format, out, progress));
        // Runs without a progress callback, so the recorded calls come from the to-file run alone.
        auto bytes = GIFEncoder::encode(threeFrames(), 0, row.strategy, false, row.format);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(test::readFileBytes(out), *bytes);

        std::vector<std::tuple<RenderPhase, int64_t, int64_t>> encodeCalls;
        bool sawPalette = false, paletteAfterEncode = false;
        for (const auto& call : calls) {
            if (std::get<0>(call) == RenderPhase::palette) {
                sawPalette = true;
                // A palette call that arrives once an encode call has been stored is out of order:
                // palette, encode, palette sets the flag, while palette, palette, encode does not.
                if (!encodeCalls.empty()) paletteAfterEncode = true;
            } else {
                encodeCalls.push_back(call);
            }
        }
        EXPECT_EQ(sawPalette, row.expectPalettePhase);
        EXPECT_FALSE(paletteAfterEncode);
        // Encode counts start again at 1 of 3 whatever palette work came before. The tag is
        // compared too, so a call with some other phase, also collected here, would fail.
        EXPECT_EQ(encodeCalls,
                  (std::vector<std::tuple<RenderPhase, int64_t, int64_t>>{{RenderPhase::encode, 1, 3},
                                                                          {RenderPhase::encode, 2, 3},
                                                                          {RenderPhase::encode, 3, 3}}));
    }
}

} // namespace
} // namespace movlark
