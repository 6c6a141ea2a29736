#include "StatusBar/ui/StatusBarController.hpp"

#include "AppRecording/RecordingHarness.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "support/MinimalMedia.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

class NoViewer : public ViewerOpening {
public:
    void open(const fs::path&) override {}
};

TEST(TrayX11, TheIconEmbedsInATrayAndItsMenuWorksByKeyboard) {
    test::qtApplication();
    const fs::path trayer = test::requireProgram("trayer", "trayer");
    test::BackgroundProcess host({trayer.string(), "--edge", "top", "--align", "right", "--widthtype",
                                  "request", "--height", "24", "--SetDockType", "true"});
    ASSERT_TRUE(test::processEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << "the tray host never took the system tray selection";

    // One library entry, as a 29-byte GIF file.
    const fs::path file = test::makeTempDir("user") / "one.gif";
    test::writeFileBytes(file, test::minimalGIFBytes());
    ASSERT_TRUE(GIFHistoryManager::createEntry(file, true));

    test::RecordingHarness harness;
    NoViewer viewer;
    std::vector<std::string> copies;
    StatusBarController::Commands commands;
    commands.copyGIF = [&](const std::vector<uint8_t>& bytes, OutputFormat format, const fs::path& from) {
        copies.push_back(std::string(rawValue(format)) + ":" + std::to_string(bytes.size()) + ":" +
                         from.string());
    };
    StatusBarController controller(*harness.state, viewer, harness.executor, commands);
    controller.updateIcon(RecordingPhase::idle);

    QSystemTrayIcon& tray = controller.trayIcon();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return tray.geometry().isValid() && !tray.geometry().isEmpty(); }, 10000))
        << "the icon was never embedded";
    const QRect icon = tray.geometry();

    // What a screen reader hears of the icon follows the phase. The embedded icon is a window of
    // ours; the accessibility bridge serves its accessible interface to the bus.
    auto spoken = [](QAccessible::Text part = QAccessible::Name) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "QSystemTrayIconSys" && widget->isVisible())
                if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget))
                    return face->text(part).toStdString();
        return std::string("(no embedded icon)");
    };
    EXPECT_EQ(spoken(), "Movlark");
    EXPECT_EQ(spoken(QAccessible::Description), "Movlark \u2014 Ready");
    controller.updateIcon(RecordingPhase::recording);
    EXPECT_EQ(spoken(), "Movlark \u2014 Recording");
    EXPECT_EQ(spoken(QAccessible::Description), "Movlark \u2014 Recording");
    controller.updateIcon(RecordingPhase::encoding);
    EXPECT_EQ(spoken().rfind("Movlark \u2014 Encoding GIF", 0), 0u) << spoken();
    controller.updateIcon(RecordingPhase::idle);
    EXPECT_EQ(spoken(), "Movlark");
    EXPECT_EQ(spoken(QAccessible::Description), "Movlark \u2014 Ready");
    // Qt reports the icon's place relative to the host's window, so the click goes to the host's
    // window, which holds nothing but this icon.
    const test::RunResult found = test::runProgram({test::requireProgram("xdotool", "xdotool").string(),
                                                    "search", "--onlyvisible", "--class", "trayer"});
    ASSERT_EQ(found.exitCode, 0) << "no visible tray host window";
    const std::string hostWindow = found.out.substr(0, found.out.find('\n'));
    QMenu& menu = controller.menu();
    // A host still settling its layout just after the icon embeds can let a first click go by
    // (seen once under a full parallel test run): a click that opened nothing is made again.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        test::xdotool({"mousemove", "--window", hostWindow, std::to_string(icon.width() / 2),
                       std::to_string(icon.height() / 2), "click", "1"},
                      300);
        opened = test::processEventsUntil(
            [&] {
                harness.executor.runPending();
                return menu.isVisible();
            },
            4000);
    }
    ASSERT_TRUE(opened) << "three clicks on the icon opened no menu";
    harness.executor.runPending(); // the refresh on opening
    test::xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Right", "Right", "Return"}, 300);
    EXPECT_TRUE(test::processEventsUntil([&] {
        harness.executor.runPending();
        return !copies.empty();
    }));
    EXPECT_EQ(copies, std::vector<std::string>{"gif:29:" + file.string()});
    EXPECT_FALSE(menu.isVisible()) << "choosing the command closes the menu";
}

} // namespace
} // namespace movlark
