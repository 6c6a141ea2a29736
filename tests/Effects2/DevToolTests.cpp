#include "Effects2Support.hpp"

#include "Platform/ImageCodec.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace movlark {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The tool runs under the sanitizers in this build, and drawing text leaves fontconfig's and
// Pango's process-lifetime caches behind: LeakSanitizer in the child is told to ignore those (and
// only those) for as long as this lives.
class TextCacheLeaksIgnored {
public:
    TextCacheLeaksIgnored() {
        const std::filesystem::path file = test::makeTempDir("lsan") / "text-caches.supp";
        std::ofstream(file) << "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
                               "leak:libpango\nleak:libharfbuzz.so\nleak:libcairo.so\n";
        if (const char* old = std::getenv("LSAN_OPTIONS")) previous_ = old;
        const std::string options = "suppressions=" + file.string() + ":print_suppressions=0";
        setenv("LSAN_OPTIONS", options.c_str(), 1);
    }
    ~TextCacheLeaksIgnored() {
        if (previous_)
            setenv("LSAN_OPTIONS", previous_->c_str(), 1);
        else
            unsetenv("LSAN_OPTIONS");
    }
    TextCacheLeaksIgnored(const TextCacheLeaksIgnored&) = delete;
    TextCacheLeaksIgnored& operator=(const TextCacheLeaksIgnored&) = delete;

private:
    std::optional<std::string> previous_;
};

TEST(DevTool, TitleCardWritesThePictureAndCountsFrames) {
    const TextCacheLeaksIgnored textCaches;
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
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "00000 160x100 delay=0.033333 source=0.000000");
    EXPECT_EQ(lines[21], "00021 160x100 delay=0.033333 source=none");
    EXPECT_EQ(lines[30], "00030 160x100 delay=0.033333 source=0.300000");
    const Image last = ImageCodec::readImage(dir / "frame-00050.png");
    ASSERT_TRUE(last);
    EXPECT_EQ(last.width(), 160);
    EXPECT_EQ(last.height(), 100);
    EXPECT_TRUE(test::near(test::pixel(last, 19, 50), {0, 0, 0, 1}))
        << "the narrower segment centred on black";
    EXPECT_FALSE(test::near(test::pixel(last, 20, 50), {0, 0, 0, 1}));

    for (const std::vector<std::string>& bad : {std::vector<std::string>{"stitch"},
                                                {"stitch", "--seg", "30:0x10"},
                                                {"stitch", "--seg", "x:10x10"},
                                                {"stitch", "--seg=3:4x4"}}) {
        std::vector<std::string> argv{test::devTool().string()};
        argv.insert(argv.end(), bad.begin(), bad.end());
        EXPECT_EQ(test::runProgram(argv).exitCode, 2) << bad.back();
    }
}

} // namespace
} // namespace movlark
