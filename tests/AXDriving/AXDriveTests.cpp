/*
 * Runs the developer tool's drive command and the host tool's script runner as separate processes
 * against a GTK fixture program on a test display and accessibility bus. Most tests check two
 * sides: the replies the tool prints for its commands, and the lines the fixture prints when it
 * has really been clicked, filled or answered. AXDrive brings up the display, then the bus, and
 * each test calls start() for the fixture before using pid() or fixturePrints(). The test without
 * a bus stands outside that class.
 */
#include "support/AtspiSession.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// A final newline adds no empty entry, while blank lines in the middle are kept, so indexes match
// the printed lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// All the commands go to a single run of the tool, so a driver chosen by an ax line serves the
// lines after it.
test::RunResult drive(const std::string& commands) {
    return test::runProgram({test::devTool().string(), "drive"}, commands);
}

// Lines of the fixture until `expected` (inclusive), or all it printed within the time.
bool fixturePrints(test::BackgroundProcess& fixture, const std::string& expected,
                   std::chrono::milliseconds timeout, std::string& seen) {
    // One deadline covers all the lines read, so a fixture that keeps printing other things cannot
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto line = fixture.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!line) break;
        // Lines read here are used up, and a later call goes on from the next one. Tests must
        // therefore expect lines in the order the fixture prints them; seen collects the skipped
        // ones for the failure message.
        seen += *line + "\n";
        if (*line == expected) return true;
    }
    return false;
}

// A display, an accessibility bus and the GTK fixture on them.
class AXDrive : public test::XvfbTest {
protected:
    void SetUp() override {
        // The display comes first, because the bus session and the fixture are started on it.
        XvfbTest::SetUp();
        atspi = std::make_unique<test::AtspiSession>();
        ASSERT_TRUE(atspi->started());
    }
    void TearDown() override {
        // Torn down in reverse order, so the fixture goes while its bus and display still exist.
        fixture.reset();
        atspi.reset();
        XvfbTest::TearDown();
    }
    void start(const std::vector<std::string>& arguments) {
        fixture = atspi->startFixture(arguments);
        ASSERT_TRUE(fixture);
        // The window manager activates the new window (the driver's root) shortly after mapping.
        std::this_thread::sleep_for(300ms);
    }
    std::string pid() const { return std::to_string(fixture->pid()); }

    std::unique_ptr<test::AtspiSession> atspi;
    std::unique_ptr<test::BackgroundProcess> fixture;
};

TEST_F(AXDrive, ElementVerbsReachTheApplication) {
    // The late button is absent at first and appears some time after OK is clicked, which gives
    // wait-for something to wait for.
    start({"--controls", "--late-button"});
    test::RunResult result = drive("ax " + pid() +
                                   "\n"
                                   "list 20\n"
                                   "click role:AXButton/OK\n"
                                   "resolve role:AXButton/Later\n"
                                   "wait-for role:AXButton/Later 5\n"
                                   "fill role:AXTextField \"héllo wörld\"\n"
                                   "fill \"role:AXStaticText/Enable sync\" x\n"
                                   "resolve css:#x\n"
                                   "navigate https://example.com\n"
                                   "region\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> out = lines(result.out);
    ASSERT_GE(out.size(), 3u) << result.out;
    EXPECT_EQ(out[0], "ok");

    // The listing: ROLE TEXT SELECTOR RECT lines, then "ok N".
    std::size_t end = 1;
    // The listing has no fixed length, so its end is found by the first line that starts with "ok
    // " or "error". The search begins at 1, after the bare "ok" that answers the ax command.
    while (end < out.size() && out[end].rfind("ok ", 0) != 0 && out[end].rfind("error", 0) != 0)
        ++end;
    ASSERT_LT(end, out.size()) << result.out;
    std::string listing;
    for (std::size_t i = 1; i < end; ++i)
        listing += out[i] + "\n";
    // The closing count must equal the rows before it: with 12 rows, end is 13 and the line reads
    // "ok 12".
    EXPECT_EQ(out[end], "ok " + std::to_string(end - 1));
    EXPECT_NE(listing.find("AXButton\tOK\trole:AXButton/OK\t"), std::string::npos) << listing;
    EXPECT_NE(listing.find("AXCheckBox\tEnable sync\trole:AXCheckBox/Enable sync\t"), std::string::npos)
        << listing;

    const std::vector<std::string> rest(out.begin() + static_cast<std::ptrdiff_t>(end) + 1, out.end());
    // One reply for each of the eight commands after list, in order, so rest[0] answers the click
    // and rest[7] answers region. Failed commands do not end the run: the four errors stand among
    // successes, and the exit code is still 0.
    ASSERT_EQ(rest.size(), 8u) << result.out << result.err;
    EXPECT_EQ(rest[0].rfind("ok ", 0), 0u) << rest[0];
    // resolve looks once and fails, while the wait-for after it, with the same selector, succeeds
    // once the button has appeared.
    EXPECT_EQ(rest[1], "error: Element not found: Later") << "the late button was there before the click";
    EXPECT_EQ(rest[2].rfind("ok ", 0), 0u) << rest[2];
    EXPECT_EQ(rest[3].rfind("ok ", 0), 0u) << rest[3];
    EXPECT_EQ(rest[4], "error: Element does not support direct value-setting");
    EXPECT_EQ(rest[5], "error: Unsupported: css: selectors require Chrome (Phase 2)");
    EXPECT_EQ(rest[6], "error: Unsupported: navigate requires a Chrome (browser) session");
    EXPECT_EQ(rest[7].rfind("ok ", 0), 0u) << rest[7];
    EXPECT_NE(rest[7], "ok 0,0,0,0") << "the window has no frame";

    std::string seen;
    // The click is awaited before the text because the commands ran in that order; swapped, the
    // first call would read past the line the second one needs.
    EXPECT_TRUE(fixturePrints(*fixture, "clicked OK", 2s, seen)) << seen;
    EXPECT_TRUE(fixturePrints(*fixture, "text héllo wörld", 2s, seen)) << seen;
}

TEST_F(AXDrive, AProcessWithoutAnApplicationFindsNothing) {
    start({"--controls"});
    // This test process is not on the accessibility bus.
    test::RunResult result = drive("ax " + std::to_string(::getpid()) + "\nlist 5\nresolve OK\nregion\n");
    // Attaching to such a process is not an error in itself: ax answers ok, the list is empty and
    // the region is all zeros. Only resolving an element fails.
    EXPECT_EQ(result.out, "ok\nok 0\nerror: Element not found: OK\nok 0,0,0,0\n") << result.err;
}

TEST_F(AXDrive, DialogButtonsArePressedByName) {
    // One command with the line the tool must print and the line the fixture must print when its
    // dialog closes. No response means that the dialog has to stay open.
    struct Row {
        std::string command;
        std::string printed;
        std::optional<std::string> response;
        std::vector<std::string> arguments = {"--dialog"};
    };
    const std::string app = "movlark-dialog-fixture";
    // The DELETE row gets the same response as Delete, so case is ignored in matching, while the
    // message repeats the name as it was typed. The Remove rows name a button the dialog lacks and
    // expect a warning, still followed by ok.
    const std::vector<Row> rows = {
        // The dialog's button, not the same-named one of the window behind it.
        {"click-button " + app + " OK",
         "Clicked 'OK' in " + app + " dialog",
         "dialog response -5",
         {"--dialog", "--controls"}},
        // Titles are compared, never read as script.
        {"click-button " + app + " \"Keep \\\"both\\\"\"", "Clicked 'Keep \"both\"' in " + app + " dialog",
         "dialog response 3"},
        {"click-button " + app + " Delete", "Clicked 'Delete' in " + app + " dialog", "dialog response 2"},
        {"dismiss-dialog " + app + " Cancel", "Dismissed dialog in " + app + " — clicked 'Cancel'",
         "dialog response -6"},
        {"click-button " + app + " DELETE", "Clicked 'DELETE' in " + app + " dialog", "dialog response 2"},
        {"click-button " + app + " Remove",
         "Warning: click-button-in-dialog found no 'Remove' button in a dialog of " + app, std::nullopt},
        {"dismiss-dialog " + app + " Remove",
         "Warning: dismiss-dialog found no 'Remove' button in a dialog of " + app, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        start(row.arguments);
        test::RunResult result = drive(row.command + "\n");
        EXPECT_EQ(result.out, row.printed + "\nok\n") << result.err;
        std::string seen;
        // With a response expected, no "clicked" line may come before it, as that would mean the
        // button in the window behind was pressed. Without one, half a second of silence shows
        // that the dialog was left alone.
        if (row.response) {
            EXPECT_TRUE(fixturePrints(*fixture, *row.response, 3s, seen)) << seen;
            EXPECT_EQ(seen.find("clicked"), std::string::npos) << seen;
        } else
            EXPECT_EQ(fixture->readLine(500ms), std::nullopt) << "the dialog answered";
        // Dropped before the next row starts its own: the assignment in start() would launch the
        // new fixture while the old one was still held, and the commands find their target by a
        // name both share.
        fixture.reset();
    }
}

TEST(AXDriveWithoutBus, ApplicationsNeedTheAccessibilityBus) {
    test::ScopedEnvironment environment;
    // With the session bus address unset the ax command is refused, so no driver exists and list
    // fails with an error of its own.
    environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    test::RunResult result = drive("ax 1\nlist 5\n");
    EXPECT_EQ(result.out, "error: Permission denied: Accessibility permission is required to drive apps\n"
                          "error: no driver: start one with browser URL [PORT] or ax PID\n")
        << result.err;
}

// A demo script attaches to the running application by name and drives it by element through
// `movlark run`; without an accessibility bus the attach is refused with the permission text.
TEST_F(AXDrive, ScriptSessionDrivesTheApplication) {
    start({"--controls"});
    const auto folder = test::makeTempDir("script");
    const std::string app = "movlark-dialog-fixture";
    const std::string script = (folder / "drive.mvlk").string();
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before the tool reads it. Its second line is the target, the line number the refusal
    // below must name.
    std::ofstream(script) << "set output \"" << (folder / "out.gif").string() << "\"\n"
                          << "target app \"" << app << "\" as $w\n"
                          << "click \"text:OK\"\n"
                             "fill role:AXTextField \"hello\"\n"
                             "record $w duration 0.5\n";
    test::RunResult run = test::runProgram({MOVLARK_HOST_TOOL, "run", script});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Attached demo session to " + app + " (window "), std::string::npos) << run.out;
    // The click and fill need the bus, so a successful exit alone is not enough: the run must not
    // have reported the application as missing from it.
    EXPECT_EQ(run.out.find("did not appear on the accessibility bus"), std::string::npos) << run.out;
    std::string seen;
    EXPECT_TRUE(fixturePrints(*fixture, "clicked OK", 5s, seen)) << seen;
    EXPECT_TRUE(fixturePrints(*fixture, "text hello", 5s, seen)) << seen;

    test::ScopedEnvironment noBus;
    // The same script runs again with each way to a bus cut off: no AT-SPI address, a session
    // address naming a socket that was never created, and a runtime directory that holds no bus
    // socket. The fixture is still running, so only the bus is missing.
    noBus.set("AT_SPI_BUS_ADDRESS", std::nullopt);
    noBus.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string());
    noBus.set("XDG_RUNTIME_DIR", folder.string());
    test::RunResult refused = test::runProgram({MOVLARK_HOST_TOOL, "run", "--quiet", script});
    EXPECT_EQ(refused.exitCode, 1);
    const std::vector<std::string> errors = lines(refused.err);
    ASSERT_FALSE(errors.empty());
    // Only the last error line is compared, so other messages may come before it.
    EXPECT_EQ(errors.back(), "Line 2: Accessibility is required to drive " + app +
                                 ": the accessibility bus (AT-SPI) cannot be reached. Install at-spi2-core and "
                                 "run inside a desktop session with a D-Bus session bus "
                                 "(DBUS_SESSION_BUS_ADDRESS set). Then re-run.");
}

} // namespace
} // namespace movlark
