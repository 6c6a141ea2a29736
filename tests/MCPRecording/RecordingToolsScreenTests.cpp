// The recording tools on a real X server (Xvfb + openbox) against a window another process
// paints, in process and through the `movlark mcp-server` program.
#include "Capture/CaptureTestSupport.hpp"
#include "Capture/CaptureWindow.hpp"
#include "MCP/AutoStopScheduler.hpp"
#include "MCP/MCPTestSupport.hpp"
#include "MCP/SessionContext.hpp"
#include "MCP/Tools/RecordingTools.hpp"
#include "Foundation/JSONReader.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Types/TimestampedFrame.hpp"
#include "support/MCPServerProcess.hpp"
#include "support/ReferenceDecoders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// Records and captures a window painted by another process, first by calling RecordingTools
// directly and then through the server program. The in-process tests share one path: a start call
// returns a session id, the context holds that id as an active recording, and a stop, asked for or
// automatic, moves it to the completed ones, where the frames are checked. Session ties a context
// to the scheduler that the automatic stop needs, and shuts the scheduler down before either is
// destroyed. The server tests check replies, exit status and the output stream instead.
struct Session {
    SessionContext context{"test"};
    std::shared_ptr<AutoStopScheduler> scheduler = std::make_shared<AutoStopScheduler>();
    Session() { context.setAutoStopScheduler(scheduler); }
    ~Session() { scheduler->shutdown(); }
};

JSONValue json(const std::string& text) {
    return JSONReader::parse(text);
}

// Returns the message of a tool error and marks the other outcomes in angle brackets, so a call
// that succeeds or throws another kind of exception shows up as a text mismatch instead of ending
// the test.
std::string toolError(const std::function<void()>& call) {
    try {
        call();
        return "<no error>";
    } catch (const MCPToolError& error) {
        return error.message;
    } catch (const std::exception& error) {
        return std::string("<other error: ") + error.what() + ">";
    }
}

// Gives each test its own display with one managed window on it. The tests compare against the
// geometry read back from the window list, because the window manager's frame changes what was
// asked for.
class RecordingToolsScreen : public test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        // The colour 200,40,40 is what the still test later looks for in the decoded picture.
        window_ = test::ForeignWindow::open("200,40,40", "100,120,320,200", {"--animate", "15"});
        // Managed (framed, listed) once openbox has taken it in.
        ASSERT_TRUE(test::eventually([&] {
            // Being listed is not enough: a title bar height above 0 shows that the frame is
            // there, and the title bar checks below depend on it.
            for (const CaptureWindow& w : CaptureWindow::shareableWindows())
                if (w.windowID == window_.id && w.titleBarHeight > 0) return true;
            return false;
        }));
    }
    // Reads the list anew on each call, so the geometry is current, and throws if the window has
    // closed.
    CaptureWindow window() const {
        for (const CaptureWindow& w : CaptureWindow::shareableWindows())
            if (w.windowID == window_.id) return w;
        throw std::runtime_error("the test window is gone");
    }
    uint32_t windowID() const { return window_.id; }

private:
    // Opened in SetUp() and not at construction, because the display has to be running first.
    test::ForeignWindow window_;
};

TEST_F(RecordingToolsScreen, StartRecordingByAppFindsTheWindowAndKeepsItsTitleBar) {
    Session session;
    // Read before the recording starts, as the reference for the target, frame and title bar it
    // reports.
    const CaptureWindow expected = window();
    // The lower-case name finds "MovlarkTestWindow", so case does not matter, but the whole name
    // does: the first row below shows that "movlarktest" finds nothing.
    const JSONValue started =
        RecordingTools::startRecording(json(R"({"app": "movlarktestwindow", "fps": 20})"), session.context);
    EXPECT_EQ(started["recording"], JSONValue(true));
    EXPECT_EQ(started["other_matches"], JSONValue(0));
    EXPECT_EQ(started["target"], RecordingTools::resolvedTargetInfo(expected));
    EXPECT_EQ(started["target"]->find("window_id")->intValue(), int64_t{windowID()});
    EXPECT_EQ(started["target"]->find("app")->stringValue(), "MovlarkTestWindow");
    const std::string id = *started["session_id"]->stringValue();

    std::optional<ActiveRecording> active = session.context.getActiveRecording(id);
    ASSERT_TRUE(active);
    EXPECT_FALSE(active->isRegion);
    EXPECT_EQ(active->titleBarHeight, expected.titleBarHeight);
    EXPECT_GT(active->titleBarHeight, 0);
    EXPECT_EQ(active->windowFrame->width, expected.frame.width);
    EXPECT_EQ(active->fps, 20);

    // At 20 frames per second this is time for about 14 frames; the test asks only for at least
    // one, so a slow machine passes too.
    std::this_thread::sleep_for(700ms);
    const JSONValue stopped =
        RecordingTools::stopRecording(JSONValue::object({{"session_id", id}}), session.context);
    std::optional<CompletedRecording> completed = session.context.getCompletedRecording(id);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->titleBarHeight, expected.titleBarHeight);
    ASSERT_FALSE(completed->frames.empty());
    EXPECT_EQ(stopped["frames"], JSONValue(completed->frames.size()));
    // The whole window, title bar included.
    EXPECT_EQ(completed->frames.image(0).height(), static_cast<int>(expected.frame.height) / 2 * 2);

    // A crop is a region of the window's content: no title bar, the frame offset by the crop.
    const JSONValue cropped = RecordingTools::startRecording(
        JSONValue::object({{"window_id", static_cast<double>(windowID()) + 0.9},
                           {"app", "nothing"},
                           {"crop", json(R"({"x": 10, "y": 20, "w": 100, "h": 50})")}}),
        session.context);
    // The id sent was the real one plus 0.9, so the fraction is dropped, and the app "nothing",
    // which matches no window, is ignored once an id is given.
    active = session.context.getActiveRecording(*cropped["session_id"]->stringValue());
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->isRegion);
    EXPECT_EQ(active->titleBarHeight, 0);
    EXPECT_EQ(active->windowFrame->width, 100);
    EXPECT_EQ(active->windowFrame->height, 50);
    // The crop's x of 10 counts from the window's left edge, so a window at 100 gives a recording
    // at 110.
    EXPECT_EQ(active->windowFrame->x, expected.frame.x + 10);

    struct Row {
        const char* arguments;
        std::string expected;
    };
    const Row rows[] = {
        {R"({"app": "movlarktest"})",
         "No window found for app 'movlarktest'. Use list_windows to see available windows."},
        {R"({"window_id": 4294967296, "app": "movlarktestwindow"})",
         "Window ID 4294967296 not found. Use list_windows to see available windows."},
        {R"({"window_id": "1", "app": 5})", "Either 'window_id' or 'app' is required"},
        {R"({"app": "MOVLARKTESTWINDOW", "crop": {}})", "crop requires x, y, w, h numeric fields"},
        {R"({"app": "MovlarkTestWindow", "crop": {"x": 0, "y": 0, "w": 100}})",
         "crop requires x, y, w, h numeric fields"},
        {R"({"app": "MovlarkTestWindow", "crop": {"x": 0, "y": 0, "w": 0, "h": 5}})",
         "crop width and height must be positive (got 0\u00D75)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        EXPECT_EQ(toolError([&] { RecordingTools::startRecording(json(row.arguments), session.context); }),
                  row.expected);
    }
}

TEST_F(RecordingToolsScreen, RecordRegionStopsItselfAfterItsDuration) {
    Session session;
    // Nothing in this test stops the recording by hand: the 2 second duration has to do it through
    // the session's scheduler.
    const JSONValue started = RecordingTools::recordRegion(
        json(R"({"x": 150, "y": 150, "width": 200, "height": 100, "fps": 10, "duration": 2})"),
        session.context);
    EXPECT_EQ(started.objectPointer()->size(), 2u);
    const std::string id = *started["session_id"]->stringValue();
    std::optional<ActiveRecording> active = session.context.getActiveRecording(id);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->windowFrame->x, 150);
    EXPECT_EQ(active->windowFrame->width, 200);
    EXPECT_EQ(active->titleBarHeight, 0);
    // The stop leaves the active set first and stores the frames once the recorder has stopped.
    ASSERT_TRUE(test::eventually([&] { return session.context.completedSessionIDs().size() == 1; }, 5s));

    // A stop that comes after the automatic one is refused, and the empty list in the message
    // shows that the session has left the active set.
    EXPECT_EQ(toolError([&] {
                  RecordingTools::stopRecording(JSONValue::object({{"session_id", id}}), session.context);
              }),
              "No active recording with session ID '" + id + "'. Active sessions: []");
    std::optional<CompletedRecording> completed = session.context.getCompletedRecording(id);
    ASSERT_TRUE(completed);
    // The half second either way allows for start and stop delays on a busy machine.
    EXPECT_NEAR(completed->duration, 2.0, 0.5);
    ASSERT_FALSE(completed->frames.empty());
    EXPECT_EQ(completed->frames.image(0).width(), 200);
}

TEST_F(RecordingToolsScreen, CaptureStillCoversTheWindowIntoAJPEGOfTheAskedSize) {
    Session session;
    const std::filesystem::path output =
        test::makeTempDir() / "still.out"; // a name that names no format holds the asked one
    // The size is half the 320x200 that the window was opened with, and the result must have
    // exactly these dimensions.
    const JSONValue result =
        RecordingTools::captureStill(JSONValue::object({{"window_id", static_cast<double>(windowID())},
                                                        {"size", "160x100"},
                                                        {"fit", "cover"},
                                                        {"format", "jpeg"},
                                                        {"output", output.string()}}),
                                     session.context);
    EXPECT_EQ(result["path"], JSONValue(output.string()));
    EXPECT_EQ(result["width"], JSONValue(160));
    EXPECT_EQ(result["height"], JSONValue(100));
    EXPECT_EQ(result["other_matches"], JSONValue(0));
    EXPECT_EQ(result["target"]->find("window_id")->intValue(), int64_t{windowID()});

    // The file name says nothing about the format, so the first bytes are checked: a JPEG starts
    // with FF D8.
    std::ifstream file(output, std::ios::binary);
    unsigned char soi[2] = {};
    file.read(reinterpret_cast<char*>(soi), 2);
    EXPECT_EQ(soi[0], 0xFF);
    EXPECT_EQ(soi[1], 0xD8);
    std::vector<test::ReferenceFrame> decoded = test::pillowFrames(output);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].width, 160);
    EXPECT_EQ(decoded[0].height, 100);
    // The middle row is the window's red. The white bar crosses it somewhere, a few pixels wide
    // and blurred by JPEG at its edges, so the row's median is what is checked.
    auto medianOfMiddleRow = [&](std::size_t channel) {
        // Row 50 of the 160 pixel wide picture starts at pixel 8000, with four bytes to a pixel: x
        // = 3 and channel 2 read byte (8000 + 3) * 4 + 2 = 32014.
        std::vector<int> values;
        for (std::size_t x = 0; x < 160; ++x)
            values.push_back(decoded[0].rgba[(static_cast<std::size_t>(50) * 160 + x) * 4 + channel]);
        // Puts just the element at index 80 in its sorted place, which is all a median of 160
        // values needs.
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    // Red must lie within 160 to 240 and blue within 0 to 80. White has 255 in both, so a row that
    // was mostly the bar would fail.
    EXPECT_NEAR(medianOfMiddleRow(0), 200, 40);
    EXPECT_NEAR(medianOfMiddleRow(2), 40, 40);

    // A region belongs to no window, so the reply has no target. The region's size is given as w
    // and h, where recordRegion() takes width and height.
    const JSONValue region = RecordingTools::captureStill(
        JSONValue::object(
            {{"region", json(R"({"x": 0, "y": 0, "w": 64, "h": 48})")}, {"output", output.string()}}),
        session.context);
    EXPECT_EQ(region["width"], JSONValue(64));
    EXPECT_FALSE(region["target"]);
}

// The program as a host runs it: stdout carries replies only, and closing its input while a
// recording with a pending auto-stop runs ends it promptly and cleanly.
TEST_F(RecordingToolsScreen, ServerExitsPromptlyWhenInputEndsDuringARecording) {
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    // The duration sets the automatic stop that must still be pending when the input closes.
    const test::MCPServerProcess::ToolResult started =
        server.callTool("start_recording", {{"app", "MovlarkTestWindow"}, {"duration", 30}});
    ASSERT_FALSE(started.isError) << started.text;
    EXPECT_EQ(started.value["target"]["window_id"], windowID());
    // Asked while the first recording runs: 8000 is over the limit of 7680, so the call is refused
    // and starts no second recording.
    const test::MCPServerProcess::ToolResult region =
        server.callTool("record_region", {{"x", 0}, {"y", 0}, {"width", 8000}, {"height", 600}});
    EXPECT_TRUE(region.isError);
    EXPECT_EQ(region.text, "Region dimensions must not exceed 7680 pixels per axis (got 8000\u00D7600)");

    std::this_thread::sleep_for(300ms);
    const auto closed = std::chrono::steady_clock::now();
    server.closeInput();
    // Promptly means without waiting for the recording's 30 s auto-stop; how quickly a process
    // stops on a busy machine is not this test's to time.
    EXPECT_EQ(server.wait(15s), 0) << server.errorText();
    // 15 seconds is half of the 30, so a server that waited for the automatic stop could not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 15s);
    server.drainOutput(1s);
    for (const std::string& line : server.outputLines()) {
        // With exceptions off, a line that is not JSON parses to a discarded value. That has to be
        // tested before the field is read, since indexing such a value throws.
        nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(!message.is_discarded() && message["jsonrpc"] == "2.0") << line;
    }
}

// The official TypeScript SDK client lists the tools and records on the display.
TEST_F(RecordingToolsScreen, WorksWithTheOfficialTypeScriptClient) {
    const std::filesystem::path node = test::requireProgram("node", "nodejs npm");
    const std::filesystem::path work = test::installNodeClient("node-mcp-record");
    if (work.empty()) return; // installNodeClient() has failed the test
    test::ScopedEnvironment env;
    env.set("TMPDIR", test::makeTempDir("tmp").string());
    const std::filesystem::path status = test::makeTempDir("status") / "exit-status";
    const std::filesystem::path still = test::makeTempDir("still") / "window.png";
    // The window id is passed as text so that the script can address this fixture's window, and
    // the last argument is a path for a still.
    test::RunResult run =
        test::runProgram({node.string(), (work / "mcp-record.mjs").string(), test::movlarkBinary().string(),
                          status.string(), std::to_string(windowID()), still.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The client's exit code does not speak for the server, so the script's own report of the
    // server's exit is required as well.
    EXPECT_NE(run.out.find("server exited 0"), std::string::npos) << run.out << run.err;
}

TEST(RecordingToolsWithoutDisplay, ReportThePermissionMessage) {
    test::ScopedEnvironment env;
    // The variable is set but leads nowhere, so it is the failed connection that counts here, not
    // a missing setting.
    env.set("DISPLAY", ":93"); // no server there
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    const std::string permission = RecordingTools::screenRecordingPermissionMessage;
    // The first call has no arguments, yet it must give the permission message and not "Either
    // 'window_id' or 'app' is required": the permission is checked before the arguments are.
    for (const auto& [tool, arguments] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"start_recording", nlohmann::json::object()},
             {"start_recording", {{"app", "x"}}},
             {"capture_still", {{"window_id", 5}, {"output", "x.png"}}}}) {
        SCOPED_TRACE(tool + " " + arguments.dump());
        const test::MCPServerProcess::ToolResult result = server.callTool(tool, arguments);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.text, permission);
    }
}

} // namespace
} // namespace movlark
