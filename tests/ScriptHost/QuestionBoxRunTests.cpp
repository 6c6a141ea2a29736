// `movlark run` opening programs that are nothing but a dialog (zenity's boxes, a GTK message
// dialog) on a private X server with an accessibility bus: the dialog is the program's window, so
// `open` and `target app` hand it to the script, a recording shows it, and the run's end closes it.
#include "Decoding/GIFDecoder.hpp"
#include "Types/GIFFile.hpp"
#include "Types/Image.hpp"
#include "support/AtspiSession.hpp"
#include "support/Eventually.hpp"
#include "support/ProcessesOnDisplay.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

// Dark pixels (text) in a picture.
int darkPixels(const Image& picture) {
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const std::array<uint8_t, 4> p = picture.pixelBGRA(x, y);
            if (p[0] < 90 && p[1] < 90 && p[2] < 90) ++dark;
        }
    return dark;
}

class QuestionBoxRun : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        zenity_ = requireProgram("zenity", "zenity");
        atspi_ = std::make_unique<AtspiSession>();
        ASSERT_TRUE(atspi_->started());
        const char* path = std::getenv("PATH");
        environment_.set("PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    void TearDown() override {
        atspi_.reset();
        XvfbTest::TearDown();
    }

    // A program on PATH named `name` that runs `command` in its place.
    void program(const std::string& name, const std::string& command) {
        std::ofstream(bin_ / name) << "#!/bin/sh\nexec " << command << "\n";
        fs::permissions(bin_ / name, fs::perms::owner_all);
    }

    fs::path zenity_;
    fs::path bin_ = makeTempDir("bin");
    std::unique_ptr<AtspiSession> atspi_;
    ScopedEnvironment environment_;
};

// A program whose only window is a dialog, opened or targeted by a script, is recorded as that
// dialog: the run succeeds, its GIF shows the box with its text, and the box's program is gone
// afterwards, its box closed as a window.
TEST_F(QuestionBoxRun, ADialogThatIsAllAProgramShowsIsItsWindow) {
    program("zen-info", zenity_.string() + " --info --text 'Backup finished'");
    program("zen-question", zenity_.string() + " --question --text 'Go on with the backup?'");
    program("question-box", "/usr/bin/python3 '" +
                                (sourceDir() / "tests/WindowControlX11/dialog_fixture.py").string() +
                                "' --question");
    struct Row {
        std::string name;
        std::string process; // its command name
        std::string attach;  // the statements that hand the script the window as $w
    };
    const std::vector<Row> rows = {
        {"zen-info", "zenity", "open \"zen-info\"\ncapture-window app \"zen-info\" as $w\n"},
        {"zen-question", "zenity", "target app \"zen-question\" as $w\n"},
        // A modal message dialog without a parent, as GTK programs ask their questions.
        {"question-box", "python3", "open \"question-box\"\ncapture-window app \"question-box\" as $w\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = makeTempDir("run");
        std::ofstream(folder / "demo.mvlk") << "set output \"out.gif\"\n"
                                            << row.attach << "record $w duration 1\nrender\n";
        const RunResult result =
            runProgram({"sh", "-c", "cd \"$1\" && exec \"$2\" run demo.mvlk", "sh", folder.string(), hostTool});
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find("Note:"), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("did not end when its windows were closed"), std::string::npos) << result.err;
        const GIFFile gif = GIFDecoder::decode(folder / "out.gif");
        ASSERT_GE(gif.frameCount(), 1u);
        // The box, not the screen: small, with its text in it.
        EXPECT_GE(gif.pixelWidth, 100);
        EXPECT_LE(gif.pixelWidth, 800);
        EXPECT_LE(gif.pixelHeight, 600);
        EXPECT_GT(darkPixels(gif.frames.image(gif.frameCount() - 1)), 50);
        EXPECT_TRUE(eventually([&] { return processesOnDisplay(row.process).empty(); }, 10s))
            << "the run left " << row.name << " running";
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
