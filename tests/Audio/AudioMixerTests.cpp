/*
 * Feeds short synthetic tracks to AudioMixer and checks the placement, length and level of what
 * comes out. Constant buffers make the expected samples exact, while a sine is used where
 * resampling allows only an approximate level. Some tests go through mixedTracks as a whole;
 * others call its building blocks, which find runs of adjoining buffers, render a track into a
 * float array, and find its end.
 */
#include "Audio/AudioMixer.hpp"
#include "Audio/SyntheticAudioGenerator.hpp"
#include "AudioTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using test::constantBuffer;
using test::floatSamples;

// Constant audio from `start` seconds for `seconds`, in 0.1 s buffers.
AudioTrack constantTrack(float value, double start, double seconds) {
    AudioTrack track;
    // Rounded, not truncated, because a product such as 0.1 * 48000 need not be exact and could
    // lose a frame.
    auto frames = int64_t(std::llround(seconds * 48000));
    auto first = int64_t(std::llround(start * 48000));
    // The last buffer takes what is left: 0.25 s is 12000 frames, giving buffers of 4800, 4800 and
    // 2400.
    for (int64_t at = 0; at < frames; at += 4800)
        track.push_back(
            constantBuffer(value, std::min<int64_t>(4800, frames - at), MediaTime(first + at, 48000)));
    return track;
}

TEST(AudioMixer, LeavesAnythingButTwoTracksUnchanged) {
    AudioTrack tone = SyntheticAudioGenerator::sine(440, 0.5);
    struct Row {
        const char* name;
        std::vector<AudioTrack> tracks;
    };
    // An empty track is handed back too, so the number of tracks stays the same. In the last row
    // one buffer starts at -1 s and the other has no valid time, which leaves nothing to mix
    // although there are two tracks.
    const Row rows[] = {
        {"none", {}},
        {"one", {tone}},
        {"one and an empty one", {tone, {}}},
        {"three", {tone, tone, tone}},
        {"two without a usable start",
         {AudioTrack{constantBuffer(0.5f, 480, MediaTime(-48000, 48000))},
          AudioTrack{constantBuffer(0.5f, 480, MediaTime::invalid())}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = AudioMixer::mixedTracks(row.tracks);
        ASSERT_EQ(result.size(), row.tracks.size());
        for (size_t t = 0; t < result.size(); ++t) {
            ASSERT_EQ(result[t].size(), row.tracks[t].size());
            for (size_t i = 0; i < result[t].size(); ++i) {
                // Shared storage shows that the buffers were passed through and not rendered again
                // with equal samples.
                EXPECT_TRUE(result[t][i].sharesStorageWith(row.tracks[t][i]));
                EXPECT_EQ(result[t][i].presentationTime(), row.tracks[t][i].presentationTime());
            }
        }
    }
}

TEST(AudioMixer, LateTrackIsSilentBeforeItStartsAndTheSumIsClipped) {
    // Three seconds are 144000 frames, or 30 buffers of 4800. Where both tracks sound, 0.25 + 0.8
    // = 1.05 is clipped to 1.0.
    AudioTrack system = constantTrack(0.25f, 0, 3.0);
    AudioTrack mic = constantTrack(0.8f, 1.5, 1.5);
    auto result = AudioMixer::mixedTracks({system, mic});
    ASSERT_EQ(result.size(), 1u);
    const AudioTrack& mixed = result[0];
    ASSERT_EQ(mixed.size(), 30u);
    for (size_t i = 0; i < mixed.size(); ++i) {
        EXPECT_EQ(mixed[i].frameCount(), 4800);
        EXPECT_EQ(mixed[i].presentationTime(), MediaTime(int64_t(i) * 4800, 48000));
        EXPECT_EQ(mixed[i].format(), AudioMixer::mixFormat());
    }
    std::vector<float> samples = floatSamples(mixed);
    // Samples are interleaved stereo, so frame n begins at index n * 2.
    ASSERT_EQ(samples.size(), 144000u * 2);
    // The microphone side is silent for its first 1.5 s (72000 frames).
    EXPECT_TRUE(
        std::all_of(samples.begin(), samples.begin() + 72000 * 2, [](float s) { return s == 0.25f; }));
    EXPECT_TRUE(std::all_of(samples.begin() + 72000 * 2, samples.end(), [](float s) { return s == 1.0f; }));
}

TEST(AudioMixer, LastOutputBufferIsShort) {
    // The mix runs to the end of the longer track: 12000 frames leave 2400 for the third buffer,
    // which starts at frame 9600.
    auto result = AudioMixer::mixedTracks({constantTrack(0.1f, 0, 0.25), constantTrack(0.1f, 0, 0.1)});
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result[0].size(), 3u);
    EXPECT_EQ(result[0][2].frameCount(), 2400);
    EXPECT_EQ(result[0][2].presentationTime(), MediaTime(9600, 48000));
}

TEST(AudioMixer, SmallHolesAreBridgedAndLargeOnesStaySilent) {
    struct Row {
        int holeFrames;
        size_t runs;
        int64_t secondStartsAt;
    };
    // A hole of 48 frames (1 ms) is closed, so the second buffer sounds from 4800 and not 4848. A
    // hole of 480 frames (10 ms) splits the track into two runs, and the second keeps its own
    // start, 4800 + 480 = 5280.
    const Row rows[] = {{48, 1, 4800}, {480, 2, 5280}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.holeFrames);
        AudioTrack track{constantBuffer(0.5f, 4800, MediaTime(0, 48000)),
                         constantBuffer(0.5f, 4800, MediaTime(4800 + row.holeFrames, 48000))};
        EXPECT_EQ(AudioMixer::runs(track).size(), row.runs);
        auto rendered = AudioMixer::accumulate(track, 12000);
        ASSERT_TRUE(rendered);
        for (int64_t frame = 0; frame < 12000; ++frame) {
            bool sounding =
                frame < 4800 || (frame >= row.secondStartsAt && frame < row.secondStartsAt + 4800);
            // Looks at the first channel only, and stops at the first wrong frame to keep the
            // failure output short.
            if ((*rendered)[size_t(frame * 2)] != (sounding ? 0.5f : 0.0f)) {
                ADD_FAILURE() << "frame " << frame;
                break;
            }
        }
    }
}

TEST(AudioMixer, RunStopsWhereTheSampleFormatChanges) {
    AudioFormat int16Stereo{AudioFormat::SampleType::int16, 48000, 2};
    AudioTrack track{constantBuffer(0.5f, 4800, MediaTime(0, 48000)),
                     constantBuffer(0.5f, 4800, MediaTime(4800, 48000), int16Stereo),
                     constantBuffer(0.5f, 4800, MediaTime(9600, 48000))};
    // The third buffer has the first one's format again, but the run does not resume after the
    // int16 buffer. Only frames 0 to 4799 are rendered, and the rest of the array stays zero.
    ASSERT_EQ(AudioMixer::runs(track).size(), 1u);
    auto rendered = AudioMixer::accumulate(track, 14400);
    ASSERT_TRUE(rendered);
    EXPECT_EQ((*rendered)[4799 * 2], 0.5f);
    EXPECT_TRUE(
        std::all_of(rendered->begin() + 4800 * 2, rendered->end(), [](float s) { return s == 0.0f; }));
}

TEST(AudioMixer, ConvertsOtherRatesAndLayouts) {
    AudioFormat monoCD{AudioFormat::SampleType::int16, 44100, 1};
    AudioTrack tone = SyntheticAudioGenerator::sine(440, 1.0, monoCD, 4410);
    // The silent second track is what forces a mix: a single track would be returned unchanged,
    // still mono at 44100 Hz. It adds nothing to the level.
    auto result = AudioMixer::mixedTracks({tone, constantTrack(0.0f, 0, 0.5)});
    ASSERT_EQ(result.size(), 1u);
    std::vector<float> samples = floatSamples(result[0]);
    ASSERT_EQ(samples.size(), 48000u * 2);
    // A half-scale sine has an RMS of 0.5 / sqrt(2); measured away from the edges.
    double sum = 0;
    // Frames 4800 to 43199 are the stretch from 0.1 s to 0.9 s: 38400 frames of two samples each,
    // which gives the divisor below.
    for (size_t i = 4800 * 2; i < 43200 * 2; ++i)
        sum += double(samples[i]) * samples[i];
    double rms = std::sqrt(sum / (38400 * 2));
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02);
}

TEST(AudioMixer, TrackEndUsesTheLastSound) {
    AudioTrack track{constantBuffer(0.5f, 4800, MediaTime(48000, 48000)),
                     constantBuffer(0.5f, 2400, MediaTime(0, 48000)),
                     constantBuffer(0.5f, 4800, MediaTime(-96000, 48000))};
    // The buffers are out of order and end at 1.1 s, 0.05 s and -1.9 s. The latest end counts, not
    // that of the last buffer in the list.
    EXPECT_DOUBLE_EQ(AudioMixer::trackEnd(track), 1.1);
    EXPECT_DOUBLE_EQ(AudioMixer::trackEnd({}), 0.0);
}

} // namespace
} // namespace movlark
