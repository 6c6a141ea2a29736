// `movlark run` on a private X server over a window that never changes: what a run draws over a
// still picture, and what it refuses before it records anything.
#include "Decoding/GIFDecoder.hpp"
#include "Types/GIFFile.hpp"
#include "Types/Image.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

class StillPictureRun : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        // A window of one colour that is never redrawn.
        window_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
            devTool().string(), "test-window", "--color", "40,120,40", "--geometry", "100,100,400,300"});
        ASSERT_TRUE(window_->readLine(20s)) << "test-window did not come up";
        folder_ = makeTempDir("run");
    }
    void TearDown() override {
        window_.reset();
        XvfbTest::TearDown();
    }

    // `script` run from `folder_` (through `prefix`, a command the run is started by, when given).
    RunResult run(const std::string& script, const std::vector<std::string>& prefix = {}) {
        std::ofstream(folder_ / "demo.mvlk") << script;
        std::vector<std::string> argv = prefix;
        for (const std::string& arg : {std::string("sh"), std::string("-c"),
                                       std::string("cd \"$1\" && exec \"$2\" run demo.mvlk"), std::string("sh"),
                                       folder_.string(), hostTool})
            argv.push_back(arg);
        return runProgram(argv);
    }

    std::unique_ptr<BackgroundProcess> window_;
    fs::path folder_;
};

// Five special keys 0.7 s apart over the still window: the capture hands over hardly any frames,
// yet each badge shows for its time, so the GIF shows five separate badges.
TEST_F(StillPictureRun, EveryKeystrokeBadgeShowsOverAStillWindow) {
    std::string script = "set output \"badges.gif\"\nset keystroke-badges true\n"
                         "record region 100 100 400 300 continue\nwait 0.3\n";
    for (int key = 0; key < 5; ++key)
        script += "key f5\nwait 0.7\n";
    script += "wait 0.3\nstop\n";
    const RunResult result = run(script);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    const GIFFile gif = GIFDecoder::decode(folder_ / "badges.gif");
    ASSERT_EQ(gif.pixelWidth, 400);
    // A badge darkens the bottom middle of the frame; count the stretches that show one.
    int badges = 0;
    bool shown = false;
    for (std::size_t i = 0; i < gif.frames.size(); ++i) {
        const Image image = gif.frames.image(i);
        bool badge = false;
        for (int y = image.height() - 50; y < image.height() - 22 && !badge; ++y)
            for (int x = 170; x < 230 && !badge; ++x)
                badge = image.pixelBGRA(x, y)[1] < 80; // the window's green is 120
        if (badge && !shown) ++badges;
        shown = badge;
    }
    EXPECT_EQ(badges, 5) << gif.frames.size() << " frames\n" << result.out;
}

// Two recordings of the still window keep all their seconds: each holds its one picture until it
// stopped, the crossfade between them takes its time from both, and neither is padded to the
// width limit.
TEST_F(StillPictureRun, EverySegmentKeepsItsSecondsAndItsWidth) {
    for (const char* format : {"mp4", "gif"}) {
        SCOPED_TRACE(format);
        const std::string output = std::string("two.") + format;
        const RunResult result = run("set output \"" + output +
                                     "\"\nrecord region 100 100 400 300 duration 2\n"
                                     "record region 100 100 400 300 duration 1\n");
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NEAR(playbackSeconds(folder_ / output), 3.0, 1.0 / 30 + 0.01) << result.out;
        EXPECT_EQ(videoSize(folder_ / output), std::make_pair(400, 300));
    }
}

// An output that cannot be written is refused with its line before anything is recorded: a
// folder that does not exist, and one on a read-only mount (as the privileged user of a test
// machine would be let write into a folder that only lacks write permission).
TEST_F(StillPictureRun, AnUnwritableOutputFailsBeforeRecording) {
    const std::string recording = "record region 100 100 400 300 duration 5\n";
    const RunResult missing = run("set output \"gone/demo.gif\"\n" + recording);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(splitLines(missing.err).back(),
              "Line 1: The output 'gone/demo.gif' cannot be written: the folder 'gone' does not exist");
    EXPECT_EQ(missing.out.find("Recording"), std::string::npos) << missing.out;

    if (runProgram({"unshare", "-m", "true"}).exitCode != 0) GTEST_SKIP() << "no mount namespaces here";
    const fs::path readOnly = folder_ / "ro";
    fs::create_directory(readOnly);
    const std::string mountReadOnly = "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"";
    const RunResult refused =
        run("set output \"ro/demo.gif\"\n" + recording, {"unshare", "-m", "sh", "-c", mountReadOnly, readOnly.string()});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_EQ(splitLines(refused.err).back(),
              "Line 1: The output 'ro/demo.gif' cannot be written: no file can be created in the folder 'ro': "
              "Read-only file system");
    EXPECT_EQ(refused.out.find("Recording"), std::string::npos) << refused.out;
    EXPECT_TRUE(fs::is_empty(readOnly));
}

// An output in a folder the script's own shell command makes is written: it is checked before
// the recording, after the command, not when the run starts.
TEST_F(StillPictureRun, AnOutputInAFolderTheScriptMakes) {
    const RunResult made = run("set output \"sub/e.gif\"\nrun \"mkdir -p sub\"\n"
                               "record region 0 0 200 150 duration 0.5\nrender\n");
    EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
    EXPECT_GE(GIFDecoder::decode(folder_ / "sub" / "e.gif").frameCount(), 1u);
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
