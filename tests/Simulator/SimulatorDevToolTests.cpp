#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace movlark {
namespace {

TEST(SimulatorDevTool, SimctlParsePrintsOneLinePerDevice) {
    const std::string json =
        R"({"devices": {"iOS-17": [{"udid": "U1", "name": "iPhone 15", "state": "Booted"},
                                                        {"udid": "U2", "name": "iPad Air", "state": "Shutdown"}]}})";
    auto parsed = test::runProgram({test::devTool().string(), "simctl-parse"}, json);
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "U1\tiPhone 15\tbooted\nU2\tiPad Air\tnot-booted\n");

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
    std::smatch match;
    ASSERT_TRUE(std::regex_search(found.out, match,
                                  std::regex("found zoom=([0-9.]+) rect=\\S+ confidence=([0-9.]+)")))
        << found.out;
    EXPECT_NEAR(std::stod(match[1]), 0.3333, 0.01);
    EXPECT_GT(std::stod(match[2]), 0.95);
    EXPECT_TRUE(found.out.rfind("placed zoom=0.3333 rect=35.0,34.0,430.0,931.9\n", 0) == 0) << found.out;

    auto black = test::runProgram({test::devTool().string(), "calibrate", "--shot", "1290x2796", "--zoom",
                                   "0.3333", "--window", "500x1000", "--black"});
    EXPECT_EQ(black.exitCode, 1);
    EXPECT_NE(black.out.find("\nfound none\n"), std::string::npos) << black.out;

    auto misfit = test::runProgram({test::devTool().string(), "calibrate", "--shot", "1290x2796", "--zoom",
                                    "1", "--window", "500x1000"});
    EXPECT_EQ(misfit.exitCode, 2);
}

} // namespace
} // namespace movlark
