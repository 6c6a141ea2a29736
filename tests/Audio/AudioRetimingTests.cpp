/*
 * Checks how captured buffers get new times without changing the sound in them, except where a
 * buffer has to be cut. AudioTimeWarp maps capture times onto an edited time line, measured from
 * the earliest buffer of both lists. AudioTrackAssembler then has its own cases: segments are laid
 * end to end or at given starts, overlaps are trimmed, and a track is cut or padded to a wanted
 * end. Most checks read the start times back with `starts` and compare them with values worked out
 * by hand.
 */
#include "Audio/AudioTimeWarp.hpp"
#include "Audio/AudioTrackAssembler.hpp"
#include "AudioTestSupport.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using test::constantBuffer;

// One buffer of 480 frames, 10 ms at 48 kHz, of constant non-zero sound. The cut lengths expected
// below all follow from that size; the timescale matters only to the tie test.
AudioSampleBuffer at(double seconds, int timescale = 48000) {
    return constantBuffer(0.5f, 480, MediaTime::fromSeconds(seconds, timescale));
}

std::vector<double> starts(const AudioTrack& track) {
    std::vector<double> result;
    for (const AudioSampleBuffer& buffer : track)
        result.push_back(buffer.presentationTime().seconds());
    return result;
}

TEST(AudioTimeWarp, MovesBuffersToEditedTimeAndDropsCutOnes) {
    // 4-5 s and 5-20 s of capture were shortened to 1 s each; the rest plays at speed 1.
    TimeMap map({{0, 0}, {4, 1}, {5, 2}, {20, 3}}, 10);
    // Measured from 100 s, the buffers lie at 0, 5, 10 and 25 s. The one at 5 lands on the
    // breakpoint for 2; the one at 10 falls between the breakpoints at 5 and 20 and is dropped;
    // the one at 25 is 5 s past the last breakpoint and lands at 3 + 5 = 8.
    AudioTrack system{at(100), at(105), at(110), at(125)};
    AudioTrack warped = AudioTimeWarp::warp(system, map, MediaTime::fromSeconds(100, 48000));
    ASSERT_EQ(starts(warped), (std::vector<double>{0.0, 2.0, 8.0}));
    // Only the time stamp changes: the audio is neither copied nor stretched to fit the edit.
    EXPECT_TRUE(warped[1].sharesStorageWith(system[1]));
    EXPECT_EQ(warped[1].duration(), system[1].duration());

    // Both lists share the epoch of the earlier one.
    CapturedAudio audio{{at(105)}, {at(100), at(100.5), at(130)}};
    // The microphone's 100 s is the epoch, so the system buffer is 5 s in and maps to 2.0; with an
    // epoch of its own it would land at 0. The buffer at 130 s would land at 3 + 10 = 13, past the
    // map's 10, and is dropped.
    CapturedAudio both = AudioTimeWarp::warp(audio, map);
    EXPECT_EQ(starts(both.systemSamples), (std::vector<double>{2.0}));
    EXPECT_EQ(starts(both.micSamples), (std::vector<double>{0.0, 0.5}));
}

TEST(AudioTimeWarp, LeavesAudioUntouchedWithoutBreakpointsOrTimes) {
    CapturedAudio audio{{at(7)}, {at(9)}};
    // Without breakpoints the times are not even moved to start at zero: 7 and 9 stay as captured.
    CapturedAudio same = AudioTimeWarp::warp(audio, TimeMap({}, 5));
    EXPECT_EQ(starts(same.systemSamples), (std::vector<double>{7.0}));
    EXPECT_EQ(starts(same.micSamples), (std::vector<double>{9.0}));

    CapturedAudio untimed{{constantBuffer(0.5f, 10, MediaTime::invalid())}, {}};
    // Here a breakpoint exists but no buffer has a valid time, so there is no epoch to measure
    // from and the buffer is kept as it is.
    CapturedAudio kept = AudioTimeWarp::warp(untimed, TimeMap({{0, 0}}, 1));
    ASSERT_EQ(kept.systemSamples.size(), 1u);
    EXPECT_FALSE(kept.systemSamples[0].presentationTime().isValid());
}

TEST(AudioTimeWarp, EarliestTimeTakesTheFirstValidStartSystemWinningTies) {
    EXPECT_EQ(AudioTimeWarp::earliestPTS({}, {}), std::nullopt);
    EXPECT_EQ(AudioTimeWarp::earliestPTS({at(3.2)}, {at(3.0)}), MediaTime::fromSeconds(3.0, 48000));
    EXPECT_EQ(AudioTimeWarp::earliestPTS({constantBuffer(0.1f, 1, MediaTime::invalid())}, {at(4)}),
              MediaTime::fromSeconds(4, 48000));
    // Both starts are 2 s, so only the timescale can reveal which list the result was taken from.
    auto tie = AudioTimeWarp::earliestPTS({at(2, 600)}, {at(2, 48000)});
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->timescale(), 600);
}

TEST(AudioTrackAssembler, LaysSegmentsEndToEndAfterTheLead) {
    std::vector<CapturedAudio> segments{
        {{at(50), at(50.1)}, {}},
        {{at(200)}, {at(200.2)}},
        {{}, {at(10)}},
    };
    struct Row {
        double lead;
        std::vector<double> system;
        std::vector<double> mic;
    };
    // With durations 4, 3 and 5 and a lead of 1.5 the segments begin at 1.5, 5.5 and 8.5. Within a
    // segment both lists count from the earlier of their first buffers, so the microphone buffer
    // at 200.2 lands at 5.5 + 0.2 = 5.7. A negative lead counts as zero, giving 0, 4 and 7.
    const Row rows[] = {{1.5, {1.5, 1.6, 5.5}, {5.7, 8.5}}, {-2, {0, 0.1, 4}, {4.2, 7}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lead);
        auto tracks = AudioTrackAssembler::assemble(segments, {4, 3, 5}, row.lead);
        ASSERT_EQ(tracks.size(), 2u);
        auto system = starts(tracks[0]);
        auto mic = starts(tracks[1]);
        ASSERT_EQ(system.size(), row.system.size());
        ASSERT_EQ(mic.size(), row.mic.size());
        for (size_t i = 0; i < system.size(); ++i)
            EXPECT_NEAR(system[i], row.system[i], 1e-9);
        for (size_t i = 0; i < mic.size(); ++i)
            EXPECT_NEAR(mic[i], row.mic[i], 1e-9);
    }
}

TEST(AudioTrackAssembler, SegmentsWithoutAudioStillAdvanceAndMissingDurationsCountAsZero) {
    std::vector<CapturedAudio> segments{{}, {{}, {at(3)}}, {{}, {at(8)}}};
    // The silent first segment still takes up 2 s. The second one's duration of -1 counts as zero,
    // so the third starts at 2.0 as well; it has no duration in the list at all.
    auto tracks = AudioTrackAssembler::assemble(segments, {2, -1}, 0);
    ASSERT_EQ(tracks.size(), 1u); // microphone only
    EXPECT_EQ(starts(tracks[0]), (std::vector<double>{2.0, 2.0}));

    // For a single recording the earlier list starts at zero and the other keeps its distance of
    // 0.25 s.
    auto single = AudioTrackAssembler::assemble(CapturedAudio{{at(12.5)}, {at(12.75)}});
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(starts(single[0]), (std::vector<double>{0.0}));
    EXPECT_EQ(starts(single[1]), (std::vector<double>{0.25}));
}

// Each segment starts where the picture shows it; the one before ends there, a buffer reaching
// past the join cut short, so a track never plays two segments at once.
TEST(AudioTrackAssembler, SegmentsStartWhereThePictureShowsThem) {
    std::vector<CapturedAudio> segments{
        {{at(50), at(50.1), at(50.145), at(50.2)}, {}},
        {{}, {at(200)}},
        {{at(300)}, {}},
    };
    struct Row {
        const char* name;
        std::vector<double> segmentStarts;
        std::vector<double> system;
        std::vector<int64_t> systemFrames;
        std::vector<double> mic;
    };
    // The lead of 1.0 is added to each start, so the first join is at 1.15. The buffer at 1.145
    // would end at 1.155 and keeps 5 ms, 240 frames; the one at 1.2 is past the join and goes. A
    // segment with a negative start places no join, so in the second row the buffer at 1.2 stays
    // whole. A start missing from the end of the list also leaves its segment out.
    const Row rows[] = {
        {"every segment placed", {0, 0.15, 2}, {1.0, 1.1, 1.145, 3.0}, {480, 480, 240, 480}, {1.15}},
        {"one without a start is left out",
         {0, -1, 2},
         {1.0, 1.1, 1.145, 1.2, 3.0},
         {480, 480, 480, 480, 480},
         {}},
        {"the last without a start", {0, 0.15}, {1.0, 1.1, 1.145}, {480, 480, 240}, {1.15}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto tracks = AudioTrackAssembler::assembleAtStarts(segments, row.segmentStarts, 1.0);
        // A list that ends up empty gives no track, so the microphone track exists only if a row
        // expects one.
        ASSERT_EQ(tracks.size(), row.mic.empty() ? 1u : 2u);
        auto system = starts(tracks[0]);
        ASSERT_EQ(system.size(), row.system.size());
        for (size_t i = 0; i < system.size(); ++i) {
            EXPECT_NEAR(system[i], row.system[i], 1e-9) << i;
            EXPECT_EQ(tracks[0][i].frameCount(), row.systemFrames[i]) << i;
        }
        if (!row.mic.empty()) {
            ASSERT_EQ(starts(tracks[1]).size(), 1u);
            EXPECT_NEAR(starts(tracks[1])[0], row.mic[0], 1e-9);
        }
    }
}

// With the picture's first moment known, a segment's sound is placed by it, not by its earliest
// buffer: a device that delivered late keeps its distance from the picture, and what was heard
// before the picture began is cut away.
TEST(AudioTrackAssembler, SoundIsPlacedByThePicturesClock) {
    const MediaTime origin = MediaTime::fromSeconds(100, 48000);
    struct Row {
        const char* name;
        AudioTrack system;
        std::vector<double> starts; // on the output time line, the segment starting at 2 s
        std::vector<int64_t> frames;
    };
    // The segment starts at 1.0 plus the lead of 1.0, and the origin of 100 s falls on that point.
    // Sound from 101.25 thus lands at 3.25. In the second row the first buffer ends at 99.99 and
    // is dropped, while the second straddles the origin and loses its first 5 ms, leaving 240
    // frames at 2.0.
    const Row rows[] = {
        {"sound that started 1.25 s after the picture", {at(101.25), at(101.26)}, {3.25, 3.26}, {480, 480}},
        {"sound from before the picture is cut where it starts",
         {at(99.98), at(99.995), at(100.005)},
         {2.0, 2.005},
         {240, 480}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto tracks = AudioTrackAssembler::assembleAtStarts({{row.system, {}}}, {1.0}, 1.0, {origin});
        ASSERT_EQ(tracks.size(), 1u);
        auto placed = starts(tracks[0]);
        ASSERT_EQ(placed.size(), row.starts.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_NEAR(placed[i], row.starts[i], 1e-9) << i;
            EXPECT_EQ(tracks[0][i].frameCount(), row.frames[i]) << i;
        }
    }
    // Without an origin the earliest buffer stands in, as before.
    auto byEarliest = AudioTrackAssembler::assembleAtStarts({{{at(101.25)}, {}}}, {1.0}, 1.0, {std::nullopt});
    // The same buffer lands at 3.25 when the origin is given; here its delay of 1.25 s is lost.
    EXPECT_EQ(starts(byEarliest[0]), (std::vector<double>{2.0}));
}

// A capture clock set anew can hand over a stretch twice; the track plays it once.
TEST(AudioTrackAssembler, OverlapsAreCutFromTheLaterBuffer) {
    auto tracks = AudioTrackAssembler::assembleAtStarts({{{at(10), at(10.005), at(10.007), at(10.02)}, {}}},
                                                        {0}, 0, {MediaTime::fromSeconds(10, 48000)});
    ASSERT_EQ(tracks.size(), 1u);
    // 480 frames are 10 ms: the second buffer loses its first 5 ms, the third all but its last
    // 2 ms, the fourth nothing.
    const std::vector<double> expected{0.0, 0.01, 0.015, 0.02};
    // The third buffer ends at 0.017 and the fourth starts at 0.02: trimming removes overlaps but
    // does not close the gap that remains.
    const std::vector<double> placed = starts(tracks[0]);
    ASSERT_EQ(placed.size(), expected.size());
    for (size_t i = 0; i < placed.size(); ++i)
        EXPECT_NEAR(placed[i], expected[i], 1e-9) << i;
    std::vector<int64_t> frames;
    for (const AudioSampleBuffer& buffer : tracks[0])
        frames.push_back(buffer.frameCount());
    EXPECT_EQ(frames, (std::vector<int64_t>{480, 240, 96, 480}));
}

TEST(AudioTrackAssembler, TheTrackSpansThePicture) {
    struct Row {
        const char* name;
        AudioTrack track;
        double end;
        double soundSeconds; // of the original audio kept
    };
    // Padding is added behind the sound, not before it: the first row starts at 0.5 and spans 4.85
    // - 0.5 = 4.35 s. In the second row the middle buffer is halved at 0.015 and the last one
    // dropped. An empty track is filled with silence from zero.
    const Row rows[] = {
        {"short sound padded with silence", {at(0.5)}, 4.85, 0.01},
        {"sound past the last frame cut", {at(0), at(0.01), at(0.02)}, 0.015, 0.015},
        {"no sound: all silence", {}, 2.0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AudioTrack spanned = AudioTrackAssembler::spanning(row.track, MediaTime::fromSeconds(row.end, 48000));
        ASSERT_FALSE(spanned.empty());
        EXPECT_NEAR(spanned.back().endTime().seconds(), row.end, 1e-9);
        double sound = 0, total = 0;
        for (size_t i = 0; i < spanned.size(); ++i) {
            // Each buffer must start exactly where the one before ends, so the padding leaves no
            // hole or overlap.
            if (i > 0) EXPECT_EQ(spanned[i].presentationTime(), spanned[i - 1].endTime()) << i;
            const double seconds = spanned[i].duration().seconds();
            total += seconds;
            // One non-zero sample counts the whole buffer as sound. The total therefore comes out
            // right only if silence is kept in buffers of its own.
            for (float sample : test::floatSamples({spanned[i]}))
                if (sample != 0) {
                    sound += seconds;
                    break;
                }
        }
        EXPECT_NEAR(sound, row.soundSeconds, 1e-9);
        EXPECT_NEAR(total, row.end - (row.track.empty() ? 0 : row.track.front().presentationTime().seconds()),
                    1e-9);
    }
}

TEST(AudioTrackAssembler, RetimingSharesTheAudio) {
    AudioSampleBuffer buffer = at(1);
    // The second argument is an offset, not a new start: 1 s + 3/2 s = 5/2 s. An invalid offset,
    // tried last, leaves the time at 1 s.
    auto moved = AudioTrackAssembler::retimed(buffer, MediaTime(3, 2));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->presentationTime(), MediaTime(5, 2));
    EXPECT_TRUE(moved->sharesStorageWith(buffer));
    EXPECT_EQ(AudioTrackAssembler::retimed(buffer, MediaTime::invalid())->presentationTime(),
              MediaTime(1, 1));
}

} // namespace
} // namespace movlark
