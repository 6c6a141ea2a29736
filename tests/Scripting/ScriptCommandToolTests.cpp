#include "Scripting/ScriptEngine.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(MovlarkDevScript, ParsePrintsEachStatementWithItsNormalisedSource) {
    auto result =
        runProgram({devTool().string(), "script", "parse", "-"}, "# demo\nWAIT 2.50\n  type \"hi\"  enter\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "2: WAIT 2.5  =>  wait(seconds: 2.5)\n"
                          "3: type \"hi\" enter  =>  type(text: \"hi\", pressEnter: true, charDelay: 0.05, "
                          "explicitDelay: false)\n");
}

TEST(MovlarkDevScript, ParseErrorIsAnnotatedWithNonZeroExit) {
    auto result = runProgram({devTool().string(), "script", "parse", "-"}, "wait 1\n\n\ntype \"hi");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Line 4, Col 6: Unterminated string\n  type \"hi\n       ^\n");
}

TEST(MovlarkDevScript, ValidatePrintsTheSummary) {
    auto file = sourceDir() / "tests/fixtures/scripts/multi-window.mvlk";
    auto result = runProgram({devTool().string(), "script", "validate", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Valid: 21 instructions\n  Explicit render: yes\n  Variables: $finder, $term\n");

    auto missing = runProgram({devTool().string(), "script", "validate", "/nonexistent/x.mvlk"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(missing.err, "Script file not found: /nonexistent/x.mvlk\n");
}

TEST(MovlarkDevScript, ManifestIsTheManifestJSON) {
    auto result = runProgram({devTool().string(), "script", "manifest"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto json = nlohmann::ordered_json::parse(result.out);
    EXPECT_EQ(ScriptCommandManifest::fromJSON(json), ScriptEngine::makeCommandManifest());
    EXPECT_EQ(json.at("version"), 1);
    EXPECT_EQ(json.at("commands").size(), 37u);
    EXPECT_EQ(json.at("keywords").size(), 23u);
}

TEST(MovlarkDevScript, UnknownVerbIsAUsageError) {
    auto result = runProgram({devTool().string(), "script", "run"});
    EXPECT_EQ(result.exitCode, 2);
}

} // namespace
} // namespace movlark::test
