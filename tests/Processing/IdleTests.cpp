/*
 * Checks two ways of shortening a recording in which little happens: merging repeated pictures
 * into one longer frame, and shrinking still stretches with an idle strategy such as cut, ramp or
 * fade. Both rest on comparing pictures, each with its own tolerance, so the comparisons are
 * tested first and the timing after them. The timing tests feed in frames at known times and check
 * the delay and source time of each frame that comes out. Merging keeps the total length, while
 * the idle strategies may reduce it.
 */
#include "EffectsTestSupport.hpp"

#include "Encoding/GIFEncoder.hpp"
#include "Processing/FrameDeduplicator.hpp"
#include "Processing/IdleStrategy.hpp"
#include "Processing/InactivityCushion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace effects_test;

// Both in seconds. The source time is the input frame's source timestamp where it has one, and its
// timestamp otherwise.
struct Expected {
    double delay;
    double source;
};

// The sizes are compared first because the loop uses one index for both lists. A failed ASSERT
// leaves only this helper; the calling test goes on, though it is marked as failed.
void expectFrames(const std::vector<ProcessedFrame>& out, const std::vector<Expected>& expected) {
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i].delay, expected[i].delay, 1e-9);
        ASSERT_TRUE(out[i].sourceTimestamp);
        EXPECT_NEAR(*out[i].sourceTimestamp, expected[i].source, 1e-9);
    }
}

std::vector<double> range(int count, double step) {
    std::vector<double> times;
    // Multiplying, instead of adding the step each time, keeps rounding errors from building up.
    for (int i = 0; i < count; ++i)
        times.push_back(i * step);
    return times;
}

// Lookup is exact and case-sensitive: a capital letter gives no strategy at all, not a nearby one.
TEST(IdleStrategy, RawValuesRoundTripExactly) {
    for (IdleStrategy strategy : allIdleStrategies)
        EXPECT_EQ(idleStrategyFromRawValue(rawValue(strategy)), strategy);
    EXPECT_EQ(rawValue(IdleStrategy::ramp), "ramp");
    EXPECT_FALSE(idleStrategyFromRawValue("Cut"));
    EXPECT_FALSE(idleStrategyFromRawValue(""));
}

// The limits are inclusive, 10 for duplicates and 30 for idling, and hold for each byte on its
// own. Averaging the channels would let a difference of 31 in one of them pass as about 10.
// Pictures of different sizes never match, and neither does a missing one.
TEST(IdleSimilarity, AllowsSmallDifferencesPerByte) {
    const Image base = solidImage(50, 50, 100, 100, 100);
    struct Row {
        const char* name;
        Image other;
        bool idle, duplicate;
    } rows[] = {
        {"same", solidImage(50, 50, 100, 100, 100), true, true},
        {"10 in every byte", solidImage(50, 50, 110, 110, 110), true, true},
        {"11 in one byte", solidImage(50, 50, 100, 111, 100), true, false},
        {"30 in every byte", solidImage(50, 50, 130, 130, 130), true, false},
        {"31 in one byte", solidImage(50, 50, 100, 100, 131), false, false},
        {"another size", solidImage(50, 51, 100, 100, 100), false, false},
        {"no image", Image(), false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InactivityCushion::framesAreSimilar(base, row.other), row.idle);
        EXPECT_EQ(FrameDeduplicator::framesAreSimilar(base, row.other), row.duplicate);
    }
}

// A terminal of 640 × 400 dark pixels; `typed` characters of a prompt line drawn in light grey
// as 5 × 7 cells holding a few lit pixels each (about what a small monospace glyph lights).
Image terminal(int typed, uint8_t noise = 0) {
    std::vector<uint8_t> pixels(640 * 400 * 4);
    // The fixed seed gives the same noise on each call, so a failure can be repeated.
    uint32_t seed = 12345;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // Unsigned arithmetic wraps by definition. The jitter is taken from the upper bits, since
        // the low bits of such a generator repeat after a short cycle. With a noise of 10 the
        // remainder runs from 0 to 20, which becomes −10 to 10.
        seed = seed * 1103515245u + 12345u;
        // Noise: each pixel darker or lighter by up to `noise` per channel.
        const int jitter = noise ? static_cast<int>((seed >> 16) % (2 * noise + 1)) - noise : 0;
        // A noise of up to 30 keeps this between 0 and 60; more would go below 0 and wrap to a
        // bright value in the cast.
        const auto v = static_cast<uint8_t>(30 + jitter);
        pixels[i] = pixels[i + 1] = pixels[i + 2] = v;
        pixels[i + 3] = 255;
    }
    // Column and row of each lit pixel within its cell.
    const int glyph[][2] = {{1, 1}, {2, 1}, {3, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}}; // a "T"
    // Cells are 6 columns apart, starting at column 317. The row has room for 54 characters; the
    // next one would spill into the following row of pixels.
    for (int c = 0; c < typed; ++c)
        for (const auto& [gx, gy] : glyph) {
            // First byte of the lit pixel: for the first character, the entry {1, 1} is column 318
            // of row 234.
            const std::size_t at = ((233 + gy) * 640 + 317 + c * 6 + gx) * 4;
            pixels[at] = pixels[at + 1] = pixels[at + 2] = 200;
        }
    return Image::adopt(640, 400, std::move(pixels));
}

// A typed character lights a handful of pixels in a large frame: every similarity test must see
// it, while noise within each test's tolerance stays "the same picture".
TEST(IdleSimilarity, ATypedCharacterIsAlwaysAChange) {
    // One character changes 7 of 256,000 pixels, each by 170 in the picture without noise. A test
    // based on the average difference or on the share of changed pixels would hardly notice it.
    const Image prompt = terminal(0);
    struct Row {
        const char* name;
        Image other;
        bool idle, duplicate;
    } rows[] = {
        {"one character typed", terminal(1), false, false},
        {"a second character", terminal(2), false, false},
        {"the same picture again", terminal(0), true, true},
        {"noise of up to 10 per channel", terminal(0, 10), true, true},
        {"noise of up to 30 per channel", terminal(0, 30), true, false},
        {"a character under noise", terminal(1, 10), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InactivityCushion::framesAreSimilar(prompt, row.other), row.idle);
        EXPECT_EQ(FrameDeduplicator::framesAreSimilar(prompt, row.other), row.duplicate);
        // The encoder's own test must agree with the deduplicator's in each row, not with the
        // looser idle test.
        EXPECT_EQ(GIFEncoder::compressedFramesAreSimilar(prompt, row.other), row.duplicate);
    }
}

// What change-driven capture gives for "wait 2, type a word, wait 3": the prompt standing 2 s,
// one frame per keystroke, the word standing 3 s until the stop. Deduplication keeps every
// keystroke and the length; an idle cut keeps every keystroke and shortens both still stretches.
TEST(IdleAndDeduplication, TypingSurvivesAndStillStretchesAreCut) {
    std::vector<TimestampedFrame> frames{{terminal(0), 0.0}};
    // The first character appears at 2.0 and the fifth at 2.4.
    for (int c = 1; c <= 5; ++c)
        frames.emplace_back(terminal(c), 2.0 + 0.1 * (c - 1));
    frames.back().duration = 3.0; // held from 2.4 until the stop at 5.4
    const double typedAt[] = {0.0, 2.0, 2.1, 2.2, 2.3, 2.4};

    // No two neighbouring pictures match, so nothing is merged and the length stays 2.0 + 4 × 0.1
    // + 3.0 = 5.4 s.
    const std::vector<ProcessedFrame> merged = FrameDeduplicator().process(frames, {}, 30);
    expectFrames(merged, {{2.0, typedAt[0]}, {0.1, typedAt[1]}, {0.1, typedAt[2]}, {0.1, typedAt[3]},
                          {0.1, typedAt[4]}, {3.0, typedAt[5]}});

    // A single frame counts as a still stretch if it lasts long enough. The prompt's 2.0 s just
    // reach the threshold and the last word's 3.0 s exceed it, so both drop to 0.5, while the
    // keystrokes of 0.1 s stay. The total falls from 5.4 s to 1.4 s.
    const std::vector<ProcessedFrame> cut = InactivityCushion(IdleStrategy::cut, 2.0).process(frames, {}, 30);
    expectFrames(cut, {{0.5, typedAt[0]}, {0.1, typedAt[1]}, {0.1, typedAt[2]}, {0.1, typedAt[3]},
                       {0.1, typedAt[4]}, {0.5, typedAt[5]}});
    for (std::size_t i = 0; i < cut.size(); ++i)
        EXPECT_TRUE(cut[i].image.sharesStorageWith(frames[i].image)) << "frame " << i << " shows its keystroke";

    // A still stretch shorter than the threshold, or not longer than the cut's half second, stays.
    expectFrames(InactivityCushion(IdleStrategy::cut, 3.5).process(frames, {}, 30),
                 {{2.0, 0.0}, {0.1, 2.0}, {0.1, 2.1}, {0.1, 2.2}, {0.1, 2.3}, {3.0, 2.4}});
    // Both frames last 0.4 s, above the threshold of 0.1, but holding them for the cut's 0.5 s
    // would make them longer, so they keep their delays.
    std::vector<TimestampedFrame> brief{{terminal(0), 0.0}, {terminal(1), 0.4, std::nullopt, 0.4}};
    expectFrames(InactivityCushion(IdleStrategy::cut, 0.1).process(brief, {}, 30), {{0.4, 0.0}, {0.4, 0.4}});
}

TEST(InactivityCushion, CutHoldsAnIdleStretchForHalfASecond) {
    const Image still = solidImage(32, 32, 10, 20, 30);
    const auto frames = framesAt(still, range(10, 0.5));
    const InactivityCushion cushion(IdleStrategy::cut, 2.0);
    // A run gives its first and last frame, both included: ten frames of 0.5 s each, 5 s in all,
    // which the cut turns into one frame of 0.5 s.
    EXPECT_EQ(cushion.findIdleRuns(frames), (std::vector<InactivityCushion::IdleRun>{{0, 9}}));
    expectFrames(cushion.process(frames, {}, 2), {{0.5, 0.0}});
}

// The pictures differ by 200 in at least one channel, far beyond the idle limit of 30, so only the
// repeated B frames can form a run.
class IdleRunAmongChanges : public ::testing::Test {
protected:
    // A at 0, B at 1, 2, 3, 4, C at 5.
    std::vector<TimestampedFrame> frames() const {
        const Image a = solidImage(16, 16, 0, 0, 0), b = solidImage(16, 16, 200, 0, 0),
                    c = solidImage(16, 16, 0, 200, 0);
        return {{a, 0.0}, {b, 1.0}, {b, 2.0}, {b, 3.0}, {b, 4.0}, {c, 5.0}};
    }
};

TEST_F(IdleRunAmongChanges, ThresholdDecidesWhichStretchesAreShortened) {
    const auto input = frames();
    // Frame 1 is not itself marked (it differs from A), so the run starts at 2 and lasts
    // t(5) − t(2) = 3 s.
    expectFrames(InactivityCushion(IdleStrategy::cut, 2.0).process(input, {}, 10),
                 {{1.0, 0.0}, {1.0, 1.0}, {0.5, 2.0}, {1.0, 5.0}});
    // A run of exactly 3 s is still cut at a threshold of 3.0, so the limit is inclusive. At 3.5
    // it falls short and all six frames pass unchanged.
    expectFrames(InactivityCushion(IdleStrategy::cut, 3.0).process(input, {}, 10),
                 {{1.0, 0.0}, {1.0, 1.0}, {0.5, 2.0}, {1.0, 5.0}});
    expectFrames(InactivityCushion(IdleStrategy::cut, 3.5).process(input, {}, 10),
                 {{1.0, 0.0}, {1.0, 1.0}, {1.0, 2.0}, {1.0, 3.0}, {1.0, 4.0}, {1.0, 5.0}});
}

// The ramp keeps at most ten frames of the stretch, evenly stepped, and shows each a little longer
// than the one before, with no delay above 1 s.
TEST(InactivityCushion, RampSamplesTheStretchWithGrowingDelays) {
    const Image still = solidImage(8, 8, 1, 1, 1);
    struct Row {
        const char* name;
        int frames;
        double spacing;
        int fps;
        // The number of frames kept and the distance between them in the input. For 25 frames the
        // step is 25 / 10 = 2 in whole numbers, so frames 0, 2, 4 and so on up to 18 are kept.
        std::size_t count, step;
    } rows[] = {
        {"ten still frames 0.5 s apart", 10, 0.5, 2, 10, 1},
        {"25 frames at 30 fps (scaled to the stretch)", 25, 1.0 / 30, 30, 10, 2},
        {"25 frames 0.1 s apart at 30 fps (not scaled)", 25, 0.1, 30, 10, 2},
        {"four frames", 4, 1.0, 10, 4, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto frames = framesAt(still, range(row.frames, row.spacing));
        const auto out = InactivityCushion(IdleStrategy::ramp, 0.5).process(frames, {}, row.fps);
        ASSERT_EQ(out.size(), row.count);

        std::vector<double> raw;
        // Delays start at 1 / fps and grow towards eight times that, capped at 1 s. At 2 fps with
        // ten frames they begin at 0.5 and reach the cap from the fifth frame on.
        for (std::size_t j = 0; j < row.count; ++j)
            raw.push_back(std::min(1.0, std::pow(2.0, 3.0 * j / row.count) / row.fps));
        const double rawSum = std::accumulate(raw.begin(), raw.end(), 0.0);
        const double idleSum = row.frames * row.spacing; // natural delays; the last repeats the gap
        // Scaling down applies only when the ramp would outlast the stretch. The 25 frames at 30
        // fps last about 0.83 s and their ramp about 1.01 s, so the factor is about 0.83; at 0.1 s
        // apart they last 2.5 s and the factor is 1.
        const double factor = idleSum < rawSum ? idleSum / rawSum : 1.0;
        for (std::size_t j = 0; j < row.count; ++j) {
            SCOPED_TRACE(j);
            EXPECT_NEAR(out[j].delay, raw[j] * factor, 1e-9);
            EXPECT_LE(out[j].delay, 1.0);
            // The first frame has no predecessor, and j − 1 would wrap around because j is
            // unsigned.
            if (j > 0) {
                EXPECT_GE(out[j].delay, out[j - 1].delay);
            }
            EXPECT_NEAR(*out[j].sourceTimestamp, j * row.step * row.spacing, 1e-9);
        }
        double total = 0;
        for (const auto& frame : out)
            total += frame.delay;
        EXPECT_LE(total, idleSum + 1e-9);
    }
}

// Three frames darken the stretch's first picture, one holds it for 0.5 s, and three brighten its
// last picture, the one from 4.5. At 4 fps each step lasts 0.25 s, so 5 s become 6 × 0.25 + 0.5 =
// 2 s.
TEST(InactivityCushion, FadeDipsThroughBlackInSevenFrames) {
    const Image still = solidImage(8, 8, 240, 120, 60);
    const auto frames = framesAt(still, range(10, 0.5));
    const auto out = InactivityCushion(IdleStrategy::fade, 2.0).process(frames, {}, 4);
    expectFrames(out,
                 {{0.25, 0.0}, {0.25, 0.0}, {0.25, 0.0}, {0.5, 0.0}, {0.25, 4.5}, {0.25, 4.5}, {0.25, 4.5}});
    // Brightness goes down to one half and back up. The picture is mixed with black, so each
    // colour byte is multiplied by the opacity: 240 at 5/6 gives 200. Alpha stays at 255.
    const double opacities[] = {5.0 / 6, 2.0 / 3, 0.5, 0.5, 2.0 / 3, 5.0 / 6, 1.0};
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        const auto pixel = out[i].image.pixelBGRA(3, 3);
        EXPECT_NEAR(pixel[0], 240 * opacities[i], 1.5);
        EXPECT_NEAR(pixel[1], 120 * opacities[i], 1.5);
        EXPECT_NEAR(pixel[2], 60 * opacities[i], 1.5);
        EXPECT_EQ(pixel[3], 255);
    }
}

// All pixels are black, so only the sizes tell neighbours apart. The first and third frames do
// match, but the one between them keeps them from being joined.
TEST(InactivityCushion, NeverMergesFramesOfDifferentSizes) {
    // 0.1 s apart: no frame stands alone long enough to be an idle stretch of its own.
    const std::vector<TimestampedFrame> frames{{solidImage(8, 8, 0, 0, 0), 0},
                                               {solidImage(8, 9, 0, 0, 0), 0.1},
                                               {solidImage(8, 8, 0, 0, 0), 0.2},
                                               {solidImage(9, 8, 0, 0, 0), 0.3}};
    for (IdleStrategy strategy : allIdleStrategies) {
        SCOPED_TRACE(std::string(rawValue(strategy)));
        EXPECT_EQ(InactivityCushion(strategy, 0.0).process(frames, {}, 30).size(), 4u);
    }
    EXPECT_EQ(FrameDeduplicator().process(frames, {}, 30).size(), 4u);
}

TEST(IdleAndDeduplication, SingleAndEmptyInputs) {
    const Image image = solidImage(4, 4, 0, 0, 0);
    // Timestamp, source time and duration all differ, so the expected 0.25 and 9.0 show which
    // value ends up where.
    std::vector<TimestampedFrame> withDuration{{image, 7.0, 9.0, 0.25}};
    std::vector<TimestampedFrame> withoutDuration{{image, 7.0}};
    const InactivityCushion cushion(IdleStrategy::cut, 1.0);
    const FrameDeduplicator dedup;
    expectFrames(cushion.process(withDuration, {}, 30), {{0.25, 9.0}});
    expectFrames(dedup.process(withDuration, {}, 30), {{0.25, 9.0}});
    // With no duration the delay is 1 / 20 = 0.05, and with no source time the timestamp 7.0 is
    // reported.
    expectFrames(cushion.process(withoutDuration, {}, 20), {{0.05, 7.0}});
    expectFrames(dedup.process(withoutDuration, {}, 20), {{0.05, 7.0}});
    EXPECT_TRUE(cushion.process({}, {}, 30).empty());
    EXPECT_TRUE(dedup.process({}, {}, 30).empty());
}

// The run of a lasts until b appears, so its first frame is held for 0.3 s. The last frame repeats
// the gap before it in the input, 0.3 − 0.2 = 0.1, and not the merged length.
TEST(FrameDeduplicator, MergesRepeatsIntoTheFirstFrameOfTheRun) {
    const Image a = solidImage(16, 16, 50, 50, 50), b = solidImage(16, 16, 150, 50, 50);
    const auto out = FrameDeduplicator().process({{a, 0.0}, {a, 0.1}, {a, 0.2}, {b, 0.3}}, {}, 30);
    expectFrames(out, {{0.3, 0.0}, {0.1, 0.3}});
    EXPECT_TRUE(out[0].image.sharesStorageWith(a));
    EXPECT_TRUE(out[1].image.sharesStorageWith(b));
}

TEST(FrameDeduplicator, ComparesWithTheRunsFirstFrameSoDriftEndsARun) {
    // Each frame is 6 brighter than the one before: neighbours look alike, but the third is 12
    // away from the first.
    const std::vector<TimestampedFrame> frames{{solidImage(16, 16, 100, 100, 100), 0.0, 10.0},
                                               {solidImage(16, 16, 106, 106, 106), 0.5, 10.5},
                                               {solidImage(16, 16, 112, 112, 112), 1.0, 11.0},
                                               {solidImage(16, 16, 118, 118, 118), 2.0, 12.0}};
    // 106 is 6 from 100 and joins it; 112 is 12 away, past the limit of 10, and opens a run that
    // 118 joins. The first run lasts 0.5 + 0.5 = 1.0 s. The second lasts 1.0 s up to its last
    // frame, which adds the repeated gap of 1.0 s. Each run keeps the source time of its first
    // frame.
    expectFrames(FrameDeduplicator().process(frames, {}, 30), {{1.0, 10.0}, {2.0, 11.0}});
}

} // namespace
} // namespace movlark
