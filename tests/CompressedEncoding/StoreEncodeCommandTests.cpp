/*
 * Runs the dev tool's store-encode command as a separate process and judges it from outside, by
 * its exit code, its printed text and the file on disk. One helper builds the command line from
 * shared defaults plus a test's extra options. Another has gifsicle describe the result, so image
 * counts and delays are not read with the encoder's own code.
 */
#include "EncoderTestSupport.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Delays stay as the text gifsicle prints, so they compare exactly, with no floating-point
// rounding.
struct GifsicleInfo {
    int images = 0;
    std::vector<std::string> delays;
};

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed run
// the result may simply be empty.
GifsicleInfo gifsicleInfo(const fs::path& gif) {
    const auto gifsicle = test::requireProgram("gifsicle", "gifsicle");
    auto info = test::runProgram({gifsicle.string(), "--info", gif.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    GifsicleInfo result;
    std::smatch match;
    // Matches a header such as "* a.gif 30 images", or "1 image" for a single one. If nothing
    // matches, the count stays 0 and the caller's comparison fails.
    if (std::regex_search(info.out, match, std::regex(R"(\* \S+ (\d+) images?)")))
        result.images = std::stoi(match[1]);
    // A named object because the iterators keep a pointer to the regex, so it must outlive the
    // loop below.
    const std::regex delay(R"(delay (\d+\.\d+)s)");
    for (auto it = std::sregex_iterator(info.out.begin(), info.out.end(), delay);
         it != std::sregex_iterator(); ++it)
        result.delays.push_back((*it)[1]);
    return result;
}

std::vector<std::string> repeated(const std::vector<std::string>& pattern, int times) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

std::vector<std::string> storeEncode(const fs::path& out, std::vector<std::string> extra) {
    std::vector<std::string> argv = {test::devTool().string(),
                                     "store-encode",
                                     "--pattern",
                                     "noise",
                                     "--size",
                                     "64x48",
                                     "--frames",
                                     "30",
                                     "--repeat",
                                     "10",
                                     "--fps",
                                     "30",
                                     "--jpeg",
                                     "0.8",
                                     "--format",
                                     "gif",
                                     "--out",
                                     out.string()};
    // Extras go last, so an option can appear twice. Rows that pass their own --format or --frames
    // count on the later value winning.
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// 30 distinct pictures, each held for 10 frames at 30 fps: deduplicated they are 30 frames of a
// third of a second; without deduplication all 300 frames are written. Either way the file lasts
// the recording's 10 s, its delays rounded on the running time line.
TEST(StoreEncodeCommand, DeduplicatesRepeatedPictures) {
    const fs::path dir = test::makeTempDir();
    auto deduped = test::runProgram(storeEncode(dir / "dedupe.gif", {"--dedupe"}));
    ASSERT_EQ(deduped.exitCode, 0) << deduped.err;
    EXPECT_EQ(deduped.out, "30\n");
    const GifsicleInfo few = gifsicleInfo(dir / "dedupe.gif");
    EXPECT_EQ(few.images, 30);
    // Pictures end at 1/3, 2/3 and 1 s, which round to 33, 67 and 100 centiseconds. The
    // differences are 33, 34 and 33, so ten rounds add up to exactly 10 s.
    EXPECT_EQ(few.delays, repeated({"0.33", "0.34", "0.33"}, 10));

    auto all = test::runProgram(storeEncode(dir / "all.gif", {"--diff"}));
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.out, "300\n");
    const GifsicleInfo many = gifsicleInfo(dir / "all.gif");
    EXPECT_EQ(many.images, 300);
    // The same rounding at 1/30 s: ends at 3.33, 6.67 and 10 centiseconds become 3, 7 and 10,
    // giving delays of 3, 4 and 3.
    EXPECT_EQ(many.delays, repeated({"0.03", "0.04", "0.03"}, 100));
}

// Failures exit non-zero and leave no output file behind.
TEST(StoreEncodeCommand, FailuresLeaveNoFile) {
    struct Row {
        const char* name;
        std::vector<std::string> extra;
        std::string message;
    };
    // Each message is searched for anywhere in the error output, so other text around it does not
    // matter.
    const Row rows[] = {
        {"cancelled in the write pass", {"--cancel-after-frames", "4"}, "The operation was cancelled."},
        {"cancelled at once", {"--cancel-after-frames", "0"}, "The operation was cancelled."},
        {"mp4", {"--format", "mp4"}, "unexpectedLayout(\"mp4 has no animation muxer\")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = test::makeTempDir() / "out.gif";
        auto run = test::runProgram(storeEncode(out, row.extra));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));
    }

    // An empty store leaves an existing destination as it was.
    const fs::path existing = test::makeTempDir() / "existing.gif";
    test::writeFileBytes(existing, {'o', 'l', 'd'});
    // The second --frames replaces the default 30 and leaves nothing to encode.
    auto empty = test::runProgram(storeEncode(existing, {"--frames", "0"}));
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(test::readFileBytes(existing), (test::Bytes{'o', 'l', 'd'}));
}

} // namespace
} // namespace movlark
