#include "Driving/DisplayInputLock.hpp"

#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(DisplayInputLock, OneDisplayIsOneLockWhateverTheScreen) {
    struct Row {
        std::optional<std::string> display;
        std::string named;
    } rows[] = {{":1", ":1"}, {":1.0", ":1"}, {"localhost:12.3", "localhost:12"}, {std::nullopt, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.named);
        ScopedEnvironment environment;
        environment.set("DISPLAY", row.display);
        EXPECT_EQ(DisplayInputLock::currentDisplay(), row.named);
    }
    EXPECT_EQ(DisplayInputLock::lockFile("/run/u", ":1"), fs::path("/run/u/input-:1.lock"));
    EXPECT_EQ(DisplayInputLock::lockFile("/run/u", "/tmp/launch/x:0"), fs::path("/run/u/input-_tmp_launch_x:0.lock"));
    EXPECT_EQ(DisplayInputLock::lockFile("/run/u", ""), fs::path("/run/u/input-default.lock"));
}

// A second user of the display waits, says so once naming the holder, and gives up after its
// bound; once the holder lets go (or is cancelled) it goes on at once. Other displays are free.
TEST(DisplayInputLock, ASecondHolderWaitsSaysWhoHoldsItAndGivesUp) {
    const fs::path folder = makeTempDir("input-lock");
    std::unique_ptr<DisplayInputLock> first =
        DisplayInputLock::acquire(folder, ":7", "first run", 1s, nullptr, nullptr);
    ASSERT_TRUE(first);

    std::vector<std::string> told;
    auto tell = [&](const std::string& line) { told.push_back(line); };
    const auto start = std::chrono::steady_clock::now();
    try {
        DisplayInputLock::acquire(folder, ":7", "second run", 300ms, tell, nullptr);
        ADD_FAILURE() << "the lock was had twice";
    } catch (const DisplayInputLock::Busy& busy) {
        EXPECT_EQ(std::string(busy.what()), "The keyboard and pointer of display :7 are still in use by process " +
                                                std::to_string(::getpid()) +
                                                " (first run) after 1 s of waiting: no input was sent");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(told, (std::vector<std::string>{"Waiting for process " + std::to_string(::getpid()) +
                                              " (first run) to finish its input on display :7 (at most 1 s)..."}));

    EXPECT_FALSE(DisplayInputLock::acquire(folder, ":7", "cancelled run", 10s, nullptr, [] { return true; }));
    EXPECT_TRUE(DisplayInputLock::acquire(folder, ":8", "other display", 0ms, nullptr, nullptr));

    first.reset();
    std::unique_ptr<DisplayInputLock> second = DisplayInputLock::acquire(folder, ":7", "second run", 0ms, tell, nullptr);
    EXPECT_TRUE(second);
    EXPECT_EQ(told.size(), 1u);
}

// A holder that is killed never leaves the display locked: the kernel drops its lock.
TEST(DisplayInputLock, AKilledHolderLeavesTheDisplayFree) {
    requireProgram("flock", "util-linux");
    const fs::path folder = makeTempDir("input-lock-killed");
    const fs::path file = DisplayInputLock::lockFile(folder, ":9");
    // -o: the lock stays with flock itself, not with the command it runs.
    BackgroundProcess holder({"flock", "-o", file.string(), "sleep", "60"});
    ASSERT_TRUE(eventually(
        [&] {
            try {
                DisplayInputLock::acquire(folder, ":9", "probe", 0ms, nullptr, nullptr);
                return false;
            } catch (const DisplayInputLock::Busy& busy) {
                // A holder that wrote nothing into the file is named as such.
                return std::string(busy.what()).find("in use by another program") != std::string::npos;
            }
        },
        10s));
    holder.terminate();
    EXPECT_TRUE(DisplayInputLock::acquire(folder, ":9", "after", 2s, nullptr, nullptr));
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
