// Ending a launched browser leaves nothing behind: not its profile, not its process group, and
// not the folder it makes in the system's temporary folder for its single-instance socket.
#include "Platform/TempFolder.hpp"
#include "Driving/ChromeLauncher.hpp"

#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A browser started with a temporary folder of its own, where its leftovers would show.
class BrowserShutdown : public ::testing::Test {
protected:
    void SetUp() override {
        if (ChromeLauncher::browserProgram().empty()) FAIL() << "install the Debian package 'chromium'";
        temporary = makeTempDir("browser-tmp");
        environment.set("TMPDIR", temporary.string());
        session = ChromeLauncher::system().launch(0, "about:blank", true);
    }

    fs::path temporary;
    ScopedEnvironment environment;
    ChromeLauncher::Session session;
};

TEST_F(BrowserShutdown, EndingASessionLeavesNoTemporaryFolderOrProfile) {
    const fs::path profile = session.userDataDir();
    const pid_t pid = session.pid();
    // While it runs the browser keeps its socket folder there (what a signal would leave behind).
    ASSERT_TRUE(eventually([&] { return !namesIn(temporary).empty(); })) << "the browser made no folder in TMPDIR";
    EXPECT_EQ(namesIn(temporary).front().rfind("org.chromium.Chromium.", 0), 0u) << namesIn(temporary).front();

    session.end();
    EXPECT_TRUE(namesIn(temporary).empty()) << namesIn(temporary).front();
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_TRUE(eventually([&] { return ::kill(-pid, 0) != 0; })) << "the browser's group is gone";
}

// A browser that can no longer be asked to close still has its folder removed.
TEST_F(BrowserShutdown, ABrowserThatCannotBeAskedIsEndedAndCleanedUpAllTheSame) {
    ASSERT_TRUE(eventually([&] { return !namesIn(temporary).empty(); }));
    // Killed outright, the browser can neither be asked nor clean up after itself.
    const pid_t pid = session.pid();
    ::kill(-pid, SIGKILL);
    session.end();
    EXPECT_TRUE(eventually([&] { return ::kill(-pid, 0) != 0; }));
    EXPECT_TRUE(namesIn(temporary).empty()) << "a killed browser's folder is removed for it";
}

} // namespace
} // namespace movlark::test
