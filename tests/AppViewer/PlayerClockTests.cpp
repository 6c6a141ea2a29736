#include "Viewer/PlayerClock.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(PlayerClock, FirstTickAfterEveryStartOnlyTakesTheReferenceTime) {
    PlayerClock clock({0.1, 0.1, 0.1});
    EXPECT_TRUE(clock.isPlaying());
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.tick(5.0), std::nullopt); // not started: nothing moves
    ASSERT_TRUE(clock.start());
    EXPECT_EQ(clock.tick(100.0), std::nullopt);
    EXPECT_EQ(clock.elapsedTime(), 0);
    EXPECT_EQ(clock.tick(100.15), 1u);

    // Ten seconds of pause are not counted: playback resumes on the frame it showed.
    clock.stop();
    EXPECT_EQ(clock.tick(105.0), std::nullopt);
    ASSERT_TRUE(clock.start());
    EXPECT_EQ(clock.tick(110.15), std::nullopt);
    EXPECT_EQ(clock.currentFrameIndex(), 1u);
    EXPECT_EQ(clock.tick(110.2), 2u);
}

TEST(PlayerClock, TimeOnABoundaryShowsTheNextFrameAndTheLoopWrapShowsFrameZeroOnce) {
    PlayerClock clock({0.25, 0.25, 0.25, 0.25});
    clock.start();
    clock.tick(1.0);
    EXPECT_EQ(clock.tick(1.25), 1u); // exactly the end of frame 0

    // At 4x a one-second animation wraps within a quarter second; frame 0 shows for that refresh
    // even though the remainder lies in frame 1, and the next refresh moves on.
    PlayerClock fast({0.25, 0.25, 0.25, 0.25});
    fast.cycleSpeed();
    fast.cycleSpeed(); // normal → double → quadruple
    ASSERT_EQ(fast.speed(), PlaybackSpeed::quadruple);
    fast.start();
    fast.tick(0.5);
    EXPECT_EQ(fast.tick(0.6), 1u);    // 0.4 s of animation
    EXPECT_EQ(fast.tick(0.8), 0u);    // 1.2 s: past the end
    EXPECT_NEAR(fast.elapsedTime(), 0.2, 1e-9);
    EXPECT_EQ(fast.tick(0.81), std::nullopt); // 0.24 s: still frame 0
    EXPECT_EQ(fast.tick(0.82), 1u);           // 0.28 s
}

TEST(PlayerClock, AnimationWithoutDurationStaysOnFrameZero) {
    PlayerClock clock({0.0, 0.0, 0.0});
    ASSERT_TRUE(clock.start());
    clock.tick(1.0);
    for (double t : {2.0, 3.0, 50.0}) {
        EXPECT_EQ(clock.tick(t), std::nullopt);
        EXPECT_EQ(clock.currentFrameIndex(), 0u);
    }
    // A step away from frame 0 is brought back by the next refresh, never divided by zero.
    clock.seek(2);
    EXPECT_EQ(clock.tick(60.0), 0u);
}

TEST(PlayerClock, StepsWrapPauseAndKeepTheAnimationTime) {
    PlayerClock clock({0.1, 0.1, 0.1, 0.1});
    clock.start();
    clock.tick(0);
    clock.tick(0.15); // frame 1, elapsed 0.15
    EXPECT_EQ(clock.stepForward(), 2u);
    EXPECT_FALSE(clock.isPlaying());
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.stepForward(), 3u);
    EXPECT_EQ(clock.stepForward(), 0u); // the last frame's successor
    EXPECT_EQ(clock.stepBackward(), 3u);
    EXPECT_NEAR(clock.elapsedTime(), 0.15, 1e-12);
    // Space after stepping: playback continues from the paused time, jumping back to frame 1.
    clock.togglePlayPause();
    clock.tick(10);
    EXPECT_EQ(clock.tick(10.01), 1u);

    PlayerClock empty({});
    EXPECT_EQ(empty.stepForward(), std::nullopt);
    EXPECT_EQ(empty.stepBackward(), std::nullopt);
}

TEST(PlayerClock, SeekIgnoresOutOfRangeAndStartsAtTheFramesStartTime) {
    PlayerClock clock({0.1, 0.2, 0.3});
    struct Row {
        long long index;
        std::optional<std::size_t> shown;
        double elapsed;
    };
    for (const Row& row : std::vector<Row>{{2, 2u, 0.3}, {3, std::nullopt, 0.3}, {-1, std::nullopt, 0.3}, {1, 1u, 0.1}}) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(clock.seek(row.index), row.shown);
        EXPECT_NEAR(clock.elapsedTime(), row.elapsed, 1e-12);
    }
    EXPECT_TRUE(clock.isPlaying()); // seeking keeps the play state
}

TEST(PlayerClock, StillsNeverPlayAndSpeedsStopAtTheEnds) {
    PlayerClock still({0.1});
    EXPECT_FALSE(still.start());
    still.togglePlayPause();
    EXPECT_FALSE(still.isPlaying());
    still.togglePlayPause();
    EXPECT_FALSE(still.isPlaying());

    PlayerClock clock({0.1, 0.1});
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(clock.speedDown());
    EXPECT_EQ(clock.speed(), PlaybackSpeed::quarter);
    EXPECT_FALSE(clock.speedDown());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(clock.speedUp());
    EXPECT_FALSE(clock.speedUp());
    clock.cycleSpeed();
    EXPECT_EQ(clock.speed(), PlaybackSpeed::quarter);
    EXPECT_EQ(speedLabel(PlaybackSpeed::quarter), "0.25x");
    EXPECT_EQ(speedLabel(PlaybackSpeed::double_), "2x");
}

} // namespace
} // namespace movlark::test
