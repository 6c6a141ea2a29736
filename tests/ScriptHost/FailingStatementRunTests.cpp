// `movlark run` of a script whose third statement fails, on a private X server: the failure
// names the statement's line and what it looked for, and the recording that ran before it is
// written as an interrupt would write it.
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

class FailingStatementRun : public XvfbTest {};

TEST_F(FailingStatementRun, ReportsTheLineAndKeepsTheRecording) {
    const fs::path gifsicle = requireProgram("gifsicle", "gifsicle");
    struct Case {
        const char* name;
        std::string failing;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a window no application shows", "capture-window app \"nosuchwin\"",
         "Line 3: Window not found: nosuchwin"},
        {"an application that is not installed", "open \"no-such-app-here\"",
         "Line 3: Application not found: no-such-app-here"},
        {"a window number nothing has", "record 4000000 duration 1", "Line 3: Window not found: ID 4000000"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path folder = makeTempDir("failing");
        const fs::path out = folder / "output.gif"; // the default output, in the run's folder
        std::ofstream(folder / "demo.mvlk") << "record region 0 0 160 120 continue\nwait 1\n"
                                            << row.failing << "\nwait 5\n";
        RunResult result = runProgram(
            {"sh", "-c", "cd \"$1\" && exec \"$2\" run demo.mvlk", "sh", folder.string(), hostTool});
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_EQ(result.err, row.error + "\n");
        const std::vector<std::string> lines = splitLines(result.out);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Segment 1: ");
        })) << result.out;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("Saved output.gif (");
        })) << result.out;
        RunResult info = runProgram({gifsicle.string(), "--info", out.string()});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find("logical screen 160x120"), std::string::npos) << info.out;
        EXPECT_EQ(fileNames(folder), (std::vector<std::string>{"demo.mvlk", "output.gif"}));
    }
}

} // namespace
} // namespace movlark::test
