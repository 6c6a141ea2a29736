/*
 * Runs the command-line tool's drive command on a virtual X display and compares its answers with
 * what is really on the screen. A call of drive() is one run of the tool: it takes a block of
 * commands, and the tests read the answers line by line in the same order. What a run remembers of
 * the windows it opened ends with that run, so commands that build on each other must go into one
 * call. The helpers look up windows and focus from the test's own process. For dialogs a small GTK
 * program serves as the target and reports on its output what reached it.
 */
#include "Capture/CaptureWindow.hpp"
#include "Platform/X11Connection.hpp"

#include "support/DBusSession.hpp"
#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <vector>
#include <thread>
#include <string>
#include <optional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Flags go after the "drive" subcommand and before nothing else, while the commands travel
// separately as one text, one command to a line.
test::RunResult drive(const std::string& commands, const std::vector<std::string>& flags = {}) {
    std::vector<std::string> argv{test::devTool().string(), "drive"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    return test::runProgram(argv, commands);
}

// A newline at the end adds no empty entry, so "ok\nok\n" gives two lines. Tests rely on this when
// they compare the number of answers with the number of commands.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// Fetches a new window list on every call, so it can be polled inside test::eventually while
// windows come and go.
std::optional<CaptureWindow> windowWithID(uint32_t id) {
    for (const CaptureWindow& window : CaptureWindow::shareableWindows())
        if (window.windowID == id) return window;
    return std::nullopt;
}

// Returns the first window listed for the process. A window that names no process holds an empty
// optional, which never equals a pid.
std::optional<CaptureWindow> windowOfProcess(pid_t pid) {
    for (const CaptureWindow& window : CaptureWindow::shareableWindows())
        if (window.processID == pid) return window;
    return std::nullopt;
}

// Returns 0, which is no valid window, when the property is missing, has another type or cannot be
// read.
uint32_t activeWindow() {
    X11Connection x;
    xcb_atom_t atom = x.atom("_NET_ACTIVE_WINDOW");
    // The length of 1 is counted in 32-bit units, so a complete answer is exactly 4 bytes long.
    // Anything else has no whole window ID to read.
    auto reply = fetchReply(x.get(), xcb_get_property_reply,
                            xcb_get_property(x.get(), 0, x.root(), atom, XCB_ATOM_WINDOW, 0, 1));
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return 0;
    // The value lies inside the reply's memory, so it is copied out before the reply is released.
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

std::size_t windowCount() {
    return CaptureWindow::shareableWindows().size();
}

// "ok XID X,Y,W,H" → the id and the four numbers.
struct Found {
    uint32_t id = 0;
    double x = 0, y = 0, width = 0, height = 0;
};
// Takes "ok 42 0,0,644,484" apart into ID 42, position 0,0 and size 644 x 484. A bare "ok" has no
// ID and an error line does not start with "ok", so both give nothing.
std::optional<Found> parseFound(const std::string& line) {
    Found found;
    char comma1 = 0, comma2 = 0, comma3 = 0;
    std::istringstream stream(line);
    std::string ok;
    if (!(stream >> ok >> found.id >> found.x >> comma1 >> found.y >> comma2 >> found.width >> comma3 >>
          found.height) ||
        ok != "ok")
        return std::nullopt;
    return found;
}

class DriveWindows : public test::XvfbTest {
protected:
    void SetUp() override {
        // Checked before the base class sets up its display session, since the tests of this class
        // need xterm to have a window at all.
        test::requireProgram("xterm", "xterm");
        XvfbTest::SetUp();
    }
};

TEST_F(DriveWindows, OpenedTerminalIsPreferredResizedAndClosedButAnAdoptedOneStays) {
    // An xterm that was there before: `open-app xterm` only activates it and, with no new
    // window, adopts it.
    test::BackgroundProcess existing({"xterm", "-title", "existing"});
    // Starting the process does not mean its window is mapped. The tool must not run before the
    // window exists, or it would not count as one that was there already.
    ASSERT_TRUE(test::eventually([&] { return windowOfProcess(existing.pid()).has_value(); }, 15s));
    const uint32_t existingID = windowOfProcess(existing.pid())->windowID;

    // Seven commands give seven answers, and the checks below address them by position. They share
    // one run because find-window, resize and cleanup depend on what open-app recorded.
    test::RunResult result = drive("open-app xterm\n"
                                   "open-app Terminal\n"
                                   "find-window terminal\n"
                                   "find-window Terminal\n"
                                   "resize Terminal 640 480\n"
                                   "find-window Terminal\n"
                                   "cleanup\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> out = lines(result.out);
    ASSERT_EQ(out.size(), 7u) << result.out;
    EXPECT_EQ(out[0], "ok");
    EXPECT_EQ(out[1], "ok");
    auto opened = parseFound(out[2]);
    ASSERT_TRUE(opened) << out[2];
    // The terminal opened by the run has to win over the one that was there first, although both
    // match the name.
    EXPECT_NE(opened->id, existingID);
    // The two lookups differ only in the case of the name, so their answers must be equal to the
    // letter.
    EXPECT_EQ(out[3], out[2]);
    EXPECT_EQ(out[4], "ok");
    auto resized = parseFound(out[5]);
    ASSERT_TRUE(resized) << out[5];
    EXPECT_EQ(resized->id, opened->id);
    // resize also moves the window to the top left corner; its command gives only a size.
    EXPECT_EQ(resized->x, 0);
    EXPECT_EQ(resized->y, 0);
    // xterm sizes itself in whole character cells.
    EXPECT_NEAR(resized->width, 640, 20);
    EXPECT_NEAR(resized->height, 480, 30);
    EXPECT_EQ(out[6], "ok");

    // The window disappears some time after it has been asked to close, so its absence is polled
    // for.
    EXPECT_TRUE(test::eventually([&] { return !windowWithID(opened->id); })) << "the opened terminal stays";
    // That a window stays cannot be polled for. The pause gives a close request sent to it by
    // mistake time to take effect before the check.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(windowWithID(existingID)) << "the adopted terminal was closed";
}

TEST_F(DriveWindows, ADesktopEntryStartsWithItsQuotedArgumentWhole) {
    const fs::path home = test::testHome();
    const fs::path argsFile = home / "probe-args.txt";
    const fs::path probe = home / "probe.sh";
    // The script writes each argument on a line of its own, so an argument split at a space would
    // show up as two lines. It then replaces itself with xterm through exec, which keeps the
    // process number, and the window class equals the entry's StartupWMClass.
    std::ofstream(probe) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                         << argsFile.string() << "'\nexec xterm -class MovlarkProbe\n";
    // The entry runs the script directly, so the file needs its execute permission.
    fs::permissions(probe, fs::perms::owner_all);
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(dataHome);
    fs::create_directories(fs::path(dataHome) / "applications");
    // The last quoted argument has four backslashes in the file. The desktop entry format
    // unescapes twice, first the string value and then the quoted argument, so four become two and
    // then one. %U stands for files to open; none are given, so it adds no argument.
    std::ofstream(fs::path(dataHome) / "applications/movlark-probe.desktop")
        << "[Desktop Entry]\nType=Application\nName=Movlark Probe\nStartupWMClass=MovlarkProbe\n"
        << "Exec=" << probe.string() << " \"two words\" plain \"with \\\\\\\\ backslash\" %U\n";

    test::RunResult result = drive("open-app \"movlark probe\"\nfind-window \"Movlark Probe\"\ncleanup\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> out = lines(result.out);
    ASSERT_EQ(out.size(), 3u) << result.out;
    EXPECT_EQ(out[0], "ok");
    EXPECT_TRUE(parseFound(out[1])) << out[1];
    // The script finishes this file before it turns into xterm, so the file is complete once
    // find-window has found the window.
    std::ifstream argsText(argsFile);
    std::stringstream text;
    text << argsText.rdbuf();
    // Three lines for three arguments: the quoted words are kept together, one backslash is left,
    // and %U has left no trace.
    EXPECT_EQ(text.str(), "two words\nplain\nwith \\ backslash\n");
}

// A name goes to the application lookup as plain text and never to a shell. If one of these were
// interpreted, the marker file or an additional terminal would give it away.
TEST_F(DriveWindows, NamesThatAShellWouldReadStartNothing) {
    // Relative names resolve against the tool's working folder, the test's home.
    const fs::path marker = test::testHome() / "marker";
    const std::size_t before = windowCount();
    const std::vector<std::string> names = {
        "xterm; touch marker",
        "$(touch marker)",
        "`touch marker`",
        "xterm\\\" -e touch marker", // a quote inside the name
        "xterm && touch " + marker.string(),
        "sh -c 'touch marker'",
    };
    std::string commands;
    // Each name is put in double quotes so that its spaces stay within one argument of the
    // command.
    for (const std::string& name : names)
        commands += "open-app \"" + name + "\"\n";
    const fs::path previousFolder = fs::current_path();
    fs::current_path(test::testHome());
    test::RunResult result = drive(commands);
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // later tests would then run in the wrong folder.
    fs::current_path(previousFolder);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> out = lines(result.out);
    ASSERT_EQ(out.size(), names.size()) << result.out;
    for (const std::string& line : out)
        EXPECT_EQ(line.rfind("error: Application not found: ", 0), 0u) << line;
    // Gives a command started by mistake the time to create the file before its absence is
    // checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(windowCount(), before);
}

TEST_F(DriveWindows, FinderAsksTheFileManagerForTheHomeFolder) {
    // The bus must be running before the file manager fixture and the tool start, since both have
    // to use the same session bus.
    test::DBusSession bus;
    ASSERT_TRUE(bus.started());
    test::ScopedEnvironment environment;
    environment.set("NO_AT_BRIDGE", "1");
    test::BackgroundProcess manager(
        {"/usr/bin/python3", (test::sourceDir() / "tests/WindowControlX11/file_manager_fixture.py").string()},
        true);
    // open-app must wait for this line, or the request could go out before the file manager is
    // there to answer it.
    ASSERT_EQ(manager.readLine(10s), "ready") << manager.readErrorLine(100ms).value_or("");

    test::RunResult result = drive("open-app Finder\nfind-window finder\ncleanup\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> out = lines(result.out);
    ASSERT_EQ(out.size(), 3u) << result.out << result.err;
    EXPECT_EQ(out[0], "ok");
    // The path is joined on unchanged, so this holds only while the test's home has no characters
    // that a URI would escape, such as spaces.
    EXPECT_EQ(manager.readLine(1s), "show file://" + std::string(std::getenv("HOME")));
    auto shown = parseFound(out[1]);
    ASSERT_TRUE(shown) << out[1];
    // The window belongs to a file manager the run did not start, but it was opened for the run,
    // so cleanup closes it.
    EXPECT_TRUE(test::eventually([&] { return !windowWithID(shown->id); })) << "the folder window stays";
}

// "Safari" opens a window of GNOME Web, the desktop's WebKit browser: the one the run started is
// handed to the script, and clean-up closes it and ends the browser.
TEST_F(DriveWindows, SafariOpensGNOMEWeb) {
    test::requireProgram("epiphany", "epiphany-browser");
    test::DBusSession bus;
    ASSERT_TRUE(bus.started());
    // The memory backend keeps the browser from reading or writing stored desktop settings. A
    // variable set to std::nullopt is removed, so that a value from the surrounding environment
    // does not reach the tool.
    test::ScopedEnvironment environment;
    // WebKit's web-process sandbox cannot start in a test container; the window maps either way.
    environment.set("NO_AT_BRIDGE", "1")
        .set("GSETTINGS_BACKEND", "memory")
        .set("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1")
        .set("MOVLARK_WEBKIT_BROWSER", std::nullopt);
    test::RunResult result = drive("open-app Safari\nfind-window Safari\ncleanup\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> out = lines(result.out);
    ASSERT_EQ(out.size(), 3u) << result.out << result.err;
    EXPECT_EQ(out[0], "ok");
    const std::optional<Found> found = parseFound(out[1]);
    ASSERT_TRUE(found) << out[1];
    EXPECT_EQ(out[2], "ok");
    // Looks for windows by application and not by the ID found above, so a second browser window
    // left open would fail the test as well.
    EXPECT_TRUE(test::eventually([&] {
        for (const CaptureWindow& window : CaptureWindow::shareableWindows())
            if (window.applicationName == "Epiphany") return false;
        return true;
    })) << "GNOME Web's window stays after clean-up";
}

// Runs a GTK program as the target and reads its output. A dialog response is reported there as a
// line, so silence for a set time shows that nothing reached it.
class DriveDialogs : public test::XvfbTest {
protected:
    std::unique_ptr<test::BackgroundProcess> fixture;

    void start(bool withDialog) {
        std::vector<std::string> argv{
            "/usr/bin/python3", (test::sourceDir() / "tests/WindowControlX11/dialog_fixture.py").string()};
        if (withDialog) argv.push_back("--dialog");
        // Must be set before the process is created, because a child takes over the environment as
        // it is at that moment. It keeps GTK from connecting to the accessibility bus.
        environment.set("NO_AT_BRIDGE", "1");
        fixture = std::make_unique<test::BackgroundProcess>(argv, true);
        // The program prints "ready" when it is up; without waiting for that, a command could look
        // for its window too early.
        auto ready = fixture->readLine(10s);
        ASSERT_EQ(ready, "ready") << "the GTK fixture did not start (python3-gi, gir1.2-gtk-3.0): "
                                  << fixture->readErrorLine(100ms).value_or("");
        // Let the window manager settle focus on the new window.
        std::this_thread::sleep_for(300ms);
    }
    // A member rather than a local variable of start(), so that tests can change variables before
    // calling it and the changes last until the test ends.
    test::ScopedEnvironment environment;
};

// A program that shows a tool palette beside its main window is opened and handed its main
// window, and nothing ends it; a program that shows only a question box is found by name all the
// same (the box is its window).
TEST_F(DriveDialogs, APaletteIsNoDialogAndAQuestionBoxIsFoundByName) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(dataHome);
    fs::create_directories(fs::path(dataHome) / "applications");
    std::ofstream(fs::path(dataHome) / "applications/movlark-palette.desktop")
        << "[Desktop Entry]\nType=Application\nName=Palette Fixture\nStartupWMClass=Movlark-dialog-fixture\n"
        << "Exec=/usr/bin/python3 " << (test::sourceDir() / "tests/WindowControlX11/dialog_fixture.py").string()
        << " --palette\n";
    environment.set("NO_AT_BRIDGE", "1");
    // Leaves out cleanup on purpose: the program has to live on so that its windows can be
    // examined from here.
    test::RunResult opened = drive("open-app \"Palette Fixture\"\nfind-window \"Palette Fixture\"\n");
    ASSERT_EQ(opened.exitCode, 0) << opened.err;
    std::vector<std::string> out = lines(opened.out);
    ASSERT_EQ(out.size(), 2u) << opened.out;
    EXPECT_EQ(out[0], "ok");
    const std::optional<Found> found = parseFound(out[1]);
    ASSERT_TRUE(found) << out[1];
    const std::optional<CaptureWindow> main = windowWithID(found->id);
    ASSERT_TRUE(main && main->processID);
    EXPECT_EQ(main->title, "Fixture main");
    std::optional<CaptureWindow> palette;
    // Matching both process and title makes sure that the palette of this very program is
    // examined.
    for (const CaptureWindow& window : CaptureWindow::shareableWindows())
        if (window.processID == main->processID && window.title == "Fixture palette") palette = window;
    ASSERT_TRUE(palette) << "no palette beside the main window";
    EXPECT_FALSE(palette->isMainWindow);
    EXPECT_FALSE(palette->isDialog);
    // The palette is tied to the main window just as a dialog would be, yet isDialog is false. The
    // link alone must not make a window a dialog.
    EXPECT_EQ(palette->transientFor, found->id);
    // Allows time for a mistaken ending of the program to show before the window is looked up
    // again.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(windowWithID(found->id)) << "the program with a palette was ended";
    ::kill(*main->processID, SIGTERM); // started for this test; `cleanup` was not asked for

    // Only a question box: it is the program's window.
    fixture = std::make_unique<test::BackgroundProcess>(
        std::vector<std::string>{"/usr/bin/python3",
                                 (test::sourceDir() / "tests/WindowControlX11/dialog_fixture.py").string(),
                                 "--question"},
        true);
    ASSERT_EQ(fixture->readLine(10s), "ready");
    // A run of its own that opened nothing, so no window is recorded and the plain lookup by name
    // has to find the box.
    out = lines(drive("find-window movlark-dialog-fixture\n").out);
    ASSERT_EQ(out.size(), 1u);
    const std::optional<Found> question = parseFound(out[0]);
    ASSERT_TRUE(question) << out[0];
    const std::optional<CaptureWindow> box = windowWithID(question->id);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, "Fixture question");
    EXPECT_TRUE(box->isDialog);
}

TEST_F(DriveDialogs, EscapeGoesOnlyToAnExistingDialog) {
    start(false);
    test::RunResult result = drive("dismiss-dialog movlark-dialog-fixture\n");
    EXPECT_EQ(result.out, "ok\n");
    // The dialog command answers "ok" even without a dialog, so only the program's silence proves
    // that no key was sent.
    EXPECT_EQ(fixture->readLine(700ms), std::nullopt) << "a key reached the main window";
}

TEST_F(DriveDialogs, EscapeDismissesTheDialogAndFocusReturns) {
    test::requireProgram("xterm", "xterm");
    start(true);
    // Another application is in front while the dialog waits behind it.
    test::BackgroundProcess other({"xterm", "-title", "other"});
    // The test is about focus returning, so the terminal must really be the active window before
    // the tool runs.
    ASSERT_TRUE(test::eventually(
        [&] {
            auto window = windowOfProcess(other.pid());
            return window && activeWindow() == window->windowID;
        },
        15s));
    const uint32_t otherID = windowOfProcess(other.pid())->windowID;

    test::RunResult result = drive("dismiss-dialog movlark-dialog-fixture\n");
    EXPECT_EQ(result.out, "Dismissed dialog in movlark-dialog-fixture — sent Escape\nok\n") << result.err;
    // GTK reports -4, its delete-event response, when a dialog is closed with Escape instead of by
    // one of its buttons.
    EXPECT_EQ(fixture->readLine(3s), "dialog response -4");
    // The window manager changes focus on its own time, so the active window is polled and not
    // read once.
    EXPECT_TRUE(test::eventually([&] { return activeWindow() == otherID; }, 15s))
        << "active " << activeWindow() << ", expected " << otherID << "\n"
        << result.err;
}

TEST_F(DriveDialogs, NamedButtonsNeedTheAccessibilityBus) {
    // Removed before start(), so both the dialog program and the tool run without a session bus
    // address.
    environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    start(true);
    const std::string warning =
        "Warning: Accessibility is required to run dismiss-dialog: the accessibility bus (AT-SPI) cannot be "
        "reached. Install at-spi2-core and run inside a desktop session with a D-Bus session bus "
        "(DBUS_SESSION_BUS_ADDRESS set). Then re-run.";
    // The command still answers "ok" after the warning, so a script goes on. Both texts are
    // expected on standard output.
    EXPECT_EQ(drive("dismiss-dialog movlark-dialog-fixture OK\n").out, warning + "\nok\n");
    // The flag drops the warning and leaves the answer. The same dialog serves both runs, because
    // neither may close it.
    EXPECT_EQ(drive("dismiss-dialog movlark-dialog-fixture OK\n", {"--quiet"}).out, "ok\n");
    // With a button named there is no falling back to Escape: the dialog must have had no response
    // from either run.
    EXPECT_EQ(fixture->readLine(500ms), std::nullopt) << "the dialog was touched";
}

} // namespace
} // namespace movlark
