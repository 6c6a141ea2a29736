/*
 * Checks the ordering of version strings, where the API key is read from, and the dev tool's
 * command that exposes the comparison. The ordering table calls the function directly and holds
 * the odd cases; the command test runs the tool as a separate program and checks just its output
 * and exit codes.
 */
#include "Types/VersionUtils.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// The first version must be strictly newer, so equal ones give false both ways. Pieces between
// dots compare as whole numbers from the left, which puts 1.10 above 1.9. A piece that is not a
// 64-bit integer is dropped and the later ones move up; missing pieces count as 0.
TEST(VersionUtils, IsVersionNewerThan) {
    struct Row {
        const char* candidate;
        const char* reference;
        bool newer;
    } rows[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"2", "1.9.9", true},
        {"1.2.1", "1.2", true},
        {"1.2", "1.2.0", false}, // trailing zeros are equal, both ways
        {"1.2.0", "1.2", false},
        {"1.2", "1.2", false},
        {"1.0.0-beta", "1.0", false},  // "0-beta" is dropped, leaving 1.0
        {"1.2-beta.3", "1.2.9", true}, // reads as 1.3
        {"v2.0", "1.5", false},        // "v2" is dropped, leaving 0
        {"alpha", "beta", false},      // both empty
        {"beta", "alpha", false},
        {"", "", false},
        {"1..2", "1.2", false}, // the empty piece is dropped
        {"1.2", "1..2", false},
        {".1.2.", "1.1", true},
        {"0.-1", "0", false}, // -1 is below the missing 0
        {"0", "0.-1", true},
        {"+3", "2", true},
        {"+-3", "2", false},                      // not a number: dropped
        {"1.2 ", "1.1", false},                   // "2 " has a space: dropped, leaving 1
        {"1.99999999999999999999", "1.5", false}, // twenty digits do not fit: dropped
        {"9223372036854775807", "9223372036854775806", true},
        {"-9223372036854775808", "-9223372036854775807", false},
        {"9223372036854775808", "1", false}, // one past the largest 64-bit number: dropped
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("'") + row.candidate + "' newer than '" + row.reference + "'");
        EXPECT_EQ(VersionUtils::isVersion(row.candidate, row.reference), row.newer);
    }
}

TEST(VersionUtils, APIKeyComesFromTheEnvironmentBeforeTheBuild) {
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_API_KEY", std::nullopt);
    // The build's key may differ between builds, so it is read with the variable removed and used
    // as the yardstick, not compared with a fixed text.
    const std::string fromBuild = VersionUtils::internalAPIKey();
    environment.set("MOVLARK_API_KEY", "");
    EXPECT_EQ(VersionUtils::internalAPIKey(), fromBuild) << "an empty variable counts as unset";
    environment.set("MOVLARK_API_KEY", "abc_Test0Key1Value2");
    EXPECT_EQ(VersionUtils::internalAPIKey(), "abc_Test0Key1Value2");
}

TEST(VersionUtils, DevToolComparesVersions) {
    struct Row {
        const char* a;
        const char* b;
        const char* out;
    } rows[] = {{"1.10", "1.9", "true\n"}, {"1.2", "1.2.0", "false\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        auto result = test::runProgram({test::devTool().string(), "version-compare", row.a, row.b});
        // The verdict is in the printed text: "false" also exits with 0. Exit code 2 is what a
        // missing second version gives.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, row.out);
    }
    EXPECT_EQ(test::runProgram({test::devTool().string(), "version-compare", "1.0"}).exitCode, 2);
}

} // namespace
} // namespace movlark
