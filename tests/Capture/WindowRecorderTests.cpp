/*
 * Records single windows and checks which pixels, size, scale and length of time end up in the
 * frames. A test opens a window from another program, looks it up with CaptureWindow::find, passes
 * the result to WindowRecorder::start, waits for a first frame and then collects the frames with
 * stopAndCollectFrames. Windows left to the window manager get a frame and a title bar some time
 * after they open, so those tests poll until the title bar has a height. Override-redirect windows
 * bypass the window manager and can be looked up at once.
 */
#include "Capture/CaptureGeometry.hpp"
#include "Capture/WindowRecorder.hpp"
#include "Platform/DisplayProvider.hpp"
#include "Platform/X11Connection.hpp"
#include "TestDoubles/FixedDisplayProvider.hpp"

#include "CaptureTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

class WindowRecorderTest : public XvfbTest {};

// A managed (decorated) red window, covered entirely by a foreign blue one.
struct CoveredWindow {
    // Opened before the constructor body runs, so its id is ready for the search there. Members
    // are destroyed in reverse order, so the cover goes before the window it hides.
    ForeignWindow red = ForeignWindow::open("255,0,0", "100,100,300,200", {"--title", "covered"});
    CaptureWindow window;
    ForeignWindow cover;

    CoveredWindow() {
        std::optional<CaptureWindow> found;
        // Framing happens asynchronously, and a window found too early would have no title bar
        // yet. Each try looks the window up afresh, so the copy kept is one with the frame in
        // place.
        if (!eventually([&] { return (found = CaptureWindow::find(red.id)) && found->titleBarHeight > 0; }))
            throw std::runtime_error("the window manager did not frame the window");
        window = *found;
        const Rect& f = window.frame;
        // The cover reaches 10 pixels past the frame on each side: a frame at x 100 and 300 wide
        // is covered from 90 to 410. The margin also absorbs what the casts to int cut off. Being
        // override-redirect, the cover stays where it is put and gets no frame of its own.
        cover = ForeignWindow::open("0,0,255",
                                    std::to_string(int(f.x) - 10) + "," + std::to_string(int(f.y) - 10) +
                                        "," + std::to_string(int(f.width) + 20) + "," +
                                        std::to_string(int(f.height) + 20),
                                    {"--override-redirect"});
    }
};

TEST_F(WindowRecorderTest, FindsTheWindowWithItsFrame) {
    auto red = ForeignWindow::open("255,0,0", "100,100,300,200", {"--title", "finder"});
    std::optional<CaptureWindow> window;
    ASSERT_TRUE(
        eventually([&] { return (window = CaptureWindow::find(red.id)) && window->titleBarHeight > 0; }));
    EXPECT_EQ(window->windowID, red.id);
    EXPECT_NE(window->captureTarget, red.id) << "the window manager's frame is captured";
    // The frame may add borders to the 300 by 200 contents, so these are lower bounds and not
    // exact sizes.
    EXPECT_GE(window->frame.width, 300);
    EXPECT_EQ(window->frame.height - window->titleBarHeight >= 200, true);
    EXPECT_EQ(window->title, "finder");
    EXPECT_EQ(window->applicationName, "MovlarkTestWindow");
    EXPECT_EQ(window->processID, red.process->pid());
    // An id that belongs to no window gives an empty result, not an exception.
    EXPECT_FALSE(CaptureWindow::find(0x7fffff0));

    bool listed = false;
    for (const auto& w : CaptureWindow::onScreenWindows())
        listed |= w.windowID == red.id;
    EXPECT_TRUE(listed);
}

TEST_F(WindowRecorderTest, ACoveredWindowRecordsItsOwnPixels) {
    CoveredWindow covered;
    WindowRecorder recorder;
    recorder.start(covered.window, 10, false, false, std::nullopt, std::nullopt, false);
    EXPECT_EQ(recorder.effectiveFrame(), covered.window.frame);
    EXPECT_FALSE(recorder.isCropped());
    EXPECT_FALSE(recorder.isRegionCapture());
    EXPECT_EQ(recorder.scaleFactor(), 1.0);
    ASSERT_TRUE(eventually([&] { return recorder.frameCount() > 0; }));
    // The extra time lets frames arrive after the first, so the picture checked below is not just
    // the one taken at the start.
    std::this_thread::sleep_for(300ms);
    auto frames = recorder.stopAndCollectFrames();
    ASSERT_FALSE(frames.empty());
    const Image& last = frames.back().image;
    EXPECT_EQ(last.width(), CaptureGeometry::evenPixelCount(covered.window.frame.width, 1.0));
    EXPECT_EQ(last.height(), CaptureGeometry::evenPixelCount(covered.window.frame.height, 1.0));
    int titleBar = static_cast<int>(covered.window.titleBarHeight);
    // Rows count from the top of the frame, so the title bar is added first. Row 100 of the
    // contents is the middle of their 200 rows.
    EXPECT_TRUE(near(rgbAt(last, last.width() / 2, titleBar + 100), {255, 0, 0}));
    EXPECT_EQ(countColor(last, {0, 0, 255}), 0) << "the covering window leaked into the recording";
}

TEST_F(WindowRecorderTest, ACropGivesTheRectangleBelowTheTitleBar) {
    CoveredWindow covered;
    const Rect& f = covered.window.frame;
    const double titleBar = covered.window.titleBarHeight;
    WindowRecorder recorder;
    // The crop is measured from the contents, not the frame, so the title bar height is added to y
    // but not to x. The effective frame keeps the requested 101 by 51, while the pictures are cut
    // to an even 100 by 50.
    recorder.start(covered.window, 10, false, false, Rect{10, 20, 101, 51}, std::nullopt, false);
    EXPECT_EQ(recorder.effectiveFrame(), (Rect{f.x + 10, f.y + titleBar + 20, 101, 51}));
    EXPECT_TRUE(recorder.isCropped());
    EXPECT_TRUE(recorder.isRegionCapture());
    ASSERT_TRUE(eventually([&] { return recorder.frameCount() > 0; }));
    auto frames = recorder.stopAndCollectFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].image.width(), 100);
    EXPECT_EQ(frames[0].image.height(), 50);
    EXPECT_EQ(countColor(frames[0].image, {255, 0, 0}), 100 * 50) << "the crop is inside the red contents";
}

TEST_F(WindowRecorderTest, UsesTheScaleOfTheDisplayUnderTheWindow) {
    // The display is described with 640 and 1280 as its last two numbers, a ratio of 2, which is
    // the scale the recorder must report. The object stays alive to the end of the test, so the
    // whole recording runs with this display.
    ScopedDisplayProvider displays(std::make_shared<FixedDisplayProvider>(
        std::vector<DisplayInfo>{DisplayInfo{1, {0, 0, 1280, 800}, 640, 1280}}));
    auto red = ForeignWindow::open("255,0,0", "100,100,201,101", {"--override-redirect"});
    auto window = CaptureWindow::find(red.id);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->titleBarHeight, 0); // not managed: no frame
    WindowRecorder recorder;
    recorder.start(*window, 10, false, false, std::nullopt, std::nullopt, false);
    EXPECT_EQ(recorder.scaleFactor(), 2.0);
    ASSERT_TRUE(eventually([&] { return recorder.frameCount() > 0; }));
    auto frames = recorder.stopAndCollectFrames();
    ASSERT_FALSE(frames.empty());
    // 201 by 101 doubled is 402 by 202, already even, so nothing is cut. Rounding to even before
    // scaling would give 400 by 200.
    EXPECT_EQ(frames[0].image.width(), 402);
    EXPECT_EQ(frames[0].image.height(), 202);
    EXPECT_EQ(countColor(frames[0].image, {255, 0, 0}), 402 * 202);
}

TEST_F(WindowRecorderTest, AWindowThatIsGoneFailsTheStart) {
    std::optional<CaptureWindow> window;
    {
        // The inner scope ends the program and its window, while the description found for it
        // lives on outside and now names a window that is gone.
        auto red = ForeignWindow::open("255,0,0", "10,10,50,50", {"--override-redirect"});
        window = CaptureWindow::find(red.id);
        ASSERT_TRUE(window);
    }
    WindowRecorder recorder;
    EXPECT_THROW(recorder.start(*window, 10, false, false, std::nullopt, std::nullopt, false), X11Error);
    // Stopping after a failed start must be harmless and give no frames.
    EXPECT_TRUE(recorder.stopAndCollectFrames().empty());
}

// A window closed while it is recorded: the recording ends when it went, not at the stop, so its
// last picture is not held over the time nobody could see it.
TEST_F(WindowRecorderTest, AWindowThatGoesAwayEndsItsRecordingWhenItWent) {
    using namespace std::chrono_literals;
    // Held in an optional so that the test can end the program in the middle of the recording.
    std::optional<ForeignWindow> red = ForeignWindow::open("255,0,0", "100,100,200,150", {"--title", "goes"});
    std::optional<CaptureWindow> window;
    ASSERT_TRUE(eventually([&] { return (window = CaptureWindow::find(red->id)) && window->titleBarHeight > 0; }));
    WindowRecorder recorder;
    recorder.start(*window, 10, false, false, std::nullopt, std::nullopt, false);
    std::this_thread::sleep_for(500ms);
    red.reset(); // its program ends, and the window with it
    std::this_thread::sleep_for(2500ms);
    const std::vector<TimestampedFrame> frames = recorder.stopAndCollectFrames();
    ASSERT_FALSE(frames.empty());
    const TimestampedFrame& last = frames.back();
    // The window is up for about 0.5 s and the stop comes about 3 s after the start. An end
    // between 0.3 and 1.5 therefore shows that the frames seen before the closing were kept and
    // that the last one was not stretched to the stop.
    const double shownUntil = last.timestamp + last.duration.value_or(0);
    EXPECT_GT(shownUntil, 0.3);
    EXPECT_LT(shownUntil, 1.5) << "the last picture was held until the stop";
}

} // namespace
} // namespace movlark::test
