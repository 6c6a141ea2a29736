// The developer tool's mux command, checked with other programs' readers.

#include "Encoding/ColorPaletteOptimizer.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/GIFMuxer.hpp"
#include "MuxTestImages.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using muxtest::makeImage;
using muxtest::Pixel;

// Runs the tool with "mux" placed before the given arguments and hands back the raw result. The
// exit code is left unchecked here, because some tests need a successful run and others need a
// refusal.
test::RunResult mux(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{test::devTool().string(), "mux"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::runProgram(argv);
}

// Muxes 200 noise frames of 96 × 64 at 20 fps, so every frame should last 1/20 s = 50 ms, the
// figure the readers below look for. The extra options go after the defaults. A failed run is
// recorded with EXPECT, which can't stop the caller: the path is returned even if no file was
// made.
std::filesystem::path muxNoise(const std::string& format, const std::string& loop, const std::string& name,
                               std::vector<std::string> extra = {}) {
    auto out = test::makeTempDir() / name;
    std::vector<std::string> args{"--format", format,     "--pattern", "noise",     "--size",
                                  "96x64",    "--frames", "200",       "--fps",     "20",
                                  "--loop",   loop,       "--out",     out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto result = mux(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return out;
}

int countMatches(const std::string& text, const std::regex& pattern) {
    // A default-constructed sregex_iterator marks the end, so the distance is the number of
    // non-overlapping matches.
    return static_cast<int>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

TEST(MuxCommand, GIFReadsBackAs200FramesAt20fps) {
    auto gifsicle = test::requireProgram("gifsicle", "gifsicle");
    auto ffprobe = test::requireProgram("ffprobe", "ffmpeg");
    const auto file = muxNoise("gif", "0", "noise.gif");
    const auto info = test::runProgram({gifsicle.string(), "--info", file.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("200 images"), std::string::npos) << info.out.substr(0, 300);
    EXPECT_NE(info.out.find("loop forever"), std::string::npos);
    // The two counts work as a pair: the first finds 200 delays of 0.05 s, the second shows that
    // gifsicle lists no delay beyond those 200.
    EXPECT_EQ(countMatches(info.out, std::regex("delay 0\\.05s")), 200);
    EXPECT_EQ(countMatches(info.out, std::regex("delay ")), 200);

    // With -count_frames ffprobe reads the whole stream and counts frames instead of relying on a
    // stored number. The csv=p=0 form drops the section name, leaving a bare number for stoi.
    const auto probe =
        test::runProgram({ffprobe.string(), "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(std::stoi(probe.out), 200);

    // The option counts total plays while the GIF block counts repeats after the first play: 3
    // plays give "loop count 2", and a single play needs no block at all.
    struct Row {
        const char* loop;
        const char* line; // "" when the file must have no looping block
    } rows[] = {{"3", "loop count 2"}, {"1", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loop);
        auto out = test::makeTempDir() / "looped.gif";
        auto result = mux({"--format", "gif", "--pattern", "gradient", "--size", "32x16", "--frames", "3",
                           "--fps", "20", "--loop", row.loop, "--out", out.string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto loopInfo = test::runProgram({gifsicle.string(), "--info", out.string()}).out;
        if (*row.line) {
            EXPECT_NE(loopInfo.find(row.line), std::string::npos) << loopInfo;
        } else {
            // Both wordings must be missing, since gifsicle prints a finite and an endless loop
            // differently.
            EXPECT_EQ(loopInfo.find("loop count"), std::string::npos) << loopInfo;
            EXPECT_EQ(loopInfo.find("loop forever"), std::string::npos) << loopInfo;
        }
    }
}

TEST(MuxCommand, APNGReadsBackAs200FramesOf50ms) {
    auto apngdis = test::requireProgram("apngdis", "apngdis");
    const auto file = muxNoise("apng", "0", "noise.png");
    // The frame files are read back from the directory of the input, with "frame" as their prefix
    // and the number padded to three digits because there are 200 of them.
    const auto result = test::runProgram({apngdis.string(), file.string(), "frame"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("extracting frame 200 of 200"), std::string::npos) << result.out;
    for (int i : {1, 100, 200}) {
        SCOPED_TRACE(i);
        char name[32];
        std::snprintf(name, sizeof name, "frame%03d.txt", i);
        // The 11 characters include the line break, so a longer denominator such as 1/200 can't
        // pass as 1/20.
        EXPECT_EQ(test::readFileText(file.parent_path() / name).substr(0, 11), "delay=1/20\n");
    }
    // Pillow serves as a second reader; it reports milliseconds, so 1/20 s has to come back as 50
    // for all 200 frames.
    const auto decoded = muxtest::decodeWithPillow(file);
    EXPECT_EQ(decoded.framesRGBA.size(), 200u);
    EXPECT_EQ(decoded.durationsMs, std::vector<int>(200, 50));
}

TEST(MuxCommand, WebPReadsBackAs200FramesOf50ms) {
    auto webpmux = test::requireProgram("webpmux", "webp");
    auto webpinfo = test::requireProgram("webpinfo", "webp");
    // Both codings go through the same checks; only the extra option and the word expected in
    // webpmux's compression column differ.
    struct Row {
        const char* name;
        std::vector<std::string> extra;
        const char* compression;
    } rows[] = {{"lossy", {}, "lossy"}, {"lossless", {"--lossless"}, "lossless"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = muxNoise("webp", "0", "noise.webp", row.extra);
        const auto info = test::runProgram({webpmux.string(), "-info", file.string()});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find("Canvas size: 96 x 64"), std::string::npos) << info.out.substr(0, 300);
        EXPECT_NE(info.out.find("Loop Count : 0"), std::string::npos);
        EXPECT_NE(info.out.find("Number of frames: 200"), std::string::npos);
        // One row of webpmux's frame table: number, width, height, alpha, two offsets, duration,
        // dispose, blend, size, compression. Size and duration are fixed at 96, 64 and 50, while
        // offsets, flags and coded size may vary. Each match takes the line break before its row
        // and stops at the compression word, so the next row still has its own break to match.
        std::regex frame(R"(\n\s*\d+:\s+96\s+64\s+\w+\s+\d+\s+\d+\s+50\s+\w+\s+\w+\s+\d+\s+)" +
                         std::string(row.compression));
        EXPECT_EQ(countMatches(info.out, frame), 200);

        const auto check = test::runProgram({webpinfo.string(), "-summary", file.string()});
        ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("No error detected."), std::string::npos);
        EXPECT_NE(check.out.find("Number of frames: 200"), std::string::npos);
    }
}

// The local colour tables of a GIF, as gifsicle lists them.
std::vector<std::string> localTables(const std::filesystem::path& file) {
    auto gifsicle = test::requireProgram("gifsicle", "gifsicle");
    const auto out = test::runProgram({gifsicle.string(), "--cinfo", file.string()}).out;
    std::vector<std::string> tables;
    std::istringstream lines(out);
    // True only while reading the rows of a local table, so rows of a global table listed earlier
    // are skipped.
    bool inLocal = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("+ image #") != std::string::npos) {
            inLocal = false;
        } else if (line.find("local color table") != std::string::npos) {
            inLocal = true;
            // Each heading opens a new entry, so the result has one string per local table, in
            // image order. An image without such a table adds nothing, which is why callers check
            // the size first.
            tables.emplace_back();
        } else if (inLocal && line.find('|') != std::string::npos) {
            tables.back() += line + "\n";
        } else {
            inLocal = false;
        }
    }
    return tables;
}

TEST(MuxCommand, GlobalPaletteGivesOneTableAndAutoOneTablePerScene) {
    auto dir = test::makeTempDir();
    const auto global = dir / "global.gif";
    auto result = mux({"--format", "gif", "--pattern", "gradient", "--size", "64x32", "--frames", "12",
                       "--fps", "10", "--loop", "0", "--palette", "global", "--out", global.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto tables = localTables(global);
    // Even with one shared palette, each of the 12 frames is expected to carry its own copy as a
    // local table; the set below then collapses to one entry if all copies are equal.
    ASSERT_EQ(tables.size(), 12u);
    EXPECT_EQ(std::set<std::string>(tables.begin(), tables.end()).size(), 1u);

    // Two calm scenes (a moving bar over two different backgrounds).
    std::vector<ProcessedFrame> frames;
    for (int i = 0; i < 10; ++i) {
        // Frames 0 to 4 form the first scene and 5 to 9 the second, which is where the tables are
        // split further down.
        const bool second = i >= 5;
        frames.push_back({makeImage(60, 40,
                                    [=](int x, int y) {
                                        if (x >= i * 4 && x < i * 4 + 4) return Pixel{255, 255, 255, 255};
                                        // At 60 × 40 the steps reach (14 + 9) * 5 = 115, so a
                                        // background has 24 shades. With the white bar that makes
                                        // 25 colours per scene, far below a GIF table's 256.
                                        const auto v = static_cast<uint8_t>((x / 4 + y / 4) * 5);
                                        return second ? Pixel{v, 40, 200, 255} : Pixel{30, v, 90, 255};
                                    }),
                          0.1, std::nullopt});
    }
    const auto pass =
        GIFEncoder::palettePass(frames, PaletteStrategy::auto_, false, OutputFormat::gif, nullptr);
    const auto twoScenes = dir / "auto.gif";
    {
        // The muxer must finish and the sink must be closed before gifsicle opens the file, hence
        // the inner block. The frames written are those returned by the palette pass, not the ones
        // passed in.
        auto sink = std::make_shared<FileByteSink>(twoScenes);
        GIFMuxer muxer(sink, 0, pass.frameDiffing, 0);
        for (const auto& f : pass.frames)
            muxer.append(f.image, f.delay);
        muxer.finish();
        sink->close();
    }
    const auto autoTables = localTables(twoScenes);
    // This has to be an ASSERT: the iterators at +5 and the index 5 below would run past the end
    // of a shorter list.
    ASSERT_EQ(autoTables.size(), 10u);
    EXPECT_EQ(std::set<std::string>(autoTables.begin(), autoTables.begin() + 5).size(), 1u);
    EXPECT_EQ(std::set<std::string>(autoTables.begin() + 5, autoTables.end()).size(), 1u);
    // Equal tables inside each half would also hold for one palette throughout, so the halves must
    // differ from each other too.
    EXPECT_NE(autoTables[0], autoTables[5]);
}

TEST(MuxCommand, RefusesUnknownNames) {
    auto out = test::makeTempDir() / "x.gif";
    struct Row {
        const char* name;
        std::vector<std::string> args;
    } rows[] = {
        {"perFrame is not a strategy name", {"--palette", "perFrame"}},
        {"mp4 has no muxer", {"--format", "mp4"}},
        {"unknown pattern", {"--pattern", "stripes"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"--format", "gif",      "--pattern", "solid",     "--size",
                                      "8x8",      "--frames", "2",         "--fps",     "10",
                                      "--loop",   "0",        "--out",     out.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // Later options win: put the tested one after the defaults.
        auto result = mux(args);
        // Everything but the tested option is valid, so exit code 2 can be put down to that
        // option. The rows share one output path, so a file left by one row would also fail the
        // rows after it.
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
} // namespace movlark
