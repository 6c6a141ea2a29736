#include "CaptureTestSupport.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// A small screen keeps the encodes short; a window animating on it makes every frame differ.
class RecordScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<XvfbSession>(XvfbSession::Options{.width = 320, .height = 240});
        window_ =
            ForeignWindow::open("200,60,60", "20,20,200,150", {"--override-redirect", "--animate", "30"});
    }
    void TearDown() override {
        window_.process.reset();
        session_.reset();
    }

private:
    std::unique_ptr<XvfbSession> session_;
    ForeignWindow window_;
};

std::vector<double> numbersAfter(const std::string& text, const std::string& pattern) {
    std::vector<double> values;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator();
         ++it)
        values.push_back(std::stod((*it)[1]));
    return values;
}

// What gifsicle reads from a GIF: its frame count and each frame's delay (frames without one are
// missing from the list).
struct GIFInfo {
    int frames = 0;
    std::vector<double> delays;
};
GIFInfo gifInfo(const std::filesystem::path& file) {
    const RunResult info =
        runProgram({requireProgram("gifsicle", "gifsicle").string(), "--info", file.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    const auto counts = numbersAfter(info.out, R"(\* \S+ (\d+) images?)");
    return {counts.empty() ? 0 : static_cast<int>(counts.front()),
            numbersAfter(info.out, R"(delay ([0-9.]+)s)")};
}

// Checks that `file` is a complete file of the kind its extension names, with more than one frame
// where the format counts them.
void expectFormatOf(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".gif") {
        EXPECT_GE(gifInfo(file).frames, 2);
    } else if (extension == ".mp4") {
        const RunResult probe =
            runProgram({requireProgram("ffprobe", "ffmpeg").string(), "-v", "error", "-show_entries",
                        "format=format_name:stream=codec_name", "-of", "default=nw=1", file.string()});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_NE(probe.out.find("codec_name=h264\n"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("mp4"), std::string::npos) << probe.out;
    } else if (extension == ".webp") {
        const RunResult info = runProgram({requireProgram("webpinfo", "webp").string(), file.string()});
        ASSERT_EQ(info.exitCode, 0) << info.out;
        EXPECT_NE(info.out.find("Animation: 1"), std::string::npos) << info.out;
        std::size_t frames = 0;
        for (auto at = info.out.find("Chunk ANMF"); at != std::string::npos;
             at = info.out.find("Chunk ANMF", at + 1))
            ++frames;
        EXPECT_GE(frames, 2u) << info.out;
    } else if (extension == ".png") {
        // apngdis writes the frames beside the file it reads: give it a copy in a folder of its own.
        const std::filesystem::path folder = makeTempDir("apngdis");
        std::filesystem::copy_file(file, folder / "copy.png");
        const RunResult frames =
            runProgram({requireProgram("apngdis", "apngdis").string(), (folder / "copy.png").string()});
        ASSERT_EQ(frames.exitCode, 0) << frames.out;
        const auto counts = numbersAfter(frames.out, R"(extracting frame \d+ of (\d+))");
        ASSERT_FALSE(counts.empty()) << frames.out;
        EXPECT_GE(counts.front(), 2);
        // A still PNG would read as one frame too: an APNG carries its animation control chunk.
        const std::vector<uint8_t> bytes = readFileBytes(file);
        const std::string acTL = "acTL";
        EXPECT_NE(std::search(bytes.begin(), bytes.end(), acTL.begin(), acTL.end()), bytes.end());
    } else {
        ADD_FAILURE() << "no check for " << extension;
    }
}

TEST_F(RecordScreenTest, WritesTheFormatTheExtensionNames) {
    for (const char* name : {"x.gif", "x.mp4", "x.webp", "x.png"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path folder = makeTempDir("out");
        const std::filesystem::path out = folder / name;
        const RunResult result = runProgram(
            {devTool().string(), "record-screen", "--seconds", "1", "--fps", "10", "--out", out.string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, out.string() + "\n");
        // Progress is for a terminal; this standard error is a pipe.
        EXPECT_EQ(result.err.find("Encoding"), std::string::npos) << result.err;
        EXPECT_EQ(fileNames(folder), std::vector<std::string>{name});
        expectFormatOf(out);
    }
}

// Every refusal comes before the recording (so well within the 30 seconds asked for), writes
// nothing and exits non-zero.
TEST_F(RecordScreenTest, RefusesAnOutputItCannotWriteBeforeRecording) {
    const std::filesystem::path folder = makeTempDir("out");
    writeFileBytes(folder / "file.txt", {'x'});
    std::filesystem::create_directory(folder / "folder.gif");
    struct Row {
        const char* name;
        std::filesystem::path out;
        int exitCode;
        std::string message;
    };
    const Row rows[] = {
        {"an unknown extension", folder / "x.avi", 2, "'.gif', '.webp', '.png' or '.mp4'"},
        {"no extension", folder / "x", 2, "'.gif', '.webp', '.png' or '.mp4'"},
        {"a missing folder", folder / "missing" / "x.gif", 1, "No such file or directory"},
        {"a file as the folder", folder / "file.txt" / "x.gif", 1, "Not a directory"},
        {"a folder at the path", folder / "folder.gif", 1, "is a folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto started = std::chrono::steady_clock::now();
        const RunResult result = runProgram({devTool().string(), "record-screen", "--seconds", "30", "--fps",
                                             "10", "--out", row.out.string()});
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
        EXPECT_EQ(result.exitCode, row.exitCode);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_EQ(fileNames(folder), (std::vector<std::string>{"file.txt", "folder.gif"}));
    }
}

TEST_F(RecordScreenTest, CtrlCStopsTheRecordingAndWritesWhatWasRecorded) {
    const std::filesystem::path folder = makeTempDir("out");
    const std::filesystem::path out = folder / "stopped.gif";
    BackgroundProcess recording(
        {devTool().string(), "record-screen", "--seconds", "60", "--fps", "10", "--out", out.string()}, true);
    const auto announced = recording.readErrorLine(60s);
    ASSERT_TRUE(announced && announced->find("recording") != std::string::npos) << announced.value_or("");
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(::kill(recording.pid(), SIGINT), 0);
    EXPECT_EQ(recording.readLine(60s), out.string());
    EXPECT_EQ(recording.wait(10s), 0);
    EXPECT_EQ(fileNames(folder), std::vector<std::string>{"stopped.gif"});
    const GIFInfo info = gifInfo(out);
    EXPECT_GE(info.frames, 2);
    double total = 0;
    for (double delay : info.delays)
        total += delay;
    EXPECT_GT(total, 1.0);
    EXPECT_LT(total, 10.0);
}

TEST_F(RecordScreenTest, ShowsEncodingProgressOnATerminal) {
    const std::filesystem::path out = makeTempDir("out") / "x.webp";
    const std::string command =
        devTool().string() + " record-screen --seconds 1 --fps 10 --out '" + out.string() + "' >/dev/null";
    // script gives the command a terminal for standard error and copies what it shows.
    const RunResult shown =
        runProgram({requireProgram("script", "bsdutils").string(), "-qefc", command, "/dev/null"});
    ASSERT_EQ(shown.exitCode, 0) << shown.out << shown.err;
    EXPECT_NE(shown.out.find("Encoding"), std::string::npos) << shown.out;
    EXPECT_TRUE(std::filesystem::exists(out));
}

// The one long recording: the GIF's delays add up to the time recorded, and none is below the
// 2 cs browsers honour.
TEST_F(RecordScreenTest, TenSecondsAtThirtyFramesPerSecondLastTenSeconds) {
    const std::filesystem::path out = makeTempDir("out") / "ten.gif";
    const RunResult result = runProgram(
        {devTool().string(), "record-screen", "--seconds", "10", "--fps", "30", "--out", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const GIFInfo info = gifInfo(out);
    ASSERT_GE(info.frames, 2);
    EXPECT_EQ(static_cast<int>(info.delays.size()), info.frames) << "frames without a delay";
    double total = 0;
    for (double delay : info.delays)
        total += delay;
    EXPECT_NEAR(total, 10.0, 0.03);
    EXPECT_GE(*std::min_element(info.delays.begin(), info.delays.end()), 0.02);
}

} // namespace
} // namespace movlark::test
