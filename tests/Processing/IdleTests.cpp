#include "EffectsTestSupport.hpp"

#include "Processing/FrameDeduplicator.hpp"
#include "Processing/IdleStrategy.hpp"
#include "Processing/InactivityCushion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace effects_test;

struct Expected {
    double delay;
    double source;
};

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
    for (int i = 0; i < count; ++i)
        times.push_back(i * step);
    return times;
}

TEST(IdleStrategy, RawValuesRoundTripExactly) {
    for (IdleStrategy strategy : allIdleStrategies)
        EXPECT_EQ(idleStrategyFromRawValue(rawValue(strategy)), strategy);
    EXPECT_EQ(rawValue(IdleStrategy::ramp), "ramp");
    EXPECT_FALSE(idleStrategyFromRawValue("Cut"));
    EXPECT_FALSE(idleStrategyFromRawValue(""));
}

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

TEST(IdleSimilarity, CountsDifferingBytesAgainstTheAllowance) {
    // A 10 × 5 image (50 pixels, every one sampled): a quarter of the pixel count, 12, differing
    // values are allowed.
    auto withChangedPixels = [](int count, int bytesEach) {
        std::vector<uint8_t> pixels(10 * 5 * 4, 0);
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < bytesEach; ++c)
                pixels[i * 4 + c] = 200;
        return Image::adopt(10, 5, std::move(pixels));
    };
    const Image base = withChangedPixels(0, 0);
    EXPECT_TRUE(InactivityCushion::framesAreSimilar(base, withChangedPixels(4, 3)));   // 12 values
    EXPECT_FALSE(InactivityCushion::framesAreSimilar(base, withChangedPixels(13, 1))); // 13 values
    // A large frame samples every (P / 100)-th pixel and allows 25 differing values.
    std::vector<uint8_t> big(100 * 100 * 4, 0);
    for (int sample = 0; sample < 8; ++sample)
        for (int c = 0; c < 3; ++c)
            big[sample * 100 * 4 + c] = 255; // 8 samples × 3 values = 24
    EXPECT_TRUE(InactivityCushion::framesAreSimilar(Image::adopt(100, 100, std::vector<uint8_t>(big)),
                                                    Image::transparent(100, 100)));
    big[8 * 100 * 4] = 255; // the 25th and 26th differing values
    big[8 * 100 * 4 + 1] = 255;
    EXPECT_FALSE(InactivityCushion::framesAreSimilar(Image::adopt(100, 100, std::move(big)),
                                                     Image::transparent(100, 100)));
}

TEST(InactivityCushion, CutHoldsAnIdleStretchForHalfASecond) {
    const Image still = solidImage(32, 32, 10, 20, 30);
    const auto frames = framesAt(still, range(10, 0.5));
    const InactivityCushion cushion(IdleStrategy::cut, 2.0);
    EXPECT_EQ(cushion.findIdleRuns(frames), (std::vector<InactivityCushion::IdleRun>{{0, 9}}));
    expectFrames(cushion.process(frames, {}, 2), {{0.5, 0.0}});
}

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
    expectFrames(InactivityCushion(IdleStrategy::cut, 3.0).process(input, {}, 10),
                 {{1.0, 0.0}, {1.0, 1.0}, {0.5, 2.0}, {1.0, 5.0}});
    expectFrames(InactivityCushion(IdleStrategy::cut, 3.5).process(input, {}, 10),
                 {{1.0, 0.0}, {1.0, 1.0}, {1.0, 2.0}, {1.0, 3.0}, {1.0, 4.0}, {1.0, 5.0}});
}

TEST(InactivityCushion, RampSamplesTheStretchWithGrowingDelays) {
    const Image still = solidImage(8, 8, 1, 1, 1);
    struct Row {
        const char* name;
        int frames;
        double spacing;
        int fps;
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
        for (std::size_t j = 0; j < row.count; ++j)
            raw.push_back(std::min(1.0, std::pow(2.0, 3.0 * j / row.count) / row.fps));
        const double rawSum = std::accumulate(raw.begin(), raw.end(), 0.0);
        const double idleSum = row.frames * row.spacing; // natural delays; the last repeats the gap
        const double factor = idleSum < rawSum ? idleSum / rawSum : 1.0;
        for (std::size_t j = 0; j < row.count; ++j) {
            SCOPED_TRACE(j);
            EXPECT_NEAR(out[j].delay, raw[j] * factor, 1e-9);
            EXPECT_LE(out[j].delay, 1.0);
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

TEST(InactivityCushion, FadeDipsThroughBlackInSevenFrames) {
    const Image still = solidImage(8, 8, 240, 120, 60);
    const auto frames = framesAt(still, range(10, 0.5));
    const auto out = InactivityCushion(IdleStrategy::fade, 2.0).process(frames, {}, 4);
    expectFrames(out,
                 {{0.25, 0.0}, {0.25, 0.0}, {0.25, 0.0}, {0.5, 0.0}, {0.25, 4.5}, {0.25, 4.5}, {0.25, 4.5}});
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

TEST(InactivityCushion, NeverMergesFramesOfDifferentSizes) {
    const std::vector<TimestampedFrame> frames{{solidImage(8, 8, 0, 0, 0), 0},
                                               {solidImage(8, 9, 0, 0, 0), 1},
                                               {solidImage(8, 8, 0, 0, 0), 2},
                                               {solidImage(9, 8, 0, 0, 0), 3}};
    for (IdleStrategy strategy : allIdleStrategies) {
        SCOPED_TRACE(std::string(rawValue(strategy)));
        EXPECT_EQ(InactivityCushion(strategy, 0.0).process(frames, {}, 30).size(), 4u);
    }
    EXPECT_EQ(FrameDeduplicator().process(frames, {}, 30).size(), 4u);
}

TEST(IdleAndDeduplication, SingleAndEmptyInputs) {
    const Image image = solidImage(4, 4, 0, 0, 0);
    std::vector<TimestampedFrame> withDuration{{image, 7.0, 9.0, 0.25}};
    std::vector<TimestampedFrame> withoutDuration{{image, 7.0}};
    const InactivityCushion cushion(IdleStrategy::cut, 1.0);
    const FrameDeduplicator dedup;
    expectFrames(cushion.process(withDuration, {}, 30), {{0.25, 9.0}});
    expectFrames(dedup.process(withDuration, {}, 30), {{0.25, 9.0}});
    expectFrames(cushion.process(withoutDuration, {}, 20), {{0.05, 7.0}});
    expectFrames(dedup.process(withoutDuration, {}, 20), {{0.05, 7.0}});
    EXPECT_TRUE(cushion.process({}, {}, 30).empty());
    EXPECT_TRUE(dedup.process({}, {}, 30).empty());
}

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
    expectFrames(FrameDeduplicator().process(frames, {}, 30), {{1.0, 10.0}, {2.0, 11.0}});
}

} // namespace
} // namespace movlark
