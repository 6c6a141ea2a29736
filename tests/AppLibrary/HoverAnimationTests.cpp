#include "Library/HoverAnimator.hpp"
#include "Library/HoverFrameCache.hpp"
#include "Library/HoverFrameDecoder.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// The byte count is stated, not measured: the images are 2 × 2 whatever bytesEach says, which lets
// a test choose round sizes. framesOf(2, 20) counts as 40.
std::shared_ptr<const HoverFrames> framesOf(std::size_t count, std::uint64_t bytesEach, double delay = 0.1) {
    auto frames = std::make_shared<HoverFrames>();
    for (std::size_t i = 0; i < count; ++i) {
        frames->images.push_back(Image::transparent(2, 2));
        frames->delays.push_back(delay);
    }
    frames->bytes = count * bytesEach;
    return frames;
}

TEST(HoverFrameCache, KeepsTheMostRecentlyUsedWithinItsCapacity) {
    HoverFrameCache cache(100);
    cache.insert("a", framesOf(2, 20));  // 40
    cache.insert("b", framesOf(2, 20));  // 80
    // A find also renews the entry's place. Without this one, a would be the oldest and would go
    // in place of b.
    ASSERT_NE(cache.find("a"), nullptr); // a is now the most recent
    cache.insert("c", framesOf(2, 20));  // 120: b goes
    EXPECT_NE(cache.find("a"), nullptr);
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_NE(cache.find("c"), nullptr);
    EXPECT_EQ(cache.bytes(), 80u);

    // Replacing a key counts its bytes once; a set larger than the whole cache is not kept.
    cache.insert("a", framesOf(1, 30));
    // The old 40 of a is taken off, its new 30 added, and c keeps its 40.
    EXPECT_EQ(cache.bytes(), 70u);
    // One byte over the capacity of 100. Refusing it leaves a and c in place, where making room
    // would have emptied the cache for nothing.
    cache.insert("huge", framesOf(1, 101));
    EXPECT_EQ(cache.find("huge"), nullptr);
    EXPECT_EQ(cache.count(), 2u);
}

// A GIF of `count` frames of width × height whose frame i has index i % 4 and the given delay.
std::filesystem::path writeGIF(const std::string& name, int count, int width, int height,
                               int delayCentiseconds) {
    GIFFixture gif;
    gif.screenWidth = width;
    gif.screenHeight = height;
    gif.globalPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int i = 0; i < count; ++i) {
        // Each image fills the whole screen with one palette colour, and neighbouring frames
        // differ, so a single pixel tells them apart.
        GIFFixtureImage image = solidGIFImage(0, 0, width, height, static_cast<uint8_t>(i % 4));
        image.delayCentiseconds = delayCentiseconds;
        gif.images.push_back(image);
    }
    const std::filesystem::path file = makeTempDir() / name;
    writeFileBytes(file, gif.bytes());
    return file;
}

TEST(HoverFrameDecoder, ScalesEachFrameAndThinsAnimationsPastTheBudget) {
    // Ten frames of 5 hundredths last 0.5 s. At a limit of 160 each 320 × 160 frame becomes 160 ×
    // 80, which at four bytes a pixel is 51,200 bytes.
    const std::filesystem::path file = writeGIF("ten.gif", 10, 320, 160, 5);
    std::stop_source stop;

    auto all = HoverFrameDecoder::decode(file, 160, stop.get_token());
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->count(), 10u);
    EXPECT_EQ(all->images[0].width(), 160);
    EXPECT_EQ(all->images[0].height(), 80);
    EXPECT_DOUBLE_EQ(all->delays[3], 0.05);
    EXPECT_EQ(all->bytes, 10u * 160 * 80 * 4);

    // Room for four frames of the ten: every third is kept (0, 3, 6, 9), and the frames dropped
    // after a kept one add their time to it, so the loop lasts as long as before.
    const std::uint64_t frameBytes = 160 * 80 * 4;
    auto thinned = HoverFrameDecoder::decode(file, 160, stop.get_token(), 4 * frameBytes);
    ASSERT_NE(thinned, nullptr);
    ASSERT_EQ(thinned->count(), 4u);
    EXPECT_LE(thinned->bytes, 4 * frameBytes);
    // Source frame 3 has palette index 3 and source frame 1 has index 1, so the match shows that
    // frames were skipped, not merely cut off at the end.
    EXPECT_EQ(thinned->images[1].pixelBGRA(0, 0), all->images[3].pixelBGRA(0, 0));
    // Frame 0 takes on the time of 1 and 2: 3 × 0.05. Frame 9 has nothing dropped after it and
    // keeps its own 0.05, so the sum is 3 × 0.15 + 0.05 = 0.5.
    EXPECT_DOUBLE_EQ(thinned->delays[0], 0.15);
    EXPECT_DOUBLE_EQ(thinned->delays[3], 0.05);
    double total = 0;
    for (double delay : thinned->delays)
        total += delay;
    EXPECT_NEAR(total, 0.5, 1e-9);

    // A small picture is never enlarged.
    auto small = HoverFrameDecoder::decode(writeGIF("small.gif", 2, 40, 20, 10), 160, stop.get_token());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->images[0].width(), 40);
}

TEST(HoverFrameDecoder, NothingForStillsMoviesUnreadableFilesAndCancellation) {
    std::stop_source stop;
    EXPECT_EQ(HoverFrameDecoder::decode(writeGIF("one.gif", 1, 8, 8, 10), 160, stop.get_token()), nullptr);
    const std::filesystem::path junk = makeTempDir() / "junk.gif";
    writeFileBytes(junk, {1, 2, 3});
    EXPECT_EQ(HoverFrameDecoder::decode(junk, 160, stop.get_token()), nullptr);
    EXPECT_EQ(HoverFrameDecoder::decode(makeTempDir() / "missing.gif", 160, stop.get_token()), nullptr);
    const std::filesystem::path file = writeGIF("two.gif", 2, 8, 8, 10);
    // This file has two frames and would decode, so the null below comes from the stop alone. A
    // stop source cannot be reset, which is why this case is the last to decode.
    stop.request_stop();
    EXPECT_EQ(HoverFrameDecoder::decode(file, 160, stop.get_token()), nullptr);

    for (const char* name : {"a.gif", "a.GIF", "a.webp", "a.png"})
        EXPECT_TRUE(HoverFrameDecoder::isAnimatable(name)) << name;
    // The bare "gif" has no extension, so it does not count as a GIF.
    for (const char* name : {"a.mp4", "a.jpg", "gif"})
        EXPECT_FALSE(HoverFrameDecoder::isAnimatable(name)) << name;
}

// The animator with a decode the test releases by hand.
class HoverAnimatorTest : public ::testing::Test {
protected:
    // The frame callback gets null when the still should come back, recorded as -1; other frames
    // are recorded by their index.
    HoverAnimatorTest()
        : animator_(
              executor_, 160,
              [this](const Image* frame) { shown_.push_back(frame ? frameIndex(frame) : -1); }, cache_,
              [this](const std::filesystem::path&, int, std::stop_token stop) {
                  ++decodes_;
                  std::unique_lock lock(mutex_);
                  // Wakes on the release or on a stop request, so a cancelled decode returns
                  // without releaseDecode(). A stop wins over a release and gives null.
                  released_.wait(lock, stop, [&] { return release_; });
                  return stop.stop_requested() ? nullptr : result_;
              }) {
        auto frames = std::make_shared<HoverFrames>();
        for (int i = 0; i < 3; ++i) {
            frames->images.push_back(Image::transparent(i + 1, 1)); // width tells the frame
            frames->delays.push_back(i == 1 ? 0.01 : 0.1);
        }
        // Widths of 1, 2 and 3 pixels at four bytes each.
        frames->bytes = 24;
        result_ = frames;
    }

    static int frameIndex(const Image* frame) { return frame->width() - 1; }

    void releaseDecode() {
        {
            // Setting the flag under the lock keeps the worker from testing it, missing the notify
            // and then sleeping on. The flag stays set, so later decodes in the same test do not
            // block.
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }
    // Waits for the worker's result to reach the main queue, then runs it.
    void runWhenPosted() {
        // Waits up to about a second (500 × 2 ms). If nothing arrives it goes on without failing,
        // and the caller's own expectations decide.
        for (int i = 0; i < 500 && executor_.pendingCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        executor_.runPending();
    }

    ManualExecutor executor_;
    HoverFrameCache cache_{1 << 20};
    std::vector<int> shown_;
    // Atomic because the decode counts on the worker while the test reads it.
    std::atomic<int> decodes_ = 0;
    std::mutex mutex_;
    std::condition_variable_any released_;
    bool release_ = false;
    std::shared_ptr<const HoverFrames> result_;
    // Declared last so that it is built after, and destroyed before, the cache, mutex and
    // condition its callbacks use.
    HoverAnimator animator_;
};

TEST_F(HoverAnimatorTest, PlaysAfterTheDecodeLoopsAndRestoresTheStill) {
    const std::filesystem::path file = "/r/a.gif";
    animator_.configure(file, false);
    animator_.configure(file, true);
    EXPECT_TRUE(animator_.isDecoding());
    releaseDecode();
    runWhenPosted();
    ASSERT_TRUE(animator_.isPlaying());
    EXPECT_EQ(animator_.currentFrame(), 0u);
    // Frame 1's 0.01 s is held for 0.02 s; after frame 2 the loop starts again at frame 0.
    executor_.advance(0.1);
    EXPECT_EQ(animator_.currentFrame(), 1u);
    // 0.019 s into frame 1: played at its stored 0.01 s, it would have given way to frame 2
    // already.
    executor_.advance(0.019);
    EXPECT_EQ(animator_.currentFrame(), 1u);
    executor_.advance(0.001);
    EXPECT_EQ(animator_.currentFrame(), 2u);
    executor_.advance(0.1);
    EXPECT_EQ(animator_.currentFrame(), 0u);

    shown_.clear();
    animator_.configure(file, false);
    EXPECT_EQ(shown_, std::vector<int>{-1});
    EXPECT_FALSE(animator_.isPlaying());
    // Longer than a whole loop of 0.1 + 0.02 + 0.1 s, so a timer left running would have shown
    // frames.
    executor_.advance(1);
    EXPECT_EQ(shown_, std::vector<int>{-1}) << "a frame after the hover ended";

    // The next hover plays at once from frame 0, from the cache.
    shown_.clear();
    animator_.configure(file, true);
    EXPECT_EQ(shown_.back(), 0);
    // Still the one decode from the first hover, so these frames came from the cache.
    EXPECT_EQ(decodes_.load(), 1);
}

TEST_F(HoverAnimatorTest, LeavingBeforeTheDecodeEndsPlaysAndKeepsNothing) {
    animator_.configure(std::filesystem::path("/r/a.gif"), true);
    ASSERT_TRUE(animator_.isDecoding());
    animator_.configure(std::filesystem::path("/r/a.gif"), false);
    EXPECT_FALSE(animator_.isDecoding());
    // releaseDecode() is never called in this test, so the worker can return only through its stop
    // token, and then with null.
    runWhenPosted();
    executor_.advance(1);
    EXPECT_FALSE(animator_.isPlaying());
    EXPECT_EQ(cache_.count(), 0u);
    EXPECT_TRUE(std::all_of(shown_.begin(), shown_.end(), [](int frame) { return frame == -1; }));
}

TEST_F(HoverAnimatorTest, MoviesNeverDecodeAndANewFileStopsPlayback) {
    animator_.configure(std::filesystem::path("/r/a.mp4"), true);
    EXPECT_FALSE(animator_.isDecoding());
    EXPECT_EQ(decodes_.load(), 0);

    // The key must match the one the animator builds, the size limit and then the path, or the
    // hover would start a decode and not be playing at once.
    cache_.insert("160:/r/b.gif", result_);
    animator_.configure(std::filesystem::path("/r/b.gif"), true);
    ASSERT_TRUE(animator_.isPlaying());
    shown_.clear();
    // The hover flag stays true; the change of file alone has to end playback and bring back the
    // still before anything else is shown.
    animator_.configure(std::filesystem::path("/r/c.mp4"), true);
    EXPECT_FALSE(animator_.isPlaying());
    EXPECT_EQ(shown_.front(), -1);
    executor_.advance(1);
    EXPECT_TRUE(std::all_of(shown_.begin(), shown_.end(), [](int frame) { return frame == -1; }));
}

} // namespace
} // namespace movlark::test
