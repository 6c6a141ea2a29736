#include "Platform/AudioArrivalClock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// 20 ms blocks at 48 kHz; times in seconds from an arbitrary steady-clock instant.
constexpr int kRate = 48000;
constexpr int64_t kBlock = 960;

struct Arrival {
    double at;
    int64_t frames = kBlock;
};

// Where each block's first frame lies, in seconds (kept frames or not). What is kept is in time
// order and never overlaps.
std::vector<double> place(const std::vector<Arrival>& arrivals) {
    AudioArrivalClock clock(kRate);
    std::vector<double> starts;
    std::optional<int64_t> end;
    for (const Arrival& arrival : arrivals) {
        const AudioArrivalClock::Placement placed = clock.place(arrival.at, arrival.frames);
        starts.push_back(double(placed.firstFrame - placed.droppedFrames) / kRate);
        if (placed.droppedFrames == arrival.frames) continue;
        if (end) EXPECT_GE(placed.firstFrame, *end) << "at " << arrival.at;
        end = placed.firstFrame + arrival.frames - placed.droppedFrames;
    }
    return starts;
}

// Blocks arriving every 20 ms from `first` on, each just after it was captured.
std::vector<Arrival> steady(double first, int count) {
    std::vector<Arrival> arrivals;
    for (int i = 0; i < count; ++i)
        arrivals.push_back({first + 0.02 * i});
    return arrivals;
}

TEST(AudioArrivalClock, ABlockLiesBeforeItsArrival) {
    const std::vector<double> starts = place(steady(100.02, 5));
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], 100.0 + 0.02 * double(i), 1e-9) << i;
}

// An idle device hands over what it holds in one burst when the stream starts: from then on the
// sound is placed where it was captured, not a burst's length later.
TEST(AudioArrivalClock, ABurstOfHeldSoundLandsBeforeItWasRead) {
    std::vector<Arrival> arrivals(25, Arrival{50.0}); // half a second at once
    for (const Arrival& later : steady(50.02, 10))
        arrivals.push_back(later);
    const std::vector<double> starts = place(arrivals);
    for (std::size_t i = 25; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], 50.0 + 0.02 * double(i - 25), 1e-9) << i;
}

// A block held up in delivery and the catch-up after it move nothing; a device that went quiet
// and came back (suspended, resumed) moves the time line to the sound that follows.
TEST(AudioArrivalClock, OnlyALastingDelayMovesTheTimeLine) {
    std::vector<Arrival> hiccup = steady(10.02, 10);
    hiccup.push_back({10.32}); // 100 ms late
    for (int i = 0; i < 5; ++i)
        hiccup.push_back({10.32});
    for (const Arrival& later : steady(10.34, 5))
        hiccup.push_back(later);
    std::vector<double> starts = place(hiccup);
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], 10.0 + 0.02 * double(i), 1e-9) << i;

    std::vector<Arrival> resumed = steady(10.02, 10);
    for (const Arrival& later : steady(13.02, 30)) // nothing for three seconds
        resumed.push_back(later);
    starts = place(resumed);
    // Once it has lasted 0.3 s, the blocks lie where they were captured again.
    for (std::size_t i = 10 + 15; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], 13.0 + 0.02 * double(i - 10), 1e-9) << i;
    // Before that they were early, never late.
    for (std::size_t i = 10; i < 10 + 15; ++i)
        EXPECT_LT(starts[i], 13.0 + 0.02 * double(i - 10)) << i;
}

TEST(AudioArrivalClock, AHoleKeepsTheFramesAfterItInPlace) {
    AudioArrivalClock clock(kRate);
    EXPECT_EQ(clock.place(1.02, kBlock).firstFrame, 48000);
    clock.skip(kBlock);
    EXPECT_EQ(clock.place(1.06, kBlock).firstFrame, 48000 + 2 * kBlock);
    AudioArrivalClock fresh(kRate);
    fresh.skip(kBlock); // before the first block: nothing to keep a place for
    EXPECT_EQ(fresh.place(1.02, kBlock).firstFrame, 48000);
}

} // namespace
} // namespace movlark
