/*
 * Drives a capture of global input with synthetic xdotool events on a virtual X display and checks
 * what comes back. Events have to be injected between a successful start and the stop, which hands
 * over what was collected and leaves nothing for a second stop. The same path is also run through
 * the developer tool, which prints JSON lines, and once against a display that cannot be reached.
 */
#include "Capture/EventCapture.hpp"

#include "CaptureTestSupport.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>
#include <variant>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

class EventCaptureTest : public XvfbTest {
protected:
    // Runs xdotool to completion, so the input has been sent by the time it returns. A failed
    // assertion here leaves only this helper, not the test that called it.
    void xdotool(const std::vector<std::string>& words) {
        std::vector<std::string> argv{requireProgram("xdotool", "xdotool").string()};
        argv.insert(argv.end(), words.begin(), words.end());
        auto result = runProgram(argv);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
};

// Modifier bit expected while Ctrl is held; the first test sees the same value as the hex text
// 40000.
constexpr uint64_t kControl = 0x40000;
constexpr uint16_t kKeyC = 8;

// Motion with a button held leaves no move events: the drag from 10,10 by way of 100,100 shows
// only as a press at 10,10 and a release at 120,130. Button releases are expected, but key
// releases are not, and Ctrl appears only as a modifier of the C key.
TEST_F(EventCaptureTest, RecordsClicksMovesAndKeysButNoDragsOrReleases) {
    EXPECT_TRUE(EventCapture::isAccessibilityGranted());
    EventCapture capture;
    ASSERT_TRUE(capture.start());
    xdotool({"mousemove", "50", "60", "click", "1", "key", "ctrl+c"});
    xdotool({"mousemove", "10", "10", "mousedown", "1", "mousemove", "100", "100", "mousemove", "120", "130",
             "mouseup", "1", "click", "3"});
    auto events = capture.stopAndCollectEvents();

    std::vector<std::string> seen;
    for (const auto& event : events) {
        std::ostringstream text;
        std::visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                // Each event becomes one line of text, so order, position and button are compared
                // in a single check. The key code is written before the switch to hex and stays
                // decimal.
                if constexpr (std::is_same_v<K, InputEvent::MouseMove>)
                    text << "move " << k.x << "," << k.y;
                else if constexpr (std::is_same_v<K, InputEvent::MouseDown>)
                    text << "down " << k.x << "," << k.y
                         << (k.button == MouseButton::left ? " left" : " right");
                else if constexpr (std::is_same_v<K, InputEvent::MouseUp>)
                    text << "up " << k.x << "," << k.y
                         << (k.button == MouseButton::left ? " left" : " right");
                else
                    text << "key " << k.keyCode << " " << std::hex << k.modifiers;
            },
            event.kind);
        seen.push_back(text.str());
    }
    const std::vector<std::string> expected{
        "move 50,60",      "down 50,60 left", "up 50,60 left",      "key 8 40000",      "move 10,10",
        "down 10,10 left", "up 120,130 left", "down 120,130 right", "up 120,130 right",
    };
    EXPECT_EQ(seen, expected);
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_GE(events[i].timestamp, events[i - 1].timestamp);
    // Stops the test here if nothing was recorded, since the first and last elements are read
    // next.
    ASSERT_FALSE(events.empty());
    EXPECT_GE(events[0].timestamp, 0.0);
    EXPECT_LT(events.back().timestamp, 10.0);

    EXPECT_TRUE(capture.stopAndCollectEvents().empty());
}

// The pause before the only event separates a clock that starts at start() from one that starts at
// the first event, which would give about 0.
TEST_F(EventCaptureTest, TheClockStartsAtStart) {
    EventCapture capture;
    ASSERT_TRUE(capture.start());
    std::this_thread::sleep_for(1500ms);
    xdotool({"mousemove", "5", "5"});
    std::this_thread::sleep_for(300ms); // RECORD delivers asynchronously
    auto events = capture.stopAndCollectEvents();
    ASSERT_EQ(events.size(), 1u);
    // Seconds since start, not since boot; the upper bound allows for a slow, loaded machine.
    EXPECT_GE(events[0].timestamp, 1.45);
    EXPECT_LT(events[0].timestamp, 5.0);
}

TEST_F(EventCaptureTest, TheDeveloperToolPrintsOneLinePerEvent) {
    BackgroundProcess tool({devTool().string(), "capture-events", "--seconds", "2"}, true);
    // Input sent before the tool reports that it is listening could be missed, so this line has to
    // be read first.
    ASSERT_EQ(tool.readErrorLine(20s), "listening");
    xdotool({"mousemove", "50", "60", "click", "1", "key", "ctrl+c"});
    std::vector<nlohmann::json> lines;
    // Collects the output up to its end before parsing, so the whole text can be shown if the line
    // count is wrong.
    std::string all = tool.readRest(20s);
    std::istringstream stream(all);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(nlohmann::json::parse(line));
    EXPECT_EQ(tool.wait(10s), 0);
    ASSERT_EQ(lines.size(), 4u) << all;
    EXPECT_EQ(lines[0]["type"], "mouseMove");
    EXPECT_EQ(lines[1]["type"], "mouseDown");
    EXPECT_EQ(lines[1]["x"], 50);
    EXPECT_EQ(lines[1]["y"], 60);
    EXPECT_EQ(lines[1]["button"], "left");
    EXPECT_EQ(lines[2]["type"], "mouseUp");
    EXPECT_EQ(lines[3]["type"], "keyDown");
    EXPECT_EQ(lines[3]["keyCode"], kKeyC);
    // Tests only the Ctrl bit, so other modifier bits may be set as well.
    EXPECT_NE(lines[3]["modifiers"].get<uint64_t>() & kControl, 0u);
}

// No X display at all: the capture cannot start and says so, and stopping is harmless.
TEST(EventCaptureWithoutDisplay, DoesNotStart) {
    ScopedEnvironment environment;
    // Names a display number that no server is expected to serve, so the connection fails.
    environment.set("DISPLAY", ":65000");
    EXPECT_FALSE(EventCapture::isAccessibilityGranted());
    EventCapture capture;
    EXPECT_FALSE(capture.start());
    EXPECT_TRUE(capture.stopAndCollectEvents().empty());
}

} // namespace
} // namespace movlark::test
