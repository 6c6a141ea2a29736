/*
 * Starts the developer tool as a child process and compares its exit code, standard output and
 * standard error with exact expected text. Each run is a new process, so the checks share no state
 * and depend only on the arguments, the input and the files handed over. The wording, spacing and
 * line ends of the tool's messages are therefore fixed here, and changing them means changing
 * these strings.
 */
#include "Scripting/ScriptEngine.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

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

// The tool's readers of a named file or standard input: a pipe without a writer, an endless
// device and a folder are refused at once with the cause, and an endless standard input stops
// at the bound. (The outer `timeout` only tells a refusal from a hang.)
TEST(MovlarkDevReaders, WhatIsNoRegularFileOrEndlessIsRefusedAtOnce) {
    const std::filesystem::path folder = makeTempDir("readers");
    // Opening a pipe for reading normally blocks until a writer appears, so this one would hang a
    // tool that simply opened it.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero");
    std::filesystem::create_directory(folder / "folder");
    struct Row {
        std::vector<std::string> command;
        std::string prefix; // the command's name in its messages
    };
    const Row commands[] = {{{"script", "parse"}, "movlark-dev script: "},
                            {{"simctl-parse"}, "movlark-dev simctl-parse: "}};
    for (const Row& command : commands) {
        for (const char* name : {"pipe", "zero", "folder"}) {
            const std::string path = (folder / name).string();
            SCOPED_TRACE(command.prefix + path);
            // `timeout` exits with 124 when it has to end the command, so the expected status 1
            // can only be the tool's own.
            std::vector<std::string> argv{"timeout", "60", devTool().string()};
            argv.insert(argv.end(), command.command.begin(), command.command.end());
            argv.push_back(path);
            const RunResult result = runProgram(argv);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, command.prefix + "cannot read '" + path + "': not a regular file\n");
        }
    }
    // The word after the `sh -c` command becomes `$0`, which passes the tool's path without
    // quoting it into the script.
    const RunResult endless = runProgram(
        {"sh", "-c", "exec timeout 60 \"$0\" script parse - < /dev/zero", devTool().string()});
    EXPECT_EQ(endless.exitCode, 1);
    EXPECT_EQ(endless.err, "movlark-dev script: standard input is larger than the 4 MiB allowed\n");
    EXPECT_LT(endless.peakMemoryKiB, 512 * 1024);
}

TEST(MovlarkDevScript, ValidatePrintsTheSummary) {
    // The summary is tied to this fixture: adding a statement or variable there changes the
    // expected text.
    auto file = sourceDir() / "tests/fixtures/scripts/multi-window.mvlk";
    auto result = runProgram({devTool().string(), "script", "validate", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Valid: 21 instructions\n  Explicit render: yes\n  Variables: $files, $term\n");

    auto missing = runProgram({devTool().string(), "script", "validate", "/nonexistent/x.mvlk"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(missing.err, "Script file not found: /nonexistent/x.mvlk\n");
}

TEST(MovlarkDevScript, ManifestIsTheManifestJSON) {
    auto result = runProgram({devTool().string(), "script", "manifest"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto json = nlohmann::ordered_json::parse(result.out);
    // Both sides come from the same manifest code, so this proves the round trip through JSON
    // only. The counts below are what notice an added or dropped command or keyword.
    EXPECT_EQ(ScriptCommandManifest::fromJSON(json), ScriptEngine::makeCommandManifest());
    EXPECT_EQ(json.at("version"), 1);
    EXPECT_EQ(json.at("commands").size(), 37u);
    EXPECT_EQ(json.at("keywords").size(), 23u);
}

TEST(MovlarkDevScript, UnknownVerbIsAUsageError) {
    // A wrong verb gives status 2, apart from the 1 of an unreadable input.
    auto result = runProgram({devTool().string(), "script", "run"});
    EXPECT_EQ(result.exitCode, 2);
}

} // namespace
} // namespace movlark::test
