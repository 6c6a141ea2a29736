/*
 * Runs the development tool's encode command on a folder of eleven generated PNGs, then decodes
 * the result and compares the centre pixel of each frame with the colour that went in. The
 * expected colours are computed from the frame index both when the folder is painted and when the
 * output is checked, so a swapped, dropped or repeated frame shows as a wrong colour or count. A
 * second table holds arguments the command must reject, with the exit code and message expected
 * for each.
 */
#include "Decoding/GIFDecoder.hpp"
#include "Platform/ImageCodec.hpp"

#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <regex>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// The size the frames are painted at is also the size passed to ffmpegFrames, and the centre
// offset is derived from it.
constexpr int kWidth = 48, kHeight = 32;

// Eleven frames of distinct flat colours named "f-0.png" … "f-10.png": unpadded numbers, so a
// plain name sort would put "f-10" second.
std::array<uint8_t, 3> colourOf(int frame) {
    // Over frames 0 to 10 red climbs from 20 to 230 and green falls from 230 to 40, so both fit a
    // byte; at frame 12 red would be 272 and wrap. Neighbours differ by 21, 19 and 160, more than
    // the largest tolerance of 10, so one cannot pass for the other.
    return {static_cast<uint8_t>(20 + 21 * frame), static_cast<uint8_t>(230 - 19 * frame),
            static_cast<uint8_t>(frame % 2 ? 200 : 40)};
}

fs::path frameFolder() {
    const fs::path dir = test::makeTempDir("frames");
    for (int i = 0; i <= 10; ++i) {
        const auto [r, g, b] = colourOf(i);
        // The pixel is given blue first, hence the reversed order. A fatal ASSERT cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(ImageCodec::writePNG(test::solidBGRA(kWidth, kHeight, {b, g, r, 255}),
                                         dir / ("f-" + std::to_string(i) + ".png")));
    }
    return dir;
}

// The centre pixel of each frame as read back, RGB.
std::vector<std::array<int, 3>> centres(const fs::path& file, bool movie) {
    std::vector<std::array<int, 3>> out;
    // Byte offset in tightly packed RGBA rows: (16 * 48 + 24) * 4 = 3168.
    const std::size_t centre = (static_cast<std::size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4;
    if (movie) {
        for (const auto& frame : test::ffmpegFrames(file, kWidth, kHeight))
            out.push_back({frame.rgba[centre], frame.rgba[centre + 1], frame.rgba[centre + 2]});
        return out;
    }
    // Everything but the MP4 comes this way, APNG and WebP included; its pixels are blue first and
    // are turned round to RGB.
    for (const ProcessedFrame& frame : GIFDecoder::decode(file).frames) {
        const auto p = frame.image.pixelBGRA(kWidth / 2, kHeight / 2);
        out.push_back({p[2], p[1], p[0]});
    }
    return out;
}

// Every path the tool offers writes the frames in numeric order, each shown once, with the
// colours it was given (exactly where the path is lossless).
TEST(EncodeCommand, EveryPathWritesTheFramesInOrder) {
    const fs::path frames = frameFolder();
    struct Row {
        const char* name;
        std::vector<std::string> extra;
        const char* file;
        // Largest difference allowed in a channel; 0 demands the exact colour.
        int tolerance;
    } rows[] = {
        {"recording path to GIF", {"--format", "gif", "--through-store"}, "rec.gif", 6},
        {"recording path to GIF, diffed",
         {"--format", "gif", "--through-store", "--diff"},
         "recdiff.gif",
         10},
        {"per-frame palettes", {"--format", "gif", "--palette", "per-frame"}, "palette.gif", 0},
        {"in memory, diffed", {"--format", "gif", "--diff"}, "diff.gif", 0},
        {"APNG", {"--format", "apng"}, "frames.png", 0},
        {"WebP", {"--format", "webp"}, "frames.webp", 8},
        {"MP4 through the store", {"--format", "mp4", "--through-store"}, "rec.mp4", 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = test::makeTempDir() / row.file;
        std::vector<std::string> argv{test::devTool().string(),
                                      "encode",
                                      "--frames",
                                      frames.string(),
                                      "--fps",
                                      "10",
                                      "--out",
                                      out.string()};
        argv.insert(argv.end(), row.extra.begin(), row.extra.end());
        const auto run = test::runProgram(argv);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The whole of standard output must match, and the byte count must equal the size of the
        // file on disk.
        EXPECT_TRUE(
            std::regex_match(run.out, std::regex("frames=11 bytes=" + std::to_string(fs::file_size(out)) +
                                                 " prepare_seconds=[0-9.]+ encode_seconds=[0-9.]+\n")))
            << run.out;
        // Only searched for, so standard error may hold other lines as well.
        EXPECT_TRUE(std::regex_search(
            run.err, std::regex("(^|\n)encode_cpu_seconds=[0-9.]+ encode_faults=[0-9]+ encode_switches=[0-9]+\n")))
            << run.err;
        const bool movie = std::string(row.file).ends_with(".mp4");
        const auto shown = centres(out, movie);
        // A movie may close with the last picture once more.
        if (movie)
            ASSERT_GE(shown.size(), 11u);
        else
            ASSERT_EQ(shown.size(), 11u);
        // The count asserted above keeps these indexes in range, and a movie's extra closing
        // picture is not compared.
        for (int i = 0; i <= 10; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(std::abs(shown[i][c] - colourOf(i)[c]), row.tolerance) << "channel " << c;
        }
    }
}

TEST(EncodeCommand, RefusesWhatItCannotDo) {
    const fs::path frames = frameFolder();
    const fs::path empty = test::makeTempDir("empty");
    // Arguments the command cannot accept give exit code 2, while a valid request with nothing to
    // encode gives 1; the message is only a fragment to find in standard error.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } rows[] = {
        {"a palette on the recording path",
         {"--frames", frames.string(), "--format", "gif", "--through-store", "--palette", "global"},
         2,
         "--palette applies to"},
        {"an unknown palette",
         {"--frames", frames.string(), "--format", "gif", "--palette", "best"},
         2,
         "'best'"},
        {"an unknown format", {"--frames", frames.string(), "--format", "avi"}, 2, "'avi'"},
        {"a folder without frames", {"--frames", empty.string(), "--format", "gif"}, 1, "no PNG frames"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the path is formed here, so a file found there later would have come from the
        // command.
        const fs::path out = test::makeTempDir() / "out";
        std::vector<std::string> argv{
            test::devTool().string(), "encode", "--fps", "10", "--out", out.string()};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const auto run = test::runProgram(argv);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
} // namespace movlark
