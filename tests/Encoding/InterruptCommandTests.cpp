/*
 * Runs the development tool as a child process, interrupts it with SIGINT during an encode and
 * checks what is left behind. The part file in the output folder is the signal that writing has
 * begun, so the interrupt is sent only after it shows up. The exit status, the error output and
 * the folder are then checked in turn.
 */
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// The length check asks for something before the extension, so a file named just ".part" does not
// count.
bool holdsAPartFile(const std::filesystem::path& folder) {
    for (const std::string& name : fileNames(folder))
        if (name.size() > 5 && name.ends_with(".part")) return true;
    return false;
}

// Ctrl-C in the middle of a long write over an existing file: the command stops, says so, exits
// non-zero, and leaves the folder as it found it.
TEST(InterruptCommand, CtrlCCancelsTheWriteAndKeepsTheExistingFile) {
    struct Row {
        const char* name;
        const char* file;
        std::vector<std::string> arguments; // then --out FILE
    };
    const Row rows[] = {
        {"seq, GIF",
         "existing.gif",
         {"seq", "--format", "gif", "--pattern", "noise", "--size", "320x240", "--frames", "600", "--fps",
          "30"}},
        {"seq, MP4",
         "existing.mp4",
         {"seq", "--format", "mp4", "--pattern", "noise", "--size", "320x240", "--frames", "600", "--fps",
          "30"}},
        {"store-encode, GIF",
         "existing.gif",
         {"store-encode", "--pattern", "noise", "--size", "320x240", "--frames", "100", "--repeat", "1",
          "--fps", "30", "--jpeg", "0.9", "--format", "gif"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path folder = makeTempDir("out");
        const std::filesystem::path existing = folder / row.file;
        // Five known bytes that no encode would produce, so any replacement of the file shows in
        // the comparison below.
        const std::vector<uint8_t> before = {'k', 'e', 'e', 'p', '\n'};
        writeFileBytes(existing, before);

        std::vector<std::string> argv{devTool().string()};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        argv.insert(argv.end(), {"--out", existing.string()});
        BackgroundProcess command(argv, true);
        // The part file shows that the encode is under way (and that the tool is past its start-up).
        bool partSeen = false;
        // Waiting also ends when the command exits early, so a failed start is reported at once
        // and not after the full 120 s. The flag is set inside the condition to tell the two
        // endings apart.
        eventually([&] { return (partSeen = holdsAPartFile(folder)) || command.wait(0ms).has_value(); },
                   120s);
        ASSERT_TRUE(partSeen) << "no part file appeared before the command ended";
        ASSERT_EQ(::kill(command.pid(), SIGINT), 0);
        const std::optional<int> status = command.wait(60s);
        ASSERT_TRUE(status) << "the command did not stop";

        // 130 is the shell convention for a command ended by SIGINT: 128 plus signal number 2.
        EXPECT_EQ(*status, 130);
        std::string errors;
        // Reads until no further line arrives within a second. The newline added to each line lets
        // the search demand that the message ends right after "cancelled".
        while (auto line = command.readErrorLine(1s))
            errors += *line + "\n";
        EXPECT_NE(errors.find(": cancelled\n"), std::string::npos) << errors;
        EXPECT_EQ(readFileBytes(existing), before);
        // The listing must hold the old file alone, so the part file has to be gone as well.
        EXPECT_EQ(fileNames(folder), std::vector<std::string>{row.file});
    }
}

} // namespace
} // namespace movlark::test
