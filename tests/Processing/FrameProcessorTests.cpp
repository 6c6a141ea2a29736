/*
 * Checks how a list of transforms is run in turn over captured frames, and what each of them is
 * handed. Scripted transforms record their input and return output chosen by the test, so both
 * sides of a step can be inspected. Between steps the processor turns delays into a playback clock
 * that starts at 0, carries source times along, and passes on the same events and rate. The
 * records grow with each process call, so a test that reads the first entry must know how many
 * calls came before.
 */
#include "Processing/FrameProcessor.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A transform whose output the test scripts, and which remembers what it was given.
class ScriptedTransform : public FrameTransform {
public:
    using Body = std::function<std::vector<ProcessedFrame>(const std::vector<TimestampedFrame>&)>;
    explicit ScriptedTransform(Body body) : body_(std::move(body)) {}

    // The body sees every picture; each output frame shows the picture the body made.
    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& times, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override {
        // A copy is needed because the times arrive const and the pictures come separately,
        // fetched by index and put into their frames here.
        std::vector<TimestampedFrame> frames = times;
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i].image = pictures(i);
        // Recorded before the body runs, so the input is kept even when the body returns no
        // frames.
        seenFrames.push_back(frames);
        seenEventCounts.push_back(events.size());
        seenFps.push_back(fps);
        std::vector<PlannedFrame> planned;
        // The render function captures the image by value, because `frame` refers into the list
        // returned by the body, which is gone once the loop ends. It ignores the picture passed to
        // it.
        for (const ProcessedFrame& frame : body_(frames))
            planned.push_back({0, frame.delay, frame.sourceTimestamp,
                               [image = frame.image](const Image&) { return image; }});
        return planned;
    }

    // Mutable because plan is const. The three lists gain one entry each per call, so the same
    // index in all of them means the same call.
    mutable std::vector<std::vector<TimestampedFrame>> seenFrames;
    mutable std::vector<std::size_t> seenEventCounts;
    mutable std::vector<int> seenFps;

private:
    Body body_;
};

// Passes every frame on with the given delays (and no source timestamps), sharing its image.
ScriptedTransform::Body withDelays(std::vector<double> delays) {
    // The delays are captured by value since the returned function outlives this call. With more
    // frames than delays, at throws; spare delays are ignored.
    return [delays](const std::vector<TimestampedFrame>& frames) {
        std::vector<ProcessedFrame> out;
        for (std::size_t i = 0; i < frames.size(); ++i)
            out.push_back({frames[i].image, delays.at(i), std::nullopt});
        return out;
    };
}

// Passes every frame on unchanged with its natural delay, the shape of a transform with nothing to do.
ScriptedTransform::Body passThrough() {
    // The delay is a fixed 0.05 s whatever the frames' times are, so tests that use this look at
    // pictures and counts, not at timing.
    return [](const std::vector<TimestampedFrame>& frames) {
        std::vector<ProcessedFrame> out;
        for (const TimestampedFrame& frame : frames)
            out.push_back({frame.image, 0.05, std::nullopt});
        return out;
    };
}

// Capture times start at 10 and source times at 5, so neither can be mistaken for the playback
// clock, which starts at 0. The gaps of 0.4 and 0.6 differ so that a delay given to the wrong
// frame shows.
class FrameProcessorTest : public ::testing::Test {
protected:
    // Three distinct images at capture times 10.0, 10.4, 11.0 with source times 5.0, 5.1, 5.2.
    std::vector<TimestampedFrame> frames{
        TimestampedFrame(Image::transparent(4, 4), 10.0, 5.0),
        TimestampedFrame(Image::transparent(4, 4), 10.4, 5.1),
        TimestampedFrame(Image::transparent(4, 4), 11.0, 5.2),
    };
    // The transforms record only how many events they get, so the tests look for the number 2.
    std::vector<InputEvent> events{{InputEvent::MouseMove{1, 2}, 0.1}, {InputEvent::KeyDown{4, 0}, 0.2}};

    // Runs the transforms in the order given. The test keeps its own shared pointers, through
    // which it reads the records after process returns.
    template <typename... Transforms> static FrameProcessor processorOf(Transforms... transforms) {
        return FrameProcessor{{std::move(transforms)...}};
    }
};

// Capture hands frames over only when the picture changes: each lasts until the next, the last
// for the hold the capture reported (else as long as the gap before it).
TEST_F(FrameProcessorTest, WithoutTransformsEachFrameLastsUntilTheNext) {
    // The delays are 10.4 − 10.0 and 11.0 − 10.4, with the second gap repeated for the last frame.
    // Subtracting such times is not exact, hence the tolerance.
    auto out = FrameProcessor{}.process(frames, events, 20);
    ASSERT_EQ(out.size(), 3u);
    const double delays[] = {0.4, 0.6, 0.6};
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i].delay, delays[i], 1e-12);
        EXPECT_EQ(out[i].sourceTimestamp, frames[i].sourceTimestamp);
    }
    // A duration on the last frame takes the place of the repeated gap.
    std::vector<TimestampedFrame> held = frames;
    held.back().duration = 2.5;
    EXPECT_DOUBLE_EQ(FrameProcessor{}.process(held, events, 20).back().delay, 2.5);
    // With neither a next frame nor a duration, the delay is one frame at the given rate: 1 / 20 =
    // 0.05.
    EXPECT_DOUBLE_EQ(FrameProcessor{}.process({frames[0]}, events, 20).front().delay, 0.05)
        << "an only frame";
    EXPECT_TRUE(FrameProcessor{}.process({}, events, 20).empty());
}

// The three images have equal pixels, so comparing contents could not show which one came out;
// comparing storage shows both the right picture and the absence of a copy.
TEST_F(FrameProcessorTest, PassingFramesOnNeverCopiesPixels) {
    auto first = std::make_shared<ScriptedTransform>(passThrough());
    auto second = std::make_shared<ScriptedTransform>(passThrough());
    struct Row {
        const char* name;
        FrameProcessor processor;
    } rows[] = {
        {"no transforms", FrameProcessor{}},
        {"one pass-through transform", processorOf(first)},
        {"two pass-through transforms", processorOf(first, second)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto out = row.processor.process(frames, events, 20);
        ASSERT_EQ(out.size(), frames.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_TRUE(out[i].image.sharesStorageWith(frames[i].image));
    }
    // The intermediate list the second transform saw holds the same images too.
    ASSERT_FALSE(second->seenFrames.empty());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(second->seenFrames.back()[i].image.sharesStorageWith(frames[i].image));
}

// With as many frames out as in, output i belongs to input i, so a source time left unset is taken
// from that input: 5.0 for the first and 5.2 for the third.
TEST_F(FrameProcessorTest, OneToOneOutputTakesMissingSourceTimestampsFromItsInput) {
    auto only = std::make_shared<ScriptedTransform>([](const std::vector<TimestampedFrame>& in) {
        return std::vector<ProcessedFrame>{
            {in[0].image, 0.1, std::nullopt}, {in[1].image, 0.2, 42.0}, {in[2].image, 0.3, std::nullopt}};
    });
    auto out = processorOf(only).process(frames, events, 30);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].sourceTimestamp, 5.0);
    EXPECT_EQ(out[1].sourceTimestamp, 42.0) << "a timestamp the transform set is kept";
    EXPECT_EQ(out[2].sourceTimestamp, 5.2);
    EXPECT_EQ(out[2].delay, 0.3);
}

TEST_F(FrameProcessorTest, LaterTransformsSeeFramesOnThePlaybackClock) {
    auto first = std::make_shared<ScriptedTransform>(withDelays({0.1, 0.2, 0.3}));
    auto second = std::make_shared<ScriptedTransform>(withDelays({1, 1, 1}));
    // The result is not needed here; the records of both transforms are what is checked.
    processorOf(first, second).process(frames, events, 30);

    ASSERT_EQ(second->seenFrames.size(), 1u);
    const auto& seen = second->seenFrames[0];
    ASSERT_EQ(seen.size(), 3u);
    // Each start is the sum of the delays before it. The third is written as 0.1 + 0.2 because the
    // comparison is exact and that sum is not equal to 0.3 in binary floating point.
    const double times[] = {0.0, 0.1, 0.1 + 0.2}, durations[] = {0.1, 0.2, 0.3}, sources[] = {5.0, 5.1, 5.2};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].timestamp, times[i]);
        EXPECT_EQ(seen[i].duration, durations[i]);
        EXPECT_EQ(seen[i].sourceTimestamp, sources[i]);
    }
    // Both saw the caller's events and rate, unchanged.
    EXPECT_EQ(first->seenEventCounts, std::vector<std::size_t>{2});
    EXPECT_EQ(second->seenEventCounts, std::vector<std::size_t>{2});
    EXPECT_EQ(second->seenFps, std::vector<int>{30});
}

// Two frames out of three in means that position no longer tells where a frame came from. Going by
// position would give the second one 5.1; it gets its start on the playback clock instead, the
// first frame's delay of 0.25.
TEST_F(FrameProcessorTest, DroppedFramesLeaveUnknownSourcesOnThePlaybackClock) {
    // Keeps frames 0 and 2; only the first gets a source time, the merged one does not.
    auto dropper = std::make_shared<ScriptedTransform>([](const std::vector<TimestampedFrame>& in) {
        return std::vector<ProcessedFrame>{{in[0].image, 0.25, in[0].sourceTimestamp},
                                           {in[2].image, 0.5, std::nullopt}};
    });
    auto second = std::make_shared<ScriptedTransform>(withDelays({0.1, 0.1}));
    auto out = processorOf(dropper, second).process(frames, events, 30);

    const auto& seen = second->seenFrames.at(0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].sourceTimestamp, 5.0);
    EXPECT_EQ(seen[1].timestamp, 0.25);
    EXPECT_EQ(seen[1].sourceTimestamp, 0.25) << "not taken from input frame 1, which was dropped";
    ASSERT_EQ(out.size(), 2u);
    // The second transform sets no source times but returns one frame per input, so the 0.25 it
    // was handed carries through to the result.
    EXPECT_EQ(out[1].sourceTimestamp, 0.25);
}

// An empty result does not end the run early: the next transform is still called once, with an
// empty list, so a transform must cope with having no frames.
TEST_F(FrameProcessorTest, DroppingEveryFrameEndsTheChainEmpty) {
    auto empties =
        std::make_shared<ScriptedTransform>([](const auto&) { return std::vector<ProcessedFrame>{}; });
    auto after = std::make_shared<ScriptedTransform>(passThrough());
    auto out = processorOf(empties, after).process(frames, events, 30);
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(after->seenFrames.size(), 1u);
    EXPECT_TRUE(after->seenFrames[0].empty());
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
