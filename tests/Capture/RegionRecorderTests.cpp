#include "Capture/RegionRecorder.hpp"
#include "Capture/RegionRecorderError.hpp"
#include "Platform/DisplayProvider.hpp"
#include "Platform/X11Connection.hpp"
#include "Platform/X11DisplayProvider.hpp"
#include "TestDoubles/FixedDisplayProvider.hpp"

#include "CaptureTestSupport.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

class RegionRecorderTest : public XvfbTest {};

void expectInTimeOrderFromZero(const std::vector<TimestampedFrame>& frames) {
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].timestamp, 0.0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].sourceTimestamp, frames[i].timestamp);
        // Only the last frame knows how long it stayed: until the stop.
        EXPECT_EQ(frames[i].duration.has_value(), i + 1 == frames.size());
        if (i > 0) {
            EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp);
        }
    }
}

TEST_F(RegionRecorderTest, KeepsAFrameOnlyWhenThePictureChanges) {
    // Blinks twice a second: a 20 fps recording of 2 s sees about five different pictures.
    auto window = ForeignWindow::open("255,0,0", "50,50,300,200", {"--override-redirect", "--blink", "2"});
    RegionRecorder recorder;
    EXPECT_EQ(recorder.scaleFactor(), 2.0); // before a start
    EXPECT_EQ(recorder.effectiveFrame(), Rect{});
    EXPECT_EQ(recorder.frameCount(), 0);

    const Rect region{100.25, 80, 101, 51};
    recorder.start(region, 20, false, false, false);
    EXPECT_EQ(recorder.scaleFactor(), 1.0);
    EXPECT_EQ(recorder.effectiveFrame(), region);
    EXPECT_TRUE(recorder.isRegionCapture());
    std::this_thread::sleep_for(2s);
    auto frames = recorder.stopAndCollectFrames();

    EXPECT_GE(frames.size(), 3u);
    EXPECT_LE(frames.size(), 8u) << "static stretches must not keep frames";
    expectInTimeOrderFromZero(frames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(frames[i].image.width(), 100);
        EXPECT_EQ(frames[i].image.height(), 50);
        auto rgb = rgbAt(frames[i].image, 50, 25);
        EXPECT_TRUE(near(rgb, {255, 0, 0}) || near(rgb, {0, 255, 255}));
        if (i > 0) {
            EXPECT_NE(rgbAt(frames[i].image, 50, 25), rgbAt(frames[i - 1].image, 50, 25));
        }
        EXPECT_EQ(frames[i].image.pixelBGRA(0, 0)[3], 255);
    }
    // Against the recording's own clock (from the first grab to the stop), not the test's sleep:
    // every slot of the 20 fps schedule in that span was grabbed or, when the machine ran the
    // capture thread late, counted as missed, and no more than one grab went to a slot. The stop
    // may find the capture thread a few slots behind, or let it take one more.
    const double recorded = frames.back().timestamp + frames.back().duration.value_or(0);
    const double slots = recorded * 20;
    auto stats = recorder.statistics();
    EXPECT_LE(double(stats.ticks), slots + 2) << "at most fps grabs a second; missed " << stats.missedTicks;
    EXPECT_GE(double(stats.ticks + stats.missedTicks), slots - 3)
        << stats.ticks << " grabs and " << stats.missedTicks << " missed slots in " << recorded << " s";

    EXPECT_TRUE(recorder.stopAndCollectFrames().empty());
    EXPECT_EQ(recorder.frameCount(), 0);
}

TEST_F(RegionRecorderTest, TheLastFrameHoldsUntilTheStop) {
    // A still picture gives one frame; the recording's length lives in that frame's duration.
    auto window = ForeignWindow::open("0,0,255", "50,50,300,200", {"--override-redirect"});
    RegionRecorder recorder;
    const auto before = std::chrono::steady_clock::now();
    recorder.start({60, 60, 100, 50}, 20, false, false, false);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    const auto stopping = std::chrono::steady_clock::now();
    auto frames = recorder.stopAndCollectFrames();

    ASSERT_EQ(frames.size(), 1u) << "a still picture keeps one frame";
    ASSERT_TRUE(frames[0].duration.has_value());
    const double held = *frames[0].duration;
    // The first frame is grabbed at or after start() returns and the stop is measured before the
    // call that makes it: the hold lies between those two stretches.
    EXPECT_GE(held, std::chrono::duration<double>(stopping - started).count() - 0.25);
    EXPECT_LE(held, std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
}

TEST_F(RegionRecorderTest, FollowsTheDisplaysScale) {
    ScopedDisplayProvider displays(std::make_shared<FixedDisplayProvider>(std::vector<DisplayInfo>{
        DisplayInfo{5, {0, 0, 640, 400}, 640, 1280}, DisplayInfo{6, {640, 0, 640, 400}, 640, 640}}));
    auto window = ForeignWindow::open("0,0,255", "0,0,700,300", {"--override-redirect"});
    struct Row {
        const char* name;
        Rect region;
        double scale;
        int width, height;
    } rows[] = {
        {"on the 2.0 display", {10, 10, 300.5, 200}, 2.0, 600, 400},
        {"mostly on the 1.0 display", {600, 10, 101, 50}, 1.0, 100, 50},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RegionRecorder recorder;
        recorder.start(row.region, 10, false, false, false);
        EXPECT_EQ(recorder.scaleFactor(), row.scale);
        ASSERT_TRUE(eventually([&] { return recorder.frameCount() > 0; }));
        auto frames = recorder.stopAndCollectFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].image.width(), row.width);
        EXPECT_EQ(frames[0].image.height(), row.height);
        EXPECT_TRUE(near(rgbAt(frames[0].image, row.width / 2, row.height / 2), {0, 0, 255}));
    }

    RegionRecorder outside;
    EXPECT_THROW(outside.start({2000, 2000, 50, 50}, 10, false, false, false), RegionRecorderError);
    EXPECT_EQ(outside.scaleFactor(), 2.0);
    EXPECT_EQ(outside.effectiveFrame(), Rect{});
}

TEST_F(RegionRecorderTest, LeavesOurOwnWindowsOutButNotForeignOnes) {
    auto foreignBelow = ForeignWindow::open("0,200,0", "100,100,300,200", {"--override-redirect"});
    OwnWindow own(150, 130, 120, 80, 0xFF00FF); // magenta, on top of the green window
    RegionRecorder recorder;
    recorder.start({120, 110, 200, 150}, 10, false, false, false);
    ASSERT_TRUE(eventually([&] { return recorder.frameCount() > 0; }));
    // A foreign window appearing over the region shows up.
    auto foreignAbove = ForeignWindow::open("255,255,0", "250,200,40,40", {"--override-redirect"});
    ASSERT_TRUE(eventually([&] { return recorder.frameCount() > 1; }));
    std::this_thread::sleep_for(300ms);
    auto frames = recorder.stopAndCollectFrames();

    ASSERT_GE(frames.size(), 2u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(countColor(frames[i].image, {255, 0, 255}), 0) << "our own window was recorded";
        // Under our window the recording shows the green window beneath it.
        EXPECT_TRUE(near(rgbAt(frames[i].image, 90, 60), {0, 200, 0}));
    }
    EXPECT_GT(countColor(frames.back().image, {255, 255, 0}), 1000) << "the foreign window is missing";
}

// Our window over one whose application repaints only a while after an exposure (a busy
// program): leaving ours out makes the server keep the other windows' contents apart, seeded from
// the screen as it is, our window in it. No frame, the first included, shows that seed.
TEST_F(RegionRecorderTest, OurWindowDoesNotShowThroughAWindowSlowToRepaint) {
    auto slow =
        ForeignWindow::open("0,200,0", "100,100,300,200", {"--override-redirect", "--paint-delay", "150"});
    OwnWindow own(150, 130, 120, 80, 0xFF00FF); // magenta, on top of the green window
    RegionRecorder recorder;
    recorder.start({120, 110, 200, 150}, 10, false, false, false);
    ASSERT_TRUE(eventually([&] { return recorder.frameCount() > 0; }));
    std::this_thread::sleep_for(300ms);
    auto frames = recorder.stopAndCollectFrames();

    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(countColor(frames[i].image, {255, 0, 255}), 0) << "our own window was recorded";
        EXPECT_TRUE(near(rgbAt(frames[i].image, 90, 60), {0, 200, 0}));
    }
}

// Holds a start inside its display query until the test lets it go on.
class GatedDisplayProvider : public DisplayProvider {
public:
    std::vector<DisplayInfo> activeDisplays() override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        return X11DisplayProvider().activeDisplays();
    }
    std::optional<uint32_t> mainDisplayID() override { return X11DisplayProvider().mainDisplayID(); }
    bool waitUntilEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return entered_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, open_ = false;
};

TEST_F(RegionRecorderTest, AStopDuringTheStartEndsTheCaptureItBegins) {
    auto window = ForeignWindow::open("0,0,255", "0,0,200,200", {"--override-redirect", "--animate", "50"});
    auto gate = std::make_shared<GatedDisplayProvider>();
    ScopedDisplayProvider displays(gate);
    RegionRecorder recorder;
    std::thread starter([&] { recorder.start({0, 0, 200, 200}, 30, false, false, false); });
    ASSERT_TRUE(gate->waitUntilEntered());

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        recorder.stopAndCollectFrames();
        stopped = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(stopped) << "the stop returned before the start it must end";
    gate->open();
    starter.join();
    stopper.join();

    // Capture has ended: nothing more arrives, and the recorder can record again.
    int64_t ticks = recorder.statistics().ticks;
    int64_t frames = recorder.frameCount();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.statistics().ticks, ticks);
    EXPECT_EQ(recorder.frameCount(), frames);
    recorder.start({0, 0, 200, 200}, 30, false, false, false);
    EXPECT_TRUE(eventually([&] { return recorder.frameCount() > frames; }));
    EXPECT_FALSE(recorder.stopAndCollectFrames().empty());
}

TEST_F(RegionRecorderTest, RefusesValuesItCannotCapture) {
    RegionRecorder recorder;
    EXPECT_THROW(recorder.start({10, 10, 100, 100}, 0, false, false, false), std::invalid_argument);
    EXPECT_THROW(recorder.start({10, 10, 1, 100}, 30, false, false, false), std::invalid_argument);
    EXPECT_TRUE(recorder.stopAndCollectFrames().empty());
    // The recorder is still usable afterwards.
    recorder.start({10, 10, 100, 100}, 30, false, false, false);
    EXPECT_TRUE(eventually([&] { return recorder.frameCount() > 0; }));
    EXPECT_THROW(recorder.start({10, 10, 100, 100}, 30, false, false, false), std::logic_error);
    EXPECT_FALSE(recorder.stopAndCollectFrames().empty());
}

// Without a reachable X server the start fails with the platform's error, not with "no display
// for the region", and the recorder is left idle.
TEST(RegionRecorderWithoutDisplay, FailsWithThePlatformsError) {
    ScopedEnvironment environment;
    environment.set("DISPLAY", ":65000");
    RegionRecorder recorder;
    EXPECT_THROW(recorder.start({0, 0, 100, 100}, 30, false, false, false), X11Error);
    EXPECT_TRUE(recorder.stopAndCollectFrames().empty());
    EXPECT_THROW(recorder.start({0, 0, 100, 100}, 30, false, false, false),
                 X11Error); // not "already recording"
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
