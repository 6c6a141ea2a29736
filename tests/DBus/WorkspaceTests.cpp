#include "Platform/Workspace.hpp"

#include "support/DBusSession.hpp"
#include "support/Eventually.hpp"
#include "support/FakeFileManager.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Workspace, RevealAsksTheFileManagerForTheFileWithItsPathEncoded) {
    test::DBusSession bus;
    ASSERT_TRUE(bus.started());
    test::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.ready());

    const fs::path file = test::makeTempDir("out") / "Movlark Diagnostics #1 ü.zip";
    Workspace::revealSelecting(file);
    const auto line = fileManager.nextCall(10s);
    ASSERT_TRUE(line);
    // A space becomes %20, # becomes %23 and ü its two UTF-8 bytes, %C3%BC. The parent path is
    // compared as it stands, so the temporary directory's path must need no escaping.
    std::string encoded = file.parent_path().string() + "/Movlark%20Diagnostics%20%231%20%C3%BC.zip";
    EXPECT_EQ(*line, "ShowItems file://" + encoded + " ''");
}

TEST(Workspace, WithoutAFileManagerTheFolderIsOpenedByArgv) {
    // A stand-in xdg-open first on PATH that records its arguments, one a line.
    const fs::path bin = test::makeTempDir("bin");
    const fs::path record = test::makeTempDir("record") / "args";
    {
        // The inner scope closes the stream before the script runs: Linux refuses to execute a
        // file still open for writing.
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string()
               << "'; done\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);
    test::DBusSession bus; // a bus, but no file manager on it
    ASSERT_TRUE(bus.started());
    test::ScopedEnvironment environment;
    environment.set("PATH", bin.string() + ":" + std::getenv("PATH"));

    // Passed through a shell unquoted, this name would be split, and the substitution would create
    // pwned in the working directory.
    const fs::path folder = test::makeTempDir("odd; $(touch pwned) folder");
    Workspace::revealSelecting(folder / "archive.zip");
    ASSERT_TRUE(test::eventually([&] { return !test::readFileText(record).empty(); }, 10s));
    EXPECT_EQ(test::readFileText(record), folder.string() + "\n") << "one argument: the folder itself";
    EXPECT_FALSE(fs::exists("pwned"));
}

} // namespace
} // namespace movlark
