/*
 * Checks when a floating thumbnail appears, leaves and deletes its file, with neither a screen nor
 * real time. A manual executor moves the clock only when a test advances it, and a fake panel
 * writes what it is told into a log shared with the fixture. The fixture gives the manager lambdas
 * over its own fields, so a test sets an input, calls show and reads the result. The callbacks
 * meant for the panel are captured, and tests act as the pointer by calling them. Work queued by a
 * callback needs runPending before its effect is checked.
 */
#include "Library/FloatingThumbnailManager.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Shared between the fixture and its panels because the manager owns and destroys the panels; the
// counts add up over all the panels of one test.
struct PanelLog {
    int presented = 0;
    int faded = 0;
    bool lastAnimated = false;
    bool fadeForever = false; // a fade that has not ended when the program quits
};

class FakePanel : public FloatingThumbnailManager::Panel {
public:
    explicit FakePanel(std::shared_ptr<PanelLog> log) : log_(std::move(log)) {}
    void present(bool animated) override {
        ++log_->presented;
        log_->lastAnimated = animated;
    }
    // Calling done at once makes a fade take no time, so a dismissed panel is gone in the same
    // step. With fadeForever the callback is dropped, and the manager goes on counting the panel
    // as fading.
    void fadeOut(bool, std::function<void()> done) override {
        ++log_->faded;
        if (!log_->fadeForever) done();
    }

private:
    std::shared_ptr<PanelLog> log_;
};

class FloatingThumbnailTest : public ::testing::Test {
protected:
    FloatingThumbnailTest() {
        FloatingThumbnailManager::Ports ports;
        ports.extract = [this](const std::filesystem::path& file, int maxSide) -> std::optional<Image> {
            askedSide_ = maxSide;
            // The .txt extension is how a test asks for a failed extraction. Any other name yields
            // the same 160 × 90 still, whatever the file holds, so the placeholder bytes of
            // temporaryFile are enough.
            if (file.extension() == ".txt") return std::nullopt;
            return Image::transparent(160, 90);
        };
        ports.makePanel = [this](const std::filesystem::path&, const Image&,
                                 FloatingThumbnailManager::Callbacks callbacks) {
            // Each new panel overwrites these, so a test that needs an older panel's callbacks
            // must copy them before the next show.
            callbacks_ = std::move(callbacks);
            return std::make_unique<FakePanel>(log_);
        };
        ports.open = [this](const std::filesystem::path& file) { opened_.push_back(file); };
        // Read through the fixture at each call, so a test can change the flag after the manager
        // has been built.
        ports.reduceMotion = [this] { return reduceMotion_; };
        manager_ = std::make_unique<FloatingThumbnailManager>(executor_, std::move(ports));
    }

    std::filesystem::path temporaryFile(const std::string& name) {
        const std::filesystem::path file = folder_ / name;
        writeFileBytes(file, {'G', 'I', 'F'});
        return file;
    }

    ManualExecutor executor_;
    std::shared_ptr<PanelLog> log_ = std::make_shared<PanelLog>();
    FloatingThumbnailManager::Callbacks callbacks_;
    std::vector<std::filesystem::path> opened_;
    bool reduceMotion_ = false;
    int askedSide_ = 0;
    std::filesystem::path folder_ = makeTempDir();
    // Declared last, so it is destroyed first, while the executor and the fields its lambdas reach
    // are still alive. Tests reset it early to act out a quit.
    std::unique_ptr<FloatingThumbnailManager> manager_;
};

TEST(FloatingThumbnailGeometry, PanelSizeAndCornerPlacement) {
    // The panel is the still plus 12 each way: 160 + 12 = 172 and 90 + 12 = 102. The corner below
    // is then 1440 - 172 - 16 = 1252 and 875 - 102 - 16 = 757.
    EXPECT_EQ(FloatingThumbnailManager::panelSize(160, 90), std::make_pair(172, 102));
    EXPECT_EQ(FloatingThumbnailManager::panelSize(160, 160), std::make_pair(172, 172));
    // Screen coordinates grow downwards here: an available area of 1440 × 875 at the origin puts
    // the panel 16 from its right and bottom edges, and the slide starts 10 beyond the right.
    EXPECT_EQ(FloatingThumbnailManager::bottomRightOrigin(0, 0, 1440, 875, 172, 102),
              std::make_pair(1252, 757));
    EXPECT_EQ(FloatingThumbnailManager::offscreenRightOrigin(0, 0, 1440, 875, 172, 102),
              std::make_pair(1450, 757));
    // An area that does not start at the origin (a panel above, a second screen to the left).
    EXPECT_EQ(FloatingThumbnailManager::bottomRightOrigin(1280, 24, 1024, 744, 172, 102),
              std::make_pair(2116, 650));
}

TEST_F(FloatingThumbnailTest, LeavesAfterFiveSecondsWithItsTemporaryFile) {
    const std::filesystem::path file = temporaryFile("capture.gif");
    manager_->show(file, true);
    ASSERT_TRUE(manager_->isShown());
    EXPECT_EQ(askedSide_, 160);
    EXPECT_TRUE(log_->lastAnimated);
    // 4.9 and then 0.1 close in on the five-second limit from both sides, so a timer that is early
    // or late fails.
    executor_.advance(4.9);
    EXPECT_TRUE(manager_->isShown());
    executor_.advance(0.1);
    EXPECT_FALSE(manager_->isShown());
    EXPECT_EQ(log_->faded, 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(manager_->fadingCount(), 0u);
}

TEST_F(FloatingThumbnailTest, HoverHoldsAndLeavingStartsAFullFiveSeconds) {
    manager_->show(temporaryFile("a.gif"), false);
    executor_.advance(2);
    callbacks_.entered();
    EXPECT_FALSE(manager_->isTimerRunning());
    // Far longer than the three seconds that were left when the pointer entered, so a timer that
    // kept running would show here.
    executor_.advance(20);
    ASSERT_TRUE(manager_->isShown());
    callbacks_.exited();
    // Counted from the exit: resuming the old timer would have ended after three seconds, and the
    // panel would be gone by now.
    executor_.advance(4.99);
    EXPECT_TRUE(manager_->isShown());
    executor_.advance(0.01);
    EXPECT_FALSE(manager_->isShown());
}

TEST_F(FloatingThumbnailTest, AClickOpensTheFileAndKeepsIt) {
    const std::filesystem::path file = temporaryFile("b.gif");
    manager_->show(file, true);
    callbacks_.clicked();
    executor_.runPending();
    EXPECT_EQ(opened_, std::vector<std::filesystem::path>{file});
    EXPECT_FALSE(manager_->isShown());
    EXPECT_TRUE(std::filesystem::exists(file));
    manager_.reset();
    EXPECT_TRUE(std::filesystem::exists(file)) << "the viewer's file went at quit";
}

// A drop target may read the dragged file after the drop: it stays until the next show, or quit.
TEST_F(FloatingThumbnailTest, ADraggedTemporaryFileGoesAtTheNextShowOrAtQuit) {
    const std::filesystem::path first = temporaryFile("c.gif");
    manager_->show(first, true);
    callbacks_.dragEnded();
    EXPECT_TRUE(manager_->isShown()) << "dismissed inside the drag's own handling";
    executor_.runPending();
    EXPECT_FALSE(manager_->isShown());
    // Twice the display time passes, which shows that no leftover timer deletes a file the drop
    // target may still read.
    executor_.advance(10);
    EXPECT_TRUE(std::filesystem::exists(first));

    const std::filesystem::path second = temporaryFile("d.gif");
    manager_->show(second, true);
    EXPECT_FALSE(std::filesystem::exists(first));
    callbacks_.dragEnded();
    executor_.runPending();
    EXPECT_TRUE(std::filesystem::exists(second));
    manager_.reset();
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(FloatingThumbnailTest, ANewShowReplacesTheOldPanelAndAFailedOneStillRemovesIt) {
    const std::filesystem::path first = temporaryFile("e.gif");
    manager_->show(first, true);
    // Copied now because the next show replaces callbacks_ with those of the new panel.
    const auto firstClicked = callbacks_.clicked;
    manager_->show(temporaryFile("f.gif"), false);
    executor_.runPending();
    EXPECT_EQ(log_->presented, 2);
    EXPECT_EQ(log_->faded, 1);
    EXPECT_FALSE(std::filesystem::exists(first)) << "replaced while shown: not opened, so deleted";
    // The old panel's late click does nothing to the new one.
    firstClicked();
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(manager_->isShown());

    // No still: no panel, the previous one gone, and the file handed in left alone.
    const std::filesystem::path text = temporaryFile("notes.txt");
    manager_->show(text, true);
    executor_.runPending();
    EXPECT_FALSE(manager_->isShown());
    EXPECT_FALSE(manager_->isTimerRunning());
    EXPECT_TRUE(std::filesystem::exists(text));
    manager_->dismiss(); // nothing shown: harmless
    // One fade for the replaced e.gif and one for f.gif, removed by the failed show; the dismiss
    // with no panel adds none.
    EXPECT_EQ(log_->faded, 2);
}

TEST_F(FloatingThumbnailTest, QuitDuringTheFadeStillDeletesTheTemporaryFile) {
    log_->fadeForever = true;
    const std::filesystem::path file = temporaryFile("h.gif");
    manager_->show(file, true);
    // The fade begins but never reports its end, so the file is still there until the manager's
    // destruction deletes it.
    executor_.advance(5);
    EXPECT_EQ(manager_->fadingCount(), 1u);
    EXPECT_TRUE(std::filesystem::exists(file));
    manager_.reset();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(FloatingThumbnailTest, ReducedMotionSkipsTheSlide) {
    reduceMotion_ = true;
    manager_->show(temporaryFile("g.gif"), false);
    EXPECT_FALSE(log_->lastAnimated);
}

} // namespace
} // namespace movlark::test
