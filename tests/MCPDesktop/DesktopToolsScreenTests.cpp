// The input, window and info tools of `movlark mcp-server` on a private X server (Xvfb +
// openbox), with xev as the witness of what a client receives.
#include "Capture/CaptureWindow.hpp"
#include "MCP/MCPTestSupport.hpp"
#include "MCP/Tools/RecordingTools.hpp"
#include "Platform/TempFolder.hpp"
#include "Platform/X11Connection.hpp"
#include "support/ActiveWindow.hpp"
#include "support/Eventually.hpp"
#include "support/MCPServerProcess.hpp"
#include "support/XevWindow.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include <regex>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
using Reply = test::MCPServerProcess::ToolResult;

constexpr const char* kSuccess = "{\n  \"success\" : true\n}";

// One key or button event as xev prints it.
struct XevEvent {
    std::string type; // "KeyPress", "ButtonPress", …
    int rootX = 0, rootY = 0;
    unsigned state = 0;
    std::string detail; // the keysym name, or the button number
};

// xev in its own window at the top left, watching keys and buttons; it sets no WM_CLASS.
class Xev {
public:
    Xev() : xev_(test::XevWindow::Options{"400x300+0+0", {"keyboard", "button"}, true}) {}

    uint32_t window() const { return xev_.window(); }

    // The events printed until `done` holds for the list so far, or the time runs out.
    std::vector<XevEvent> eventsUntil(const std::function<bool(const std::vector<XevEvent>&)>& done,
                                      std::chrono::milliseconds timeout = 10s) {
        static const std::regex start(R"(^(KeyPress|KeyRelease|ButtonPress|ButtonRelease) event)");
        static const std::regex root(R"(root:\((-?\d+),(-?\d+)\))");
        static const std::regex key(R"(state 0x([0-9a-f]+), keycode \d+ \(keysym 0x[0-9a-f]+, ([^)]*)\))");
        static const std::regex button(R"(state 0x([0-9a-f]+), button (\d+))");
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done(events_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) break;
            auto line = xev_.readLine(left);
            if (!line) break;
            std::smatch match;
            if (std::regex_search(*line, match, start)) {
                events_.push_back({match[1], 0, 0, 0, ""});
            } else if (!events_.empty() && std::regex_search(*line, match, root)) {
                events_.back().rootX = std::stoi(match[1]);
                events_.back().rootY = std::stoi(match[2]);
            }
            if (!events_.empty() &&
                (std::regex_search(*line, match, key) || std::regex_search(*line, match, button))) {
                events_.back().state = static_cast<unsigned>(std::stoul(match[1], nullptr, 16));
                events_.back().detail = match[2];
            }
        }
        return events_;
    }

private:
    test::XevWindow xev_;
    std::vector<XevEvent> events_;
};

bool isModifier(const std::string& keysym) {
    static const std::regex modifier(R"((Control|Alt|Shift|Super|Meta)_[LR])");
    return std::regex_match(keysym, modifier);
}

// The presses of `type` that are not modifier keys.
std::vector<XevEvent> presses(const std::vector<XevEvent>& events, const std::string& type) {
    std::vector<XevEvent> result;
    for (const XevEvent& event : events)
        if (event.type == type && !isModifier(event.detail)) result.push_back(event);
    return result;
}

void expectJSONRPCOnly(test::MCPServerProcess& server) {
    server.drainOutput(200ms);
    for (const std::string& line : server.outputLines()) {
        nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(!message.is_discarded() && message["jsonrpc"] == "2.0") << line;
    }
}

std::string xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{test::requireProgram("xdotool", "xdotool").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::runProgram(argv).out;
}

class DesktopTools : public test::XvfbTest {};

TEST_F(DesktopTools, InputReachesTheFocusedClient) {
    Xev xev;
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    struct Call {
        const char* tool;
        nlohmann::json arguments;
    };
    const Call calls[] = {
        {"type_text", {{"text", "hi"}, {"enter", true}, {"delay", 0.01}}},
        {"key_press", {{"key", "ctrl+alt+delete"}}},
        {"key_press", {{"key", "cmd+c"}}},
        {"key_press", {{"key", "f13"}}},
        {"key_press", {{"key", "A"}}},
        {"click", {{"x", 60}, {"y", 70}, {"right", true}}},
        {"scroll", {{"direction", "DOWN"}, {"ticks", 2}}},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(std::string(call.tool) + " " + call.arguments.dump());
        const Reply reply = server.callTool(call.tool, call.arguments);
        EXPECT_FALSE(reply.isError);
        EXPECT_EQ(reply.text, kSuccess);
    }

    const std::vector<XevEvent> events = xev.eventsUntil([](const std::vector<XevEvent>& so) {
        return presses(so, "ButtonPress").size() >= 3 && presses(so, "ButtonRelease").size() >= 3;
    });
    const std::vector<XevEvent> keys = presses(events, "KeyPress");
    std::vector<std::string> names;
    for (const XevEvent& key : keys)
        names.push_back(key.detail);
    // F13 names no key here: nothing between "c" and "a".
    ASSERT_EQ(names, (std::vector<std::string>{"h", "i", "Return", "BackSpace", "c", "a"}));
    EXPECT_EQ(keys[0].state, 0u);
    EXPECT_EQ(keys[3].state, 0xcu);  // Control and Mod1 (Alt)
    EXPECT_EQ(keys[4].state, 0x4u);  // 'cmd' is Control here: cmd+c copies
    EXPECT_EQ(keys[5].state, 0u);

    const std::vector<XevEvent> buttons = presses(events, "ButtonPress");
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].detail, "3");
    EXPECT_EQ(buttons[0].rootX, 60);
    EXPECT_EQ(buttons[0].rootY, 70);
    EXPECT_EQ(buttons[1].detail, "5");
    EXPECT_EQ(buttons[2].detail, "5");

    const Reply sideways = server.callTool("scroll", {{"direction", "Sideways"}});
    EXPECT_TRUE(sideways.isError);
    EXPECT_EQ(sideways.text, "Invalid direction 'Sideways'. Must be: up, down, left, right");

    const Reply moved = server.callTool("move_cursor", {{"x", 500}, {"y", 300}});
    EXPECT_EQ(moved.text, kSuccess);
    EXPECT_EQ(xdotool({"getmouselocation"}).substr(0, 12), "x:500 y:300 ");
    const Reply glided = server.callTool("move_cursor", {{"x", 20}, {"y", 30}, {"duration", 0.3}});
    EXPECT_EQ(glided.text, kSuccess);
    EXPECT_EQ(xdotool({"getmouselocation"}).substr(0, 10), "x:20 y:30 ");
    expectJSONRPCOnly(server);
}

TEST_F(DesktopTools, WindowsAreListedOpenedAndFocused) {
    Xev xev;
    const std::filesystem::path marker = test::makeTempDir("marker") / "pwned";
    const std::filesystem::path entry =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications" / "movlark-test-window.desktop";
    test::writeFile(
        entry, "[Desktop Entry]\nType=Application\nName=MovlarkTestWindow\nExec=" + test::devTool().string() +
                   " test-window --color 10,120,200 --geometry 500,300,320,200 --title "
                   "\"Opened; touch " +
                   marker.string() + "\"\n");
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});

    // xev has no WM_CLASS: it is listed as "Unknown", and a filter finds it without regard to case.
    const Reply unknown = server.callTool("list_windows", {{"app", "UNKNOWN"}});
    ASSERT_FALSE(unknown.isError) << unknown.text;
    ASSERT_EQ(unknown.value["windows"].size(), 1u) << unknown.text;
    EXPECT_EQ(unknown.value["windows"][0]["id"], xev.window());
    EXPECT_EQ(unknown.value["windows"][0]["app"], "Unknown");

    const Reply opened = server.callTool("open_app", {{"app", "MovlarkTestWindow"}});
    ASSERT_FALSE(opened.isError) << opened.text;
    const uint32_t openedID = opened.value["window_id"].get<uint32_t>();
    EXPECT_EQ(opened.value["app"], "MovlarkTestWindow");
    EXPECT_EQ(opened.value["title"], "Opened; touch " + marker.string());
    EXPECT_FALSE(std::filesystem::exists(marker));

    const Reply listed = server.callTool("list_windows", {{"app", "movlarktest"}});
    ASSERT_EQ(listed.value["windows"].size(), 1u) << listed.text;
    EXPECT_EQ(listed.value["windows"][0]["id"], openedID);
    EXPECT_GE(listed.value["windows"][0]["width"].get<double>(), 320); // with the manager's border

    ASSERT_TRUE(test::activateWindow(xev.window()));
    const Reply focused = server.callTool("focus_app", {{"app", "movlarktest"}});
    EXPECT_EQ(focused.text, kSuccess);
    EXPECT_TRUE(test::eventually([&] { return test::activeWindow() == openedID; }));

    const Reply missing = server.callTool("open_app", {{"app", "no-such-program-here"}});
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.text,
              "Failed to open no-such-program-here: Application not found: no-such-program-here");
    // The child's standard output (it prints its window id) stays off the protocol stream.
    expectJSONRPCOnly(server);
}

TEST_F(DesktopTools, InfoToolsSeeTheDisplayAndTheHostVersion) {
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    const Reply permissions = server.callTool("check_permissions", nlohmann::json::object());
    EXPECT_EQ(permissions.value["screen_recording"], true);
    // Without an accessibility bus (none is started here) the note says what is missing.
    const std::string note = permissions.value["note"];
    if (permissions.value["accessibility"] == true)
        EXPECT_EQ(note, "All required permissions granted.");
    else
        EXPECT_EQ(note.rfind("Screen recording is granted, so recording works. Accessibility is missing: ", 0), 0u)
            << note;

    const test::RunResult version = test::runProgram({test::movlarkBinary().string(), "--version"});
    const Reply status = server.callTool("movlark_status", nlohmann::json::object());
    EXPECT_EQ("movlark " + status.value["cli_version"].get<std::string>() + "\n", version.out);

    const Reply settings = server.callTool("list_settings", nlohmann::json::object());
    EXPECT_EQ(settings.value["settings"].size(), 25u);
    const Reply commands = server.callTool("list_commands", nlohmann::json::object());
    const test::RunResult manifest = test::runProgram({test::devTool().string(), "script", "manifest"});
    ASSERT_EQ(manifest.exitCode, 0) << manifest.err;
    const nlohmann::json listed = nlohmann::json::parse(manifest.out);
    ASSERT_EQ(commands.value["commands"].size(), 37u);
    for (std::size_t i = 0; i < 37; ++i)
        EXPECT_EQ(commands.value["commands"][i]["command"], listed["commands"][i]["name"]) << i;
}

// An inline script records a region, runs a shell command that prints, and renders: the GIF is
// among the recent outputs, the temporary script is gone, and nothing printed reaches the
// protocol stream.
TEST_F(DesktopTools, ExecuteScriptRecordsAndRendersAnInlineScript) {
    const std::filesystem::path output = test::makeTempDir("out") / "demo.gif";
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    const Reply executed = server.callTool(
        "execute_script",
        {{"script", "set output \"" + output.string() +
                        "\"\nrecord region 0 0 200 100 duration 1.5\nrun \"echo leaked\"\nrender\n"}},
        120s);
    ASSERT_FALSE(executed.isError) << executed.text;
    EXPECT_EQ(executed.value["path"], output.string());
    ASSERT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(executed.value["size_mb"], static_cast<double>(std::filesystem::file_size(output)) / 1048576.0);

    const nlohmann::json read = server.request("resources/read", {{"uri", "movlark://recordings"}});
    const nlohmann::json recordings =
        nlohmann::json::parse(read["result"]["contents"][0]["text"].get<std::string>())["recordings"];
    ASSERT_EQ(recordings.size(), 1u) << read.dump();
    EXPECT_EQ(recordings[0]["path"], output.string());

    for (const auto& entry : std::filesystem::directory_iterator(TempFolder::privateFolder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("mcp-script-")) << entry.path();
    expectJSONRPCOnly(server);
    for (const std::string& line : server.outputLines())
        EXPECT_EQ(line.find("leaked"), std::string::npos) << line;
}

// Runs one of the official TypeScript SDK client's scripts in tests/node against the server and
// checks that every check in it held and the server exited 0; prints what the script reports.
void runOfficialClient(const std::string& script) {
    const std::filesystem::path node = test::requireProgram("node", "nodejs npm");
    const std::filesystem::path work = test::installNodeClient("node-mcp-desktop");
    if (work.empty()) return; // installNodeClient() has failed the test
    test::ScopedEnvironment env;
    env.set("TMPDIR", test::makeTempDir("tmp").string());
    const std::filesystem::path status = test::makeTempDir("status") / "exit-status";
    test::RunResult run = test::runProgram(
        {node.string(), (work / script).string(), test::movlarkBinary().string(), status.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("server exited 0"), std::string::npos) << run.out << run.err;
    std::cout << run.out;
}

// The official TypeScript SDK client sees all 26 tools and calls the desktop families.
TEST_F(DesktopTools, WorkWithTheOfficialTypeScriptClient) {
    runOfficialClient("mcp-desktop.mjs");
}

// Through the official client: a bounded refusal, a ping answered while a tool types, the
// client's cancellation ending that call, and a 10 MB argument answered briefly.
TEST_F(DesktopTools, StayResponsiveToAHostileClient) {
    runOfficialClient("mcp-hostile.mjs");
}

TEST(DesktopToolsWithoutDisplay, ReportScreenRecordingAsMissing) {
    test::ScopedEnvironment env;
    env.set("DISPLAY", std::nullopt);
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    const Reply permissions = server.callTool("check_permissions", nlohmann::json::object());
    EXPECT_EQ(permissions.value["screen_recording"], false);
    // First what recording lacks; then Accessibility, when that is missing too.
    const std::string note = permissions.value["note"];
    EXPECT_EQ(note.rfind(RecordingTools::screenRecordingPermissionMessage, 0), 0u) << note;
    const Reply windows = server.callTool("list_windows", nlohmann::json::object());
    EXPECT_TRUE(windows.isError);
    EXPECT_EQ(windows.text, RecordingTools::screenRecordingPermissionMessage);
}

} // namespace
} // namespace movlark
