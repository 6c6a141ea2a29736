/*
 * Runs the login-item command of the developer tool as a separate process and checks its exit
 * code, its output and the autostart entry under the test home. The first test goes through on,
 * launch, status and off in that order, because each step relies on the entry the steps before it
 * left behind. The second names a helper that does not exist and expects no entry at all.
 */
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

fs::path helperEntry() {
    return test::testHome() / ".config/autostart/com.movlark.Movlark.LoginHelper.desktop";
}

// The entry written by `login-item on` must start exactly the helper it names, however its path is
// spelled: a desktop launcher (GLib's, through `gio launch`) runs it.
TEST(LoginItemCommand, RegistersAHelperThatALauncherStartsAndUnregistersIt) {
    const fs::path gio = test::requireProgram("gio", "libglib2.0-bin");
    // Quotes, a dollar sign, backticks, a backslash and spaces all have a meaning in an Exec line
    // or a shell, so one missed escape starts the wrong path or nothing.
    const fs::path folder = test::makeTempDir("odd name \"quoted\" $HOME `date` back\\slash");
    const fs::path helper = folder / "login helper";
    const fs::path marker = test::testHome() / "marker";
    // The helper records its argument count and its own path, so the marker shows both that it ran
    // and exactly how it was called.
    std::ofstream(helper) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$0\" > '" << marker.string() << "'\n";
    fs::permissions(helper, fs::perms::owner_all);

    const auto on =
        test::runProgram({test::devTool().string(), "login-item", "on", "--helper", helper.string()});
    EXPECT_EQ(on.exitCode, 0) << on.err;
    EXPECT_EQ(on.out, "enabled\n");
    ASSERT_TRUE(fs::exists(helperEntry()));

    const auto launched = test::runProgram({gio.string(), "launch", helperEntry().string()});
    EXPECT_EQ(launched.exitCode, 0) << launched.err;
    // The launcher may return before the helper has written its marker, so the test polls instead
    // of reading once.
    EXPECT_TRUE(test::eventually([&] { return !test::readFileText(marker).empty(); }));
    EXPECT_EQ(test::readFileText(marker), "0\n" + helper.string() + "\n");

    const auto status =
        test::runProgram({test::devTool().string(), "login-item", "status", "--helper", helper.string()});
    EXPECT_EQ(status.out, "enabled\n");

    const auto off =
        test::runProgram({test::devTool().string(), "login-item", "off", "--helper", helper.string()});
    EXPECT_EQ(off.exitCode, 0) << off.err;
    EXPECT_EQ(off.out, "notRegistered\n");
    EXPECT_FALSE(fs::exists(helperEntry()));
}

TEST(LoginItemCommand, ReportsAMissingHelper) {
    const std::string missing = (test::testHome() / "nowhere/movlark-login-helper").string();

    const auto status =
        test::runProgram({test::devTool().string(), "login-item", "status", "--helper", missing});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(status.out, "notFound\n");

    const auto on = test::runProgram({test::devTool().string(), "login-item", "on", "--helper", missing});
    // Turning on a missing helper fails with 1, while asking for its status above succeeds with
    // the same word.
    EXPECT_EQ(on.exitCode, 1);
    EXPECT_EQ(on.out, "notFound\n");
    EXPECT_NE(on.err.find("Movlark: Failed to register launch at login: no program at " + missing),
              std::string::npos)
        << on.err;
    EXPECT_FALSE(fs::exists(helperEntry()));

    // An unknown action exits with 2, which keeps a wrong call apart from a failed registration.
    const auto wrong = test::runProgram({test::devTool().string(), "login-item", "maybe"});
    EXPECT_EQ(wrong.exitCode, 2);
}

} // namespace
} // namespace movlark
