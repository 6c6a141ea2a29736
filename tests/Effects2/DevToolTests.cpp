/*
 * Runs the developer tool as a program of its own and judges it by its exit code, its printed text
 * and the PNG files it writes. The tests take the titlecard, stitch and fx commands in turn, and
 * each goes on from accepted arguments to refused ones, which must end with exit code 2. Written
 * pictures are decoded again and single pixels compared, so a correct printed report is not enough
 * to pass.
 */
#include "Effects2Support.hpp"

#include "Platform/ImageCodec.hpp"
#include "Processing/FauxBrowserChrome.hpp"
#include "Processing/FauxTitleBar.hpp"

#include "support/TestEnvironment.hpp"
#include "support/TextLines.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// The frame count is duration times rate, 2.5 × 30 = 75, and the delay is 1/30 s printed with six
// decimals. The output line is compared whole, so a change of wording or precision in the tool
// fails here.
TEST(DevTool, TitleCardWritesThePictureAndCountsFrames) {
    const std::filesystem::path out = test::makeTempDir() / "card.png";
    const test::RunResult run = test::runProgram({test::devTool().string(), "titlecard", "--title", "Movlark",
                                                  "--subtitle", "Screen demos", "--duration", "2.5", "--fps",
                                                  "30", "--size", "1280x720", "--out", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "frames=75 delay=0.033333 size=1280x720\n");
    const Image card = ImageCodec::readImage(out);
    ASSERT_TRUE(card);
    EXPECT_EQ(card.width(), 1280);
    EXPECT_TRUE(test::near(test::pixel(card, 0, 0), {26 / 255.0, 26 / 255.0, 46 / 255.0, 1}))
        << "default background";

    // Leaves out the title but still gives an output path, so the missing title is the argument
    // the error has to name.
    const test::RunResult missing =
        test::runProgram({test::devTool().string(), "titlecard", "--out", out.string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("missing --title"), std::string::npos) << missing.err;
}

TEST(DevTool, StitchPrintsOneLinePerFrame) {
    const std::filesystem::path dir = test::makeTempDir("stitched");
    const test::RunResult run =
        test::runProgram({test::devTool().string(), "stitch", "--seg", "30:160x100", "--seg", "30:120x80",
                          "--fps", "30", "--transition", "0.3", "--out-dir", dir.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = test::splitLines(run.out);
    // The 9 blended frames take the place of 4 frames before the join and 5 after it.
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines[0], "00000 160x100 delay=0.033333 source=0.000000");
    EXPECT_EQ(lines[26], "00026 160x100 delay=0.033333 source=none");
    EXPECT_EQ(lines[35], "00035 160x100 delay=0.033333 source=0.166667");
    const Image last = ImageCodec::readImage(dir / "frame-00059.png");
    ASSERT_TRUE(last);
    EXPECT_EQ(last.width(), 160);
    EXPECT_EQ(last.height(), 100);
    // The 120-pixel picture leaves (160 - 120) / 2 = 20 black columns on each side, so column 19
    // is the last black one and column 20 the first of the picture.
    EXPECT_TRUE(test::near(test::pixel(last, 19, 50), {0, 0, 0, 1}))
        << "the narrower segment centred on black";
    EXPECT_FALSE(test::near(test::pixel(last, 20, 50), {0, 0, 0, 1}));

    // Refused in turn: no segment, a width of zero, a rate that is not a number, and an option
    // joined to its value by an equals sign. The first element spells out its type because the
    // loop can't deduce one from nested braces alone.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"stitch"},
                                                {"stitch", "--seg", "30:0x10"},
                                                {"stitch", "--seg", "x:10x10"},
                                                {"stitch", "--seg=3:4x4"}}) {
        std::vector<std::string> argv{test::devTool().string()};
        argv.insert(argv.end(), bad.begin(), bad.end());
        EXPECT_EQ(test::runProgram(argv).exitCode, 2) << bad.back();
    }
}

TEST(DevTool, FxRunsTheDemoEffects) {
    const Color kSecond{0.2, 0.7, 0.3, 1}; // the second solid synthetic colour, shown at 0.1 s
    struct Row {
        const char* pipeline;
        int x, y;       // a pixel the step changes
        // For the box highlight this is 82% of the frame's colour plus 18% of the highlight's:
        // green is 0.7 × 0.82 + 0.55 × 0.18 = 0.673. The spotlight and dim rows expect half of
        // each colour channel.
        Color expected; // on the second solid synthetic frame
        int tolerance;
    } rows[] = {
        {"background:#1a1a2e", 5, 5, kSecond, 1},
        {"titlebar:28:2", 150, 10, FauxTitleBar::kLightPalette.bar, 1},
        {"spotlight:0:0:20:20", 100, 100, {0.1, 0.35, 0.15, 1}, 2},
        {"dim:0.5", 10, 10, {0.1, 0.35, 0.15, 1}, 2},
        {"highlight:box:40:40:100:60:-1:2", 90, 70, {0.2, 0.7 * 0.82 + 0.55 * 0.18, 0.3 * 0.82 + 0.18, 1}, 3},
        {"browser:2:https://example.com", 150, 10, FauxBrowserChrome::kBarColor, 1},
        {"element-zoom:2:0:0:0:0:0:0,titlebar-crop:28:1", 100, 100, kSecond, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pipeline);
        const std::filesystem::path dir = test::makeTempDir("fx");
        const test::RunResult run = test::runProgram(
            {test::devTool().string(), "fx", "--pipeline", row.pipeline, "--pattern", "solid", "--size",
             "320x200", "--frames", "3", "--fps", "10", "--out-dir", dir.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(test::splitLines(run.out).size(), 3u);
        // The seconds in the name are one frame's length, 1/10 s, not its start: index 1 here and
        // index 0 in the crop run below both carry 0.100000.
        const Image first = ImageCodec::readImage(dir / "frame-00001-0.100000s.png");
        ASSERT_TRUE(first);
        EXPECT_TRUE(test::near(test::pixel(first, row.x, row.y), row.expected, row.tolerance));
    }
    const Image cropped = [] {
        const std::filesystem::path dir = test::makeTempDir("crop");
        test::runProgram({test::devTool().string(), "fx", "--pipeline", "titlebar-crop:28:1", "--pattern",
                          "solid", "--size", "320x200", "--frames", "1", "--fps", "10", "--out-dir",
                          dir.string()});
        return ImageCodec::readImage(dir / "frame-00000-0.100000s.png");
    }();
    // A bar of 28 points at scale 1 takes 28 rows off the 200.
    EXPECT_EQ(cropped.height(), 172);

    // An unknown highlight style, a rectangle with three numbers, a missing amount and a word in
    // place of a number. Besides exit code 2, the error text must contain "write ".
    for (const char* bad : {"highlight:sparkle:0:0:1:1", "spotlight:1:2:3", "dim", "titlebar-crop:a"}) {
        SCOPED_TRACE(bad);
        const test::RunResult run = test::runProgram(
            {test::devTool().string(), "fx", "--pipeline", bad, "--pattern", "solid", "--size", "32x20",
             "--frames", "1", "--fps", "10", "--out-dir", test::makeTempDir("bad").string()});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("write "), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace movlark
