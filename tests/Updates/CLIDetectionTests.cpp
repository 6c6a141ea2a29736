/*
 * Checks how the installed command-line tool is found, how its version is read, and how that is
 * paired with the latest version from the releases service. Most tests write a shell script as the
 * tool into a fake home, run the dev tool's status command as a child process and compare its one
 * line of output. The child inherits its settings, so the environment has to be in place before it
 * starts. The local version comes first: without one the service is not asked.
 */
#include "Updates/CLIInstaller.hpp"

#include "UpdatesTestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

TEST(CLIVersionOutput, TakesAThreeNumberVersionBetweenUnicodeWordBoundariesOnTheFirstLine) {
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"movlark 1.4.2\nbuild 77\n", "1.4.2"},
        {"\n\n  movlark 1.4.2 (abc)", "1.4.2"},
        {"1.4.2", "1.4.2"},
        {"movlark 1.4", std::nullopt},
        {"movlark v1.4.2", std::nullopt},
        {"movlark 1.4.2.7", std::nullopt},
        {"movlark\n1.4.2", std::nullopt}, // not on the first non-empty line
        {"movlark\r1.4.2", std::nullopt}, // a carriage return ends the line too
        {"movlark\xE2\x80\xA8"
         "1.4.2",
         std::nullopt}, // so does LINE SEPARATOR
        {"(1.4.2)", "1.4.2"},
        {"", std::nullopt},
    };
    for (const auto& [output, version] : rows) {
        SCOPED_TRACE(output);
        EXPECT_EQ(CLIInstaller::versionInOutput(output), version);
    }
}

// A fake home with the tool at ~/.local/bin/movlark, and the releases service on loopback.
class CLIStatusTest : public ::testing::Test {
protected:
    // Gives each test a service that answers with 2.0.0; tests that need another reply or address
    // replace it before running the command.
    void SetUp() override {
        environment_.set("MOVLARK_SERVICE_URL", server_.baseURL())
            .set("MOVLARK_API_KEY", "k-0123456789abcdefg");
        server_.respond(200, R"({"version":"2.0.0","published":"2026-01-01"})");
    }
    // Just the path: nothing is there until a test writes a script to it.
    std::filesystem::path tool() const { return test::testHome() / ".local/bin/movlark"; }
    // The command must exit with 0 whatever it finds, so a missing tool or version shows in the
    // text alone.
    std::string status() {
        const auto run = test::runDev({"cli", "status"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    }

    test::LoopbackHttpServer server_;
    test::ScopedEnvironment environment_;
};

TEST_F(CLIStatusTest, ReportsThePerUserToolWithBothVersions) {
    if (std::filesystem::exists("/usr/local/bin/movlark"))
        GTEST_SKIP() << "a movlark in /usr/local/bin would win";
    EXPECT_EQ(status(), "none\n");
    test::writeScript(tool(), "echo 'movlark 1.4.2'\necho 'build 77'\n");
    EXPECT_EQ(status(), "path=" + tool().string() + " local=1.4.2 remote=2.0.0\n");
    const auto requests = server_.requests();
    // One request over both runs: the first found no tool and so had nothing to ask about.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/latest");
    EXPECT_EQ(requests[0].header("X-API-Key"), "k-0123456789abcdefg");
}

TEST_F(CLIStatusTest, NoStatusWithoutAThreeNumberVersionOrAGoodReply) {
    if (std::filesystem::exists("/usr/local/bin/movlark"))
        GTEST_SKIP() << "a movlark in /usr/local/bin would win";
    const std::string none = "path=" + tool().string() + " status=none\n";
    struct Row {
        const char* name;
        std::string script;
        int status;
        std::string body;
        // Whether the service should see a request. The first four rows fail on the local version,
        // so they must end before the network is used.
        bool asked;
    };
    // A good version does not count if the tool exits with 1, nor does a good body sent with
    // status 500. The service's version must be a JSON string; the number 2 is refused.
    const Row rows[] = {
        {"v-prefixed", "echo 'movlark v1.4.2'", 200, R"({"version":"2.0.0"})", false},
        {"four numbers", "echo 'movlark 1.4.2.7'", 200, R"({"version":"2.0.0"})", false},
        {"two numbers", "echo 'movlark 1.4'", 200, R"({"version":"2.0.0"})", false},
        {"exit 1", "echo 'movlark 1.4.2'; exit 1", 200, R"({"version":"2.0.0"})", false},
        {"204", "echo 'movlark 1.4.2'", 204, "", true},
        {"304", "echo 'movlark 1.4.2'", 304, "", true},
        {"500", "echo 'movlark 1.4.2'", 500, R"({"version":"2.0.0"})", true},
        {"version a number", "echo 'movlark 1.4.2'", 200, R"({"version":2})", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::writeScript(tool(), row.script + "\n");
        server_.respond(row.status, row.body);
        // The server keeps its requests from row to row, so the difference is what counts.
        const auto before = server_.requests().size();
        EXPECT_EQ(status(), none);
        EXPECT_EQ(server_.requests().size() - before, row.asked ? 1u : 0u);
    }
}

TEST_F(CLIStatusTest, AReleasesServiceThatDoesNotAnswerWithinFiveSecondsGivesNoStatus) {
    test::SilentServer silent;
    environment_.set("MOVLARK_SERVICE_URL", silent.baseURL());
    test::writeScript(tool(), "echo 'movlark 1.4.2'\n");
    const auto start = std::chrono::steady_clock::now();
    const auto run = test::runDev({"cli", "status"});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.out, "path=" + tool().string() + " status=none\n") << run.err;
    // The lower bound shows that the wait really lasted, since a refused connection would end
    // sooner. It sits just under five seconds to allow for timer slack, and the upper bound leaves
    // time for a slow start.
    EXPECT_GE(elapsed, 4900ms);
    EXPECT_LT(elapsed, 15s);
}

// A tool whose output would fill the pipe twice over blocks unless the pipe is drained while
// waiting: it would then run into the time limit and give no version at all.
TEST_F(CLIStatusTest, AToolPrintingAMebibyteIsReadToTheEnd) {
    // The version is printed first and stays on the first line; the 1,048,576 letters after it
    // form a line of their own.
    test::writeScript(tool(), "echo 'movlark 1.4.2'\nhead -c 1048576 /dev/zero | tr '\\0' 'x'\necho\n");
    EXPECT_EQ(status(), "path=" + tool().string() + " local=1.4.2 remote=2.0.0\n");
}

TEST_F(CLIStatusTest, WhichCountsOnlyWhenItsLastLineIsAnAbsolutePath) {
    // bash and zsh login shells both read a profile from the home folder.
    const auto elsewhere = test::testHome() / "opt/bin/movlark";
    test::writeScript(elsewhere, "echo 'movlark 3.0.1'\n");
    test::writeScript(tool(), "echo 'movlark 1.4.2'\n");
    // The greeting is printed ahead of the output of which, so the path is found on the last line
    // and not the first. The new folder goes in front of the old PATH.
    const std::string profile =
        "echo 'Welcome back'\nPATH='" + elsewhere.parent_path().string() + "':\"$PATH\"; export PATH\n";
    for (const char* name : {".bash_profile", ".zprofile"})
        test::writeText(test::testHome() / name, profile);
    EXPECT_EQ(status(), "path=" + elsewhere.string() + " local=3.0.1 remote=2.0.0\n")
        << "which's path wins, past a greeting";

    // A profile that turns which into something printing words: the candidates decide.
    const std::string lying = "which() { echo 'movlark not here, try harder'; }\n";
    // Overwrites the same two files, so the PATH change from the first half is gone as well.
    for (const char* name : {".bash_profile", ".zprofile"})
        test::writeText(test::testHome() / name, lying);
    // A tool in /usr/local/bin matters just for this half, where the fixed candidates are tried,
    // so the half above runs either way.
    if (!std::filesystem::exists("/usr/local/bin/movlark")) {
        EXPECT_EQ(status(), "path=" + tool().string() + " local=1.4.2 remote=2.0.0\n");
    }
}

TEST_F(CLIStatusTest, AHomeFolderNameIsNeverRunAsShellText) {
    // The marker is relative, so it would land in the working folder of whatever ran it.
    const auto work = test::makeTempDir("cwd");
    // The name holds a single quote, a double quote and both forms of command substitution, so
    // pasting it into a command under either kind of quoting would run at least one touch.
    const auto home = test::makeTempDir("h'$(touch F)`touch G`\"$(touch H)\"");
    test::writeScript(home / ".local/bin/movlark", "echo 'movlark 1.4.2'\n");
    const auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole process and is inherited by the child. It is put
    // back right after the run, ahead of the checks.
    std::filesystem::current_path(work);
    environment_.set("HOME", home.string());
    const auto run = test::runDev({"cli", "status"});
    std::filesystem::current_path(previous);
    EXPECT_EQ(run.out, "path=" + (home / ".local/bin/movlark").string() + " local=1.4.2 remote=2.0.0\n")
        << run.err;
    EXPECT_TRUE(test::fileNames(work).empty()) << "nothing was evaluated";
    for (const char* marker : {"F", "G", "H"})
        EXPECT_FALSE(std::filesystem::exists(home.parent_path() / marker));
}

TEST(CLIDetection, ACandidateThatIsNoProgramCountsByItsExecuteBits) {
    // A candidate whose --version fails: a file with execute bits that isn't a program.
    test::ScopedEnvironment environment;
    // Keeps which from finding a movlark in some other folder on the developer's PATH.
    environment.set("PATH", "/usr/bin:/bin");
    if (std::filesystem::exists("/usr/local/bin/movlark"))
        GTEST_SKIP() << "a movlark in /usr/local/bin would win";
    const auto tool = test::testHome() / ".local/bin/movlark";
    test::writeText(tool, "not a program\n");
    ::chmod(tool.c_str(), 0700);
    EXPECT_EQ(CLIInstaller::detectInstalledPath(), tool.string());
    EXPECT_EQ(CLIInstaller::installedPath(), tool.string());
    ::chmod(tool.c_str(), 0644);
    // The file is still there with the same text; losing its execute bits is what makes both
    // lookups come back empty.
    EXPECT_EQ(CLIInstaller::detectInstalledPath(), std::nullopt);
    EXPECT_EQ(CLIInstaller::installedPath(), std::nullopt);
}

// Bounded by the 10 s limit of each run (the detection's --version run, when which does not find
// it, and the version read).
TEST_F(CLIStatusTest, AHangingToolEndsAtTheTimeLimits) {
    test::writeScript(tool(), "sleep 600\n");
    const auto start = std::chrono::steady_clock::now();
    const auto run = test::runDev({"cli", "status"});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.out, "path=" + tool().string() + " status=none\n") << run.err;
    // Just under one limit of 10 s, so at least one run was waited out. The 40 s bound leaves room
    // for both limits and the start-up.
    EXPECT_GE(elapsed, 9500ms);
    EXPECT_LT(elapsed, 40s);
    // No local version was read, so the service must not have been asked.
    EXPECT_TRUE(server_.requests().empty());
}

} // namespace
} // namespace movlark
