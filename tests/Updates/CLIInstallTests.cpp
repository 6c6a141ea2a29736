/*
 * Exercises two ways of installing the command-line tool: copying the bundled binary into the
 * user's .local/bin, and fetching an install script that runs only if it matches a pinned SHA-256.
 * Environment variables choose the bundle folder, the website and the pin, so each test sets them
 * before it calls the installer or starts the tool. Results are read from the log lines, the
 * installed file and the requests that reached a loopback server. A failed copy has to leave the
 * earlier tool whole, and a refused script must leave no trace of having run.
 */
#include "Updates/CLIInstaller.hpp"

#include "Platform/TempFolder.hpp"
#include "UpdatesTestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TextLines.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

std::filesystem::path installedTool() {
    return test::testHome() / ".local/bin/movlark";
}

// Drops the file type bits so that the result compares with a plain octal mode. The struct starts
// zeroed, so a missing file compares as 0 and not as leftover memory.
mode_t permissions(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(CLIUserLocalInstall, CopiesTheBundledHostOverAnEarlierCopy) {
    test::ScopedEnvironment environment;
    // Without this variable the tool has to locate the bundled host by itself; the byte comparison
    // with MOVLARK_HOST_TOOL shows that it took the right file.
    environment.set("MOVLARK_RESOURCES_DIR", std::nullopt);
    test::writeScript(installedTool(), "echo 'movlark 0.9.0'\n");

    const auto run = test::runDev({"cli", "install", "--tier", "userLocal"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string path = installedTool().string();
    // The verb is "Installing" although an older copy exists, because it follows the flags and not
    // what is found at the destination.
    EXPECT_EQ(run.out, "Installing Movlark CLI from the installed application...\nCopying to " + path +
                           "...\nInstalled to " + path + "\n");
    EXPECT_EQ(permissions(installedTool()), 0755u);
    EXPECT_EQ(test::readFileBytes(installedTool()), test::readFileBytes(MOVLARK_HOST_TOOL));
    EXPECT_EQ(test::fileNames(installedTool().parent_path()), std::vector<std::string>{"movlark"})
        << "no part file left behind";
}

TEST(CLIUserLocalInstall, ACopyKilledByTheFileSizeLimitKeepsTheOldTool) {
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_RESOURCES_DIR", std::nullopt);
    // A smaller tool would be copied completely within the limit, and the test would then prove
    // nothing about an interrupted copy.
    ASSERT_GT(std::filesystem::file_size(MOVLARK_HOST_TOOL), 512u * 1024) << "the limit must cut the copy";
    test::writeScript(installedTool(), "echo 'movlark 0.9.0'\n");
    const auto before = test::readFileBytes(installedTool());

    // 256 blocks of 512 bytes: the copy gets SIGXFSZ part-way.
    const auto run =
        test::runProgram({"/bin/bash", "-c", "ulimit -f 256; exec \"$0\" cli install --tier userLocal",
                          test::devTool().string()});
    // The limit is set in bash and survives exec, so it binds the tool and not this test process.
    EXPECT_NE(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("Installed to"), std::string::npos);
    // Writing straight over the destination would leave a truncated tool here.
    EXPECT_EQ(test::readFileBytes(installedTool()), before);
    EXPECT_EQ(permissions(installedTool()), 0755u);
}

TEST(CLIUserLocalInstall, LogsTheVerbTheFlagsChooseAndReportsCopyFailures) {
    const auto bundle = test::makeTempDir("bundle");
    test::writeScript(bundle / "movlark", "echo 'movlark 2.0.0'\n");
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_RESOURCES_DIR", bundle.string());

    struct Row {
        bool isUpdate;
        bool isReinstall;
        const char* verb;
    };
    // Reinstall wins when both flags are set, as the last row shows.
    for (const Row row : {Row{false, false, "Installing"}, Row{true, false, "Updating"},
                          Row{false, true, "Reinstalling"}, Row{true, true, "Reinstalling"}}) {
        SCOPED_TRACE(row.verb);
        std::vector<std::string> lines;
        // The bundle folder holds a movlark, so the automatic choice is the copy; with an empty
        // folder, as in a later test, it is the script.
        CLIInstaller::install([&](const std::string& line) { lines.push_back(line); }, row.isUpdate,
                              row.isReinstall);
        // The three lines are the verb, "Copying to" and "Installed to". The assertion stops the
        // test before lines[0] could be read from an empty list.
        ASSERT_EQ(lines.size(), 3u) << "no warning: the missing folder is simply created";
        EXPECT_EQ(lines[0], std::string(row.verb) + " Movlark CLI from the installed application...");
        EXPECT_EQ(test::readFileText(installedTool()), test::readFileText(bundle / "movlark"));
    }

    // A file where the folder belongs: no warning, then the copy fails.
    std::filesystem::remove_all(test::testHome() / ".local/bin");
    // With a plain file at this path, the folder can be neither created nor copied into.
    test::writeText(test::testHome() / ".local/bin", "in the way");
    std::vector<std::string> lines;
    try {
        CLIInstaller::installToUserLocal([&](const std::string& line) { lines.push_back(line); }, false,
                                         false);
        ADD_FAILURE() << "expected copyFailed";
    } catch (const CLIInstallError& error) {
        EXPECT_EQ(error.kind(), CLIInstallError::Kind::copyFailed);
        // rfind with position 0 is a "starts with" test; the rest of the message depends on the
        // system's error text.
        EXPECT_EQ(std::string(error.what()).rfind("Couldn't copy the Movlark CLI: ", 0), 0u) << error.what();
    }
    // Only the verb and the "Copying to" line: the failure comes before success is logged.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Copying to " + installedTool().string() + "...");
}

TEST(CLIUserLocalInstall, WithoutABundledToolTheAutomaticChoiceIsTheScriptAndNothingIsLogged) {
    test::LoopbackHttpServer server;
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_RESOURCES_DIR", test::makeTempDir("empty-bundle").string())
        .set("MOVLARK_WEBSITE_URL", server.baseURL())
        .set("MOVLARK_INSTALL_SCRIPT_SHA256", "")
        .set("MOVLARK_TERMINAL", "headless");
    EXPECT_FALSE(CLIInstaller::hasBundledCLI());
    std::vector<std::string> lines;
    const auto collect = [&](const std::string& line) { lines.push_back(line); };
    try {
        // Asked for the per-user copy explicitly, the installer reports the missing binary and
        // does not fall back to the script.
        CLIInstaller::installToUserLocal(collect, false, false);
        ADD_FAILURE() << "expected bundledBinaryMissing";
    } catch (const CLIInstallError& error) {
        EXPECT_EQ(error.kind(), CLIInstallError::Kind::bundledBinaryMissing);
    }
    try {
        // The automatic choice moves on to the script, which is refused for want of a pin and so
        // gives a different error kind.
        CLIInstaller::install(collect, false, false);
        ADD_FAILURE() << "expected the unpinned script to be refused";
    } catch (const CLIInstallError& error) {
        EXPECT_EQ(error.kind(), CLIInstallError::Kind::installFailed);
    }
    EXPECT_TRUE(lines.empty());
    // The refusal comes before the download, so not even a request is made.
    EXPECT_TRUE(server.requests().empty());
}

// The vendor's script served on loopback and run without a terminal.
class CLISystemWideInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("MOVLARK_WEBSITE_URL", server_.baseURL()).set("MOVLARK_TERMINAL", "headless");
        marker_ = test::testHome() / "script-ran";
    }

    // Serves `script` and pins `pinnedScript`'s checksum (none: no pin).
    void serve(const std::string& script, const std::optional<std::string>& pinnedScript) {
        server_.respond(200, script);
        std::string pin;
        if (pinnedScript) {
            const auto file = test::makeTempDir("pin") / "script";
            test::writeText(file, *pinnedScript);
            // sha256sum prints the 64 hex digits of the digest first and then the file name, which
            // is cut off here.
            pin = test::runProgram({"sha256sum", file.string()}).out.substr(0, 64);
        }
        environment_.set("MOVLARK_INSTALL_SCRIPT_SHA256", pin);
    }

    // Counts what runs have left behind, going by the name prefix because the private folder may
    // hold other entries.
    std::vector<std::string> runFolders() const {
        std::vector<std::string> found;
        for (const auto& name : test::fileNames(TempFolder::privateFolder()))
            if (name.rfind("movlark-install-", 0) == 0) found.push_back(name);
        return found;
    }

    // Builds a script that leaves the marker, prints two lines and installs a small tool. `tail`
    // comes last, so a tail that exits with an error does so with the tool already in place, and
    // the exit code alone must make the run fail. $HOME is expanded when the script runs, the
    // marker path when this string is built.
    std::string installingScript(const std::string& tail) const {
        return "touch '" + marker_.string() +
               "'\necho 'fetching movlark'\nmkdir -p \"$HOME/.local/bin\"\n"
               "printf '#!/bin/sh\\necho movlark 2.0.0\\n' > \"$HOME/.local/bin/movlark\"\n"
               "chmod 755 \"$HOME/.local/bin/movlark\"\necho 'installed'\n" +
               tail;
    }

    test::LoopbackHttpServer server_;
    test::ScopedEnvironment environment_;
    // Created by the served script as its first act, so its existence proves that the script ran.
    std::filesystem::path marker_;
};

TEST_F(CLISystemWideInstallTest, APinnedScriptRunsItsLinesReachTheLogAndTheRunFolderGoes) {
    const std::string script = installingScript("");
    // Serving and pinning the same text makes the checksum match.
    serve(script, script);
    const auto run = test::runDev({"cli", "install", "--tier", "usrLocal", "--update"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(test::splitLines(run.out),
              (std::vector<std::string>{"Updating Movlark CLI...", "fetching movlark", "installed"}));
    EXPECT_EQ(server_.requests().at(0).target, "/install.sh");
    EXPECT_TRUE(runFolders().empty());
}

TEST_F(CLISystemWideInstallTest, RefusedScriptsNeverRunAndFailuresCarryTheExitCode) {
    struct Row {
        const char* name;
        std::string script;
        std::optional<std::string> pinned;
        std::string error;
        // Whether the script is expected to start; decides both the marker check and the run
        // folder count.
        bool runs;
    };
    const std::string good = installingScript("");
    // The row that empties the exit file and sleeps shows that an empty file means "not finished
    // yet": the installer must keep waiting and report 5, not take the blank for a result. The
    // last row exits with 0 but installs nothing, so a zero exit code alone is not success.
    const Row rows[] = {
        {"changed script", installingScript("rm -rf \"$HOME/x\"\n"), good,
         "Error: Installation failed: The install script does not match its pinned checksum, so it was not "
         "run.",
         false},
        {"no pin", good, std::nullopt,
         "Error: Installation failed: No checksum is configured for the install script, so it was not run. "
         "Use the "
         "per-user install instead.",
         false},
        {"exit 127", installingScript("exit 127\n"), installingScript("exit 127\n"),
         "Error: Installation failed: Installation exited with code 127", true},
        {"exit file emptied, then 5",
         installingScript(": > \"$(dirname \"$0\")/movlark-install-exit.txt\"\nsleep 1\nexit 5\n"),
         installingScript(": > \"$(dirname \"$0\")/movlark-install-exit.txt\"\nsleep 1\nexit 5\n"),
         "Error: Installation failed: Installation exited with code 5", true},
        {"nothing installed", "touch '" + marker_.string() + "'\n", "touch '" + marker_.string() + "'\n",
         "Error: Installation failed: Installation succeeded but movlark not found in PATH.", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Leftovers would falsify later rows: an old marker would make a refused script look as if
        // it had run, and an old tool would hide that nothing was installed.
        std::filesystem::remove(marker_);
        std::filesystem::remove_all(test::testHome() / ".local");
        serve(row.script, row.pinned);
        const auto run = test::runDev({"cli", "install", "--tier", "usrLocal"});
        EXPECT_EQ(run.exitCode, 1);
        const auto lines = test::splitLines(run.out);
        ASSERT_FALSE(lines.empty()) << run.err;
        // Scripts that run print their own lines first, so the error is looked for at the end.
        EXPECT_EQ(lines.back(), row.error);
        EXPECT_EQ(std::filesystem::exists(marker_), row.runs);
        // A failed run keeps its folder for a look; the next run clears it.
        EXPECT_EQ(runFolders().size(), row.runs ? 1u : 0u);
    }
}

TEST(CLIInstallCommands, TheManualCommandChecksThePinnedChecksumBeforeRunning) {
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_WEBSITE_URL", "https://example.com");
    environment.set("MOVLARK_INSTALL_SCRIPT_SHA256", "");
    // Without a pin there is nothing to compare, so the command is the plain pipe into sh.
    EXPECT_EQ(CLIInstaller::manualInstallCommand(), "curl -fsSL https://example.com/install.sh | sh");
    // An upper-case pin must come out in lower case, as the search for 64 times 'a' checks.
    environment.set("MOVLARK_INSTALL_SCRIPT_SHA256", std::string(64, 'A'));
    const std::string pinned = CLIInstaller::manualInstallCommand();
    EXPECT_NE(pinned.find("sha256sum -c"), std::string::npos) << pinned;
    EXPECT_NE(pinned.find(std::string(64, 'a')), std::string::npos) << pinned;
    // The && makes the shell start the script only after sha256sum has accepted it.
    EXPECT_LT(pinned.find("sha256sum -c"), pinned.find("&& sh "));
}

} // namespace
} // namespace movlark
