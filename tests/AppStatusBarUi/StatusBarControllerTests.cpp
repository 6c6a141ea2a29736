/*
 * Checks the tray icon's pixels and the status bar controller's tooltip, menus and keys, without a
 * real click or an opened menu. The fixture builds the controller on a recording harness, a viewer
 * that only records paths, and commands that write into fixture fields. Work started by a setting,
 * a library change or a progress value waits in the harness's executor, so a test changes
 * something, calls runPending(), and only then looks at the tray or the menu. Settings and the
 * recordings library are reached through static calls, not through the fixture.
 */
#include "StatusBar/ui/StatusBarController.hpp"

#include "AppRecording/RecordingHarness.hpp"
#include "Editing/GIFEditor.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Settings/SettingsManager.hpp"
#include "StatusBar/ui/TrayIconPainter.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"
#include "Types/FrameList.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// A one-frame file of the format (the library takes only what a reader opens); its size.
std::size_t writeOneFrame(const fs::path& file, OutputFormat format) {
    // The failed check alone would not stop the function, but file_size throws when no file was
    // written, so a missing file still fails the test.
    const std::vector<ProcessedFrame> frames{{test::solidBGRA(16, 16, {0, 0, 255, 255}), 0.1, {}}};
    EXPECT_TRUE(GIFEditor::write(FrameList(frames), format, 0, file));
    return static_cast<std::size_t>(fs::file_size(file));
}

// One common format lets two renderings be compared with ==, and ARGB32 keeps the colour channels
// unmultiplied by alpha.
QImage imageOf(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts each pixel with even a trace of alpha, so softened edges are included and 0 means nothing
// at all was drawn.
int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

TEST(TrayIcon, DrawnAtEachSizeWithTheFrameAndCornerOnATransparentGround) {
    test::qtApplication();
    for (int size : {14, 18, 22}) {
        SCOPED_TRACE(size);
        const QImage image = imageOf(StatusBarController::makeTrayIcon(size));
        ASSERT_EQ(image.size(), QSize(size, size));
        // The points below are given on an 18-unit grid and scaled. The corner's 15 becomes pixel
        // 11 at size 14 (11.67 cut off) and pixel 18 at size 22 (18.33).
        const double k = size / 18.0;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the frame stays transparent";
        EXPECT_EQ(qAlpha(image.pixel(int(9 * k), int(9 * k))), 0) << "the frame is stroked, not filled";
        // On the frame's left edge (x = 2k, halfway down) and inside the corner triangle.
        EXPECT_GT(qAlpha(image.pixel(int(2 * k), int(8 * k))), 128);
        const QRgb corner = image.pixel(int(15 * k), int(15 * k));
        EXPECT_EQ(qAlpha(corner), 255);
        EXPECT_EQ(qRed(corner), 0) << "drawn in black";
    }
}

TEST(TrayIcon, HiddenHalfOfTheBlinkIsWhollyTransparentAndTintsAndTurnsShow) {
    test::qtApplication();
    for (int size : {14, 18, 22}) {
        SCOPED_TRACE(size);
        // The fourth argument is the turn, set to 90 further down; the last one, 0, is what hides
        // the drawing. The pixmap must still keep its full size.
        const QImage hidden = imageOf(TrayIconPainter::render("record.circle.fill", size, Qt::red, 0, 0));
        EXPECT_EQ(hidden.size(), QSize(size, size));
        EXPECT_EQ(opaquePixels(hidden), 0);

        // Black is passed along as the other colour, so a tint that fell back to it would fail the
        // red check. The limits leave room for a shade that is not pure red.
        const QImage red = imageOf(TrayIconPainter::render(
            "record.circle.fill", size, TrayIconPainter::tintColor(StatusTint::red, Qt::black)));
        const QRgb centre = red.pixel(size / 2, size / 2);
        EXPECT_EQ(qAlpha(centre), 255);
        EXPECT_GT(qRed(centre), 200);
        EXPECT_LT(qGreen(centre), 100);

        const QImage upright = imageOf(TrayIconPainter::render("gearshape.2", size, Qt::black, 0));
        const QImage turned = imageOf(TrayIconPainter::render("gearshape.2", size, Qt::black, 90));
        EXPECT_EQ(turned.size(), upright.size());
        EXPECT_NE(turned, upright);
        // Turning redraws the softened edges, so the counts may differ a little: up to 18 pixels
        // at size 18.
        EXPECT_NEAR(opaquePixels(turned), opaquePixels(upright), size) << "turning keeps the whole gear";
    }
}

class NoViewer : public ViewerOpening {
public:
    void open(const fs::path& file) override { opened.push_back(file); }
    std::vector<fs::path> opened;
};

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApplication();
        StatusBarController::Commands commands;
        // Read on each call, so a test can set recentCrash after the controller has been built.
        commands.hasRecentCrash = [this] { return recentCrash; };
        // Notes the format and byte count, as in "gif:120", which is enough to tell which file was
        // copied.
        commands.copyGIF = [this](const std::vector<uint8_t>& bytes, OutputFormat format, const fs::path&) {
            copies.push_back(std::string(rawValue(format)) + ":" + std::to_string(bytes.size()));
        };
        controller =
            std::make_unique<StatusBarController>(*harness.state, viewer, harness.executor, commands);
        // Runs what construction queued, so that every test starts from a settled controller.
        harness.executor.runPending();
    }

    // Looks an action up by object name; null if it is missing or has no submenu. titles() accepts
    // that null and returns an empty list.
    QMenu* submenu(const char* key) {
        auto* action = controller->menu().findChild<QAction*>(key);
        return action ? action->menu() : nullptr;
    }
    std::vector<std::string> titles(QMenu* menu) {
        std::vector<std::string> out;
        if (!menu) return out;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) out.push_back(action->text().toStdString());
        return out;
    }
    void openMenu() {
        // Emits the signal by hand, so the menu refreshes as if opened but never pops up or blocks
        // the test.
        controller->menu().aboutToShow();
        harness.executor.runPending();
    }
    // Sends the key straight to the menu, which needs no focus. The text is made from the key
    // code, R giving "r", so this suits letters only.
    void press(QMenu& menu, Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(char(key)).toLower()));
        QCoreApplication::sendEvent(&menu, &event);
    }

    // Declared before the controller, which is built on the harness and viewer, so that they are
    // destroyed after it.
    test::RecordingHarness harness;
    NoViewer viewer;
    bool recentCrash = false;
    std::vector<std::string> copies;
    std::unique_ptr<StatusBarController> controller;
};

TEST_F(Controller, FollowsThePhaseTheProgressAndTheIconSize) {
    QSystemTrayIcon& tray = controller->trayIcon();
    EXPECT_EQ(tray.toolTip().toStdString(), "Movlark \u2014 Ready") << "says what it is from the start";
    controller->updateIcon(RecordingPhase::recording);
    EXPECT_EQ(tray.toolTip().toStdString(), "Movlark \u2014 Recording");

    harness.toEncoding();
    controller->updateIcon(RecordingPhase::encoding);
    // 0.426 must show as 42%: the fraction is cut off, not rounded to 43.
    harness.state->encodingProgressObservable().set(0.426);
    harness.executor.runPending();
    EXPECT_EQ(tray.toolTip().toStdString(), "Movlark \u2014 Encoding GIF (42%)");
    harness.encoders.release();
    harness.drain();

    controller->updateIcon(RecordingPhase::idle);
    SettingsManager::setIconSize(IconSize::large);
    harness.executor.runPending();
    const QList<QSize> sizes = tray.icon().availableSizes();
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.front(), QSize(22, 22)) << "a new size shows at once";
    SettingsManager::setIconSize(IconSize::small);
    harness.executor.runPending();
    EXPECT_EQ(tray.icon().availableSizes().front(), QSize(14, 14));
}

TEST_F(Controller, OpeningTheMenuShowsTheFiveNewestRemainingRecordingsAndARecentCrash) {
    EXPECT_EQ(titles(submenu("statusBar.menu.recentGIFs")), std::vector<std::string>{"No Recent GIFs"});
    // The action exists while hidden, and the same pointer is checked again after the menu opens,
    // so a refresh must change its visibility rather than replace it.
    auto* crash = controller->menu().findChild<QAction*>("statusBar.menu.reportLastCrash");
    ASSERT_NE(crash, nullptr);
    EXPECT_FALSE(crash->isVisible());

    const fs::path folder = test::makeTempDir("user");
    // Two more than the submenu holds, so r0 and r1 drop off the end.
    for (int i = 0; i < 7; ++i) {
        writeOneFrame(folder / ("r" + std::to_string(i) + ".gif"), OutputFormat::gif);
        ASSERT_TRUE(GIFHistoryManager::createEntry(folder / ("r" + std::to_string(i) + ".gif"), true));
    }
    harness.executor.runPending(); // the library's change notice rebuilds the submenu
    // A title starts with the file name, so the part before the first space is kept; the names
    // used here contain no spaces.
    std::vector<std::string> names;
    for (const std::string& title : titles(submenu("statusBar.menu.recentGIFs")))
        names.push_back(title.substr(0, title.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"r6.gif", "r5.gif", "r4.gif", "r3.gif", "r2.gif"}));

    // Deleted behind the library's back, so opening the menu has to notice it: r5 goes and r1
    // moves up to keep five.
    fs::remove(folder / "r5.gif");
    recentCrash = true;
    openMenu();
    names.clear();
    for (const std::string& title : titles(submenu("statusBar.menu.recentGIFs")))
        names.push_back(title.substr(0, title.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"r6.gif", "r4.gif", "r3.gif", "r2.gif", "r1.gif"}));
    EXPECT_TRUE(crash->isVisible());
}

TEST_F(Controller, CopyFromTheRecentSubmenuKeepsTheFilesFormat) {
    const fs::path folder = test::makeTempDir("user");
    const std::size_t gifBytes = writeOneFrame(folder / "a.gif", OutputFormat::gif);
    ASSERT_TRUE(GIFHistoryManager::createEntry(folder / "a.gif", true));
    const std::size_t webpBytes = writeOneFrame(folder / "b.webp", OutputFormat::webp);
    ASSERT_TRUE(GIFHistoryManager::createEntry(folder / "b.webp", true));
    openMenu();
    QMenu* recent = submenu("statusBar.menu.recentGIFs");
    ASSERT_NE(recent, nullptr);
    // The copy action's name repeats in each entry's own menu, hence the search per entry. Newest
    // comes first, so webp is copied before gif.
    for (QAction* entry : recent->actions()) {
        ASSERT_NE(entry->menu(), nullptr);
        entry->menu()->findChild<QAction*>("statusBar.menu.copyToClipboard")->trigger();
    }
    EXPECT_EQ(copies, (std::vector<std::string>{"webp:" + std::to_string(webpBytes), "gif:" + std::to_string(gifBytes)}));
}

TEST_F(Controller, TheRecordingLettersWorkWhileTheMenuIsOpen) {
    harness.services.permission = RecordingServices::PermissionResult::granted;
    press(controller->menu(), Qt::Key_R);
    // Selection starts asynchronously and has to be waited for, whereas the second R must take
    // effect within the key press itself.
    ASSERT_TRUE(harness.settle([&] { return harness.phase() == RecordingPhase::selecting; }));
    press(controller->menu(), Qt::Key_R);
    EXPECT_EQ(harness.phase(), RecordingPhase::idle) << "the same letter ends the selection";
    // X stands for a letter without a recording command: the phase must stay idle.
    press(controller->menu(), Qt::Key_X);
    EXPECT_EQ(harness.phase(), RecordingPhase::idle);
    controller->perform(StatusBarController::MenuAction::fullScreen);
    EXPECT_TRUE(harness.settle([&] { return harness.phase() != RecordingPhase::idle; }));
}

} // namespace
} // namespace movlark
