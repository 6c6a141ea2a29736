/*
 * Checks how a tool folder gets onto the user's PATH through the shell's start-up files.
 * appendPathToRC picks the files from SHELL, HOME and what already exists there, adds an export
 * block unless the folder is already listed, and returns one main file even when it changes two.
 * The variables must therefore be set before the call, and the tests compare file contents byte
 * for byte or start real shells on the result. The last test covers needsPathFix, which looks at
 * the current PATH and not at any file.
 */
#include "Updates/CLIInstaller.hpp"

#include "UpdatesTestSupport.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// The leading newline keeps the block off a last line that has no line end. The folder stands
// before $PATH, so its tools are found first.
const std::string kBlock = "\n# Added by Movlark installer\nexport PATH=\"/opt/tools/bin:$PATH\"\n";

// Copies the bytes without decoding them, so text that is not UTF-8 can be compared exactly.
std::string bytesOf(const std::filesystem::path& path) {
    const auto bytes = test::readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

TEST(CLIPathFix, ChoosesTheStartUpFilesTheShellReads) {
    struct Row {
        const char* name;
        std::optional<std::string> shell;
        std::vector<std::pair<std::string, std::string>> existing; // name, text
        // Relative to the home folder, and only the main file: with a .profile of its own, bash
        // gets two blocks but .bashrc is returned.
        std::string returned;
        std::vector<std::string> withBlock; // every file that gets the block
    };
    // A login file with this line passes on whatever .bashrc sets, so it needs no block itself.
    const std::string sourcing = "if [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n";
    // A bash login shell reads only the first it finds of .bash_profile, .bash_login and .profile.
    // In the .bash_login row the sourcing .profile is therefore never reached, and .bash_login
    // needs the block. In the .bash_profile row the file that counts sources .bashrc, so the
    // unrelated .profile stays untouched.
    const Row rows[] = {
        {"zsh", "/usr/bin/zsh", {}, ".zshrc", {".zshrc"}},
        {"an unknown shell", "/bin/tcsh", {}, ".zshrc", {".zshrc"}},
        {"bash, nothing there", "/bin/bash", {}, ".bashrc", {".bashrc"}},
        {"bash, a .profile that sources .bashrc",
         "/bin/bash",
         {{".profile", sourcing}},
         ".bashrc",
         {".bashrc"}},
        {"bash, a .profile of its own",
         "/bin/bash",
         {{".profile", "# mine\n"}},
         ".bashrc",
         {".bashrc", ".profile"}},
        {"bash, .bash_login before .profile",
         "/bin/bash",
         {{".profile", sourcing}, {".bash_login", "# mine\n"}},
         ".bashrc",
         {".bashrc", ".bash_login"}},
        {"bash, .bash_profile first",
         "/bin/bash",
         {{".profile", "# mine\n"}, {".bash_profile", sourcing}},
         ".bashrc",
         {".bashrc"}},
        {"fish",
         "/usr/local/bin/fish",
         {},
         ".config/fish/conf.d/movlark.fish",
         {".config/fish/conf.d/movlark.fish"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // `row` refers into the array, so the subtraction gives its index and each row gets a home
        // of its own, with no files from the row before.
        const auto home = test::makeTempDir(std::string("home-") + std::to_string(&row - rows));
        test::ScopedEnvironment environment;
        // With XDG_CONFIG_HOME unset, fish's configuration is looked for in .config under HOME.
        environment.set("HOME", home.string()).set("SHELL", row.shell).set("XDG_CONFIG_HOME", std::nullopt);
        for (const auto& [name, text] : row.existing)
            test::writeText(home / name, text);
        EXPECT_EQ(CLIInstaller::appendPathToRC("/opt/tools/bin"), home / row.returned);
        for (const auto& [name, text] : row.existing) {
            const bool gotBlock =
                std::find(row.withBlock.begin(), row.withBlock.end(), name) != row.withBlock.end();
            // Files that should not get the block must come through unchanged to the byte.
            EXPECT_EQ(bytesOf(home / name), gotBlock ? text + kBlock : text) << name;
        }
        // Also covers files the call had to create, which the loop above does not visit. Only the
        // folder is searched for, because the fish file need not hold the same text as kBlock.
        for (const std::string& name : row.withBlock) {
            EXPECT_TRUE(std::filesystem::exists(home / name)) << name;
            EXPECT_NE(bytesOf(home / name).find("/opt/tools/bin"), std::string::npos) << name;
        }
    }
}

// What the user does next: opens a new terminal (an interactive bash, zsh or fish) or logs in, and
// types movlark.
TEST(CLIPathFix, ANewShellFindsTheTool) {
    // Debian's own start-up files: .bashrc returns early when not interactive, .profile sources it.
    const std::string debianBashrc = "case $- in\n    *i*) ;;\n      *) return;;\nesac\nHISTSIZE=1000\n";
    const std::string debianProfile =
        "if [ -n \"$BASH_VERSION\" ]; then\n    if [ -f \"$HOME/.bashrc\" ]; then\n"
        "\t. \"$HOME/.bashrc\"\n    fi\nfi\n";
    struct Row {
        const char* name;
        std::string shell;
        const char* package;
        std::vector<std::string> arguments;
    };
    // -i is in every row because this .bashrc returns early in other shells, before the block
    // appended at its end. -l makes bash a login shell, which reaches .bashrc by way of .profile.
    const Row rows[] = {
        {"bash, a terminal", "bash", "bash", {"-ic", "command -v movlark"}},
        {"bash, a console login", "bash", "bash", {"-lic", "command -v movlark"}},
        {"zsh, a terminal", "zsh", "zsh", {"-ic", "command -v movlark"}},
        {"fish, a terminal", "fish", "fish", {"-ic", "command -v movlark"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path shell = test::requireProgram(row.shell, row.package);
        const auto home = test::makeTempDir(std::string("fresh-home-") + std::to_string(&row - rows));
        const auto folder = home / ".local" / "bin";
        std::filesystem::create_directories(folder);
        test::writeText(folder / "movlark", "#!/bin/sh\n");
        // The file must be executable for `command -v` to find it on the PATH.
        std::filesystem::permissions(folder / "movlark", std::filesystem::perms::owner_all);
        test::writeText(home / ".bashrc", debianBashrc);
        test::writeText(home / ".profile", debianProfile);

        test::ScopedEnvironment environment;
        environment.set("HOME", home.string())
            .set("SHELL", shell.string())
            .set("XDG_CONFIG_HOME", std::nullopt);
        const std::filesystem::path file = CLIInstaller::appendPathToRC(folder);
        const std::string text = bytesOf(file);

        // env -i drops the inherited environment and the PATH given here lacks the folder, so the
        // tool can be found only through the start-up files in this home.
        std::vector<std::string> argv = {"/usr/bin/env",       "-i",        "HOME=" + home.string(),
                                         "PATH=/usr/bin:/bin", "TERM=dumb", shell.string()};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        const test::RunResult found = test::runProgram(argv);
        // A search and not an exact match, since an interactive shell may print more than the
        // answer.
        EXPECT_NE(found.out.find((folder / "movlark").string()), std::string::npos)
            << "exit " << found.exitCode << "\n"
            << found.out << found.err;

        // Once only, however often the user presses the button.
        CLIInstaller::appendPathToRC(folder);
        EXPECT_EQ(bytesOf(file), text);
    }
}

TEST(CLIPathFix, AddsTheBlockOnceAndNeverRewritesTheUsersBytes) {
    test::ScopedEnvironment environment;
    environment.set("SHELL", "/bin/bash");
    const auto profile = test::testHome() / ".bashrc";

    // Created new: exactly the block; a second run changes nothing.
    EXPECT_EQ(CLIInstaller::appendPathToRC("/opt/tools/bin"), profile);
    CLIInstaller::appendPathToRC("/opt/tools/bin");
    EXPECT_EQ(bytesOf(profile), kBlock);

    // Latin-1 bytes (not UTF-8) stay as they were; the block goes after them.
    const std::string latin1 = "# caf\xE9 na\xEFve\nexport EDITOR=vi";
    // The text also ends without a newline, so the block's own leading newline is what keeps
    // `export EDITOR=vi` a separate line.
    test::writeText(profile, latin1);
    CLIInstaller::appendPathToRC("/opt/tools/bin");
    EXPECT_EQ(bytesOf(profile), latin1 + kBlock);

    // Whole PATH entries only.
    struct Row {
        const char* text;
        bool present;
    };
    // The folder counts as present only between entry boundaries. bin2, bin/sub and
    // /x/opt/tools/bin contain its text but are other paths, whereas a colon, a quote, a trailing
    // slash or the line end may close it. The installer's comment line is not needed for a match,
    // so entries the user wrote count too.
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
    // The name holds characters that are special inside double quotes as well as a single quote,
    // so wrapping it in either kind without escaping would break.
    const auto folder = test::makeTempDir("bin \"q\" $(touch F) `touch G` it's\\x");
    test::ScopedEnvironment environment;
    environment.set("SHELL", "/bin/bash");
    const auto run = test::runDev({"cli", "path-fix", folder.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto profile = test::testHome() / ".bashrc";
    EXPECT_EQ(run.out, profile.string() + "\n");
    // The second run has to recognise the folder in its escaped form; otherwise the check at the
    // end would find two blocks.
    EXPECT_EQ(test::runDev({"cli", "path-fix", folder.string()}).out, profile.string() + "\n");

    // "sh" fills $0, which makes the work folder $1 and the start-up file $2. The shell first
    // changes to the empty work folder, so a touch run from the name would leave F or G there.
    const auto shell = test::runProgram(
        {"/bin/bash", "-c", "cd \"$1\" && PATH=/usr/bin:/bin && . \"$2\" && printf '%s' \"$PATH\"", "sh",
         work.string(), profile.string()});
    // PATH was set just before sourcing, so the exact value shows that the folder came back
    // unchanged, in front and once.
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
    // The comparison is purely textual: an entry with a trailing slash still needs the fix, unlike
    // in the start-up file check above. An unset PATH needs it as well.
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
