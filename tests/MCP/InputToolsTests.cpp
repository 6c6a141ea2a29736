// The input tools on a recording simulator: what each call passes on, and what it refuses before
// anything is posted.
#include "MCP/SessionContext.hpp"
#include "MCP/Tools/InputTools.hpp"
#include "Foundation/JSONReader.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "support/FakeInputSimulator.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Handler = JSONValue (*)(const JSONValue&, const InputTools::Devices&);

// One tool call and what must come of it. `handler` picks the tool, while `name` appears only in
// the failure trace.
struct Row {
    const char* name;
    Handler handler;
    // JSON text rather than a built value, so a row can hold a wrong type just as a client might
    // send it, such as "20" where a number belongs.
    const char* arguments;
    // The simulator calls, or the tool's message when `error` is set.
    std::vector<std::string> calls;
    // Null means the call must succeed. Rows that set it leave `calls` empty, so the comparison of
    // calls also shows that the refusal came before any input.
    const char* error = nullptr;
};

// Table test of the handlers that take their devices as an argument. Each row parses its
// arguments, calls the tool on a recording simulator, and compares the reply or error message and
// then the recorded calls.
TEST(InputTools, PassOnWhatTheyAreGivenAndRefuseBeforePosting) {
    const JSONValue successReply = JSONValue::object({{"success", true}});
    // Rows sit on both sides of each limit: a delay of 10 passes and 10.5 is refused, a duration
    // of 60 passes and 1e12 is refused. Ticks lose their fraction, so 1000.7 passes as 1000. Low
    // values are not errors: ticks of -4 become 0, a duration of 0 or -1 gives a plain "cursor"
    // call instead of "move", and a delay of -2 is handed on unchanged. Optional values of the
    // wrong type count as absent: ticks "7" gives the default 3, and right 1 gives a left click.
    const Row rows[] = {
        {"type_text", InputTools::typeText, R"({"text": "hi", "enter": true})", {"type \"hi\" 0.05 enter"}},
        {"type_text", InputTools::typeText, R"({"text": "", "enter": "yes", "delay": 0})", {"type \"\" 0"}},
        {"type_text", InputTools::typeText, R"({"text": "x", "delay": -2})", {"type \"x\" -2"}},
        {"type_text", InputTools::typeText, R"({"text": "x", "delay": 10})", {"type \"x\" 10"}},
        {"type_text",
         InputTools::typeText,
         R"({"text": "x", "delay": 10.5})",
         {},
         "delay must be at most 10 seconds (got 10.5)"},
        {"type_text",
         InputTools::typeText,
         R"({"text": "x", "delay": 1e300})",
         {},
         "delay must be at most 10 seconds (got 1e+300)"},
        {"type_text", InputTools::typeText, R"({"text": 5})", {}, "'text' parameter is required"},
        {"click", InputTools::click, R"({})", {"click 7 9 left"}},
        {"click", InputTools::click, R"({"x": 100})", {"click 7 9 left"}},
        {"click", InputTools::click, R"({"x": 100, "y": "20"})", {"click 7 9 left"}},
        {"click", InputTools::click, R"({"x": 10, "y": 20, "right": true})", {"click 10 20 right"}},
        {"click", InputTools::click, R"({"x": -5.5, "y": 1e6, "right": 1})", {"click -5.5 1000000 left"}},
        {"move_cursor", InputTools::moveCursor, R"({"x": 500, "y": 300})", {"cursor 500 300"}},
        {"move_cursor", InputTools::moveCursor, R"({"x": 5, "y": 6, "duration": 0})", {"cursor 5 6"}},
        {"move_cursor", InputTools::moveCursor, R"({"x": 5, "y": 6, "duration": -1})", {"cursor 5 6"}},
        {"move_cursor", InputTools::moveCursor, R"({"x": 5, "y": 6, "duration": 0.5})", {"move 5 6 0.5"}},
        {"move_cursor", InputTools::moveCursor, R"({"x": 5, "y": 6, "duration": 60})", {"move 5 6 60"}},
        {"move_cursor",
         InputTools::moveCursor,
         R"({"x": 5, "y": 6, "duration": 1e12})",
         {},
         "duration must be at most 60 seconds (got 1000000000000)"},
        {"move_cursor", InputTools::moveCursor, R"({"x": 5})", {}, "'x' and 'y' parameters are required"},
        {"key_press", InputTools::keyPress, R"({"key": "CTRL+Alt+Delete"})", {"key delete ctrl+alt"}},
        {"key_press", InputTools::keyPress, R"({"key": "cmd+"})", {"key cmd"}},
        {"key_press", InputTools::keyPress, R"({"key": "f13"})", {"key f13"}},
        {"key_press",
         InputTools::keyPress,
         R"({"key": ["a"]})",
         {},
         "'key' parameter is required (e.g. 'cmd+c', 'enter', 'shift+tab')"},
        {"scroll", InputTools::scroll, R"({"direction": "DOWN", "ticks": 2})", {"scroll down 2"}},
        {"scroll", InputTools::scroll, R"({"direction": "left", "ticks": 2.9})", {"scroll left 2"}},
        {"scroll", InputTools::scroll, R"({"direction": "up", "ticks": "7"})", {"scroll up 3"}},
        {"scroll", InputTools::scroll, R"({"direction": "right", "ticks": 0})", {"scroll right 0"}},
        {"scroll", InputTools::scroll, R"({"direction": "up", "ticks": -4})", {"scroll up 0"}},
        {"scroll", InputTools::scroll, R"({"direction": "up", "ticks": 1000.7})", {"scroll up 1000"}},
        {"scroll",
         InputTools::scroll,
         R"({"direction": "up", "ticks": 1000000000})",
         {},
         "ticks must be at most 1000 (got 1000000000)"},
        {"scroll",
         InputTools::scroll,
         R"({"direction": "up", "ticks": 1e300})",
         {},
         "ticks must be at most 1000 (got 1e+300)"},
        {"scroll",
         InputTools::scroll,
         R"({"direction": "Sideways"})",
         {},
         "Invalid direction 'Sideways'. Must be: up, down, left, right"},
        {"scroll",
         InputTools::scroll,
         R"({"ticks": 1})",
         {},
         "'direction' parameter is required (up, down, left, right)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.arguments);
        // Created inside the loop so that the recorded calls belong to this row alone.
        test::FakeInputSimulator simulator;
        // The second member stands in for reading the pointer and reports (7, 9). A click that
        // lacks a numeric x or y lands there, which is why {"x": 100} expects "click 7 9 left": a
        // lone coordinate is dropped, not combined with the pointer's other one.
        InputTools::Devices devices{simulator, [] { return std::optional<Point>(Point{7, 9}); }};
        const JSONValue params = JSONReader::parse(row.arguments);
        if (row.error) {
            try {
                row.handler(params, devices);
                // Records the failure without leaving the test, so the recorded calls and the
                // remaining rows are still checked.
                ADD_FAILURE() << "no error";
            } catch (const MCPToolError& error) {
                EXPECT_EQ(error.message, row.error);
            }
        } else {
            EXPECT_EQ(row.handler(params, devices), successReply);
        }
        // Runs for refused rows too, where the expected list is empty.
        EXPECT_EQ(simulator.descriptions(), row.calls);
        // Input from these tools goes to the desktop as a whole, so no call may carry a target
        // process.
        for (const auto& call : simulator.calls())
            EXPECT_FALSE(call.targetPID);
    }
}

// Without a display nothing can be typed or clicked: each tool says so instead of reporting a
// success for input that went nowhere.
TEST(InputTools, FailWhenNoDisplayTakesTheInput) {
    using DesktopHandler = JSONValue (*)(const JSONValue&, SessionContext&);
    // The tools are overloaded on their second parameter; this pointer type selects the versions
    // that take a SessionContext. The arguments are valid, so a failure here can come only from
    // the display.
    const std::pair<DesktopHandler, const char*> calls[] = {
        {InputTools::typeText, R"({"text": "hi"})"},     {InputTools::click, R"({"x": 1, "y": 2})"},
        {InputTools::moveCursor, R"({"x": 1, "y": 2})"}, {InputTools::keyPress, R"({"key": "ctrl+c"})"},
        {InputTools::scroll, R"({"direction": "up"})"},
    };
    // The first value stands for DISPLAY being unset. The second is a well-formed display name
    // that is expected to have no server behind it, and the message must quote it.
    const std::pair<std::optional<std::string>, std::string> displays[] = {
        {std::nullopt, "Cannot send input: there is no X display (DISPLAY is not set)"},
        {":59999", "Cannot send input: the X display ':59999' cannot be opened or has no XTest extension"},
    };
    // One context serves both displays, so the expected message has to follow the current DISPLAY,
    // not the outcome of an earlier call.
    SessionContext context("1");
    for (const auto& [display, message] : displays) {
        test::ScopedEnvironment env;
        env.set("DISPLAY", display);
        for (const auto& [handler, arguments] : calls) {
            SCOPED_TRACE(message + " " + arguments);
            try {
                handler(JSONReader::parse(arguments), context);
                ADD_FAILURE() << "reported success";
            } catch (const MCPToolError& error) {
                EXPECT_EQ(error.message, message);
            }
        }
        // Arguments are checked first, display or not.
        try {
            InputTools::scroll(JSONReader::parse(R"({"direction": "Sideways"})"), context);
            ADD_FAILURE() << "reported success";
        } catch (const MCPToolError& error) {
            EXPECT_EQ(error.message, "Invalid direction 'Sideways'. Must be: up, down, left, right");
        }
    }
}

// With neither coordinates nor a pointer position, click still succeeds and falls back to (0, 0)
// with the left button.
TEST(InputTools, ClickWithoutAReadablePointerGoesToTheOrigin) {
    test::FakeInputSimulator simulator;
    InputTools::click(JSONValue::object({}), {simulator, [] { return std::optional<Point>(); }});
    EXPECT_EQ(simulator.descriptions(), std::vector<std::string>{"click 0 0 left"});
}

// A spec is cut at each plus sign, empty pieces are dropped, and the last piece left is the key
// with the others as modifiers, in order and in lower case. "+cmd+shift+Z+" thus gives key "z"
// with "cmd" and "shift", and "+++" gives an empty key.
TEST(InputTools, KeyCombinationsSplitAtPlusSigns) {
    struct SpecRow {
        const char* spec;
        std::string key;
        std::vector<std::string> modifiers;
    };
    // Spaces are kept, so "ctrl + a" yields "ctrl " and " a". Modifier names are not checked at
    // this stage: "bogus" comes back like a real one.
    const SpecRow rows[] = {
        {"enter", "enter", {}},
        {"Cmd+C", "c", {"cmd"}},
        {"shift++tab", "tab", {"shift"}},
        {"+++", "", {}},
        {"", "", {}},
        {"ctrl + a", " a", {"ctrl "}},
        {"bogus+a", "a", {"bogus"}},
        {"+cmd+shift+Z+", "z", {"cmd", "shift"}},
    };
    for (const SpecRow& row : rows) {
        SCOPED_TRACE(row.spec);
        auto [key, modifiers] = InputTools::parseKeySpec(row.spec);
        EXPECT_EQ(key, row.key);
        EXPECT_EQ(modifiers, row.modifiers);
    }
}

} // namespace
} // namespace movlark
