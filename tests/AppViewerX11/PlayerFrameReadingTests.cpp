// The player on frames read on demand: pictures are read off the GUI thread and painted when
// they arrive, the last one painted stays up meanwhile, and a player may go while a read runs.
#include "Viewer/ui/GIFPlayerView.hpp"
#include "support/Eventually.hpp"
#include "support/OnDemandFrames.hpp"
#include "support/TestImages.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <array>
#include <memory>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using BGRA = std::array<uint8_t, 4>;
const BGRA kColours[] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};

std::vector<ProcessedFrame> colouredFrames() {
    std::vector<ProcessedFrame> frames;
    for (const BGRA& colour : kColours) frames.push_back({solidBGRA(16, 16, colour), 0.1, {}});
    return frames;
}

// What the player paints in its middle, as B, G, R, A; painting runs on this (the GUI) thread.
BGRA middle(GIFPlayerView& view) {
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return BGRA{uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red()), uint8_t(c.alpha())};
}

const BGRA kBlack{0, 0, 0, 255};

struct PlayerFixture {
    std::shared_ptr<OnDemandFrames> source;
    std::unique_ptr<GIFPlayerView> view;

    PlayerFixture() {
        auto [frames, frameSource] = OnDemandFrames::list(colouredFrames());
        source = frameSource;
        GIFFile gif;
        gif.frames = frames;
        gif.pixelWidth = 16;
        gif.pixelHeight = 16;
        view = std::make_unique<GIFPlayerView>(std::move(gif));
        view->resize(64, 64);
    }
};

TEST(PlayerFrameReading, FramesAreReadOffTheGUIThreadAndPaintedWhenTheyArrive) {
    qtApplication();
    PlayerFixture player;
    player.source->setGateOpen(false);

    // Nothing to show yet: black, and the read waits on a worker, not on this thread.
    EXPECT_EQ(middle(*player.view), kBlack);
    player.source->waitForHeldRead();
    player.source->setGateOpen(true);
    EXPECT_TRUE(processEventsUntil([&] { return middle(*player.view) == kColours[0]; }));

    // While the next frame is read, the last painted one stays up.
    player.source->setGateOpen(false);
    player.view->seekToFrame(1);
    EXPECT_EQ(middle(*player.view), kColours[0]);
    player.source->waitForHeldRead();
    player.source->setGateOpen(true);
    EXPECT_TRUE(processEventsUntil([&] { return middle(*player.view) == kColours[1]; }));

    // A frame in memory is painted at once, without a read.
    player.source->makeResident(3);
    player.view->seekToFrame(3);
    EXPECT_EQ(middle(*player.view), kColours[3]);

    EXPECT_EQ(player.source->reads(), (std::vector<std::size_t>{0, 1}));
    for (std::thread::id reader : player.source->readThreads()) EXPECT_NE(reader, std::this_thread::get_id());
    // Moving to a frame hints the ones after it, wrapping round.
    const std::vector<std::size_t> hinted = player.source->prefetched();
    ASSERT_GE(hinted.size(), 3u);
    EXPECT_EQ((std::vector<std::size_t>(hinted.end() - 3, hinted.end())), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(PlayerFrameReading, AFrameReadForAFrameLeftBehindIsNotPainted) {
    qtApplication();
    PlayerFixture player;
    player.source->makeResident(0);
    EXPECT_EQ(middle(*player.view), kColours[0]);

    player.source->setGateOpen(false);
    player.view->seekToFrame(1);
    middle(*player.view);
    player.source->waitForHeldRead();
    // Frame 2 is wanted by the time frame 1 arrives: 1 is never shown, 2 is read next.
    player.view->seekToFrame(2);
    player.source->setGateOpen(true);
    EXPECT_TRUE(processEventsUntil([&] {
        const BGRA shown = middle(*player.view);
        EXPECT_NE(shown, kColours[1]);
        return shown == kColours[2];
    }));
    EXPECT_EQ(player.source->reads(), (std::vector<std::size_t>{1, 2}));
}

TEST(PlayerFrameReading, DuringPlaybackALateFrameIsPaintedRatherThanNothing) {
    qtApplication();
    PlayerFixture player;
    player.source->setGateOpen(false);
    player.view->startPlayback();
    EXPECT_EQ(middle(*player.view), kBlack);
    player.source->waitForHeldRead();
    ASSERT_TRUE(processEventsUntil([&] { return player.view->currentFrameIndex() != 0; }));

    // Frame 0 is read once the clock has moved on; the read of the frame after it is held.
    player.source->setGateOpen(true);
    ASSERT_TRUE(eventually([&] { return player.source->reads().size() == 1; }));
    player.source->setGateOpen(false);
    EXPECT_TRUE(processEventsUntil([&] { return middle(*player.view) == kColours[0]; }));
    player.source->setGateOpen(true);
}

TEST(PlayerFrameReading, APlayerMayGoWhileAReadRuns) {
    qtApplication();
    PlayerFixture player;
    player.source->setGateOpen(false);
    player.view->startPlayback();
    middle(*player.view);
    player.source->waitForHeldRead();
    player.view.reset();
    player.source->setGateOpen(true);
    // The read finishes and its result finds no player.
    EXPECT_TRUE(processEventsUntil([&] { return player.source->reads().size() == 1; }));
    processEventsFor(100);
}

} // namespace
} // namespace movlark::test
