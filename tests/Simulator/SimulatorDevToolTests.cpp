/*
 * Runs the development tool with real arguments and checks its exit code and printed text, so the
 * parsing, calibration and recording code is exercised from the command line down. Exit code 0
 * stands for success, 1 for input that cannot be parsed or a search without a result, and 2 for a
 * zoom that does not fit the window. Text is compared literally, except for search results and
 * frame counts, which are checked against limits.
 */
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(SimulatorDevTool, SimctlParsePrintsOneLinePerDevice) {
    const std::string json =
        R"({"devices": {"iOS-17": [{"udid": "U1", "name": "iPhone 15", "state": "Booted"},
                                                        {"udid": "U2", "name": "iPad Air", "state": "Shutdown"}]}})";
    auto parsed = test::runProgram({test::devTool().string(), "simctl-parse"}, json);
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "U1\tiPhone 15\tbooted\nU2\tiPad Air\tnot-booted\n");

    // The explicit dash reads the same input as no argument at all. A top-level array is valid
    // JSON but holds no devices object, so standard output stays empty and the one message goes to
    // standard error.
    auto broken = test::runProgram({test::devTool().string(), "simctl-parse", "-"}, "[]");
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(
        broken.err,
        "movlark-dev simctl-parse: Simulator recording failed: could not parse 'simctl list devices --json' "
        "output\n");
}

TEST(SimulatorDevTool, CalibrateFindsThePlacedZoomOrNothingInBlack) {
    auto found = test::runProgram({test::devTool().string(), "calibrate", "--shot", "1290x2796", "--zoom",
                                   "0.3333", "--window", "500x1000"});
    ASSERT_EQ(found.exitCode, 0) << found.err;
    // std::smatch keeps iterators into the searched string, so found must stay alive and unchanged
    // while match is read.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(found.out, match,
                                  std::regex("found zoom=([0-9.]+) rect=\\S+ confidence=([0-9.]+)")))
        << found.out;
    EXPECT_NEAR(std::stod(match[1]), 0.3333, 0.01);
    EXPECT_GT(std::stod(match[2]), 0.95);
    // 0.3333 × 1290 = 430.0 and 0.3333 × 2796 = 931.9. Centred in 500 × 1000, that leaves 35.0 on
    // the left and 34.0 at the top.
    EXPECT_TRUE(found.out.rfind("placed zoom=0.3333 rect=35.0,34.0,430.0,931.9\n", 0) == 0) << found.out;

    auto black = test::runProgram({test::devTool().string(), "calibrate", "--shot", "1290x2796", "--zoom",
                                   "0.3333", "--window", "500x1000", "--black"});
    EXPECT_EQ(black.exitCode, 1);
    EXPECT_NE(black.out.find("\nfound none\n"), std::string::npos) << black.out;

    // At zoom 1 the shot would be 1290 wide in a window of 500, so this ends with a different code
    // than a search that finds nothing.
    auto misfit = test::runProgram({test::devTool().string(), "calibrate", "--shot", "1290x2796", "--zoom",
                                    "1", "--window", "500x1000"});
    EXPECT_EQ(misfit.exitCode, 2);
}

TEST(SimulatorDevTool, SimRecordCapsTheFakeRecordingAndCollectsOnce) {
    struct Row {
        const char* name;
        std::vector<std::string> extra;
        std::string size;
    };
    // The fake screen is 1170 × 2532. A limit of 401 gives a height of 2532 × 401 / 1170 = 867.8,
    // rounded to 868, while the odd width drops to 400. A limit of 0 turns the cap off.
    const Row rows[] = {
        {"default cap", {}, "800x1730"},
        {"narrower cap", {"--max-width", "401"}, "400x868"},
        {"native size", {"--max-width", "0", "--device-size", "320x640"}, "320x640"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> argv{test::devTool().string(), "sim-record", "--seconds", "0.6"};
        argv.insert(argv.end(), row.extra.begin(), row.extra.end());
        auto recorded = test::runProgram(argv);
        ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
        std::smatch match;
        ASSERT_TRUE(
            std::regex_search(recorded.out, match,
                              std::regex("^device=Fake iPhone \\(FAKE0000-0000-4000-8000-000000000001\\)\n"
                                         "frames=([0-9]+) size=(\\S+) first=0\\.000 last=[0-9.]+\n"
                                         "second-collect=0\nremoved=yes\n$")))
            << recorded.out;
        EXPECT_GT(std::stoi(match[1]), 0);
        EXPECT_EQ(match[2], row.size);
    }
}

} // namespace
} // namespace movlark
