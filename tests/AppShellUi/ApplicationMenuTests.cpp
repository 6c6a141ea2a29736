/*
 * Checks which windows receive the application's commands, in what form, and what the commands do.
 * An ApplicationMenu is created first, then windows are shown and events run, after which the
 * commands are looked up by object name inside the window. A framed window with a fitting name
 * gets a menu bar, the frameless viewer only window actions. Effects are observed through the
 * NotificationCenter given to the menu. The last test calls attach directly, without an
 * ApplicationMenu object or a shown window.
 */
#include "Shell/NotificationCenter.hpp"
#include "App/ui/ApplicationMenu.hpp"
#include "Settings/SettingsNotification.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// The layout is needed because the menu bar goes into the layout's menu bar slot. The window owns
// the layout, and the caller owns the window.
std::unique_ptr<QWidget> makeWindow(const char* objectName) {
    auto window = std::make_unique<QWidget>();
    window->setObjectName(objectName);
    new QVBoxLayout(window.get());
    window->resize(300, 200);
    return window;
}

// Searches the whole tree of children and gives null when there is no match. An action is found
// only if its parent chain leads to the window; being added to a widget is not enough.
QAction* action(QWidget* window, const char* name) {
    return window->findChild<QAction*>(name);
}

TEST(ApplicationMenu, HomeAndSettingsWindowsGetTheCommandsAndNothingElseDoes) {
    qtApplication();
    NotificationCenter center;
    ApplicationMenu menu(center);

    // The shortcut is read only for rows that carry a bar, so the null ones are never turned into
    // a string. An empty string means the command exists but has no key.
    struct Row {
        const char* objectName;
        bool carries;
        const char* homeShortcut;
    };
    const Row rows[] = {
        {"homeWindow", true, "Ctrl+0"},
        {"settingsWindow", true, "Ctrl+0"},
        {"viewerWindow", true, ""}, // framed here; the real viewer is frameless (below)
        {"previewWindow", false, nullptr},
        {"", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.objectName);
        auto window = makeWindow(row.objectName);
        window->show();
        processEventsFor(20);
        auto* bar = window->findChild<QMenuBar*>("appMenu.bar");
        ASSERT_EQ(bar != nullptr, row.carries);
        if (!row.carries) continue;
        // In the layout's slot the bar takes its own space above the content instead of lying over
        // it.
        EXPECT_EQ(window->layout()->menuBar(), bar);
        // A native bar could be moved out of the window into the desktop's global menu.
        EXPECT_FALSE(bar->isNativeMenuBar());
        std::vector<std::string> titles;
        for (QAction* top : bar->actions())
            titles.push_back(top->text().toStdString());
        EXPECT_EQ(titles, (std::vector<std::string>{"Movlark", "File", "Window"}));

        EXPECT_EQ(action(window.get(), "appMenu.settings")->text().toStdString(), "Settings\u2026");
        EXPECT_EQ(action(window.get(), "appMenu.settings")->shortcut().toString().toStdString(), "Ctrl+,");
        EXPECT_EQ(action(window.get(), "menu.file.openGIF")->text().toStdString(), "Open GIF\u2026");
        EXPECT_EQ(action(window.get(), "menu.file.openGIF")->shortcut().toString().toStdString(), "Ctrl+O");
        EXPECT_EQ(action(window.get(), "menu.window.home")->text().toStdString(), "Movlark Home");
        EXPECT_EQ(action(window.get(), "menu.window.home")->shortcut().toString().toStdString(),
                  row.homeShortcut);

        // An ordinary action has no menu, so null would mean the submenu had become a plain item.
        QMenu* newRecording = action(window.get(), "menu.file.newRecording")->menu();
        ASSERT_NE(newRecording, nullptr);
        std::vector<std::string> items;
        for (QAction* item : newRecording->actions())
            items.push_back(item->text().toStdString());
        EXPECT_EQ(items, (std::vector<std::string>{"Region\u2026", "Window\u2026", "Full Screen"}));

        // Shown again: still one bar.
        window->hide();
        window->show();
        processEventsFor(20);
        // Counts them all, since findChild would return the first and hide a second.
        EXPECT_EQ(window->findChildren<QMenuBar*>().size(), 1);
    }
}

// The viewer is frameless: a bar would cover the picture, so it gets the commands that have a key
// as window actions, and the player keeps Ctrl+0 for its actual size.
TEST(ApplicationMenu, TheFramelessViewerGetsTheKeyedCommandsWithoutABar) {
    qtApplication();
    NotificationCenter center;
    int opened = 0;
    const NotificationCenter::Observation observation = center.addObserver(
        std::string(SettingsNotification::menuOpenGIF), nullptr, [&opened] { ++opened; });
    ApplicationMenu menu(center);
    auto window = makeWindow("viewerWindow");
    // Set before the first show, because the menu is expected to act when the window appears.
    // Changing the flags of a visible widget would also hide it.
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Two rounds, so that adding the commands at each show would leave four actions instead of
    // two.
    for (int shown = 0; shown < 2; ++shown) {
        window->show();
        processEventsFor(20);
        window->hide();
    }
    EXPECT_EQ(window->findChild<QMenuBar*>(), nullptr);
    EXPECT_EQ(window->layout()->menuBar(), nullptr);
    ASSERT_EQ(window->actions().size(), 2); // once, however often shown
    struct Row {
        const char* name;
        const char* shortcut;
    };
    for (const Row& row : {Row{"appMenu.settings", "Ctrl+,"}, Row{"menu.file.openGIF", "Ctrl+O"}}) {
        SCOPED_TRACE(row.name);
        QAction* item = action(window.get(), row.name);
        ASSERT_NE(item, nullptr);
        // Being a child of the window does not make a shortcut work: the action must also be added
        // to a widget there, which this checks apart from the lookup.
        EXPECT_TRUE(window->actions().contains(item));
        EXPECT_EQ(item->shortcut().toString().toStdString(), row.shortcut);
        EXPECT_EQ(item->shortcutContext(), Qt::WindowShortcut);
    }
    EXPECT_EQ(action(window.get(), "menu.window.home"), nullptr);
    action(window.get(), "menu.file.openGIF")->trigger();
    EXPECT_EQ(opened, 1);
}

TEST(ApplicationMenu, TheRecordingAndOpenCommandsOnlyPostTheirNotifications) {
    qtApplication();
    NotificationCenter center;
    std::vector<std::string> posted;
    std::vector<NotificationCenter::Observation> observations;
    // The name is captured by value, as the loop variable is gone by the time an observer runs.
    // The list is captured by reference, so the observers all append to the same one in the order
    // of the posts.
    for (std::string_view name :
         {SettingsNotification::menuRecordRegion, SettingsNotification::menuRecordWindow,
          SettingsNotification::menuRecordFullScreen, SettingsNotification::menuOpenGIF}) {
        observations.push_back(
            center.addObserver(std::string(name), nullptr, [&posted, name] { posted.emplace_back(name); }));
    }
    auto window = makeWindow("homeWindow");
    ASSERT_NE(ApplicationMenu::attach(window.get(), center), nullptr);
    // Triggered in a different order from the menu's, so the expected list shows which command
    // posts which name. Comparing the whole list also rules out a second or extra post.
    for (const char* name :
         {"menu.file.fullScreen", "menu.file.region", "menu.file.openGIF", "menu.file.window"})
        action(window.get(), name)->trigger();
    EXPECT_EQ(posted,
              (std::vector<std::string>{"com.movlark.menuRecordFullScreen", "com.movlark.menuRecordRegion",
                                        "com.movlark.menuOpenGIF", "com.movlark.menuRecordWindow"}));

    // Has the name of a window that carries the menu, so the missing layout is what makes attach
    // return null.
    auto bare = std::make_unique<QWidget>();
    bare->setObjectName("homeWindow");
    EXPECT_EQ(ApplicationMenu::attach(bare.get(), center), nullptr)
        << "a window without a layout has no place for it";
}

} // namespace
} // namespace movlark::test
