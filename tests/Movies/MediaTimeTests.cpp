/*
 * Pins down the arithmetic of media times: rounding seconds to a timescale, sums and comparisons
 * across timescales, and how an invalid time spreads through them. The last test carries this over
 * to audio buffers, whose duration follows from frame count and sample rate and whose bytes are
 * shared when only the timing changes. The tests share no state.
 */
#include "Types/AudioSampleBuffer.hpp"
#include "Types/MediaTime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(MediaTime, FromSecondsRoundsToThePreferredTimescale) {
    struct Row {
        const char* name;
        double seconds;
        int32_t timescale;
        bool valid;
        int64_t value;
    };
    // The expected value is seconds times timescale, rounded: 1.5 x 600 = 900. Rows marked invalid
    // carry a 0 that the loop does not check.
    const Row rows[] = {
        {"exact", 1.5, 600, true, 900},
        {"one thirtieth", 1.0 / 30.0, 600, true, 20},
        {"half a unit rounds away from zero", 0.5 / 600.0, 600, true, 1},
        {"negative half rounds away from zero", -0.5 / 600.0, 600, true, -1},
        {"below half rounds down", 0.4 / 600.0, 600, true, 0},
        {"NaN", std::nan(""), 600, false, 0},
        {"infinity", std::numeric_limits<double>::infinity(), 600, false, 0},
        {"zero timescale", 1.0, 0, false, 0},
        {"too large", 1e300, 600, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MediaTime time = MediaTime::fromSeconds(row.seconds, row.timescale);
        EXPECT_EQ(time.isValid(), row.valid);
        if (row.valid) {
            EXPECT_EQ(time.value(), row.value);
            EXPECT_EQ(time.timescale(), row.timescale);
        } else {
            // NaN is unequal even to itself, so an equality check could not be used here.
            EXPECT_TRUE(std::isnan(time.seconds()));
        }
    }
}

TEST(MediaTime, ArithmeticAndComparisonAcrossTimescales) {
    const MediaTime half(1, 2), third(200, 600), sample(22050, 44100);
    // Equality goes by the instant, not the stored fields: 1/2, 300/600 and 22050/44100 are the
    // same time.
    EXPECT_EQ(half, MediaTime(300, 600));
    EXPECT_EQ(half, sample);
    EXPECT_LT(third, half);
    EXPECT_GT(half, MediaTime(-5, 1));

    const MediaTime sum = half + third; // exact in a common timescale
    EXPECT_EQ(sum, MediaTime(5, 6));
    EXPECT_DOUBLE_EQ(sum.seconds(), 5.0 / 6.0);
    EXPECT_EQ(half - third, MediaTime(1, 6));
    EXPECT_EQ(third - half, MediaTime(-1, 6));

    // Ten additions of 0.1 as a double end just below 1; the rational sum has to land on it
    // exactly.
    MediaTime running = MediaTime::zero();
    for (int i = 0; i < 10; ++i)
        running += MediaTime(1, 10);
    EXPECT_EQ(running, MediaTime(1, 1)); // no floating-point drift

    // Timescales whose common multiple does not fit 32 bits fall back to the larger one.
    const MediaTime odd = MediaTime(1, 2147483629) + MediaTime(1, 2147483587);
    EXPECT_TRUE(odd.isValid());
    EXPECT_EQ(odd.timescale(), 2147483629);
    EXPECT_EQ(MediaTime(1, 600).convertScale(44100), MediaTime(74, 44100)); // 73.5 rounds away from zero
}

TEST(MediaTime, InvalidTimesPropagateAndSortLast) {
    const MediaTime invalid;
    EXPECT_FALSE((invalid + MediaTime(1, 1)).isValid());
    EXPECT_FALSE((MediaTime(1, 1) - invalid).isValid());
    EXPECT_FALSE(MediaTime(1, 0).isValid());
    EXPECT_EQ(invalid, MediaTime::invalid());
    // Even the largest valid time sorts before an invalid one.
    EXPECT_GT(invalid, MediaTime(std::numeric_limits<int64_t>::max(), 1));
    const MediaTime huge(std::numeric_limits<int64_t>::max(), 1);
    // A sum past the 64-bit range becomes invalid instead of wrapping round.
    EXPECT_FALSE((huge + MediaTime(1, 1)).isValid());
}

TEST(AudioSampleBuffer, KeepsWholeFramesAndSharesBytesWhenRetimed) {
    const AudioFormat stereo16{AudioFormat::SampleType::int16, 44100, 2};
    // A frame here is 2 channels x 2 bytes = 4 bytes, so 6 bytes end in the middle of one.
    EXPECT_FALSE(AudioSampleBuffer::make(stereo16, std::vector<uint8_t>(6), MediaTime::zero()))
        << "1.5 frames is not a buffer";
    EXPECT_FALSE(
        AudioSampleBuffer::make(AudioFormat{AudioFormat::SampleType::float32, 0, 2}, {}, MediaTime::zero()));

    // 441 frames at 44100 Hz last 1/100 s, so a start of 150/100 gives an end of 151/100.
    auto buffer = AudioSampleBuffer::make(stereo16, std::vector<uint8_t>(4 * 441), MediaTime(3, 2));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameCount(), 441);
    EXPECT_EQ(buffer->duration(), MediaTime(1, 100));
    EXPECT_EQ(buffer->endTime(), MediaTime(151, 100));

    const AudioSampleBuffer moved = buffer->withPresentationTime(MediaTime(10, 1));
    EXPECT_TRUE(moved.sharesStorageWith(*buffer));
    // The same address shows that retiming copied no samples.
    EXPECT_EQ(moved.bytes().data(), buffer->bytes().data());
    EXPECT_EQ(moved.presentationTime(), MediaTime(10, 1));
    EXPECT_EQ(moved.duration(), buffer->duration());
    EXPECT_EQ(buffer->presentationTime(), MediaTime(3, 2)) << "the original keeps its time";

    const AudioSampleBuffer untimed = buffer->withTiming(MediaTime::invalid(), MediaTime::invalid());
    EXPECT_FALSE(untimed.endTime().isValid());
}

} // namespace
} // namespace movlark
