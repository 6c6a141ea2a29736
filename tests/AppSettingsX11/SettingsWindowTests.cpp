#include "Shell/AppPresentation.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/NotificationCenter.hpp"
#include "Permissions/TutorialPage.hpp"
#include "Hotkey/ui/HotkeyRecorderWidget.hpp"
#include "Platform/LaunchAtLogin.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Settings/ui/AppearanceTabView.hpp"
#include "Settings/ui/GeneralTabView.hpp"
#include "Settings/ui/SettingsWindow.hpp"
#include "Settings/ui/SettingsWindowController.hpp"
#include "StatusBar/StatusMenuModel.hpp"
#include "TestDoubles/FakeHotkeyBackend.hpp"
#include "support/TestEnvironment.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cctype>
#include <future>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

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
        EXPECT_TRUE(waitUntilActive(window)) << "not active";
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

// Ctrl+W and Escape close the window, as they close windows and dialogs elsewhere on the desktop;
// the shortcut field, while it records, keeps Escape for itself (it cancels the recording).
TEST_F(SettingsWindowTest, CtrlWAndEscapeCloseIt) {
    const std::string xdotoolProgram = requireProgram("xdotool", "xdotool").string();
    const auto onScreen = [&] {
        return runProgram({xdotoolProgram, "search", "--onlyvisible", "--name", "^Movlark Settings$"}).exitCode == 0;
    };
    for (const char* key : {"ctrl+w", "Escape"}) {
        SCOPED_TRACE(key);
        SettingsWindow* window = open(SettingsTab::general);
        ASSERT_TRUE(processEventsUntil(onScreen)) << "the window never showed";
        xdotool({"key", key});
        EXPECT_TRUE(processEventsUntil([&] { return !onScreen(); })) << "still on the screen";
        EXPECT_FALSE(window->isVisible());
        processEventsFor(50);
        EXPECT_FALSE(AppPresentation::isHeld(AppPresentation::Holder::settings)) << "closed the whole way";
    }

    SettingsWindow* window = open(SettingsTab::general);
    click(window, "hotkeyRecorderField");
    ASSERT_TRUE(window->generalTab()->model().isRecordingHotkey());
    xdotool({"key", "Escape"});
    EXPECT_FALSE(window->generalTab()->model().isRecordingHotkey());
    processEventsFor(200);
    EXPECT_TRUE(window->isVisible()) << "the Escape that cancelled the recording closed the window";
    EXPECT_TRUE(onScreen());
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

// The WebP quality control shows what is stored and writes only what the user moved.
TEST_F(SettingsWindowTest, TheWebPQualityControlKeepsTheStoredValue) {
    PreferencesStore::standard().setReal("webpQuality", 75.0);
    SettingsWindow* window = open(SettingsTab::general);
    auto* slider = window->findChild<QSlider*>("settings.label.webpQuality");
    ASSERT_NE(slider, nullptr);
    window->generalTab()->ensureWidgetVisible(slider);
    processEventsFor(200);
    EXPECT_EQ(slider->value() * 100 / slider->maximum(), 75);
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* label) {
        return label->isVisible() && label->text() == "75" && label->parentWidget() == slider->parentWidget();
    })) << "no 75 beside the slider";

    // Scrolling the page with the wheel while the pointer passes over the slider moves the page,
    // not the value.
    const QPoint middle = slider->mapToGlobal(slider->rect().center());
    const int scrolledBefore = window->generalTab()->verticalScrollBar()->value();
    xdotool({"mousemove", std::to_string(middle.x()), std::to_string(middle.y())});
    xdotool({"click", "--repeat", "3", "5"});
    processEventsFor(200);
    EXPECT_EQ(PreferencesStore::standard().real("webpQuality"), 75.0);
    EXPECT_GT(window->generalTab()->verticalScrollBar()->value(), scrolledBefore)
        << "the page did not scroll";

    window->close();
    processEventsFor(200);
    EXPECT_EQ(PreferencesStore::standard().real("webpQuality"), 75.0);
}

// What a person reads of a window: titles, labels, buttons, group titles, picker entries, tab
// names, tooltips and what a screen reader announces.
std::vector<std::string> readableTexts(QWidget* window) {
    std::vector<QString> texts = {window->windowTitle()};
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.append(window);
    for (QWidget* widget : widgets) {
        texts.push_back(widget->toolTip());
        texts.push_back(widget->accessibleName());
        texts.push_back(widget->accessibleDescription());
        if (auto* label = qobject_cast<QLabel*>(widget)) texts.push_back(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.push_back(button->text());
        if (auto* box = qobject_cast<QGroupBox*>(widget)) texts.push_back(box->title());
        if (auto* picker = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < picker->count(); ++i)
                texts.push_back(picker->itemText(i));
        if (auto* bar = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < bar->count(); ++i)
                texts.push_back(bar->tabText(i));
    }
    std::vector<std::string> result;
    for (const QString& text : texts)
        if (!text.isEmpty()) result.push_back(text.toStdString());
    return result;
}

// The other platform's programs, places and key glyphs, which mean nothing on this desktop.
std::optional<std::string> foreignWord(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"finder", "menu bar", "menubar", "macos", "system settings", "\u2318", "\u2325",
                             "\u2303", "\u21e7"})
        if (lower.find(word) != std::string::npos) return word;
    return std::nullopt;
}

// Everything a person reads in the settings window, the tray menu and the tutorial names this
// desktop's things, and the recording shortcut is written as Linux desktops write it.
TEST_F(SettingsWindowTest, SpeaksOfThisDesktopOnly) {
    SettingsWindow* window = open(SettingsTab::general);
    auto* field = window->findChild<HotkeyRecorderWidget*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->model().displayText(), "Shift+Super+6");
    EXPECT_EQ(field->model().accessibilityValue(), "Shift+Super+6");

    std::vector<std::string> seen;
    for (SettingsTab tab : {SettingsTab::general, SettingsTab::appearance, SettingsTab::about}) {
        open(tab);
        processEventsFor(200);
        std::vector<std::string> texts = readableTexts(window);
        seen.insert(seen.end(), texts.begin(), texts.end());
    }
    // The tray menu with one recent recording, and the tutorial's pages.
    GIFHistoryEntry entry;
    entry.filename = "clip.gif";
    StatusMenuModel::buildMenu();
    StatusMenuModel::buildRecentGIFsSubmenu({entry}, [](auto) { return std::string("today"); });
    EXPECT_EQ(title(TutorialPage::hotkey), "Press Shift+Super+6 to Record");
    for (TutorialPage page : {TutorialPage::selectArea, TutorialPage::clipboard})
        title(page);

    EXPECT_GT(seen.size(), 100u) << "too few texts read to mean anything";
    for (const std::string& text : seen)
        if (const auto word = foreignWord(text)) ADD_FAILURE() << "\"" << *word << "\" in: " << text;
    // Every text looked up meanwhile, including those of windows and menus not shown here. The
    // keys stay as they are; only the texts are read.
    const auto served = Localizer::servedTexts();
    EXPECT_TRUE(served.contains("statusBar.menu.showInFinder"));
    for (const auto& [key, text] : served)
        if (const auto word = foreignWord(text))
            ADD_FAILURE() << "\"" << *word << "\" in " << key << ": " << text;
}

} // namespace
} // namespace movlark::test
