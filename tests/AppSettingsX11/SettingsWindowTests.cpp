#include "App/AppPresentation.hpp"
#include "App/NotificationCenter.hpp"
#include "Platform/LaunchAtLogin.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Settings/ui/AppearanceTabView.hpp"
#include "Settings/ui/GeneralTabView.hpp"
#include "Settings/ui/SettingsWindow.hpp"
#include "Settings/ui/SettingsWindowController.hpp"
#include "TestDoubles/FakeHotkeyBackend.hpp"
#include "support/TestEnvironment.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTabBar>
#include <QTabWidget>

#include <future>

namespace movlark::test {
namespace {

void clickAt(const QPoint& global) {
    xdotool({"mousemove", std::to_string(global.x()), std::to_string(global.y()), "click", "1"});
}

// Clicks the middle of a named control of the window, scrolled into view first.
void click(SettingsWindow* window, const char* objectName) {
    QWidget* control = window->findChild<QWidget*>(objectName);
    ASSERT_NE(control, nullptr) << objectName;
    window->generalTab()->ensureWidgetVisible(control);
    processEventsFor(50);
    ASSERT_TRUE(control->isVisible()) << objectName;
    clickAt(control->mapToGlobal(control->rect().center()));
}

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApplication();
        PreferencesStore::standard().clear();
        SettingsWindowController::setServices(loginHelper_, hotkeys_);
    }
    void TearDown() override { SettingsWindowController::discard(); }

    SettingsWindow* open(std::optional<SettingsTab> tab = std::nullopt) {
        SettingsWindowController::show(tab);
        SettingsWindow* window = SettingsWindowController::window();
        EXPECT_TRUE(processEventsUntil([&] { return window && window->isActiveWindow(); })) << "not active";
        return window;
    }

    XDGLoginItemService loginHelper_ = LaunchAtLogin::helperItem(MOVLARK_LOGIN_HELPER_TOOL);
    FakeHotkeyBackend hotkeys_;
};

TEST_F(SettingsWindowTest, OneFixedWindowThatRemembersItsTab) {
    int becameKey = 0;
    auto watch = NotificationCenter::defaultCenter().addObserver(
        std::string(SettingsNotification::settingsWindowDidBecomeKey), nullptr, [&] { ++becameKey; });
    SettingsWindow* first = open(SettingsTab::about);
    EXPECT_EQ(first->objectName(), "settingsWindow");
    EXPECT_EQ(first->windowTitle(), "Movlark Settings");
    EXPECT_EQ(first->size(), QSize(420, 480));
    EXPECT_EQ(first->minimumSize(), first->maximumSize()) << "resizable";
    EXPECT_EQ(first->tabs()->currentIndex(), 2);
    EXPECT_TRUE(AppPresentation::isHeld(AppPresentation::Holder::settings));
    EXPECT_GE(becameKey, 1);

    // Shown again while open: the same window, switched to the asked tab at once.
    SettingsWindow* again = open(SettingsTab::appearance);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->tabs()->currentIndex(), 1);
    // A tab picked by hand is the process's selection.
    clickAt(first->tabs()->tabBar()->mapToGlobal(first->tabs()->tabBar()->tabRect(2).center()));
    EXPECT_EQ(SettingsTabSelection::shared().selected(), SettingsTab::about);

    first->close();
    processEventsFor(100);
    EXPECT_FALSE(AppPresentation::isHeld(AppPresentation::Holder::settings));
    SettingsWindow* second = open();
    EXPECT_NE(second, first) << "a closed window was reused";
    EXPECT_EQ(second->tabs()->currentIndex(), 2);
    EXPECT_TRUE(AppPresentation::isHeld(AppPresentation::Holder::settings));
}

// The clicks a person makes, and what they store.
TEST_F(SettingsWindowTest, ClicksStoreWhatTheControlsShow) {
    int settingsChanged = 0;
    auto watch = NotificationCenter::defaultCenter().addObserver(
        std::string(SettingsNotification::settingsChanged), nullptr, [&] { ++settingsChanged; });
    PreferencesStore::standard().setString("qualityPreset", "low");
    SettingsWindow* window = open(SettingsTab::general);
    const PreferencesStore store = PreferencesStore::standard();

    click(window, "settings.qualityPreset.balanced");
    EXPECT_EQ(store.integer("frameRate"), 24);
    EXPECT_EQ(store.boolean("frameDiffing"), true);
    EXPECT_EQ(store.integer("maxFileSizeKB"), 3072);
    EXPECT_EQ(store.real("webpQuality"), 75.0);
    EXPECT_EQ(store.boolean("webpLossless"), false);
    EXPECT_EQ(store.string("qualityPreset"), "balanced");

    click(window, "settings.toggle.webpLossless");
    EXPECT_EQ(store.boolean("webpLossless"), true);
    EXPECT_EQ(store.string("qualityPreset"), "custom");

    // The shortcut field: a click, then control-option-R.
    click(window, "hotkeyRecorderField");
    EXPECT_TRUE(window->generalTab()->model().isRecordingHotkey());
    xdotool({"key", "ctrl+alt+r"});
    EXPECT_EQ(store.integer("hotkeyKeyCode"), 15);
    EXPECT_EQ(store.integer("hotkeyModifiers"), 6144);
    click(window, "settings.hotkey.reset");
    EXPECT_EQ(store.integer("hotkeyKeyCode"), 22);
    EXPECT_EQ(store.integer("hotkeyModifiers"), 768);
    EXPECT_FALSE(window->findChild<QWidget*>("settings.hotkey.reset")->isVisible());

    // Launch at Login writes the autostart entry, and removes it again.
    click(window, "settings.toggle.launchAtLogin");
    EXPECT_TRUE(std::filesystem::exists(loginHelper_.entryPath()));
    click(window, "settings.toggle.launchAtLogin");
    EXPECT_FALSE(std::filesystem::exists(loginHelper_.entryPath()));

    clickAt(window->tabs()->tabBar()->mapToGlobal(window->tabs()->tabBar()->tabRect(1).center()));
    QWidget* large = window->findChild<QWidget*>("settings.iconSize.large");
    ASSERT_TRUE(processEventsUntil([&] { return large->isVisible(); }));
    clickAt(large->mapToGlobal(large->rect().center()));
    EXPECT_EQ(store.string("iconSize"), "large");
    EXPECT_EQ(settingsChanged, 1);
}

} // namespace
} // namespace movlark::test
