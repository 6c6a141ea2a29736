#include "Updates/CLIInstaller.hpp"

#include "UpdatesTestSupport.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace movlark {
namespace {

const std::string kBlock = "\n# Added by Movlark installer\nexport PATH=\"/opt/tools/bin:$PATH\"\n";

std::string bytesOf(const std::filesystem::path& path) {
    const auto bytes = test::readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

TEST(CLIPathFix, ChoosesTheStartUpFileTheShellReads) {
    struct Row {
        const char* name;
        std::optional<std::string> shell;
        std::vector<std::string> existing;
        std::string expected;
    };
    const Row rows[] = {
        {"zsh", "/usr/bin/zsh", {}, ".zshrc"},
        {"bash, nothing there", "/bin/bash", {}, ".bash_profile"},
        {"bash with .profile only", "/bin/bash", {".profile"}, ".profile"},
        {"bash with .bash_login and .profile", "/bin/bash", {".profile", ".bash_login"}, ".bash_login"},
        {"bash with all three", "/bin/bash", {".profile", ".bash_login", ".bash_profile"}, ".bash_profile"},
        {"fish", "/usr/local/bin/fish", {}, ".zshrc"},
        {"unset", std::nullopt, {}, ".zshrc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto home = test::makeTempDir(std::string("home-") + std::to_string(&row - rows));
        test::ScopedEnvironment environment;
        environment.set("HOME", home.string()).set("SHELL", row.shell);
        for (const auto& name : row.existing)
            test::writeText(home / name, "# mine\n");
        EXPECT_EQ(CLIInstaller::appendPathToRC("/opt/tools/bin"), home / row.expected);
        const std::string expected =
            std::find(row.existing.begin(), row.existing.end(), row.expected) != row.existing.end()
                ? "# mine\n" + kBlock
                : kBlock;
        EXPECT_EQ(bytesOf(home / row.expected), expected);
    }
}

TEST(CLIPathFix, AddsTheBlockOnceAndNeverRewritesTheUsersBytes) {
    test::ScopedEnvironment environment;
    environment.set("SHELL", "/bin/bash");
    const auto profile = test::testHome() / ".bash_profile";

    // Created new: exactly the block; a second run changes nothing.
    EXPECT_EQ(CLIInstaller::appendPathToRC("/opt/tools/bin"), profile);
    CLIInstaller::appendPathToRC("/opt/tools/bin");
    EXPECT_EQ(bytesOf(profile), kBlock);

    // Latin-1 bytes (not UTF-8) stay as they were; the block goes after them.
    const std::string latin1 = "# caf\xE9 na\xEFve\nexport EDITOR=vi";
    test::writeText(profile, latin1);
    CLIInstaller::appendPathToRC("/opt/tools/bin");
    EXPECT_EQ(bytesOf(profile), latin1 + kBlock);

    // Whole PATH entries only.
    struct Row {
        const char* text;
        bool present;
    };
    const Row rows[] = {
        {"export PATH=\"/opt/tools/bin2:$PATH\"\n", false},
        {"export PATH=\"/opt/tools/bin/sub:$PATH\"\n", false},
        {"# see /x/opt/tools/bin\n", false},
        {"export PATH=\"/opt/tools/bin:$PATH\"\n", true},
        {"PATH=$PATH:/opt/tools/bin\n", true},
        {"PATH=$PATH:/opt/tools/bin/\n", true},
        {"export PATH='/opt/tools/bin':\"$PATH\"\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        test::writeText(profile, row.text);
        CLIInstaller::appendPathToRC("/opt/tools/bin");
        EXPECT_EQ(bytesOf(profile), row.present ? std::string(row.text) : row.text + kBlock);
    }
}

TEST(CLIPathFix, AFolderWithShellCharactersComesBackLiteral) {
    const auto work = test::makeTempDir("cwd");
    const auto folder = test::makeTempDir("bin \"q\" $(touch F) `touch G` it's\\x");
    test::ScopedEnvironment environment;
    environment.set("SHELL", "/bin/bash");
    const auto run = test::runDev({"cli", "path-fix", folder.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto profile = test::testHome() / ".bash_profile";
    EXPECT_EQ(run.out, profile.string() + "\n");
    EXPECT_EQ(test::runDev({"cli", "path-fix", folder.string()}).out, profile.string() + "\n");

    const auto shell = test::runProgram(
        {"/bin/bash", "-c", "cd \"$1\" && PATH=/usr/bin:/bin && . \"$2\" && printf '%s' \"$PATH\"", "sh",
         work.string(), profile.string()});
    EXPECT_EQ(shell.out, folder.string() + ":/usr/bin:/bin") << shell.err;
    EXPECT_TRUE(test::fileNames(work).empty()) << "nothing in the name ran";
    const std::string text = bytesOf(profile);
    EXPECT_EQ(text.find("# Added by Movlark installer"), text.rfind("# Added by Movlark installer"))
        << "one block only";
}

TEST(CLIPathFix, ThePathTestWantsAnExactEntry) {
    test::ScopedEnvironment environment;
    struct Row {
        std::optional<std::string> path;
        const char* folder;
        bool needed;
    };
    const Row rows[] = {
        {"/usr/bin:/bin", "/home/u/.local/bin", true},
        {"/usr/bin:/home/u/.local/bin", "/home/u/.local/bin", false},
        {"/usr/bin:/home/u/.local/bin/", "/home/u/.local/bin", true},
        {"/home/u/.local/bin2", "/home/u/.local/bin", true},
        {std::nullopt, "/home/u/.local/bin", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.value_or("(unset)"));
        environment.set("PATH", row.path);
        EXPECT_EQ(CLIInstaller::needsPathFix(row.folder), row.needed);
    }
}

} // namespace
} // namespace movlark
