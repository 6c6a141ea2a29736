// `movlark run` and `movlark-dev script run` recording, rendering and writing for real, on a
// private X server (and a private sound server where sound is asked for).
#include "Platform/TempFolder.hpp"
#include "support/Eventually.hpp"
#include "support/PulseAudioSession.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

// The temporary stream closes at the end of its statement, so the text is on disk before a tool is
// started on it. The name is fixed: a second call in the same folder replaces the first script.
// The path comes back as a string, ready for an argument list.
std::string writeScript(const fs::path& folder, const std::string& text) {
    const fs::path path = folder / "demo.mvlk";
    std::ofstream(path) << text;
    return path.string();
}

// Each test records a region that lies inside the 800×240 window painted here, so the pictures
// have moving content instead of an empty screen. Scripts and their outputs go into a folder made
// anew for each test.
class ScriptOutputRun : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        // An animated 800×240 picture in the top-left corner, painted by another process.
        window_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{devTool().string(), "test-window", "--color", "200,40,40", "--geometry",
                                     "0,0,800,240", "--animate", "20"});
        // Waits for the line the window process prints, so that no test starts recording before it
        // has reported. A fatal failure in SetUp makes GoogleTest skip the test body.
        ASSERT_TRUE(window_->readLine(20s)) << "test-window did not come up";
        folder_ = makeTempDir("run");
    }
    void TearDown() override {
        // Reverse order of SetUp: the process drawing on the display goes before the base class
        // tears down its session.
        window_.reset();
        XvfbTest::TearDown();
    }

    std::unique_ptr<BackgroundProcess> window_;
    fs::path folder_;
};

// "N" of the "Encoding N frames..." line; -1 when there is none.
int encodedFrames(const std::vector<std::string>& lines) {
    // Static, so the pattern is compiled once. With regex_match the whole line has to fit:
    // "Encoding 35 frames..." gives 35, while a line with anything before or after it is passed
    // over.
    static const std::regex pattern("Encoding ([0-9]+) frames\\.\\.\\.");
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, pattern)) return std::stoi(match[1]);
    }
    // A missing line therefore fails a check such as "more than 15" instead of looking like a
    // count.
    return -1;
}

// At 10 frames per second the 1 s intro makes 10 frames and the 0.5 s outro makes 5; the two
// recordings lie between them in the same file.
TEST_F(ScriptOutputRun, TwoSegmentsWithCardsMakeOneGIF) {
    const fs::path gifsicle = requireProgram("gifsicle", "gifsicle");
    const fs::path out = folder_ / "demo.gif";
    const std::string script =
        writeScript(folder_, "set fps 10\nset output \"" + out.string() +
                                 "\"\nintro \"Hello\" duration 1\noutro \"Bye\" duration 0.5\n"
                                 "record region 0 0 800 240 duration 1\n"
                                 "record region 0 0 800 240 duration 1\nrender");
    RunResult result = runProgram({hostTool, "run", script});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = splitLines(result.out);
    // Compares whole lines, so a message with extra text around it does not count.
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("Recording region 0,0 800\u00D7240 for 1.0s...")) << result.out;
    EXPECT_TRUE(has("Rendering 2 segment(s)..."));
    EXPECT_TRUE(has("Added 10 intro frames"));
    EXPECT_TRUE(has("Added 5 outro frames"));
    EXPECT_EQ(lines.back(), out.string());
    // Frame and event counts are left open because they depend on the timing of a live recording.
    // The length may read 1.0s to 1.9s, and exactly two lines must match.
    bool segmentLines =
        std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return std::regex_match(
                line, std::regex("Segment [12]: [0-9]+ frames, [0-9]+ events \\(1\\.[0-9]s\\)"));
        }) == 2;
    EXPECT_TRUE(segmentLines) << result.out;

    const int frames = encodedFrames(lines);
    // The cards alone account for 10 + 5 = 15 frames, so anything above that has to come from the
    // recordings.
    ASSERT_GT(frames, 15);
    RunResult info = runProgram({gifsicle.string(), "--info", out.string()});
    // Checks the announced number against the file itself: if the tool said 35 frames, gifsicle
    // has to list 35 images.
    EXPECT_NE(info.out.find(std::to_string(frames) + " images"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("logical screen 800x240"), std::string::npos) << info.out;
    // Compares the complete folder listing, so a temporary file left beside the output fails the
    // test.
    EXPECT_EQ(fileNames(folder_), (std::vector<std::string>{"demo.gif", "demo.mvlk"}));
}

TEST_F(ScriptOutputRun, OtherFormatsPassTheirReaders) {
    struct Case {
        const char* format;
        const char* file;
        std::vector<std::string> check; // FILE replaced by the output
        // Kept apart from the program name because the two can differ: ffprobe belongs to ffmpeg.
        const char* package;
    };
    const std::vector<Case> cases = {
        {"webp", "a.webp", {"webpinfo", "FILE"}, "webp"},
        {"apng", "a.png", {"apngdis", "FILE"}, "apngdis"},
        {"mp4", "a.mp4", {"ffprobe", "-v", "error", "-show_streams", "FILE"}, "ffmpeg"},
    };
    // All rows share one folder; the script is overwritten each time, while the outputs have
    // different names and stay side by side.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.format);
        requireProgram(row.check.front(), row.package);
        const fs::path out = folder_ / row.file;
        const std::string script =
            writeScript(folder_, "set fps 10\nset format " + std::string(row.format) + "\nset output \"" +
                                     out.string() + "\"\nrecord region 0 0 320 240 duration 0.6");
        // The script has no render statement, so this also covers the output being written when
        // the script ends. With --quiet, standard output must hold the path and nothing else.
        RunResult result = runProgram({hostTool, "run", "--quiet", script});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, out.string() + "\n");
        std::vector<std::string> argv;
        for (const std::string& arg : row.check)
            argv.push_back(arg == "FILE" ? out.string() : arg);
        RunResult check = runProgram(argv);
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        // The format is a C string; wrapping it in std::string compares the text, not the
        // pointers.
        if (std::string(row.format) == "mp4") {
            EXPECT_NE(check.out.find("codec_name=h264"), std::string::npos);
        }
    }
}

// The preview is a private file the viewer is handed with nothing of ours on its standard input
// and output; a link planted under a preview name is left alone.
TEST_F(ScriptOutputRun, PreviewOpensAPrivateFile) {
    const fs::path bin = makeTempDir("bin");
    const fs::path report = folder_ / "viewer.txt";
    {
        // The enclosing block closes the file before anything runs it. The script writes its
        // report under a .tmp name and renames it, so once the report exists it is complete and
        // the poll further down cannot read half of it.
        std::ofstream viewer(bin / "xdg-open");
        // The shell's own descriptors, read before its output goes to the report.
        viewer << "#!/bin/sh\nin=$(readlink /proc/$$/fd/0)\nout=$(readlink /proc/$$/fd/1)\n"
               << "printf '%s\\n' \"$1\" \"$in\" \"$out\" > '" << report.string() << ".tmp' && mv '"
               << report.string() << ".tmp' '" << report.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ScopedEnvironment environment;
    // The tool inherits this PATH, and with bin in front its lookup of xdg-open finds the script
    // above first.
    environment.set("PATH", bin.string() + ":" + std::getenv("PATH"));

    const fs::path victim = folder_ / "victim";
    // One known byte: a preview written through one of the links would change it.
    writeFileBytes(victim, {'v'});
    const fs::path privateFolder = TempFolder::privateFolder();
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The second in which the tool picks its name is not known beforehand, so the next 30 are all
    // occupied. If now were 1000, the links would run from movlark-preview-1000.gif to
    // movlark-preview-1029.gif.
    for (auto second = now; second < now + 30; ++second)
        fs::create_symlink(victim, privateFolder / ("movlark-preview-" + std::to_string(second) + ".gif"));

    const std::string script =
        writeScript(folder_, "set fps 10\nset max-width 1000\nrecord region 0 0 800 240 duration 1");
    RunResult result = runProgram({hostTool, "run", "--preview", "--quiet", script});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = splitLines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    const fs::path preview = lines[0];
    EXPECT_EQ(preview.parent_path(), privateFolder);
    // The "-2" shows that the plain name for that second was found taken and the next one used, as
    // in movlark-preview-1000-2.gif.
    EXPECT_TRUE(std::regex_match(preview.filename().string(), std::regex("movlark-preview-[0-9]+-2\\.gif")));
    struct stat status {};
    // lstat does not follow links, so a symbolic link at this path would be reported as a link and
    // fail the regular file check.
    ASSERT_EQ(::lstat(preview.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(readFileText(victim), "v");

    const fs::path gifsicle = requireProgram("gifsicle", "gifsicle");
    RunResult info = runProgram({gifsicle.string(), "--info", preview.string()});
    // The region is 800×240 and max-width 1000 leaves it alone, so the preview is expected at half
    // of each side. The frame rate is kept: 10 per second is a delay of 0.10 s.
    EXPECT_NE(info.out.find("logical screen 400x120"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("delay 0.10s"), std::string::npos) << info.out;

    // The viewer runs on its own and may finish after the tool has returned, hence the polling.
    ASSERT_TRUE(eventually([&] { return fs::exists(report); }, 10s)) << "the viewer never ran";
    EXPECT_EQ(splitLines(readFileText(report)),
              (std::vector<std::string>{preview.string(), "/dev/null", "/dev/null"}));
}

// Changing the output after render, with nothing recorded since, must neither create the second
// file nor add its path to what the run prints.
TEST_F(ScriptOutputRun, RunReturnsWhatRenderWrote) {
    const fs::path first = folder_ / "first.gif";
    const std::string script =
        writeScript(folder_, "set output \"" + first.string() +
                                 "\"\nrecord region 0 0 100 100 duration 0.3\nrender\nset output \"" +
                                 (folder_ / "second.gif").string() + "\"");
    RunResult result = runProgram({hostTool, "run", "--quiet", script});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, first.string() + "\n");
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(fs::exists(folder_ / "second.gif"));
}

TEST_F(ScriptOutputRun, InterruptDuringAWaitStillWritesTheSegment) {
    const fs::path out = folder_ / "cut.gif";
    const std::string script = writeScript(
        folder_, "set output \"" + out.string() + "\"\nrecord region 0 0 200 100 continue\nwait 30\nwait 1");
    BackgroundProcess run({hostTool, "run", script}, true);
    // A result of 0 from rfind at position 0 means "starts with". The loop also ends when readLine
    // yields nothing, which the assertion below reports.
    std::optional<std::string> line;
    while ((line = run.readLine(10s)) && line->rfind("Recording region", 0) != 0) {
    }
    ASSERT_TRUE(line) << "the recording never started";
    // Leaves time for some frames to be recorded, yet falls well inside the script's 30 s wait, so
    // the signal arrives during that wait.
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
    const std::string rest = run.readRest(30s);
    EXPECT_EQ(run.wait(10s), 0) << rest;
    EXPECT_NE(rest.find("Interrupted."), std::string::npos) << rest;
    EXPECT_NE(rest.find("Segment 1: "), std::string::npos) << rest;
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(ScriptOutputRun, MicrophoneSoundStartsAfterTheIntro) {
    const fs::path ffprobe = requireProgram("ffprobe", "ffmpeg");
    const fs::path ffmpeg = requireProgram("ffmpeg", "ffmpeg");
    PulseAudioSession pulse;
    ASSERT_TRUE(pulse.started());
    const fs::path out = folder_ / "voice.mp4";
    const std::string script =
        writeScript(folder_, "set fps 10\nset format mp4\nset output \"" + out.string() +
                                 "\"\nintro \"Hi\" duration 2\n"
                                 "record region 0 0 320 240 duration 2 audio mic");
    RunResult result = runProgram({hostTool, "run", "--quiet", script});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    RunResult streams = runProgram({ffprobe.string(), "-v", "error", "-show_entries", "stream=codec_name",
                                    "-of", "csv=p=0", out.string()});
    EXPECT_EQ(splitLines(streams.out), (std::vector<std::string>{"h264", "aac"}));
    // The first 10 ms block of the sound whose level rises above silence.
    RunResult levels =
        runProgram({ffmpeg.string(), "-v", "error", "-i", out.string(), "-map", "0:a", "-af",
                    "asetnsamples=480,astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats."
                    "Overall.RMS_level:file=-",
                    "-f", "null", "-"});
    // A block's time is remembered until its level line arrives, so a level is paired with the
    // latest time seen. Anything above -40 dB counts as sound: -23 does, -62 does not.
    const std::regex time("pts_time:([0-9.]+)"), level("RMS_level=(-?[0-9.inf]+)");
    std::optional<double> onset, at;
    for (const std::string& line : splitLines(levels.out + levels.err)) {
        std::smatch match;
        if (std::regex_search(line, match, time)) at = std::stod(match[1]);
        if (std::regex_search(line, match, level) && at && match[1] != "-inf" && std::stod(match[1]) > -40) {
            onset = at;
            break;
        }
    }
    ASSERT_TRUE(onset) << levels.err;
    EXPECT_NEAR(*onset, 2.0, 0.15);
}

// Seconds of each 10 ms block of the first audio track whose level rises above silence after at
// least 0.3 s of silence (or at the very start).
std::vector<double> soundOnsets(const fs::path& ffmpeg, const fs::path& movie) {
    RunResult levels =
        runProgram({ffmpeg.string(), "-v", "error", "-i", movie.string(), "-map", "0:a:0", "-af",
                    "asetnsamples=480,astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats."
                    "Overall.RMS_level:file=-",
                    "-f", "null", "-"});
    const std::regex time("pts_time:([0-9.]+)"), level("RMS_level=(\\S+)");
    std::vector<double> onsets;
    // Silence is counted from 0.0, so a first loud block at 2.0 is an onset. If quiet then begins
    // at 4.9, sound at 5.1 is ignored (0.2 s gap) and sound at 5.2 counts; the small 1e-6
    // allowance covers a difference that comes out just under 0.3.
    std::optional<double> at, silentSince = 0.0;
    for (const std::string& line : splitLines(levels.out + levels.err)) {
        std::smatch match;
        if (std::regex_search(line, match, time)) at = std::stod(match[1]);
        if (!std::regex_search(line, match, level) || !at) continue;
        const bool loud = match[1] != "-inf" && std::stod(match[1]) > -40;
        if (loud && silentSince && *at - *silentSince >= 0.3 - 1e-6) onsets.push_back(*at);
        // Quiet blocks after the first leave silentSince unchanged, so it marks where the silence
        // began and not its latest block.
        if (loud)
            silentSince.reset();
        else if (!silentSince)
            silentSince = at;
    }
    return onsets;
}

// With synthetic recordings every segment's sound starts with its picture: three 3 s segments
// joined by 0.3 s crossfades after a 2 s intro.
TEST_F(ScriptOutputRun, FakeCaptureSoundFollowsEachSegment) {
    const fs::path ffmpeg = requireProgram("ffmpeg", "ffmpeg");
    const fs::path ffprobe = requireProgram("ffprobe", "ffmpeg");
    const fs::path out = folder_ / "fake.mp4";
    const std::string script =
        writeScript(folder_, "set fps 30\nset format mp4\nset transition 0.3\nset output \"" + out.string() +
                                 "\"\nintro \"Hi\" duration 2\n"
                                 "record region 0 0 320 240 duration 3 audio both\n"
                                 "record region 0 0 320 240 duration 3 audio both\n"
                                 "record region 0 0 320 240 duration 3 audio both");
    RunResult result = runProgram({devTool().string(), "script", "run", "--quiet", "--fake-capture", script});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // Each frame's time and the colour near its top middle (narrow recordings are centred on black).
    RunResult times = runProgram({ffprobe.string(), "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "frame=best_effort_timestamp_time", "-of", "csv=p=0", out.string()});
    // Shrinks each frame's crop to a single pixel, three bytes of RGB. Passthrough keeps ffmpeg
    // from repeating or dropping frames, so pixel i belongs to frame time i.
    RunResult colours =
        runProgram({ffmpeg.string(), "-v", "error", "-i", out.string(), "-vf", "crop=8:8:iw/2-4:8,scale=1:1",
                    "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    const std::vector<std::string> frameTimes = splitLines(times.out);
    // The movie's closing frame (the last picture again) may not come out of the decoder.
    const std::size_t decoded = colours.out.size() / 3;
    // The std::min keeps the unsigned subtraction from wrapping: 100 times with 99 pixels give 1,
    // and with 101 pixels give 0.
    ASSERT_LE(frameTimes.size() - std::min(decoded, frameTimes.size()), 1u);
    // Where red, then green, then blue first shows at half strength or more: a crossfade brings
    // each in gradually, and is halfway at the join, where that segment's recording begins.
    std::vector<double> appears;
    const int thresholds[3] = {100, 110, 110};
    for (std::size_t i = 0; i < std::min(decoded, frameTimes.size()) && appears.size() < 3; ++i) {
        // The number of colours found so far selects the channel to look for next: 0 red, 1 green,
        // 2 blue. This fixes their order and takes at most one from a frame.
        const std::size_t channel = appears.size();
        // Plain char may be signed, in which case a byte of 200 would read as -56 and never pass
        // the threshold.
        if (static_cast<uint8_t>(colours.out[i * 3 + channel]) > thresholds[channel])
            appears.push_back(std::stod(frameTimes[i]));
    }
    ASSERT_EQ(appears.size(), 3u);
    EXPECT_NEAR(appears[0], 2.0, 0.05);

    const std::vector<double> onsets = soundOnsets(ffmpeg, out);
    // Exactly three, since the loop indexes both lists in step; an extra onset would mean a break
    // of 0.3 s or more within a segment's sound.
    ASSERT_EQ(onsets.size(), 3u);
    // Sound is compared with the measured picture times, not with computed ones, so the test needs
    // no formula for how crossfades shift the later segments.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(onsets[i], appears[i], 0.1) << "segment " << i + 1;
}

} // namespace
} // namespace movlark::test
