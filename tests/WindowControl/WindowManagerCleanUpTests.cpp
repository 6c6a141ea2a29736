// Clean-up at the end of a run: what it ends, what it closes, and the dialogs it answers.
#include "Driving/X11WindowManager.hpp"

#include "WindowControl/WindowManagerScheduleFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace windowschedule;

// Clean-up ends every program the run started, whatever it asks; of a running instance that took
// a hand-over it closes only the window opened for the script.
TEST_F(WindowManagerSchedule, CleanUpEndsWhatTheRunStarted) {
    struct Row {
        std::string what;
        std::function<void(FakeDesktop&, X11WindowManager&)> arrange;
        std::vector<uint32_t> closed;
        std::vector<pid_t> ended;
        std::vector<uint32_t> left; // windows still on screen afterwards
    };
    auto ownProgram = [](uint32_t id) {
        return [=](FakeDesktop& d, std::size_t index) {
            d.show(window(id, "Mytool", 640, 480, pid_t(1001 + index)));
        };
    };
    const std::vector<Row> rows = {
        {"a program that quits when its window closes",
         [&](FakeDesktop& d, X11WindowManager& wm) {
             d.onSpawn = ownProgram(30);
             wm.openApp("mytool");
         },
         {30},
         {},
         {}},
        {"a program asking whether to save is ended, its dialog too; the user's program stays",
         [&](FakeDesktop& d, X11WindowManager& wm) {
             d.show(window(4, "Other", 640, 480, 12));
             d.asksToSave = {1001, 12};
             d.onSpawn = [](FakeDesktop& desk, std::size_t) {
                 desk.show(window(30, "Mytool", 640, 480, 1001));
                 desk.show(window(31, "Mytool", 300, 100, 1001));
             };
             wm.openApp("mytool");
         },
         {30, 31},
         {1001},
         {4}},
        {"a hand-over's new window is closed, the instance is not ended",
         [&](FakeDesktop& d, X11WindowManager& wm) {
             d.show(window(4, "Other", 640, 480, 12));
             d.onSpawn = [](FakeDesktop& desk, std::size_t) {
                 desk.exit(1001);
                 desk.show(window(9, "Mytool", 640, 480, 12));
             };
             wm.openApp("mytool");
         },
         {9},
         {},
         {4, 9}},
        {"a question box that is all its program shows is closed as its window, not ended",
         [&](FakeDesktop& d, X11WindowManager& wm) {
             d.onSpawn = [](FakeDesktop& desk, std::size_t) { desk.show(dialog(31, "Mytool", 1001, "Question")); };
             wm.openApp("mytool");
         },
         {31},
         {},
         {}},
        {"a running application's window is neither closed nor its program ended",
         [&](FakeDesktop& d, X11WindowManager& wm) {
             d.show(window(4, "Mytool", 640, 480, 12));
             d.onSpawn = [](FakeDesktop& desk, std::size_t) { desk.exit(1001); }; // no new window
             wm.openApp("mytool");
         },
         {},
         {},
         {4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        desktop = FakeDesktop();
        auto wm = manager();
        row.arrange(desktop, *wm);
        wm->cleanupScriptWindows();
        EXPECT_EQ(desktop.closed, row.closed);
        EXPECT_EQ(desktop.ended, row.ended);
        std::vector<uint32_t> left;
        for (const auto& timed : desktop.windows)
            left.push_back(timed.window.windowID);
        EXPECT_EQ(left, row.left);
        // Nothing is ended twice.
        desktop.closed.clear();
        wm->cleanupScriptWindows();
        EXPECT_TRUE(desktop.closed.empty());
    }
}

// A window a running instance (the user's application) opened for the run is closed at clean-up
// and the dialog it raises over the run's text is answered; when the application asks about more
// than that window, its dialogs are left for the user. The application is never ended.
TEST_F(WindowManagerSchedule, CleanUpAnswersTheCloseDialogOfALentWindow) {
    for (const bool userDialogToo : {false, true}) {
        SCOPED_TRACE(userDialogToo ? "the user's own dialog too" : "only the lent window's dialog");
        desktop = FakeDesktop();
        presser->asked.clear();
        desktop.show(window(4, "Mytool", 640, 480, 12));
        if (userDialogToo) desktop.show(dialog(5, "Mytool", 12, "Save Changes"));
        CaptureWindow asks = dialog(31, "Mytool", 12, "Save Changes");
        asks.transientFor = 9;
        desktop.saveDialogOf[12] = asks;
        desktop.onSpawn = [](FakeDesktop& d, std::size_t) {
            d.exit(1001);
            d.show(window(9, "Mytool", 800, 600, 12), 0.3);
        };
        presser->onPress = [](int32_t, const std::vector<std::string>&, std::string& pressed) {
            pressed = "Don't Save";
            return DialogButtonPresser::Result::clicked;
        };
        auto wm = manager();
        wm->openApp("mytool");
        wm->cleanupScriptWindows();
        EXPECT_EQ(desktop.closed, std::vector<uint32_t>{9});
        EXPECT_EQ(presser->asked, userDialogToo ? std::vector<int32_t>{} : std::vector<int32_t>{12});
        EXPECT_TRUE(desktop.ended.empty());
    }
}

// Window `id` of the user's application (pid 12) asks whether to save when it is asked to close.
void asksToSave(FakeDesktop& d, uint32_t id) {
    CaptureWindow asks = dialog(31 + id, "Mytool", 12, "Save Changes");
    asks.transientFor = id;
    d.saveDialogFor[id] = asks;
}

// Answers the application's one dialog, which closes with the window it asked about; a second
// dialog of the application gets no answer.
std::function<DialogButtonPresser::Result(int32_t, const std::vector<std::string>&, std::string&)>
answersTheOneDialog(FakeDesktop& desktop) {
    return [&desktop](int32_t pid, const std::vector<std::string>&, std::string& pressed) {
        std::vector<uint32_t> dialogs;
        for (const auto& timed : desktop.windows)
            if (timed.window.processID == pid && timed.window.isDialog)
                dialogs.push_back(timed.window.transientFor);
        if (dialogs.size() != 1u) return DialogButtonPresser::Result::noButton;
        std::erase_if(desktop.windows, [&](const FakeDesktop::Timed& timed) {
            return timed.window.windowID == dialogs.front() || timed.window.transientFor == dialogs.front();
        });
        pressed = "Don't Save";
        return DialogButtonPresser::Result::clicked;
    };
}

// Windows a running instance opened for the run, each holding the run's text, are closed one
// after another: each raises its own close dialog only once the one before is answered and its
// window gone, so no dialog of the run's is taken for one about the user's documents. What the log
// says is what was done.
TEST_F(WindowManagerSchedule, CleanUpClosesLentWindowsOneAfterAnother) {
    desktop.show(window(4, "Mytool", 640, 480, 12));
    desktop.onSpawn = [](FakeDesktop& d, std::size_t index) {
        const uint32_t id = 9 + uint32_t(index);
        d.exit(pid_t(1001 + index));
        d.show(window(id, "Mytool", 800, 600, 12), 0.3);
        asksToSave(d, id);
    };
    presser->onPress = answersTheOneDialog(desktop);
    auto wm = manager();
    wm->openApp("mytool");
    wm->openApp("mytool");
    wm->cleanupScriptWindows();
    EXPECT_EQ(desktop.closed, (std::vector<uint32_t>{10, 9}));
    EXPECT_EQ(presser->asked, (std::vector<int32_t>{12, 12}));
    std::vector<uint32_t> left;
    for (const auto& timed : desktop.windows)
        left.push_back(timed.window.windowID);
    EXPECT_EQ(left, std::vector<uint32_t>{4});
    EXPECT_TRUE(desktop.ended.empty());
    const std::vector<std::string> logged = logs.lines();
    EXPECT_EQ(std::count(logged.begin(), logged.end(),
                         "MovlarkCore: WindowManager: Answered the close dialog of mytool with 'Don't Save'"),
              2);
    EXPECT_FALSE(logs.containsSubstring("left for the user"));
}

// An open that fails leaves nothing in the user's running editor: the windows it opened for the
// request are closed, the newest first, and the close dialog one raises is answered as at a run's
// end. The user's own window, and a window another program shows meanwhile, stay; nothing is ended.
TEST_F(WindowManagerSchedule, AFailedOpenClosesTheWindowsTheRunningEditorOpenedForIt) {
    // An entry whose window class is not the class its program's windows carry: the run cannot
    // tell the windows the editor opens for it from the user's.
    std::ofstream(std::string(std::getenv("XDG_DATA_HOME")) + "/applications/notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Notes\nExec=mytool\nStartupWMClass=NotesWindow\n";
    struct Row {
        std::string what;
        std::string name;
        int cancelAfterSleeps;
        std::string error;
        std::vector<uint32_t> closed;
    };
    const std::vector<Row> rows = {
        {"windows the run cannot match",
         "Notes",
         -1,
         "Window not found: Notes was started but showed no window",
         {10, 9}},
        {"a run cancelled while the open waits", "mytool", 4, "", {9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        desktop = FakeDesktop();
        presser->asked.clear();
        desktop.cancelAfterSleeps = row.cancelAfterSleeps;
        desktop.show(window(4, "Mytool", 640, 480, 12));
        desktop.show(window(6, "Other", 300, 200, 13), 0.5);
        // The run's launch hands over to the user's editor (pid 12), which opens a window for it;
        // a launch that stays (a launcher waiting on the editor) keeps the open waiting.
        desktop.onSpawn = [&row](FakeDesktop& d, std::size_t index) {
            const uint32_t id = 9 + uint32_t(index);
            if (row.cancelAfterSleeps < 0) d.exit(pid_t(1001 + index));
            d.show(window(id, "Mytool", 800, 600, 12), 0.3);
            d.raise(id); // a new window maps on top
            asksToSave(d, id);
        };
        presser->onPress = answersTheOneDialog(desktop);
        auto wm = manager();
        const std::string error = errorText([&] { wm->openApp(row.name); });
        if (row.error.empty())
            EXPECT_NE(error, "no error");
        else
            EXPECT_EQ(error, row.error);
        EXPECT_EQ(desktop.closed, row.closed);
        EXPECT_EQ(presser->asked, std::vector<int32_t>(row.closed.size(), 12));
        std::vector<uint32_t> left;
        for (const auto& timed : desktop.windows)
            if (timed.window.processID != 1001) left.push_back(timed.window.windowID);
        EXPECT_EQ(left, (std::vector<uint32_t>{4, 6}));
        for (pid_t ended : desktop.ended)
            EXPECT_GT(ended, 1000);
    }
}

// At clean-up a program of the run that asks whether to keep its changes is answered as a user
// would answer it, with its discard button, and ends by itself; one whose dialog has no such button
// has the dialog closed and is then ended.
TEST_F(WindowManagerSchedule, CleanUpAnswersTheCloseDialogAsAUserWould) {
    struct Row {
        std::string what;
        DialogButtonPresser::Result answer;
        std::vector<uint32_t> closed;
        std::vector<pid_t> ended;
        std::string logged;
    };
    const std::vector<Row> rows = {
        {"the discard button is pressed", DialogButtonPresser::Result::clicked, {30}, {},
         "MovlarkCore: WindowManager: Answered the close dialog of mytool with 'Don't Save'"},
        {"no discard button", DialogButtonPresser::Result::noButton, {30, 31}, {1001},
         "MovlarkCore: WindowManager: mytool shows a dialog ('Save Changes') without a button that closes it "
         "without saving; asking it to close"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        desktop = FakeDesktop();
        desktop.asksToSave = {1001};
        desktop.saveDialogOf[1001] = dialog(31, "Mytool", 1001, "Save Changes");
        desktop.onSpawn = [](FakeDesktop& d, std::size_t) { d.show(window(30, "Mytool", 640, 480, 1001)); };
        std::vector<std::string> offered;
        presser->asked.clear();
        presser->onPress = [&](int32_t pid, const std::vector<std::string>& titles, std::string& pressed) {
            offered = titles;
            if (row.answer == DialogButtonPresser::Result::clicked) {
                pressed = "Don't Save";
                desktop.exit(pid);
            }
            return row.answer;
        };
        X11WindowManager::Seams seams = desktop.seams();
        seams.closeGraceSeconds = 2;
        X11WindowManager wm([](const std::string&) {}, presser, seams);
        wm.openApp("mytool");
        wm.cleanupScriptWindows();
        EXPECT_EQ(desktop.closed, row.closed);
        EXPECT_EQ(desktop.ended, row.ended);
        ASSERT_FALSE(presser->asked.empty());
        EXPECT_EQ(presser->asked.front(), 1001);
        EXPECT_NE(std::find(offered.begin(), offered.end(), "Don't Save"), offered.end());
        EXPECT_EQ(std::find(offered.begin(), offered.end(), "No"), offered.end());
        EXPECT_TRUE(logs.contains(row.logged));
    }
}

} // namespace
} // namespace movlark
