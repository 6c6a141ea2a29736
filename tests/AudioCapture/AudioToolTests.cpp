/*
 * Runs the dev tool's demo-audio, mix and mic commands as child processes and checks their exit
 * codes and printed figures, and for demo-audio also the finished file through ffprobe and ffmpeg.
 * Figures are pulled out of the printed text as doubles before they are compared. The mic tests
 * each start a PulseAudio session of their own before they run the tool.
 */
#include "Audio/MicRecorder.hpp"
#include "support/PulseAudioSession.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// Returns, in order of appearance, the numbers that directly follow `key`, with optional
// whitespace between; empty when there are none. `key` goes into the regex unescaped. Signs and
// exponents are not read: "-3" gives no match.
std::vector<double> numbersAfter(const std::string& text, const std::string& key) {
    std::vector<double> values;
    std::regex pattern(key + R"(\s*([0-9.]+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it)
        values.push_back(std::stod((*it)[1]));
    return values;
}

TEST(AudioTools, DemoAudioPutsEachSegmentWhereTheLeadAndDurationsSay) {
    test::requireProgram("ffmpeg", "ffmpeg");
    const std::string file = (test::makeTempDir() / "demo.mp4").string();
    auto made = test::runProgram(
        {test::devTool().string(), "demo-audio", "--segments", "4,3,5", "--lead", "1.5", "--out", file});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The lead comes first and each segment starts where the one before ends: 1.5, 1.5 + 4 = 5.5,
    // 5.5 + 3 = 8.5.
    EXPECT_EQ(numbersAfter(made.out, "starts at"), (std::vector<double>{1.5, 5.5, 8.5}));

    auto streams = test::runProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                     "stream=codec_name", "-of", "csv=p=0", file});
    ASSERT_EQ(streams.exitCode, 0) << streams.err;
    // A single line of output also proves that the file has just one audio stream.
    EXPECT_EQ(streams.out, "aac\n");

    auto silence = test::runProgram({"ffmpeg", "-hide_banner", "-nostats", "-i", file, "-af",
                                     "silencedetect=noise=-40dB:d=0.5", "-f", "null", "-"});
    ASSERT_EQ(silence.exitCode, 0) << silence.err;
    // silencedetect reports through ffmpeg's log, hence stderr. A silence ends where sound
    // resumes, so each segment start should show up here.
    std::vector<double> ends = numbersAfter(silence.err, "silence_end:");
    for (double expected : {1.5, 5.5, 8.5}) {
        SCOPED_TRACE(expected);
        bool found = false;
        // One silence end within 0.05 s is enough; ends elsewhere do not fail the test.
        for (double end : ends)
            found = found || std::fabs(end - expected) <= 0.05;
        EXPECT_TRUE(found) << silence.err;
    }
}

TEST(AudioTools, MixReportsOneClippedTrack) {
    auto mixed =
        test::runProgram({test::devTool().string(), "mix", "--system", "440:3", "--mic", "660:1.5@1.5"});
    ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
    EXPECT_EQ(mixed.out.substr(0, 34), "tracks=1 buffers=30 seconds=3.000 ");
    ASSERT_EQ(numbersAfter(mixed.out, "peak=").size(), 1u);
    EXPECT_LE(numbersAfter(mixed.out, "peak=")[0], 1.0);

    // Here --system lacks the part after the colon, which must give exit code 2, not the 1 of a
    // missing input device.
    auto bad = test::runProgram({test::devTool().string(), "mix", "--system", "440", "--mic", "660:1"});
    EXPECT_EQ(bad.exitCode, 2);
}

// The sink stays silent in the recording rows, so a recording of its monitor would show as
// silence; the sine source is loud.
TEST(AudioTools, MicRecordsARealInputOnly) {
    struct Row {
        const char* name;
        bool microphone;
        bool monitorIsDefaultSource;
    };
    const Row rows[] = {
        {"the sine source as the default source", true, false},
        {"the monitor as the default source, the sine source beside it", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::PulseAudioSession pulse({.microphone = row.microphone});
        ASSERT_TRUE(pulse.started());
        if (row.monitorIsDefaultSource) {
            ASSERT_EQ(pulse.pactl({"set-default-source", "test_sink.monitor"}).exitCode, 0);
        }
        auto recorded = test::runProgram({test::devTool().string(), "mic", "--seconds", "2.5"});
        ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
        auto seconds = numbersAfter(recorded.out, "seconds=");
        auto rms = numbersAfter(recorded.out, "rms=");
        ASSERT_EQ(seconds.size(), 1u) << recorded.out;
        ASSERT_EQ(rms.size(), 1u);
        EXPECT_GT(seconds[0], 0.5);
        EXPECT_GT(rms[0], 0.01);
    }
}

TEST(AudioTools, MicRefusesTheSpeakersWhenThereIsNoInputDevice) {
    test::PulseAudioSession pulse({.microphone = false});
    ASSERT_TRUE(pulse.started());
    // The tone makes the monitor loud, so a tool that wrongly took it for a microphone would have
    // something to record.
    pulse.playToneIntoSink();
    auto recorded = test::runProgram({test::devTool().string(), "mic", "--seconds", "2"});
    EXPECT_EQ(recorded.exitCode, 1) << recorded.out;
    EXPECT_EQ(recorded.out, "");
    EXPECT_NE(recorded.err.find(MicRecorderError::description(MicRecorderError::Case::noInputDevice)),
              std::string::npos)
        << recorded.err;
}

} // namespace
} // namespace movlark
