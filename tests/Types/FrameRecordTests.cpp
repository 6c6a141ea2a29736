/*
 * Checks the small records that carry frames and input events, and the enums that are built from
 * raw numbers. The records are plain values: copying one shares its pictures, and a GIF file works
 * out its count, duration and animated flag from its frames. The enum tests go both ways, from
 * number to value and back, and check that numbers without a matching value are turned down.
 */
#include "Types/FrameRate.hpp"
#include "Types/GIFFile.hpp"
#include "Types/InputEvent.hpp"
#include "Types/LoopCount.hpp"
#include "Types/ProcessedFrame.hpp"
#include "Types/TimestampedFrame.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// With two arguments the source time takes the value of the timestamp, and the duration stays
// unset. Given explicitly, the source time is independent: 7.5 does not disturb 1.25.
TEST(TimestampedFrame, SourceTimestampDefaultsToTimestampOnly) {
    Image image = Image::transparent(2, 2);
    TimestampedFrame plain(image, 1.25);
    EXPECT_EQ(plain.timestamp, 1.25);
    EXPECT_EQ(plain.sourceTimestamp, 1.25);
    EXPECT_FALSE(plain.duration);

    TimestampedFrame explicitSource(image, 1.25, 7.5, 0.04);
    EXPECT_EQ(explicitSource.timestamp, 1.25);
    EXPECT_EQ(explicitSource.sourceTimestamp, 7.5);
    EXPECT_EQ(explicitSource.duration, 0.04);
}

TEST(FrameRecords, CopiesShareTheImage) {
    Image image = Image::transparent(4, 4);
    TimestampedFrame timestamped(image, 0);
    ProcessedFrame processed{image, 0.1, 2.0};
    // Both entries are copies of the same record, so even the second frame of the copied file must
    // still point at the one image.
    GIFFile file{std::vector<ProcessedFrame>{processed, processed}, 4, 4, 100};

    TimestampedFrame timestampedCopy = timestamped;
    ProcessedFrame processedCopy = processed;
    GIFFile fileCopy = file;
    EXPECT_TRUE(timestampedCopy.image.sharesStorageWith(image));
    EXPECT_TRUE(processedCopy.image.sharesStorageWith(image));
    EXPECT_TRUE(fileCopy.frames[1].image.sharesStorageWith(image));
}

// What makes a file animated is having more than one frame. Two frames with zero delay count as
// animated although the total is 0, and a single frame of 0.5 is a still.
TEST(GIFFile, DerivedValues) {
    Image image = Image::transparent(1, 1);
    auto framesWithDelays = [&](std::vector<double> delays) {
        std::vector<ProcessedFrame> frames;
        for (double delay : delays)
            frames.push_back({image, delay, std::nullopt});
        return frames;
    };
    struct Row {
        const char* name;
        std::vector<double> delays;
        std::size_t count;
        double total;
        bool animated;
    } rows[] = {
        {"no frames", {}, 0, 0.0, false},
        {"one frame is a still", {0.5}, 1, 0.5, false},
        {"two frames animate whatever their delays", {0.0, 0.0}, 2, 0.0, true},
        {"delays add up in frame order", {0.1, 0.2, 0.3}, 3, (0.0 + 0.1) + 0.2 + 0.3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GIFFile file{framesWithDelays(row.delays), 1, 1, 10};
        EXPECT_EQ(file.frameCount(), row.count);
        // The order shows in the last bits: adding 0.1, 0.2 and 0.3 from the left gives
        // 0.6000000000000001, while 0.1 + (0.2 + 0.3) gives 0.6.
        EXPECT_EQ(file.totalDuration(), row.total); // exact: the same additions in the same order
        EXPECT_EQ(file.isAnimated(), row.animated);
    }
}

TEST(InputEvent, KindCarriesItsPayload) {
    InputEvent down{InputEvent::MouseDown{12.5, 40, MouseButton::right}, 0.25};
    // Bit 40 lies beyond 32 bits, so storing the modifiers in a narrower type would lose it and
    // fail the check below.
    InputEvent key{InputEvent::KeyDown{0x31, 0x100000ULL | 0x20000ULL | (1ULL << 40)}, 1.0};

    const auto* mouse = std::get_if<InputEvent::MouseDown>(&down.kind);
    // get_if gives null when the event holds another kind, so the test must stop here before
    // reading through the pointer.
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->x, 12.5);
    EXPECT_EQ(mouse->y, 40);
    EXPECT_EQ(mouse->button, MouseButton::right);
    EXPECT_EQ(down.timestamp, 0.25);

    const auto* keyDown = std::get_if<InputEvent::KeyDown>(&key.kind);
    ASSERT_NE(keyDown, nullptr);
    EXPECT_EQ(keyDown->keyCode, 0x31);
    EXPECT_EQ(keyDown->modifiers, 0x100000ULL | 0x20000ULL | (1ULL << 40)); // unmasked
}

// Numbers must match a rate exactly: 25 lies between two valid rates and still gives nothing, as
// do zero and negatives.
TEST(FrameRate, RawValues) {
    struct Row {
        long long raw;
        std::optional<FrameRate> expected;
    } rows[] = {
        {12, FrameRate::twelve}, {24, FrameRate::twentyFour}, {30, FrameRate::thirty}, {60, FrameRate::sixty},
        {25, std::nullopt},      {0, std::nullopt},           {-30, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(frameRateFromRawValue(row.raw), row.expected);
        if (row.expected) {
            EXPECT_EQ(rawValue(*row.expected), row.raw);
        }
    }
    // Pins the number of rates, so adding one means changing this test too. The loop then compares
    // neighbours with a strict less-than, which demands rising order and rules out duplicates.
    ASSERT_EQ(allFrameRates.size(), 4u);
    for (std::size_t i = 1; i < allFrameRates.size(); ++i)
        EXPECT_LT(rawValue(allFrameRates[i - 1]), rawValue(allFrameRates[i]));
}

// 0 is a real value, infinite, so it cannot double as a mark for "not set". 2 is refused although
// 1 and 3 are valid, so this is a match against a set and not a range check.
TEST(LoopCount, RawValues) {
    struct Row {
        long long raw;
        std::optional<LoopCount> expected;
    } rows[] = {
        {0, LoopCount::infinite}, {1, LoopCount::once}, {3, LoopCount::three},
        {2, std::nullopt},        {-1, std::nullopt},   {4, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(loopCountFromRawValue(row.raw), row.expected);
        if (row.expected) {
            EXPECT_EQ(rawValue(*row.expected), row.raw);
        }
    }
}

} // namespace
} // namespace movlark
