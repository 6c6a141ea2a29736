// `movlark run` with mousepad, an editor that keeps a session and offers to restore it when it was
// ended uncleanly, on a private X server with an accessibility bus and a real settings store in the
// test's home: a run answers the editor's own close dialog, so the next run (and the user's next
// start) finds a plain editor, and an editor that opens with a prompt in front is never recorded
// as the editor. With the user's own mousepad or FeatherPad open, the run works in a window of
// its own and leaves the user's as it was.
#include "Capture/CaptureWindow.hpp"
#include "Decoding/GIFDecoder.hpp"
#include "Driving/ATSPIBus.hpp"
#include "Driving/ATSPINode.hpp"
#include "Driving/AXNode.hpp"
#include "Types/GIFFile.hpp"
#include "Types/Image.hpp"
#include "support/AtspiSession.hpp"
#include "support/Eventually.hpp"
#include "support/ProcessesOnDisplay.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

// The windows of a process on screen: its main windows and its dialogs.
struct ProcessWindows {
    std::vector<CaptureWindow> main;
    std::vector<CaptureWindow> dialogs;
};

ProcessWindows windowsOf(pid_t pid) {
    ProcessWindows found;
    for (const CaptureWindow& window : CaptureWindow::onScreenWindows())
        if (window.processID == pid) (window.isMainWindow ? found.main : found.dialogs).push_back(window);
    return found;
}

// Dark pixels (text) in the top-left part of a picture, below an editor's menu and bar.
int darkPixels(const Image& picture) {
    int dark = 0;
    for (int y = 0; y < std::min(picture.height(), 160); ++y)
        for (int x = 0; x < std::min(picture.width(), 320); ++x) {
            const std::array<uint8_t, 4> p = picture.pixelBGRA(x, y);
            if (p[0] < 90 && p[1] < 90 && p[2] < 90) ++dark;
        }
    return dark;
}

bool samePicture(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixelBGRA(x, y) != b.pixelBGRA(x, y)) return false;
    return true;
}

class EditorSessionRun : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        mousepad_ = requireProgram("mousepad", "mousepad");
        xdotool_ = requireProgram("xdotool", "xdotool");
        atspi_ = std::make_unique<AtspiSession>();
        ASSERT_TRUE(atspi_->started());
    }
    void TearDown() override {
        atspi_.reset();
        XvfbTest::TearDown();
    }

    static RunResult run(const fs::path& folder, const std::string& script) {
        std::ofstream(folder / "demo.mvlk") << script;
        return runProgram(
            {"sh", "-c", "cd \"$1\" && exec \"$2\" run demo.mvlk", "sh", folder.string(), hostTool});
    }

    // Starts the editor (mousepad unless another is named) as a user would and waits for its first
    // window; none when none came.
    std::optional<ProcessWindows> startByHand(std::unique_ptr<BackgroundProcess>& process,
                                              const fs::path& editor = {}) {
        process = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{(editor.empty() ? mousepad_ : editor).string()});
        ProcessWindows shown;
        if (!eventually(
                [&] {
                    shown = windowsOf(process->pid());
                    return !shown.main.empty() || !shown.dialogs.empty();
                },
                30s))
            return std::nullopt;
        std::this_thread::sleep_for(1s); // a prompt comes before the window, never after it
        return windowsOf(process->pid());
    }

    fs::path mousepad_;
    fs::path xdotool_;
    std::unique_ptr<AtspiSession> atspi_;
    ScopedEnvironment environment_;
};

// Three runs in a row from this test's fresh home each record mousepad's own window with the line
// that run typed: the editor ends normally at each clean-up (its "Save Changes" dialog answered),
// so no later start raises the restore prompt, which a run once recorded as the editor.
TEST_F(EditorSessionRun, RunsInARowEachRecordTheEditorWithTheirOwnLine) {
    std::vector<Image> lastPictures;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("run " + std::to_string(round));
        const fs::path folder = makeTempDir("run");
        const RunResult result =
            run(folder, "set output \"out.gif\"\nopen \"mousepad\"\n"
                        "capture-window app \"mousepad\" as $w\nrecord $w continue\nwait 0.5\n"
                        "type \"a line from run " +
                            std::to_string(round) + "\"\nwait 0.5\nstop\n");
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        const GIFFile gif = GIFDecoder::decode(folder / "out.gif");
        ASSERT_GE(gif.frameCount(), 2u) << result.out;
        // The editor's window, not the 550×150 prompt.
        EXPECT_GE(gif.pixelWidth, 400);
        EXPECT_GE(gif.pixelHeight, 300);
        const Image first = gif.frames.image(0);
        const Image last = gif.frames.image(gif.frameCount() - 1);
        EXPECT_GT(darkPixels(last), darkPixels(first) + 100)
            << "the typed line is not in the recording (" << gif.frameCount() << " frames)\n"
            << result.out;
        for (const Image& earlier : lastPictures)
            EXPECT_FALSE(samePicture(last, earlier)) << "two runs recorded the same last picture";
        lastPictures.push_back(last);
        EXPECT_TRUE(eventually([] { return processesOnDisplay("mousepad").empty(); }, 10s))
            << "the run left mousepad running\n"
            << result.out << result.err;
    }

    // The user's next start is a plain editor.
    std::unique_ptr<BackgroundProcess> user;
    const std::optional<ProcessWindows> shown = startByHand(user);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->main.empty());
    EXPECT_TRUE(shown->dialogs.empty()) << "mousepad raised '" << shown->dialogs.front().title << "'";
}

// An editor that was ended by signal with unsaved text opens with its restore prompt: the run says so on the
// `open` line and fails, records nothing, leaves no editor of its own, and leaves the prompt (and
// the text it would restore) to the user.
TEST_F(EditorSessionRun, AnEditorOpeningWithAPromptFailsTheOpenLine) {
    std::unique_ptr<BackgroundProcess> user;
    std::optional<ProcessWindows> shown = startByHand(user);
    ASSERT_TRUE(shown && !shown->main.empty());
    runProgram({xdotool_.string(), "windowactivate", "--sync", std::to_string(shown->main.front().windowID)});
    runProgram({xdotool_.string(), "type", "unsaved words"});
    // Ended by signal a moment after the typing (as runs once ended it), the editor keeps the text
    // for its next start.
    std::this_thread::sleep_for(3s);
    ::kill(user->pid(), SIGTERM);
    ASSERT_TRUE(user->wait(10s));

    const fs::path folder = makeTempDir("run");
    const RunResult result =
        run(folder, "set output \"out.gif\"\nopen \"mousepad\"\ncapture-window app \"mousepad\" "
                    "as $w\nrecord $w duration 1\n");
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(result.err,
              "Line 2: mousepad opened with a dialog ('Mousepad') in front of its window: answer it in "
              "mousepad yourself, then re-run\n");
    EXPECT_FALSE(fs::exists(folder / "out.gif"));
    EXPECT_TRUE(eventually([] { return processesOnDisplay("mousepad").empty(); }, 10s));

    shown = startByHand(user);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->main.empty());
    EXPECT_FALSE(shown->dialogs.empty()) << "the restore prompt is gone";
}

// The tabs and the texts of the editors' text areas that process `pid` shows, read through its
// accessibility tree; none when it is not on the accessibility bus.
struct EditorContents {
    int tabs = 0;
    std::vector<std::string> texts;
};

std::optional<EditorContents> contentsOf(pid_t pid) {
    const std::shared_ptr<ATSPIBus> bus = ATSPIBus::shared();
    if (!bus) return std::nullopt;
    const std::optional<ATSPIBus::Application> application = bus->application(pid);
    if (!application) return std::nullopt;
    EditorContents found;
    std::vector<std::shared_ptr<AXNode>> level{std::make_shared<ATSPINode>(bus, application->ref)};
    while (!level.empty()) {
        std::vector<std::shared_ptr<AXNode>> next;
        for (const AXNodeReading& node : level.front()->readLevel(level)) {
            if (node.role == "AXPageTab") ++found.tabs;
            if ((node.role == "AXTextArea" || node.role == "AXTextField") && !node.title.empty())
                found.texts.push_back(node.title);
            next.insert(next.end(), node.children.begin(), node.children.end());
        }
        level = std::move(next);
    }
    return found;
}

bool holds(const EditorContents& contents, const std::string& text) {
    return std::find(contents.texts.begin(), contents.texts.end(), text) != contents.texts.end();
}

// How many times `text` occurs in `haystack`.
int occurrences(const std::string& haystack, const std::string& text) {
    int found = 0;
    for (std::size_t at = haystack.find(text); at != std::string::npos;
         at = haystack.find(text, at + text.size()))
        ++found;
    return found;
}

// The user's editor holds unsaved text: each `open` (or `target app`) of the editor in a run starts
// it again, which makes the running editor open a new window (mousepad, and FeatherPad, which
// opens a tab in its window unless asked for one); the run records and types only there, and at
// its end closes every window it opened, one after another, each "Save Changes" dialog answered.
// The user's window keeps its one tab and its text; the editor runs on. Another name of the
// editor (FeatherPad's fpad) is the editor.
TEST_F(EditorSessionRun, TheUsersUnsavedDocumentIsLeftAlone) {
    environment_.set("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"); // FeatherPad on the accessibility bus
    // Each row ends the user's editor by signal; with its settings kept in memory, the next row's
    // start raises no prompt to restore the session that left unsaved text.
    environment_.set("GSETTINGS_BACKEND", "memory");
    struct Row {
        const char* program;                 // the user's editor, and its package
        std::string name;                    // as the script names it
        std::vector<std::string> statements; // each opens a window of the run's
    };
    const std::vector<Row> rows = {
        {"mousepad", "mousepad", {"open"}},
        {"mousepad", "mousepad", {"open", "open"}},
        {"featherpad", "featherpad", {"open"}},
        {"featherpad", "FeatherPad", {"open", "open"}},
        {"featherpad", "fpad", {"open", "target app"}},
    };
    for (const Row& row : rows) {
        const std::string& name = row.name;
        SCOPED_TRACE(name + " opened " + std::to_string(row.statements.size()) + " times");
        std::unique_ptr<BackgroundProcess> user;
        const std::optional<ProcessWindows> shown =
            startByHand(user, requireProgram(row.program, row.program));
        ASSERT_TRUE(shown && shown->main.size() == 1u && shown->dialogs.empty());
        const uint32_t userWindow = shown->main.front().windowID;
        runProgram({xdotool_.string(), "windowactivate", "--sync", std::to_string(userWindow)});
        runProgram({xdotool_.string(), "type", "--delay", "30", "the user's own words"});
        std::string userTitle;
        ASSERT_TRUE(eventually(
            [&] {
                const ProcessWindows now = windowsOf(user->pid());
                userTitle = now.main.empty() ? "" : now.main.front().title;
                return userTitle.starts_with("*");
            },
            10s))
            << userTitle;
        std::optional<EditorContents> before;
        ASSERT_TRUE(eventually(
            [&] {
                before = contentsOf(user->pid());
                return before && holds(*before, "the user's own words");
            },
            20s))
            << row.program << " shows no such text on the accessibility bus";
        EXPECT_EQ(before->tabs, 1);

        const fs::path folder = makeTempDir("run");
        std::string script = "set output \"out.gif\"\n";
        for (const std::string& statement : row.statements) {
            script += statement + " \"" + name + "\"\n";
            if (&statement == &row.statements.front())
                script += "capture-window app \"" + name + "\" as $w\nrecord $w continue\n";
            script +=
                "wait 0.5\ntype \"typed by the run\"\nwait 0.3\nrun \"xdotool getactivewindow >> active\"\n";
        }
        const RunResult result = run(folder, script + "stop\n");
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        // Each statement typed into a window of its own, none the user's.
        std::set<std::string> typedInto;
        std::istringstream active(readFileText(folder / "active"));
        for (std::string window; std::getline(active, window);)
            typedInto.insert(window);
        EXPECT_EQ(typedInto.size(), row.statements.size());
        EXPECT_FALSE(typedInto.count(std::to_string(userWindow))) << "typed into the user's window";
        EXPECT_EQ(result.out.find("Note: " + name + " opened no new window"), std::string::npos)
            << result.out;
        EXPECT_EQ(result.out.find("(ID: " + std::to_string(userWindow) + ")"), std::string::npos)
            << "the run recorded the user's window\n"
            << result.out;
        // The run's windows are gone, each dialog answered and said so once; the user's editor keeps
        // its one window, its one tab and its text.
        ProcessWindows after;
        std::optional<EditorContents> contents;
        EXPECT_TRUE(eventually(
            [&] {
                after = windowsOf(user->pid());
                contents = contentsOf(user->pid());
                return after.main.size() == 1u && after.dialogs.empty() && contents && contents->tabs == 1;
            },
            10s))
            << after.main.size() << " windows, " << after.dialogs.size() << " dialogs, "
            << (contents ? contents->tabs : -1) << " tabs\n"
            << result.out << result.err;
        EXPECT_EQ(occurrences(result.err, "Answered the close dialog of " + name), int(row.statements.size()))
            << result.err;
        EXPECT_EQ(result.err.find("left for the user"), std::string::npos) << result.err;
        ASSERT_FALSE(after.main.empty());
        EXPECT_EQ(after.main.front().windowID, userWindow);
        EXPECT_EQ(after.main.front().title, userTitle);
        ASSERT_TRUE(contents);
        EXPECT_TRUE(holds(*contents, "the user's own words"));
        EXPECT_FALSE(holds(*contents, "typed by the run"));
        EXPECT_EQ(processesOnDisplay(row.program), std::set<pid_t>{user->pid()});
        if (name != row.program) EXPECT_TRUE(processesOnDisplay(name).empty());
        user.reset();
    }
}

// An open that fails after the user's running FeatherPad opened a window for it (an entry whose
// window class is not the one FeatherPad's windows carry, so the run cannot take the window) leaves
// FeatherPad with only the user's window; FeatherPad runs on.
TEST_F(EditorSessionRun, AFailedOpenLeavesNoWindowInTheUsersEditor) {
    environment_.set("GSETTINGS_BACKEND", "memory");
    const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / "notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Notes\nExec=featherpad\nStartupWMClass=NotesWindow\n";
    std::unique_ptr<BackgroundProcess> user;
    const std::optional<ProcessWindows> shown = startByHand(user, requireProgram("featherpad", "featherpad"));
    ASSERT_TRUE(shown && shown->main.size() == 1u && shown->dialogs.empty());
    const uint32_t userWindow = shown->main.front().windowID;

    const RunResult result = run(makeTempDir("run"), "open \"Notes\"\n");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("Line 1: Window not found: Notes was started but showed no window"),
              std::string::npos)
        << result.out << result.err;
    EXPECT_NE(result.err.find("for the launch that failed; closing it"), std::string::npos) << result.err;
    ProcessWindows after;
    EXPECT_TRUE(eventually(
        [&] {
            after = windowsOf(user->pid());
            return after.main.size() == 1u && after.dialogs.empty();
        },
        10s))
        << after.main.size() << " windows, " << after.dialogs.size() << " dialogs\n"
        << result.out << result.err;
    ASSERT_FALSE(after.main.empty());
    EXPECT_EQ(after.main.front().windowID, userWindow);
    EXPECT_EQ(processesOnDisplay("featherpad"), std::set<pid_t>{user->pid()});
}

// A run ended by SIGTERM while the editor holds the text it typed closes the editor as a run's end
// does: its "Save Changes" dialog is answered, so the user's next start is a plain editor, not
// one that offers to restore a session that ended by signal.
TEST_F(EditorSessionRun, ATerminatedRunAnswersTheEditorsCloseDialog) {
    const fs::path folder = makeTempDir("run");
    std::ofstream(folder / "demo.mvlk")
        << "set output \"out.gif\"\nopen \"mousepad\"\n"
           "capture-window app \"mousepad\" as $w\nrecord $w continue\nwait 0.5\n"
           "type \"unsaved text\"\nrun \"touch typed\"\nwait 60\n";
    BackgroundProcess run(
        {"sh", "-c", "cd \"$1\" && exec \"$2\" run demo.mvlk", "sh", folder.string(), hostTool}, true);
    ASSERT_TRUE(eventually([&] { return fs::exists(folder / "typed") || run.ended(); }, 60s));
    ASSERT_FALSE(run.ended()) << run.readRest(1s);
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    EXPECT_EQ(run.wait(60s), 128 + SIGTERM);
    EXPECT_TRUE(eventually([] { return processesOnDisplay("mousepad").empty(); }, 10s));
    EXPECT_FALSE(fs::exists(folder / "out.gif"));

    std::unique_ptr<BackgroundProcess> user;
    const std::optional<ProcessWindows> shown = startByHand(user);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->main.empty());
    EXPECT_TRUE(shown->dialogs.empty()) << "mousepad raised '" << shown->dialogs.front().title << "'";
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
