// Input for a window goes to that window only: when another one takes the keyboard focus in the
// middle of the input, the focus is taken back before the next key, or the input stops.
#include "Driving/X11InputSimulator.hpp"
#include "TestDoubles/FakeInputClock.hpp"
#include "TestDoubles/FakeInputPort.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
using Event = FakeInputPort::Event;
using Kind = Event::Kind;

// Another window takes the keyboard focus in the middle of a text (a program that maps a window
// does), through the window manager or at the server a moment before the window manager names it:
// before the next character the text's window gets it back, so every key goes where the text was
// meant to go; when it cannot be had back, the rest of the text is not typed. That holds too when
// the focus moves right after the check before a character, before its key is sent.
TEST(InputFocus, TypingTakesTheFocusBackBeforeEachCharacter) {
    constexpr uint32_t editor = 0x600001, intruder = 0x700001;
    struct Case {
        std::string name;
        bool target;                                  // the text is for a target process
        bool serverOnly;                              // the window manager still names the editor
        std::optional<std::chrono::nanoseconds> back; // how long the window manager takes; none: never
        std::size_t typed;                            // characters that reach the editor
        bool afterCheck = false;                      // the focus moves after the next focus check
    };
    const std::vector<Case> cases = {
        {"a target process gets its window back", true, false, 20ms, 5},
        {"without a target the window active at the start gets it back", false, false, 20ms, 5},
        {"a target whose window cannot be had back", true, false, std::nullopt, 2},
        {"a window that cannot be had back", false, false, std::nullopt, 2},
        {"the server's focus moves before the window is named: a target gets it back", true, true, 20ms, 5},
        {"the server's focus moves before the window is named: the window gets it back", false, true, 20ms, 5},
        {"the server's focus moves and cannot be had back", true, true, std::nullopt, 2},
        {"between the check and the key: a target gets its window back", true, false, 20ms, 5, true},
        {"between the check and the key: the window gets it back", false, false, 20ms, 5, true},
        {"between the check and the key, at the server: a target gets it back", true, true, 20ms, 5, true},
        {"between the check and the key: a target whose window cannot be had back", true, false, std::nullopt, 2,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        port->processWindows = {{4242, editor}};
        port->takeFocus(editor);
        X11InputSimulator simulator(port, clock);
        if (c.target) simulator.targetPID = 4242;
        std::vector<std::optional<uint32_t>> receivers;
        port->afterEvent = [&](const Event& event) {
            if (event.kind != Kind::keyPress) return;
            receivers.push_back(port->serverFocus());
            // After the second character another program's window maps and takes the focus.
            if (receivers.size() != 2) return;
            auto intrude = [&] {
                port->activationDelay = c.back;
                if (c.serverOnly)
                    port->takeServerFocus(intruder);
                else
                    port->takeFocus(intruder);
            };
            if (!c.afterCheck) {
                intrude();
                return;
            }
            port->afterFocusCheck = [&, intrude] {
                port->afterFocusCheck = nullptr;
                intrude();
            };
        };
        if (c.typed == 5) {
            simulator.typeText("hello", 0.05, false);
        } else {
            try {
                simulator.typeText("hello", 0.05, false);
                ADD_FAILURE() << "typing went on without the focus";
            } catch (const InputNotDelivered& error) {
                EXPECT_NE(std::string(error.what()).find("took the keyboard focus"), std::string::npos) << error.what();
            }
        }
        EXPECT_EQ(receivers, std::vector<std::optional<uint32_t>>(c.typed, editor));
        const auto asked = port->events({c.target ? Kind::activation : Kind::windowActivation});
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().code, c.target ? 4242 : static_cast<int>(editor));
    }
}

// A named key too goes out only while its window has the keyboard: another window that takes the
// focus right after the check does not receive it.
TEST(InputFocus, ANamedKeyWaitsForItsWindowToHaveTheKeyboard) {
    constexpr uint32_t editor = 0x600001, intruder = 0x700001;
    using Delay = std::optional<std::chrono::nanoseconds>;
    for (const Delay back : {Delay(20ms), Delay()}) {
        SCOPED_TRACE(back ? "the window is had back" : "the window cannot be had back");
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        port->processWindows = {{4242, editor}};
        port->takeFocus(editor);
        X11InputSimulator simulator(port, clock);
        simulator.targetPID = 4242;
        std::vector<std::optional<uint32_t>> receivers;
        port->afterEvent = [&](const Event& event) {
            if (event.kind == Kind::keyPress) receivers.push_back(port->serverFocus());
        };
        port->afterFocusCheck = [&] {
            port->afterFocusCheck = nullptr;
            port->activationDelay = back;
            port->takeFocus(intruder);
        };
        if (back) {
            simulator.pressKey("s", {"ctrl"});
            EXPECT_EQ(receivers, (std::vector<std::optional<uint32_t>>{editor, editor}));
        } else {
            try {
                simulator.pressKey("s", {"ctrl"});
                ADD_FAILURE() << "the key went out without the focus";
            } catch (const InputNotDelivered& error) {
                EXPECT_NE(std::string(error.what()).find("the key was not sent"), std::string::npos) << error.what();
            }
            EXPECT_TRUE(receivers.empty());
        }
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
