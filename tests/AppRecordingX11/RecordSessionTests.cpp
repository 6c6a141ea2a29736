/*
 * Runs the developer tool's `record-session` command on a virtual X screen and checks each session
 * from two sides. The fixture brings up the screen and an animated window, and record() runs one
 * session to its end and turns the JSON lines it prints into a list of events. readOutput() then
 * measures the written file with an outside program, and expectLastsWhatWasRecorded() compares
 * that length with the one the events report. The tests add checks on the order of phases and
 * encoding passes, on frame files left behind and on the messages in stderr.
 */
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// `record-session` against a 640 × 480 screen on which a window of another process animates.
class RecordSessionTest : public ::testing::Test {
protected:
    // The screen has to be up before the window's process starts, since the window opens on it.
    // Waiting for the process's first line keeps a recording from starting over an empty screen;
    // if none comes within 20 seconds, the fatal failure makes GoogleTest skip the test body.
    void SetUp() override {
        session_ = std::make_unique<XvfbSession>(XvfbSession::Options{.width = 640, .height = 480});
        window_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{devTool().string(), "test-window", "--color", "40,160,220", "--geometry",
                                     "40,40,240,160", "--animate", "30"});
        ASSERT_TRUE(window_->readLine(20s)) << "the test window did not come up";
    }
    // The reverse of SetUp: the window's process goes while its screen still exists.
    void TearDown() override {
        window_.reset();
        session_.reset();
    }

public:
    // Public because expectLastsWhatWasRecorded(), a free function, takes it as a parameter.
    struct Session {
        RunResult run;
        std::vector<nlohmann::json> lines;
        // Keeps the order in which the events were printed, so back() on the result is the latest
        // one. A line without an "event" key counts as having an empty name.
        std::vector<nlohmann::json> events(const std::string& name) const {
            std::vector<nlohmann::json> found;
            for (const auto& line : lines)
                if (line.value("event", "") == name) found.push_back(line);
            return found;
        }
    };

protected:
    // The options follow the fixed region, whose last two numbers are the width and height the
    // output must have. Every line on stdout has to be JSON: parse() throws on anything else, an
    // empty line included, and the test fails there, before it looks at the exit code.
    Session record(std::vector<std::string> options) {
        std::vector<std::string> argv{devTool().string(), "record-session", "--region", "100,80,320,240"};
        argv.insert(argv.end(), options.begin(), options.end());
        Session session{runProgram(argv), {}};
        std::istringstream out(session.run.out);
        for (std::string line; std::getline(out, line);)
            session.lines.push_back(nlohmann::json::parse(line));
        return session;
    }

    // A folder that can't be opened, for example because it was never created, sets the error and
    // gives an empty list, so "no frame files" holds both for a missing folder and for an empty
    // one.
    std::vector<std::filesystem::path> frameFiles() const {
        std::vector<std::filesystem::path> files;
        const std::filesystem::path folder = testHome() / ".cache" / "movlark" / "tmp";
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); ++it)
            files.push_back(it->path());
        return files;
    }

private:
    std::unique_ptr<XvfbSession> session_;
    std::unique_ptr<BackgroundProcess> window_;
};

// Frame delays in seconds, width and height, by an independent reader of each format.
struct Output {
    // One entry per frame for GIF and WebP, but a single entry with the whole length for MP4, so
    // only the sum means the same in each format.
    std::vector<double> delays;
    int width = 0;
    int height = 0;
    double duration() const { return std::accumulate(delays.begin(), delays.end(), 0.0); }
};

// Returns the first capture group of each match, so the pattern needs one: "delay 0.06s" gives
// "0.06" with the GIF pattern below.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator();
         ++it)
        found.push_back((*it)[1]);
    return found;
}

// Width and height stay 0 when a GIF or WebP report has no size in it, which then fails the
// caller's size check. Any format other than these two goes to ffprobe.
Output readOutput(const std::filesystem::path& file, const std::string& format) {
    Output output;
    if (format == "gif") {
        RunResult info =
            runProgram({requireProgram("gifsicle", "gifsicle").string(), "--info", file.string()});
        for (const auto& delay : matches(info.out, R"(delay ([0-9.]+)s)"))
            output.delays.push_back(std::stod(delay));
        auto size = matches(info.out, R"(logical screen (\d+x\d+))");
        if (!size.empty()) std::sscanf(size[0].c_str(), "%dx%d", &output.width, &output.height);
    } else if (format == "webp") {
        RunResult info = runProgram({requireProgram("webpmux", "webp").string(), "-info", file.string()});
        auto canvas = matches(info.out, R"(Canvas size: (\d+ x \d+))");
        if (!canvas.empty()) std::sscanf(canvas[0].c_str(), "%d x %d", &output.width, &output.height);
        // Frame rows: "  1:   320   240    no     0     0     40  background   no  …"
        const std::regex row(R"(^\s*\d+:\s+\d+\s+\d+\s+\S+\s+\d+\s+\d+\s+(\d+)\s)");
        // The captured column is the frame's duration in milliseconds: the sample row gives 40,
        // stored as 0.04 seconds. Heading lines don't start with a number and a colon, so they are
        // passed over.
        std::istringstream lines(info.out);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, row)) output.delays.push_back(std::stod(m[1]) / 1000.0);
        }
    } else {
        RunResult info = runProgram({requireProgram("ffprobe", "ffmpeg").string(), "-v", "error",
                                     "-select_streams", "v:0", "-show_entries",
                                     "stream=width,height:format=duration", "-of", "json", file.string()});
        auto json = nlohmann::json::parse(info.out);
        output.width = json["streams"][0]["width"];
        output.height = json["streams"][0]["height"];
        // ffprobe writes the duration as a JSON string, unlike width and height, so it is
        // converted from text.
        output.delays.push_back(std::stod(json["format"]["duration"].get<std::string>()));
    }
    return output;
}

// The file lasts what was recorded, on the recording's own clock (the length the encoder was
// given), within one frame of the last pass's rate; and the recording is what ran until the stop
// was asked, pauses left out: a stop that a busy machine delivers late makes a longer recording,
// which the file must show whole, and no bound counts on a quiet machine's timing beyond the stop
// reaching the recorder within half a second (a pause kept in would add a whole second).
void expectLastsWhatWasRecorded(const RecordSessionTest::Session& session, const Output& output) {
    const std::vector<nlohmann::json> encodes = session.events("encode"), stops = session.events("stop");
    // Guards the back() and [0] below. A fatal failure here leaves only this function; the calling
    // test goes on with its own checks.
    ASSERT_FALSE(encodes.empty());
    ASSERT_EQ(stops.size(), 1u);
    const nlohmann::json last = encodes.back();
    ASSERT_TRUE(last.value("recordedSeconds", nlohmann::json()).is_number()) << last.dump();
    // With a stop asked at 3.0 seconds, a recorded length from 2.9 to 3.5 passes.
    const double recorded = last["recordedSeconds"], asked = stops[0]["recordingSeconds"];
    EXPECT_GE(recorded, asked - 0.1) << "the recording ended before its stop";
    EXPECT_LE(recorded, asked + 0.5) << "the recording ran on past its stop, or kept its pause";
    EXPECT_NEAR(output.duration(), recorded, 1.0 / last["maxFps"].get<double>())
        << "the file does not last what was recorded";
}

TEST_F(RecordSessionTest, ThreeSecondsInEachFormatLastThreeSecondsAtTheRegionsSize) {
    for (const std::string format : {"gif", "webp", "mp4"}) {
        SCOPED_TRACE(format);
        const std::filesystem::path out = makeTempDir(format) / ("out." + format);
        Session session =
            record({"--seconds", "3", "--format", format, "--out", out.string(), "--preset", "balanced"});
        ASSERT_EQ(session.run.exitCode, 0) << session.run.err;
        ASSERT_TRUE(std::filesystem::exists(out));
        // 3072 × 1024 is 3 MiB, to be met although no budget is passed.
        EXPECT_LE(std::filesystem::file_size(out), 3072u * 1024u);
        Output output = readOutput(out, format);
        EXPECT_EQ(output.width, 320);
        EXPECT_EQ(output.height, 240);
        expectLastsWhatWasRecorded(session, output);
        auto phases = session.events("phase");
        ASSERT_FALSE(phases.empty());
        EXPECT_EQ(phases.back()["phase"], "idle");
        // at(0) throws if there is no "end" event, so a session without one fails the test.
        EXPECT_EQ(session.events("end").at(0)["file"], out.string());
        EXPECT_TRUE(frameFiles().empty());
    }
}

TEST_F(RecordSessionTest, AnOversizeGifGetsCheaperPassesThatKeepItsDuration) {
    const std::filesystem::path out = makeTempDir() / "out.gif";
    Session session = record({"--seconds", "3", "--format", "gif", "--out", out.string(), "--fps", "30",
                              "--diffing", "off", "--budget-kb", "8"});
    ASSERT_EQ(session.run.exitCode, 0) << session.run.err;
    std::vector<std::pair<int, bool>> passes;
    for (const auto& pass : session.events("encode"))
        passes.emplace_back(pass["maxFps"], pass["frameDiffing"]);
    // The exact list of passes: frame diffing is turned on first at the full rate, and only then
    // is the rate halved from 30 to 15.
    EXPECT_EQ(passes, (std::vector<std::pair<int, bool>>{{30, false}, {30, true}, {15, true}}));
    Output output = readOutput(out, "gif");
    // The last pass runs at 15 frames a second, or 0.067 seconds a frame. GIF delays are whole
    // hundredths, so 0.06 is the shortest to expect below, while frames left at 30 a second would
    // show 0.03 or 0.04.
    expectLastsWhatWasRecorded(session, output);
    for (double delay : output.delays)
        EXPECT_GE(delay, 0.06 - 1e-9);
}

TEST_F(RecordSessionTest, APauseIsLeftOutOfTheRecording) {
    // The pause lasts 2.5 − 1.5 = 1 second, twice the half second that the upper bound allows, so
    // a pause kept in the recording fails the check.
    const std::filesystem::path out = makeTempDir() / "out.gif";
    Session session = record({"--seconds", "4", "--format", "gif", "--out", out.string(), "--pause-at", "1.5",
                              "--resume-at", "2.5"});
    ASSERT_EQ(session.run.exitCode, 0) << session.run.err;
    Output output = readOutput(out, "gif");
    expectLastsWhatWasRecorded(session, output);
    std::vector<std::string> phases;
    for (const auto& phase : session.events("phase"))
        phases.push_back(phase["phase"]);
    EXPECT_EQ(phases, (std::vector<std::string>{"selecting", "recording", "paused", "recording", "encoding",
                                                "idle"}));
}

TEST_F(RecordSessionTest, AStopDuringTheStartOrACancelledEncodingLeavesNothing) {
    {
        // Stopped at 0 seconds: the command still succeeds, and as many threads must remain as
        // before the session, so none is left running.
        const std::filesystem::path out = makeTempDir("early") / "out.gif";
        Session session =
            record({"--seconds", "3", "--format", "gif", "--out", out.string(), "--stop-after", "0"});
        ASSERT_EQ(session.run.exitCode, 0) << session.run.err;
        const auto end = session.events("end").at(0);
        EXPECT_EQ(end["threadsAfter"], end["threadsBefore"]);
        EXPECT_TRUE(frameFiles().empty());
    }
    {
        // Here the recording runs in full and the encoding is cancelled: the "end" event still
        // comes, but with a null file, and no notification is sent.
        const std::filesystem::path out = makeTempDir("cancelled") / "out.gif";
        Session session = record({"--seconds", "3", "--format", "gif", "--out", out.string(), "--preset",
                                  "high", "--cancel-during-encoding"});
        ASSERT_EQ(session.run.exitCode, 0) << session.run.err;
        EXPECT_TRUE(session.events("end").at(0)["file"].is_null());
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_TRUE(frameFiles().empty());
        EXPECT_TRUE(session.events("notify").empty());
    }
}

TEST_F(RecordSessionTest, LowFreeSpaceIsLogged) {
    struct Row {
        const char* mib;
        const char* line;
    };
    // Two levels of low space with different outcomes, dropping frames or stopping, and the
    // command exits with 0 in both. The text is searched for within stderr, so other messages
    // around it do no harm.
    for (const Row& row :
         {Row{"900", "Movlark: Disk pressure detected (900 MB free), dropping every other frame"},
          Row{"200", "Movlark: Disk critically low (200 MB free), stopping the recording"}}) {
        SCOPED_TRACE(row.mib);
        const std::filesystem::path out = makeTempDir(std::string("free") + row.mib) / "out.gif";
        Session session =
            record({"--seconds", "2", "--format", "gif", "--out", out.string(), "--fake-free-mib", row.mib});
        ASSERT_EQ(session.run.exitCode, 0) << session.run.err;
        EXPECT_NE(session.run.err.find(row.line), std::string::npos) << session.run.err;
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
