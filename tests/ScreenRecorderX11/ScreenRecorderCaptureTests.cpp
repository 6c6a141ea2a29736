/*
 * Captures real X windows and screens through ScreenRecorder and checks what comes back: frame
 * counts, start times, picture sizes and colours. A typical test opens a foreign window, starts a
 * recorder, lets real time pass, then takes the store and timeline from stopAndCollectFrameStore
 * and decodes single blobs. Clean-up is checked from outside the recorder, by listing frame files
 * in the private temp folder and threads in /proc. Those lists cover more than one recorder, so
 * leftovers from other code would upset the exact counts.
 */
#include "Recording/ScreenRecorder.hpp"

#include "Capture/CaptureWindow.hpp"
#include "Platform/DisplayProvider.hpp"
#include "Platform/ImageCodec.hpp"
#include "Platform/TempFolder.hpp"
#include "Platform/X11DisplayProvider.hpp"

#include "Capture/CaptureTestSupport.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

class ScreenRecorderCapture : public XvfbTest {};

// EXPECT rather than ASSERT, because ASSERT cannot return from a function with a result; with no
// display the test is marked failed and goes on with a default DisplayInfo. It asks X11 directly,
// so an installed ScopedDisplayProvider does not affect it.
DisplayInfo mainScreen() {
    X11DisplayProvider provider;
    const auto displays = provider.activeDisplays();
    EXPECT_FALSE(displays.empty());
    return displays.empty() ? DisplayInfo{} : displays.front();
}

// Linux keeps one entry per thread here, the main thread included, so the number only means
// something against an earlier count.
int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

std::vector<std::string> frameFiles() {
    std::vector<std::string> names;
    for (const std::string& name : fileNames(TempFolder::privateFolder()))
        if (name.rfind("movlark-frames-", 0) == 0) names.push_back(name);
    return names;
}

// The recording must hold a store and the index must be below its count; callers assert the count
// first.
Image blob(const ScreenRecorder::Recording& recording, int64_t index) {
    return ImageCodec::decodeFirstImage(recording.store->data(index));
}

// A moving picture gives a blob per change, each stamped with its grab time on the recording
// clock; the frame file goes away with the store.
TEST_F(ScreenRecorderCapture, RegionFramesCarryTheirCaptureTimes) {
    auto window = ForeignWindow::open("0,0,255", "40,40,240,160", {"--override-redirect", "--animate", "20"});
    ScreenRecorder recorder;
    recorder.start(Rect{50, 50, 201, 101}, mainScreen(), 30, false);
    EXPECT_EQ(frameFiles().size(), 1u);
    std::this_thread::sleep_for(1200ms);
    ScreenRecorder::Recording recording = recorder.stopAndCollectFrameStore();

    // ASSERT, since starts.front() and blob 0 below need at least one frame.
    ASSERT_GE(recording.store->count(), 5);
    ASSERT_EQ(recording.timeline.count(), recording.store->count());
    EXPECT_NEAR(recording.timeline.end(), 1.2, 0.3);
    const auto& starts = recording.timeline.starts();
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    EXPECT_GE(starts.front(), 0);
    EXPECT_LT(starts.front(), 0.3);
    EXPECT_LE(starts.back(), recording.timeline.end());
    const Image first = blob(recording, 0);
    ASSERT_TRUE(first);
    // The region is 201 by 101 and the picture 200 by 100: an odd side loses a pixel.
    EXPECT_EQ(first.width(), 200);
    EXPECT_EQ(first.height(), 100);
    EXPECT_FALSE(recorder.isDiskCritical());
    EXPECT_EQ(recorder.lostFrames(), 0);

    // The recorder is still alive here, so it is dropping the recording, not destroying the
    // recorder, that must remove the file.
    recording = {};
    EXPECT_TRUE(frameFiles().empty());
}

// A picture that does not change gives no new frame, except once after a resume: the picture
// the recording resumes on gets its own time.
TEST_F(ScreenRecorderCapture, AResumedStillPictureIsCapturedAgain) {
    auto window = ForeignWindow::open("0,200,0", "0,0,300,200", {"--override-redirect"});
    ScreenRecorder recorder;
    recorder.start(Rect{10, 10, 100, 100}, mainScreen(), 30, false);
    std::this_thread::sleep_for(400ms);
    recorder.pause();
    std::this_thread::sleep_for(300ms);
    recorder.resume();
    std::this_thread::sleep_for(400ms);
    const ScreenRecorder::Recording recording = recorder.stopAndCollectFrameStore();
    ASSERT_EQ(recording.store->count(), 2);
    // Recording time left the pause out: the second frame came about 0.4 s in, the end at 0.8 s.
    EXPECT_NEAR(recording.timeline.start(1), 0.4, 0.15);
    // Counting the 0.3 s pause would put the end at 1.1 s and the second frame at 0.7 s, both
    // outside their tolerances.
    EXPECT_NEAR(recording.timeline.end(), 0.8, 0.2);
    EXPECT_TRUE(near(rgbAt(blob(recording, 1), 50, 50), {0, 200, 0}));
}

TEST_F(ScreenRecorderCapture, FullScreenAndWindowCaptures) {
    auto window = ForeignWindow::open("200,0,0", "100,100,320,240", {"--title", "target"});
    // The window block below looks the window up just once, so it has to be on screen by then.
    ASSERT_TRUE(eventually([&] {
        const auto found = CaptureWindow::find(window.id);
        return found && found->isOnScreen;
    }));
    {
        SCOPED_TRACE("full screen");
        ScreenRecorder recorder;
        recorder.start(mainScreen(), 10, false);
        ASSERT_TRUE(eventually([&] { return recorder.secondsSinceLastChange() < 10; }));
        std::this_thread::sleep_for(300ms);
        const auto recording = recorder.stopAndCollectFrameStore();
        ASSERT_GE(recording.store->count(), 1);
        const Image first = blob(recording, 0);
        EXPECT_EQ(first.width(), 1280);
        EXPECT_EQ(first.height(), 800);
    }
    {
        SCOPED_TRACE("a screen no display matches captures the main display");
        DisplayInfo odd = mainScreen();
        odd.id = 999;
        odd.bounds = {0, 0, 640, 400};
        ScreenRecorder recorder;
        recorder.start(odd, 10, false);
        std::this_thread::sleep_for(300ms);
        const auto recording = recorder.stopAndCollectFrameStore();
        ASSERT_GE(recording.store->count(), 1);
        // The width follows the bounds passed in, 640, not the 1280 of the real screen.
        EXPECT_EQ(blob(recording, 0).width(), 640);
    }
    {
        SCOPED_TRACE("window");
        const auto target = CaptureWindow::find(window.id);
        ASSERT_TRUE(target);
        ScreenRecorder recorder;
        recorder.start(*target, 10, false);
        std::this_thread::sleep_for(300ms);
        const auto recording = recorder.stopAndCollectFrameStore();
        ASSERT_GE(recording.store->count(), 1);
        const Image first = blob(recording, 0);
        // The expected size comes from the recorder's own rule, so this checks that the capture
        // applies the rule, not that the rule is right.
        const auto [width, height] = ScreenRecorder::captureDimensions(target->frame.size(), 1, 1920);
        EXPECT_EQ(first.width(), width);
        EXPECT_EQ(first.height(), height);
        EXPECT_TRUE(near(rgbAt(first, width / 2, height / 2), {200, 0, 0}));
    }
}

// Holds a start inside its display query until the test lets it go on.
class GatedDisplays : public DisplayProvider {
public:
    // Waiting releases the mutex, which lets waitUntilEntered and open take it meanwhile. Both
    // flags share one condition variable, hence notify_all and a predicate on each wait. Once
    // open_ is set it stays set, so later queries pass straight through.
    std::vector<DisplayInfo> activeDisplays() override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        return X11DisplayProvider().activeDisplays();
    }
    std::optional<uint32_t> mainDisplayID() override { return X11DisplayProvider().mainDisplayID(); }
    // Returns false if no query arrives within 10 s; a query that came before this call counts
    // too.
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

// A stop that comes while the start is still setting up waits for it and ends the capture it
// began: no capture thread is left running and no frame file stays behind.
TEST_F(ScreenRecorderCapture, AStopDuringTheStartEndsItsCapture) {
    auto window = ForeignWindow::open("0,0,255", "0,0,200,200", {"--override-redirect", "--animate", "50"});
    const DisplayInfo screen = mainScreen();
    // Counted after the window is open and the screen queried, so threads those steps may leave
    // behind belong to the baseline.
    const int threadsBefore = threadCount();
    {
        auto gate = std::make_shared<GatedDisplays>();
        ScopedDisplayProvider displays(gate);
        // Declared after the scoped provider, so it is destroyed first.
        ScreenRecorder recorder;
        std::thread starter([&] { recorder.start(Rect{0, 0, 200, 200}, screen, 30, false); });
        ASSERT_TRUE(gate->waitUntilEntered());

        // Atomic because it is read while the stopper may still run; the plain recording is read
        // only after the join.
        std::atomic<bool> stopped{false};
        ScreenRecorder::Recording recording;
        std::thread stopper([&] {
            recording = recorder.stopAndCollectFrameStore();
            stopped = true;
        });
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(stopped) << "the stop returned before the start it must end";
        // The gate must open before the joins: the display query waits without a time limit, so
        // joining first would hang.
        gate->open();
        starter.join();
        stopper.join();
        ASSERT_TRUE(recording.store);
        EXPECT_EQ(recording.timeline.count(), recording.store->count());

        // Nothing arrives any more.
        std::this_thread::sleep_for(200ms);
        // A frame delivered after the first stop would show up here as a count above 0.
        EXPECT_EQ(recorder.stopAndCollectFrameStore().store->count(), 0);
    }
    // The recorder and its recordings ended with the block above, so no store is left to keep a
    // file.
    EXPECT_TRUE(frameFiles().empty());
    // Polled, as a finished thread can take a moment to leave /proc.
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }));
}

TEST_F(ScreenRecorderCapture, AFailedStartLeavesTheRecorderIdleAndItsWriterForTheStop) {
    ScreenRecorder recorder;
    // A region one pixel wide is refused, but only after the frame file has been made.
    EXPECT_THROW(recorder.start(Rect{10, 10, 1, 100}, mainScreen(), 30, false), std::invalid_argument);
    EXPECT_EQ(frameFiles().size(), 1u); // prepared, kept until the stop
    EXPECT_EQ(recorder.stopAndCollectFrameStore().store->count(), 0);
    EXPECT_TRUE(frameFiles().empty());
    recorder.start(Rect{10, 10, 100, 100}, mainScreen(), 30, false);
    // A second start is refused while one runs, and the check below shows the first capture still
    // reporting changes.
    EXPECT_THROW(recorder.start(Rect{10, 10, 100, 100}, mainScreen(), 30, false), std::logic_error);
    EXPECT_TRUE(eventually([&] { return recorder.secondsSinceLastChange() < 60; }));
    recorder.stopAndCollectFrameStore();
}

} // namespace
} // namespace movlark::test
