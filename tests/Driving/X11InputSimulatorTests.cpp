/*
 * Runs a simulator against a port that records key, button, pointer and keymap events with their
 * times, then compares that record with the expected order, keycodes, keysyms and gaps. Apart from
 * the last test, which runs threads on the steady clock, port and simulator share a fake clock, so
 * waits can be checked to the millisecond. A test sets the conditions on the port (mapping, held
 * keys, pointer, activation delays) before the call and reads the result back through events().
 * Table tests build a new clock, port and simulator per case, hiding the fixture's, so neither
 * time nor mapped keycodes carry over. Tests of keymap restoring destroy the simulator first,
 * since restoring happens at its end.
 */
#include "Driving/X11InputSimulator.hpp"
#include "Driving/DisplayInputLock.hpp"
#include "Platform/TempFolder.hpp"
#include "TestDoubles/FakeInputClock.hpp"
#include "TestDoubles/FakeInputPort.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
using Event = FakeInputPort::Event;
using Kind = Event::Kind;

// X keycodes (evdev + 8) of the keys these tests meet.
constexpr int kReturn = 36, kTab = 23, kEscape = 9, kBackspace = 22, kPageDown = 117, kA = 38, kK = 45,
              kC = 54, kL = 46;
// The tests for named keys expect these to go down in the order Control, Alt, Shift, Super,
// whatever order the caller lists them in, and to come up in reverse.
constexpr int kShift = 50, kControl = 37, kAlt = 64, kSuper = 133;

// The 28 keys whose being held delays input, as X keycodes: the three letter rows, Return, Space.
std::vector<uint8_t> idleKeycodes() {
    // 36 and 65 are Return and Space. The ranges below include both ends and add 10, 9 and 7
    // letter keys, which makes 2 + 26 = 28.
    std::vector<uint8_t> keycodes = {36, 65};
    for (auto [first, last] : {std::pair{24, 33}, std::pair{38, 46}, std::pair{52, 58}})
        for (int keycode = first; keycode <= last; ++keycode)
            keycodes.push_back(static_cast<uint8_t>(keycode));
    return keycodes;
}

// The members are declared in the order they depend on each other: the port is built from the
// clock and the simulator from both, so moving one changes what its initializer sees. GoogleTest
// makes a new fixture for each test, so a test starts at time zero with an empty event record.
class InputScheduleTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeInputClock> clock = std::make_shared<FakeInputClock>();
    std::shared_ptr<FakeInputPort> port = std::make_shared<FakeInputPort>(clock);
    X11InputSimulator simulator{port, clock};

    // Milliseconds since the test began.
    static double ms(InputClock::TimePoint at) {
        // A double rather than a count of whole milliseconds, so that a fraction stays visible:
        // the typing test compares a pause with its own floor to see that it has none.
        return std::chrono::duration<double, std::milli>(at - FakeInputClock::origin()).count();
    }
    // Reads the fixture's clock. Inside a table loop that has a clock of its own, time has to be
    // taken with ms(clock->now()) instead.
    double elapsedMs() { return ms(clock->now()); }

    // Mapping changes, buttons and moves are left out, so for plain typing the list is a press and
    // its release by turns, and half its size is the number of characters.
    std::vector<Event> keys() const { return port->events({Kind::keyPress, Kind::keyRelease}); }
    // What the pressed keys carried, in order.
    std::vector<uint32_t> typedKeysyms() const {
        // The first keysym is enough to tell what a re-mapped keycode types, because the simulator
        // puts the same one on every level. A press that carried no keysyms is listed as 0, which
        // keeps the list as long as the number of presses.
        std::vector<uint32_t> typed;
        for (const Event& event : port->events({Kind::keyPress}))
            typed.push_back(event.keysyms.empty() ? 0 : event.keysyms.front());
        return typed;
    }
};

// Makes a keyboard state with the given keys down. Each keycode is one bit: 36 goes to byte 36 / 8
// = 4 as bit 36 % 8 = 4, mask 0x10. The modifier mask is stored as it is and sets no key bit, so
// held({}, 0x01) means Shift is active with no keycode down, and held({36}) means a key is down
// with no modifier.
X11InputPort::KeyboardState held(std::vector<uint8_t> keycodes, uint16_t modifiers = 0) {
    X11InputPort::KeyboardState state;
    for (uint8_t keycode : keycodes)
        state.pressedKeys[keycode / 8] |= static_cast<uint8_t>(1u << (keycode % 8));
    state.modifiers = modifiers;
    return state;
}

// ---- Named keys --------------------------------------------------------------------------------

TEST_F(InputScheduleTest, NamedKeysArePressedWithTheirModifiersAroundThem) {
    struct Case {
        std::string name;
        std::vector<std::string> modifiers;
        std::optional<int> keycode; // none: nothing is posted
        // In the order they go down; the order of their releases is derived from it below.
        std::vector<int> modifierKeycodes;
    };
    // Besides the order, the table fixes how names are read. Case does not matter, and several
    // names of one modifier press it once: "command", "cmd" and "CMD" give a single Control. A
    // modifier that is not known, such as "hyper" or "", is dropped while the key still goes out.
    // Key names are not trimmed, so "return " with its space is unknown.
    const std::vector<Case> cases = {
        // The command modifier is Control on Linux ('cmd+c' copies); Super has names of its own.
        {"Return", {"Cmd", "shift"}, kReturn, {kControl, kShift}},
        {"c", {"cmd"}, kC, {kControl}},
        {"ENTER", {}, kReturn, {}},
        {"tab", {"command", "cmd", "CMD"}, kTab, {kControl}},
        {"tab", {"cmd", "ctrl"}, kTab, {kControl}},
        {"l", {"super"}, kL, {kSuper}},
        {"l", {"Meta", "win", "shift"}, kL, {kShift, kSuper}},
        {"Esc", {"option"}, kEscape, {kAlt}},
        {"backspace", {"alt", "ctrl"}, kBackspace, {kControl, kAlt}},
        {"pagedown", {"control", "hyper", ""}, kPageDown, {kControl}},
        {"a", {"shift", "control", "option", "win"}, kA, {kControl, kAlt, kShift, kSuper}},
        {"\u212A", {}, kK, {}}, // KELVIN SIGN lowercases to "k"
        {"f13", {"cmd"}, std::nullopt, {}},
        {"1", {}, std::nullopt, {}},
        {"", {}, std::nullopt, {}},
        {"return ", {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key '" + c.name + "'");
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        X11InputSimulator simulator(port, clock);
        simulator.pressKey(c.name, c.modifiers);

        // Taken without a filter, so a mapping change would show up here and break the comparison:
        // named keys go out on their own keycodes and leave the keymap alone.
        const std::vector<Event> events = port->events();
        // For an unknown key the modifiers must stay up too: "f13" with "cmd" may not press
        // Control, which could otherwise be left without a key to go with it.
        if (!c.keycode) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        // Builds a nested sequence. For "c" with "cmd" it is press 37, press 54, release 54,
        // release 37. With several modifiers the last one pressed is the first one released.
        std::vector<std::pair<Kind, int>> expected;
        for (int modifier : c.modifierKeycodes)
            expected.push_back({Kind::keyPress, modifier});
        expected.push_back({Kind::keyPress, *c.keycode});
        expected.push_back({Kind::keyRelease, *c.keycode});
        for (auto it = c.modifierKeycodes.rbegin(); it != c.modifierKeycodes.rend(); ++it)
            expected.push_back({Kind::keyRelease, *it});
        std::vector<std::pair<Kind, int>> actual;
        for (const Event& event : events)
            actual.push_back({event.kind, event.code});
        EXPECT_EQ(actual, expected);
        // The key is held 8 ms; the modifiers go down just before it and up just after it.
        const auto press = std::find_if(events.begin(), events.end(), [&](const Event& e) {
            return e.kind == Kind::keyPress && e.code == *c.keycode;
        });
        // The first and last events belong to the modifiers when there are some, so 8 ms over the
        // whole sequence means that the modifiers add no time to the key's own hold.
        EXPECT_EQ(events.back().at - events.front().at, 8ms);
        EXPECT_EQ(press->at, events.front().at);
    }
}

// ---- Typing ------------------------------------------------------------------------------------

TEST_F(InputScheduleTest, EachCharacterIsOneKeyPairThenAJitteredPauseInWholeMilliseconds) {
    // Forty equal characters need a single spare keycode and leave 39 gaps between key pairs,
    // enough to judge the jitter by.
    const std::string text(40, 'x');
    simulator.typeText(text, 0.05, false);

    const std::vector<Event> events = keys();
    ASSERT_EQ(events.size(), 80u);
    std::set<double> pauses;
    for (std::size_t i = 0; i < events.size(); i += 2) {
        SCOPED_TRACE("character " + std::to_string(i / 2));
        EXPECT_EQ(events[i].kind, Kind::keyPress);
        EXPECT_EQ(events[i + 1].kind, Kind::keyRelease);
        EXPECT_EQ(events[i + 1].code, events[i].code);
        EXPECT_EQ(events[i + 1].at - events[i].at, 8ms);
        // The last pair has no press after it to measure against; its pause is taken from the end
        // of the call, below the loop.
        if (i + 2 == events.size()) break;
        // The pause after a character: 0.05 s × [0.7, 1.3), in whole milliseconds.
        const double pause = ms(events[i + 2].at) - ms(events[i + 1].at);
        // 50 ms × 0.7 gives 35. The factor 1.3 itself is excluded and fractions are cut off, so 65
        // is not reached and 64 is the longest pause.
        EXPECT_GE(pause, 35);
        EXPECT_LE(pause, 64);
        EXPECT_EQ(pause, std::floor(pause));
        pauses.insert(pause);
    }
    // The call ends with the last pause: the keymap keeps its spare keycode's symbol.
    const double lastPause = elapsedMs() - ms(events.back().at);
    EXPECT_GE(lastPause, 35);
    EXPECT_LE(lastPause, 64);
    EXPECT_EQ(port->events({Kind::mappingChange}).size(), 1u);
    // The 39 measured pauses have 30 possible values, 35 to 64, so more than 5 different ones are
    // as good as certain with jitter, while a fixed pause would leave just one.
    EXPECT_GT(pauses.size(), 5u) << "the pauses are not jittered";
}

// Each case is typed by a simulator of its own, which is then destroyed, so that the keys, the
// time of the first press and the restored keymap are checked together.
TEST_F(InputScheduleTest, TypingCasesPostTheRightKeysAndPauses) {
    struct Case {
        std::string name;
        std::string text;
        double delay;
        bool pressEnter;
        bool cancelled;
        std::vector<uint32_t> typed; // keysyms of the pressed keys; Return/Tab as their X keysyms
        // Characters of the fake map all go on spare keycodes: the call maps them, then waits 100 ms.
        std::optional<double> firstPressMs;
    };
    // These come to 0xfe24 and 0xfe17. They differ from the standard keysyms 0xff0d and 0xff09, so
    // a match shows that Return and Tab were pressed on their own keys and not put on a spare
    // keycode.
    constexpr uint32_t returnSym = 0xfe00 + kReturn, tabSym = 0xfe00 + kTab; // the fake map's symbols
    // Latin-1 characters have their code as keysym (é is 0xe9); others have 0x1000000 plus the
    // code point, so U+03A9 becomes 0x10003a9 and U+1F600 becomes 0x101F600. "\r\n" counts as one
    // Return, and so does a lone "\r". Of the control characters, 0x08, 0x1b and 0x7f have keysyms
    // and are typed, while 0x01 is skipped. The first press comes at 25 ms, half of 50, where no
    // keymap change is needed, and at 100 ms where spares have to be mapped.
    const std::vector<Case> cases = {
        {"empty text with Return: half the delay, then Return", "", 0.05, true, false, {returnSym}, 25},
        {"empty text, no Return", "", 0.05, false, false, {}, std::nullopt},
        {"cancelled from the start: not even Return", "abc", 0.05, true, true, {}, std::nullopt},
        {"Latin-1 and Unicode keysyms", "a\u00e9\u03a9", 0, false, false, {0x61, 0xe9, 0x10003a9}, 100},
        {"outside the BMP: one key pair", "\U0001F600", 0, false, false, {0x101F600}, 100},
        {"a grapheme of two code points: two pairs", "e\u0301", 0, false, false, {0x65, 0x1000301}, 100},
        {"newline, carriage return and tab",
         "a\nb\r\nc\rd\te",
         0,
         false,
         false,
         {0x61, returnSym, 0x62, returnSym, 0x63, returnSym, 0x64, tabSym, 0x65},
         100},
        {"control characters", "\x01\x08\x1b\x7f", 0, false, false, {0xff08, 0xff1b, 0xffff}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        const auto original = port->mapping;
        // Held by pointer so that it can be destroyed before the keymap is compared, while the
        // port is still there to be read.
        auto simulator = std::make_unique<X11InputSimulator>(port, clock);
        simulator->typeText(c.text, c.delay, c.pressEnter, [&] { return c.cancelled; });

        std::vector<uint32_t> typed;
        for (const Event& event : port->events({Kind::keyPress}))
            typed.push_back(event.keysyms.front());
        EXPECT_EQ(typed, c.typed);
        const auto presses = port->events({Kind::keyPress});
        if (c.firstPressMs) {
            ASSERT_FALSE(presses.empty());
            EXPECT_EQ(ms(presses.front().at), *c.firstPressMs);
        }
        // Mapping changes are events as well, so an empty record means that cancelling is asked
        // about before any spare keycode is mapped for the text.
        if (c.cancelled) {
            EXPECT_TRUE(port->events().empty()) << "the keymap was touched";
        }
        // The end of the simulator gives the spare keycodes back; before it, they may still carry
        // the characters typed last.
        simulator.reset();
        EXPECT_EQ(port->currentMapping(), original);
    }
}

// The callback answers false three times and true at the fourth question, which comes before "d".
// So a, b and c are typed, and Return is left out although it was requested. The count of exactly
// 4 also fixes that there is one question per character and none after the cancelling answer.
TEST_F(InputScheduleTest, CancellingMidwayStopsBeforeTheNextCharacterWithoutReturn) {
    int asked = 0;
    simulator.typeText("abcdef", 0.01, true, [&] { return ++asked > 3; });
    EXPECT_EQ(typedKeysyms(), (std::vector<uint32_t>{0x61, 0x62, 0x63}));
    EXPECT_EQ(asked, 4);
}

// Two spares for three different letters force one keycode to change its symbol in the middle of
// the text. The record is read after the simulator's end, so the restoring changes are held to the
// same rules as the ones made while typing.
TEST_F(InputScheduleTest, SpareKeycodesAreRemappedOnlyAfterTheGuardAndRestoredAtTheEnd) {
    const auto original = FakeInputPort::mappingWithSpares({120, 200});
    port->mapping = original;
    auto simulator = std::make_unique<X11InputSimulator>(port, clock);
    simulator->typeText("abcabba", 0, true);
    const auto lastSpareRelease = port->events({Kind::keyRelease}).rbegin()[1]; // before Return's
    simulator.reset();

    EXPECT_EQ(typedKeysyms(),
              (std::vector<uint32_t>{0x61, 0x62, 0x63, 0x61, 0x62, 0x62, 0x61, 0xfe00 + kReturn}));
    // Per keycode: every re-mapping comes at least 100 ms after that keycode's last release, gives
    // the same keysym on every level, and every release reads what its press read.
    std::map<int, InputClock::TimePoint> lastRelease;
    // What each keycode carried when it last went down, to compare with its release.
    std::map<int, std::vector<uint32_t>> carriedAtPress;
    int changes = 0;
    for (const Event& event : port->events()) {
        SCOPED_TRACE("event at " + std::to_string(ms(event.at)) + " ms on keycode " +
                     std::to_string(event.code));
        switch (event.kind) {
        case Kind::mappingChange:
            ++changes;
            // A keycode that has not been released yet has no guard to keep: its first mapping may
            // come at any time.
            if (lastRelease.count(event.code)) {
                EXPECT_GE(event.at - lastRelease[event.code], 100ms);
            }
            // One distinct value over the four columns: with the same symbol in each of them, the
            // state of Shift does not change what the keycode types.
            EXPECT_EQ(std::set<uint32_t>(event.keysyms.begin(), event.keysyms.end()).size(), 1u);
            EXPECT_EQ(event.keysyms.size(), 4u);
            break;
        case Kind::keyPress:
            carriedAtPress[event.code] = event.keysyms;
            break;
        case Kind::keyRelease:
            // A release that carries another symbol than its press would mean that the keycode was
            // re-mapped while it was down, and the 0 ruled out below would mean that it was
            // already empty.
            EXPECT_EQ(event.keysyms, carriedAtPress[event.code]);
            EXPECT_NE(event.keysyms.front(), 0u);
            lastRelease[event.code] = event.at;
            break;
        default:
            break;
        }
    }
    // a and b get the two keycodes before the first character; c takes a's (released first) and
    // the second a takes it back from c, which is not typed again; the later b and a find theirs
    // still mapped. The simulator's end restores both, 100 ms after the last release of one.
    EXPECT_EQ(changes, 6);
    // Return's own keycode takes no part in this; the two spares are the ones that have to read as
    // they did before the first call.
    EXPECT_EQ(port->currentMapping(), original);
    // The guard runs from the last letter's release, not from the start of the destructor. The
    // Return typed in between falls within these 100 ms, so the destructor waits for the remainder
    // alone.
    EXPECT_EQ(port->events({Kind::mappingChange}).back().at - lastSpareRelease.at, 100ms);
    // With no pause between characters the fourth character waits for its keycode's guard.
    const auto presses = port->events({Kind::keyPress});
    // Press 2 is "c", which takes over the keycode of the first "a"; release 0 is that "a" coming
    // up. The distance between them is therefore the guard of one and the same keycode.
    EXPECT_GE(presses[2].at - port->events({Kind::keyRelease})[0].at, 100ms);
}

// A mapping with spare keycodes 120 and 200 and a small layout: 'a'/'A' on 38, '1'/'!' on 10,
// '!' also unshifted on a higher keycode 90, and 'A' on its own at 91 only shifted.
X11InputPort::KeyboardMapping smallLayout() {
    // The character rows of the fake map are filled in by hand here; keys that are not set keep
    // the symbols the fake gave them, and 120 and 200 stay free.
    auto mapping = FakeInputPort::mappingWithSpares({120, 200});
    auto put = [&](int keycode, uint32_t plain, uint32_t shifted) {
        // The keysyms lie in one flat array, a row per keycode from the first keycode on. With
        // first keycode 8 and 4 keysyms per row, keycode 38 starts at (38 - 8) × 4 = 120; the
        // entry after it is the one with Shift.
        const std::size_t at =
            static_cast<std::size_t>(keycode - mapping.firstKeycode) * mapping.keysymsPerKeycode;
        mapping.keysyms[at] = plain;
        mapping.keysyms[at + 1] = shifted;
    };
    put(38, 'a', 'A');
    put(10, '1', '!');
    // '!' and 'A' each have two places, which forces a choice. '!' is expected on 90, where it
    // needs no Shift, although 10 is lower; 'A' needs Shift in both of its places and is expected
    // on 38, the lower one.
    put(90, '!', 0);
    put(91, 0xfe00 + 91, 'A');
    return mapping;
}

TEST_F(InputScheduleTest, CharactersOfTheLayoutAreTypedOnTheirOwnKeys) {
    struct Case {
        std::string name;
        std::string text;
        uint16_t modifiers;                        // the keyboard state while typing
        std::vector<std::pair<int, bool>> strokes; // keycode, with Shift
        std::size_t mappingChanges;
    };
    constexpr int spare = 120;
    // A character that the layout has costs no mapping change, which the last column checks. With
    // Caps Lock on, key 38 would give the wrong case for a letter, so 'a' and 'A' both go on spare
    // keycodes, whose symbol is the same with and without it.
    const std::vector<Case> cases = {
        {"unshifted, twice on the same key", "aa", 0, {{38, false}, {38, false}}, 0},
        {"shifted: the lowest keycode, Shift around it", "A", 0, {{38, true}}, 0},
        {"an unshifted place wins over a lower shifted one", "!", 0, {{90, false}}, 0},
        {"not in the layout: a spare keycode", "ab", 0, {{38, false}, {spare, false}}, 1},
        {"Caps Lock on: spare keycodes only", "aA", 0x02, {{spare, false}, {200, false}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        port->mapping = smallLayout();
        port->keyboardStateAt = [&](InputClock::TimePoint) { return held({}, c.modifiers); };
        X11InputSimulator simulator(port, clock);
        simulator.typeText(c.text, 0, false);

        std::vector<std::pair<int, bool>> strokes;
        const auto events = port->events({Kind::keyPress, Kind::keyRelease});
        // Turns the raw events into strokes. Shift's own presses are passed over, and a key counts
        // as shifted when the event right before it is a press of Shift. For "A" the events are
        // press 50, press 38, release 38, release 50, which gives the single stroke {38, true};
        // the two events after the key's press must then be the key's release and Shift's, in that
        // order.
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind != Kind::keyPress || events[i].code == kShift) continue;
            const bool shifted =
                i > 0 && events[i - 1].kind == Kind::keyPress && events[i - 1].code == kShift;
            strokes.emplace_back(events[i].code, shifted);
            if (shifted) {
                ASSERT_LT(i + 2, events.size());
                EXPECT_EQ(events[i + 1].code, events[i].code);
                EXPECT_EQ(events[i + 2].kind, Kind::keyRelease);
                EXPECT_EQ(events[i + 2].code, kShift);
            }
        }
        EXPECT_EQ(strokes, c.strokes);
        EXPECT_EQ(port->events({Kind::mappingChange}).size(), c.mappingChanges);
    }
}

// A client reads a changed keymap when it gets to the change's notification, which a busy one does
// after the key events that followed: a key pressed at once after its re-mapping types nothing
// there. The spares a call needs are mapped before its first character, with one wait for them
// to settle; only when the spares run out does a re-mapping (and its wait) fall between
// characters.
TEST_F(InputScheduleTest, ARemappedKeycodeIsPressedOnlyOnceItsNewMappingHasSettled) {
    // The two counts split the mapping changes at the first press: those made ahead for the whole
    // text, and those that had to wait until a spare was used and released.
    struct Case {
        std::string name;
        std::string text;
        std::vector<uint8_t> spares;
        std::vector<uint32_t> typed;
        std::size_t changesBeforeFirstPress;
        std::size_t changesLater;
    };
    constexpr uint32_t omega = 0x10003a9, sharpS = 0xdf, eAcute = 0xe9;
    // Up front there is one change per new character, as far as the spares reach; a repeated
    // character needs no second one. In the last case ß has to displace é or Ω, and as both are
    // typed again, the displaced one must be mapped once more: two later changes.
    const std::vector<Case> cases = {
        {"a repeated character the layout lacks", "a\u03a9\u03a9", {120, 200}, {'a', omega, omega}, 1, 0},
        {"two new characters, in and out of turn",
         "a\u00e9\u03a9\u03a9\u00e9",
         {120, 200, 201},
         {'a', eAcute, omega, omega, eAcute},
         2,
         0},
        // ß takes Ω's keycode, not é's: Ω is not typed again.
        {"more new characters than spares",
         "\u00e9\u03a9\u00df\u00e9",
         {120, 200},
         {eAcute, omega, sharpS, eAcute},
         2,
         1},
        {"more new characters than spares, each needed again",
         "\u00e9\u03a9\u00df\u00e9\u03a9",
         {120, 200},
         {eAcute, omega, sharpS, eAcute, omega},
         2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        port->mapping = FakeInputPort::mappingWithSpares(c.spares);
        // Puts 'a' on its own key, so that it needs no spare keycode and does not count among the
        // new characters.
        const std::size_t a =
            static_cast<std::size_t>(kA - port->mapping.firstKeycode) * port->mapping.keysymsPerKeycode;
        port->mapping.keysyms[a] = 'a';
        X11InputSimulator simulator(port, clock);
        simulator.typeText(c.text, 0.05, false);

        const auto presses = port->events({Kind::keyPress});
        std::vector<uint32_t> typed;
        for (const Event& press : presses)
            typed.push_back(press.keysyms.front());
        EXPECT_EQ(typed, c.typed);
        ASSERT_FALSE(presses.empty());
        const auto changes = port->events({Kind::mappingChange});
        // Changes at the time of the first press or after it count as later ones. The simulator is
        // still alive here, so no restoring change is among them.
        const auto beforeFirst = std::count_if(changes.begin(), changes.end(), [&](const Event& change) {
            return change.at < presses.front().at;
        });
        EXPECT_EQ(static_cast<std::size_t>(beforeFirst), c.changesBeforeFirstPress);
        EXPECT_EQ(changes.size() - static_cast<std::size_t>(beforeFirst), c.changesLater);

        // Presses are compared with the latest change of their own keycode; keys that were never
        // re-mapped, such as the one for 'a', have no entry and are passed over.
        std::map<int, InputClock::TimePoint> lastChange;
        for (const Event& event : port->events({Kind::mappingChange, Kind::keyPress})) {
            if (event.kind == Kind::mappingChange) {
                lastChange[event.code] = event.at;
            } else if (lastChange.count(event.code)) {
                EXPECT_GE(event.at - lastChange[event.code], 100ms)
                    << "keycode " << event.code << " pressed at " << ms(event.at) << " ms";
            }
        }
        // With spares enough, the characters follow each other at the typing pace: the wait
        // came before the first.
        if (c.changesLater == 0) {
            // 8 ms of holding plus the longest jittered pause for a delay of 50 ms make 72 ms. A
            // wait of 100 ms for a new mapping between two characters would go past that.
            for (std::size_t i = 1; i < presses.size(); ++i)
                EXPECT_LE(presses[i].at - presses[i - 1].at, 8ms + 64ms) << "before character " << i;
        }
    }
}

TEST_F(InputScheduleTest, SpareKeycodesKeepTheirSymbolsAcrossCallsUntilSomeoneElseTakesThem) {
    port->mapping = FakeInputPort::mappingWithSpares({120, 200});
    auto simulator = std::make_unique<X11InputSimulator>(port, clock);
    simulator->typeText("b", 0, false);
    // The first call leaves "b" on 120, and this one finds it there, so it needs neither a change
    // nor a wait.
    simulator->typeText("b", 0, false);
    EXPECT_EQ(port->events({Kind::mappingChange}).size(), 1u) << "the second call re-mapped";

    // Another client puts its own symbol on 120 between calls: "b" moves to 200, and 120 is left
    // alone from then on, also when the simulator restores its keycodes.
    const auto elsewhere = std::vector<uint32_t>{0x1234, 0, 0, 0};
    // Goes through the port and not through the simulator, which has to notice by itself that the
    // keycode no longer reads as it left it.
    port->changeKeyboardMapping(120, elsewhere);
    simulator->typeText("bc", 0, false);
    const auto presses = port->events({Kind::keyPress});
    ASSERT_EQ(presses.size(), 4u);
    // Presses 0 and 1 were the two calls above. With 120 out of use a single spare is left, so "c"
    // has to follow "b" on 200.
    EXPECT_EQ(presses[2].code, 200);
    EXPECT_EQ(presses[2].keysyms.front(), 0x62u);
    EXPECT_EQ(presses[3].code, 200);
    EXPECT_EQ(presses[3].keysyms.front(), 0x63u);

    simulator.reset();
    // Keycode 200 goes back to being empty while 120 keeps the other client's symbol. Its row
    // starts at (120 - 8) × 4 in the flat array: first keycode 8, four keysyms per keycode.
    auto expected = FakeInputPort::mappingWithSpares({120, 200});
    std::copy(elsewhere.begin(), elsewhere.end(), expected.keysyms.begin() + (120 - 8) * 4);
    EXPECT_EQ(port->currentMapping(), expected);
}

// The fake map has no 'a' or 'b', and there is no keycode to put them on, so they are skipped with
// a line in the log. The call does not fail, and the Tab and Return around them still go out on
// their own keys.
TEST_F(InputScheduleTest, WithoutASpareKeycodeOnlyKeysOfTheLayoutAreTyped) {
    port->mapping = FakeInputPort::mappingWithSpares({});
    LogCapture log;
    simulator.typeText("a\tb", 0, true);
    EXPECT_EQ(typedKeysyms(), (std::vector<uint32_t>{0xfe00 + kTab, 0xfe00 + kReturn}));
    EXPECT_TRUE(port->events({Kind::mappingChange}).empty());
    EXPECT_TRUE(log.containsSubstring("no spare keycode"));
}

// ---- Keyboard idle -----------------------------------------------------------------------------

TEST_F(InputScheduleTest, InputWaitsForHeldKeysAndModifiersAtMostFiftyPolls) {
    // Each case gives the time of the first press as well as the number of reads of the keyboard
    // state, so both the length and the rhythm of the polling are fixed.
    struct Case {
        std::string name;
        X11InputPort::KeyboardState state;
        std::chrono::milliseconds heldFor; // then released
        double firstPressMs;
        int polls;
    };
    constexpr auto forever = std::chrono::hours(1);
    // The state is read every 10 ms, at 0, 10, 20 and so on. Fifty reads have 49 waits between
    // them, so a key that stays down delays input to 490 ms, and then it goes out anyway. Control
    // released at 30 ms is seen held at 0, 10 and 20 and free at the fourth read; Return released
    // at 95 ms is seen free at 100, the eleventh read.
    std::vector<Case> cases = {
        {"nothing held", {}, 0ms, 0, 1},
        {"Shift held", held({}, 0x01), forever, 490, 50},
        {"Super (Command) held", held({}, 0x40), forever, 490, 50},
        {"Control held for 30 ms", held({}, 0x04), 30ms, 30, 4},
        // Caps Lock puts the letter on a spare keycode, pressed once its new mapping has settled.
        {"Caps Lock on does not count", held({}, 0x02), forever, 100, 1},
        {"NumLock (Mod2) does not count", held({}, 0x10), forever, 0, 1},
        {"a digit key held does not count", held({10}), forever, 0, 1},
        {"Return held for 95 ms", held({36}), 95ms, 100, 11},
    };
    // Adds a case for each of the 28 delaying keys, with the same full wait as a held modifier.
    for (uint8_t keycode : idleKeycodes())
        cases.push_back({"key " + std::to_string(keycode) + " held", held({keycode}), forever, 490, 50});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        port->keyboardStateAt = [&](InputClock::TimePoint at) {
            return at - FakeInputClock::origin() < c.heldFor ? c.state : X11InputPort::KeyboardState{};
        };
        // Has 'a' on a key of its own, so that a first press is not pushed back by the 100 ms of a
        // new mapping, except in the Caps Lock case.
        port->mapping = smallLayout();
        X11InputSimulator simulator(port, clock);
        simulator.typeText("a", 0, false);
        const auto presses = port->events({Kind::keyPress});
        ASSERT_EQ(presses.size(), 1u);
        EXPECT_EQ(ms(presses[0].at), c.firstPressMs);
        // The count is exact: in the Caps Lock case one read has to serve both for the idle check
        // and for the choice of a spare keycode.
        EXPECT_EQ(port->keyboardStateReads(), c.polls);
    }
}

// Shift stays down for the whole test, so an operation that waits for idle uses up its 50 reads,
// and one that does not leaves the counter where it was.
TEST_F(InputScheduleTest, KeysAndClicksWaitForIdleButMovesAndScrollsDoNot) {
    port->keyboardStateAt = [](InputClock::TimePoint) { return held({}, 0x01); };
    simulator.smoothMove(10, 10, 0);
    simulator.setCursorPosition(5, 5);
    simulator.scroll(ScrollDirection::down, 1);
    EXPECT_EQ(port->keyboardStateReads(), 0);
    // The scroll has already used some time, so the click is measured from here and not from zero.
    const double before = elapsedMs();
    simulator.click(1, 1, MouseButtonType::left);
    // Wheel ticks are button presses as well; the last press in the record is the click's.
    const auto clickPress = port->events({Kind::buttonPress}).back();
    EXPECT_EQ(clickPress.code, 1);
    EXPECT_EQ(ms(clickPress.at), before + 490);
    simulator.pressKey("a", {});
    simulator.waitForKeyboardIdle();
    // Three waits of 50 reads each: the click, the key and the explicit call.
    EXPECT_EQ(port->keyboardStateReads(), 150);
}

// ---- Pointer -----------------------------------------------------------------------------------

TEST_F(InputScheduleTest, ClicksMoveThereThenHoldTheButtonFiftyMilliseconds) {
    struct Case {
        double x, y;
        MouseButtonType button;
        int xButton;
        int rootX, rootY;
    };
    // Coordinates are rounded to the nearest pixel (10.4 to 10, 10.6 to 11) and held within the
    // signed 16-bit range of X, so 1e9 becomes 32767. A negative value such as -5 is kept.
    const std::vector<Case> cases = {
        {100, 200, MouseButtonType::left, 1, 100, 200},
        {10.4, 10.6, MouseButtonType::right, 3, 10, 11},
        {-5, 1e9, MouseButtonType::left, 1, -5, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        X11InputSimulator(port, clock).click(c.x, c.y, c.button);
        const auto events = port->events();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].kind, Kind::motion);
        EXPECT_EQ(std::pair(events[0].x, events[0].y), std::pair(c.rootX, c.rootY));
        EXPECT_EQ(events[1].kind, Kind::buttonPress);
        EXPECT_EQ(events[2].kind, Kind::buttonRelease);
        EXPECT_EQ(events[1].code, c.xButton);
        EXPECT_EQ(events[2].code, c.xButton);
        // The press follows the move without a pause, and the call returns at the release with no
        // wait after it.
        EXPECT_EQ(events[1].at, events[0].at);
        EXPECT_EQ(events[2].at - events[1].at, 50ms);
        EXPECT_EQ(clock->now(), events[2].at);
    }
}

TEST_F(InputScheduleTest, SmoothMovesFollowTheEasedPathAtSixtyStepsPerSecond) {
    struct Case {
        double duration;
        std::size_t events;
        std::chrono::microseconds gap;
    };
    // A move takes 60 steps per second but at least 10, and posts one event more than it has
    // steps, as the starting point is posted too. For 0.2 s that is 12 steps, 13 events and 0.2 s
    // / 12 = 16666 whole microseconds between them; for the clamped 600 s it is 36000 steps.
    const std::vector<Case> cases = {
        {0, 11, 0us},            // at least 10 steps, no pause below a microsecond
        {0.1, 11, 10000us},      // 6 steps become 10
        {0.2, 13, 16666us},      // 12 steps
        {1, 61, 16666us},        // 1 / 60 s in whole microseconds
        {-1, 11, 0us},           // not positive: 0
        {std::nan(""), 11, 0us}, // not a number: 0
        {1e300, 36001, 16666us}, // clamped to 600 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("duration " + std::to_string(c.duration));
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        port->pointer = std::pair{100, 50};
        X11InputSimulator(port, clock).smoothMove(700, 650, c.duration);
        const auto moves = port->events({Kind::motion});
        ASSERT_EQ(moves.size(), c.events);
        EXPECT_EQ(std::pair(moves.front().x, moves.front().y), std::pair(100, 50));
        EXPECT_EQ(std::pair(moves.back().x, moves.back().y), std::pair(700, 650));
        const std::size_t steps = c.events - 1;
        for (std::size_t i = 1; i < moves.size(); ++i)
            ASSERT_EQ(moves[i].at - moves[i - 1].at, c.gap) << "step " << i;
        EXPECT_EQ(clock->now() - moves.back().at, c.gap) << "the last event is followed by a pause too";
        // Cubic ease-in-out: slow at both ends, halfway at half time.
        if (steps % 2 == 0) {
            // Half of the way from 100 to 700.
            EXPECT_EQ(moves[steps / 2].x, 400);
        }
        // With 10 steps the first one covers 4 × 0.1³ = 0.4 % of the way, about 2 of 600 pixels,
        // while the one from half time on covers some 24 %, about 146 pixels.
        const std::size_t tenth = steps / 10;
        EXPECT_LT(moves[tenth].x - moves[0].x, moves[6 * tenth].x - moves[5 * tenth].x);
    }
}

TEST_F(InputScheduleTest, PointerEdgeCases) {
    port->pointer.reset(); // the pointer cannot be read: moves start at (0, 0)
    simulator.smoothMove(100, 100, 0);
    auto moves = port->events({Kind::motion});
    ASSERT_EQ(moves.size(), 11u);
    EXPECT_EQ(std::pair(moves.front().x, moves.front().y), std::pair(0, 0));

    // The lower bound is -32768, and a half is rounded up: 12.5 becomes 13.
    simulator.setCursorPosition(-40000, 12.5);
    moves = port->events({Kind::motion});
    EXPECT_EQ(std::pair(moves.back().x, moves.back().y), std::pair(-32768, 13));

    // One coordinate that is not finite is enough to drop the whole operation: the click does not
    // press at the old position, and the move of one second takes no time. The record and the
    // clock are therefore compared with their state before the three calls.
    const std::size_t before = port->events().size();
    const auto startedAt = clock->now();
    const double inf = std::numeric_limits<double>::infinity();
    simulator.setCursorPosition(std::nan(""), 1);
    simulator.smoothMove(inf, 1, 1);
    simulator.click(1, -inf, MouseButtonType::left);
    EXPECT_EQ(port->events().size(), before);
    EXPECT_EQ(clock->now(), startedAt);
}

// ---- Wheel -------------------------------------------------------------------------------------

TEST_F(InputScheduleTest, EachWheelTickIsOneButtonClickEightyMillisecondsApart) {
    // X has no wheel events of its own in the core protocol: a tick is a click of button 4, 5, 6
    // or 7.
    const std::vector<std::pair<ScrollDirection, int>> directions = {{ScrollDirection::up, 4},
                                                                     {ScrollDirection::down, 5},
                                                                     {ScrollDirection::left, 6},
                                                                     {ScrollDirection::right, 7}};
    for (const auto& [direction, button] : directions) {
        SCOPED_TRACE(std::string(rawValue(direction)));
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        X11InputSimulator(port, clock).scroll(direction, 3);
        const auto events = port->events();
        ASSERT_EQ(events.size(), 6u);
        for (std::size_t tick = 0; tick < 3; ++tick) {
            EXPECT_EQ(events[2 * tick].kind, Kind::buttonPress);
            EXPECT_EQ(events[2 * tick + 1].kind, Kind::buttonRelease);
            EXPECT_EQ(events[2 * tick].code, button);
            EXPECT_EQ(events[2 * tick + 1].code, button);
            EXPECT_EQ(ms(events[2 * tick].at), 80.0 * double(tick));
            EXPECT_EQ(events[2 * tick + 1].at, events[2 * tick].at);
        }
        // Three ticks start at 0, 80 and 160 ms; the end at 240 shows that the last one is
        // followed by a pause too.
        EXPECT_EQ(ms(clock->now()), 240);
    }
    // Uses the fixture's simulator, whose port and clock the loop above did not touch. A negative
    // count does not scroll the other way, and the smallest int64_t is included because it has no
    // positive counterpart.
    for (int64_t ticks : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
        simulator.scroll(ScrollDirection::up, ticks);
        EXPECT_TRUE(port->events().empty());
        EXPECT_EQ(elapsedMs(), 0);
    }
}

// ---- Target process ----------------------------------------------------------------------------

// The key waits for the window manager to name the target's window active and for the server's
// keyboard focus to follow (keys sent in between go to the window that had it); a window that
// never takes the focus itself gets its input a second after it was named.
TEST_F(InputScheduleTest, ATargetProcessIsActivatedFirstAndInputWaitsForIt) {
    struct Case {
        std::string name;
        std::optional<std::chrono::nanoseconds> focusDelay;
        double keyAtMs;
    };
    // The times add up from the delays set below: 30 ms until the window is named active, plus 0
    // or 200 ms until the focus follows, or plus the full second when it does not.
    const std::vector<Case> cases = {
        {"the focus moves as the window is named", 0ns, 30},
        {"the focus follows 200 ms later", 200ms, 230},
        {"the window never takes the focus", std::nullopt, 1030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        port->processWindows = {{4242, 0x600001}};
        port->activationDelay = 30ms;
        port->focusDelay = c.focusDelay;
        X11InputSimulator simulator(port, clock);
        simulator.targetPID = 4242;
        simulator.pressKey("a", {});
        const auto events = port->events();
        // The activation request, the key's press and its release. The request is sent at once,
        // and nothing may come between it and the press.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].kind, Kind::activation);
        EXPECT_EQ(events[0].code, 4242);
        EXPECT_EQ(ms(events[0].at), 0);
        EXPECT_EQ(events[1].kind, Kind::keyPress);
        EXPECT_EQ(ms(events[1].at), c.keyAtMs);
    }
}

// A target that cannot be given the focus fails the operation: nothing reaches another window,
// and the caller learns why.
TEST_F(InputScheduleTest, WhenTheTargetCannotBeActivatedOnlyPointerMovesHappen) {
    struct Case {
        std::string name;
        std::map<int32_t, uint32_t> windows;
        std::optional<std::chrono::nanoseconds> delay;
        double waitedMs;
    };
    // A process without a window fails at once, as there is nothing to wait for. Otherwise the
    // wait ends after 3000 ms, and an activation at 3010 ms comes just too late.
    const std::vector<Case> cases = {
        {"the process has no window", {{1, 0x600001}}, 0ns, 0},
        {"its window never becomes active", {{4242, 0x600001}}, std::nullopt, 3000},
        {"its window becomes active too late", {{4242, 0x600001}}, 3010ms, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each operation a clock, port and simulator of its own, so that the time waited
        // belongs to that operation alone. The request for activation is allowed in the record;
        // anything else is not, including the move that a click starts with.
        auto run = [&](const std::function<void(X11InputSimulator&)>& operation) {
            auto clock = std::make_shared<FakeInputClock>();
            auto port = std::make_shared<FakeInputPort>(clock);
            port->processWindows = c.windows;
            port->activationDelay = c.delay;
            X11InputSimulator simulator(port, clock);
            simulator.targetPID = 4242;
            EXPECT_THROW(operation(simulator), InputNotDelivered);
            std::vector<Event> posted;
            for (const Event& event : port->events())
                if (event.kind != Kind::activation) posted.push_back(event);
            EXPECT_TRUE(posted.empty());
            EXPECT_EQ(ms(clock->now()), c.waitedMs);
        };
        run([](X11InputSimulator& s) { s.typeText("hi", 0.05, true); });
        run([](X11InputSimulator& s) { s.pressKey("return", {"cmd"}); });
        run([](X11InputSimulator& s) { s.click(5, 5, MouseButtonType::right); });
        run([](X11InputSimulator& s) { s.scroll(ScrollDirection::up, 2); });

        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        port->processWindows = c.windows;
        port->activationDelay = c.delay;
        X11InputSimulator simulator(port, clock);
        simulator.targetPID = 4242;
        simulator.smoothMove(30, 30, 0);
        simulator.setCursorPosition(1, 2);
        // Eleven events from the smooth move of no duration and one from setting the position.
        // Moves do not depend on the focus, so they neither ask for activation nor throw.
        EXPECT_EQ(port->events({Kind::motion}).size(), 12u);
        EXPECT_TRUE(port->events({Kind::activation}).empty());
    }
}

// A simulator that shares the display waits for the run that holds its input: it posts nothing
// while it waits, gives up after its bound with the holder named, stops waiting when its caller
// cancels, and holds the lock itself from its first event until it is destroyed.
TEST_F(InputScheduleTest, ASharedDisplayIsDrivenByOneHolderAtATime) {
    const std::string display = DisplayInputLock::currentDisplay();
    // Taken by this same process, which shows that the lock also keeps apart two holders within
    // one process; the message checked below therefore names our own process ID.
    std::unique_ptr<DisplayInputLock> other = DisplayInputLock::acquire(
        TempFolder::socketFolder(), display, "another run", std::chrono::seconds(1), nullptr, nullptr);
    ASSERT_TRUE(other);
    simulator.shareDisplay("this run", 200ms);
    try {
        simulator.typeText("hi", 0.01, false);
        ADD_FAILURE() << "typed while another run held the display";
    } catch (const InputNotDelivered& busy) {
        EXPECT_NE(std::string(busy.what()).find("still in use by process " + std::to_string(::getpid()) +
                                                " (another run)"),
                  std::string::npos)
            << busy.what();
    }
    // The lock is still held here, but a caller that cancels gets a plain return instead of an
    // exception.
    simulator.typeText("hi", 0.01, false, [] { return true; });
    EXPECT_TRUE(port->events().empty());

    // Destroying the holder frees the display, and the same simulator can then go on.
    other.reset();
    simulator.typeText("hi", 0.01, false);
    EXPECT_EQ(keys().size(), 4u);
    // With no time to wait, this fails at once if the display is taken. It shows that the
    // simulator keeps the lock after typeText has returned.
    EXPECT_THROW(DisplayInputLock::acquire(TempFolder::socketFolder(), display, "a third run", 0ms, nullptr, nullptr),
                 DisplayInputLock::Busy);
}

// ---- Limits and failures -----------------------------------------------------------------------

TEST_F(InputScheduleTest, CharacterDelaysAreClampedToSaneValues) {
    struct Case {
        double delay;
        double minPauseMs, maxPauseMs, returnPauseMs;
    };
    // Values that are not a number or not positive become 0, and large ones become 60 s: 60000 ms
    // × 0.7 = 42000 and × 1.3 = 78000, with half the delay, 30000, before Return. A delay of 0.5
    // ms reaches at most 0.65 ms with jitter, which is cut to 0.
    const std::vector<Case> cases = {
        {std::nan(""), 0, 0, 0},
        {-3, 0, 0, 0},
        {-std::numeric_limits<double>::infinity(), 0, 0, 0},
        {std::numeric_limits<double>::infinity(), 42000, 78000, 30000},
        {1e300, 42000, 78000, 30000},
        {0.0005, 0, 0, 0}, // below a millisecond once jittered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay));
        auto clock = std::make_shared<FakeInputClock>();
        auto port = std::make_shared<FakeInputPort>(clock);
        X11InputSimulator(port, clock).typeText("x", c.delay, true);
        const auto events = port->events({Kind::keyPress, Kind::keyRelease});
        ASSERT_EQ(events.size(), 4u);
        // Between the release of "x" and the press of Return lie the character's pause and the
        // half delay before Return; taking the second away leaves the jittered part.
        const double pause = ms(events[2].at) - ms(events[1].at) - c.returnPauseMs;
        EXPECT_GE(pause, c.minPauseMs);
        EXPECT_LE(pause, c.maxPauseMs);
    }
}

TEST_F(InputScheduleTest, WithoutADisplayNothingIsPostedAndTypingSaysSo) {
    // Set after the fixture has built the simulator, so availability has to be looked up when an
    // operation is called. Each of the calls below then returns without throwing or waiting.
    port->isAvailable = false;
    LogCapture log;
    simulator.typeText("abc", 0.05, true);
    simulator.pressKey("a", {"cmd"});
    simulator.click(1, 1, MouseButtonType::left);
    simulator.smoothMove(10, 10, 1);
    simulator.setCursorPosition(1, 1);
    simulator.scroll(ScrollDirection::up, 3);
    simulator.waitForKeyboardIdle();
    EXPECT_TRUE(port->events().empty());
    EXPECT_EQ(elapsedMs(), 0);
    // Of the seven calls, typing is the one that leaves a line in the log.
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains(
        "MovlarkCore: Failed to create CGEventSource for typing — input simulation unavailable"));
}

// ---- Concurrency (real clock) ------------------------------------------------------------------

TEST(InputSimulatorConcurrency, OperationsRunningAtOnceNeverSplitAPressFromItsRelease) {
    // A steady clock, so that pauses really pass and the four threads overlap while they share one
    // simulator.
    auto clock = InputClock::steady();
    auto port = std::make_shared<FakeInputPort>(clock);
    X11InputSimulator simulator(port, clock);
    std::thread clicking([&] {
        for (int i = 0; i < 3; ++i)
            simulator.click(10, 10, MouseButtonType::left);
    });
    std::thread scrolling([&] { simulator.scroll(ScrollDirection::down, 4); });
    std::thread typing([&] { simulator.typeText("abc", 0.01, false); });
    std::thread moving([&] { simulator.smoothMove(300, 300, 0.3); });
    for (std::thread* t : {&clicking, &scrolling, &typing, &moving})
        t->join();

    // Keymap changes may fall anywhere; the input events must keep their pairs together.
    const auto events = port->events(
        {Kind::keyPress, Kind::keyRelease, Kind::buttonPress, Kind::buttonRelease, Kind::motion});
    // Three clicks and four wheel ticks, which are recorded as button presses alike.
    EXPECT_EQ(port->events({Kind::buttonPress}).size(), 7u);
    // A press must be followed directly by the release of the same code. Moves are in the list as
    // well, so a step of the smooth move that fell between the two would be caught.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != Kind::buttonPress && events[i].kind != Kind::keyPress) continue;
        SCOPED_TRACE("event " + std::to_string(i));
        ASSERT_LT(i + 1, events.size());
        const Kind release = events[i].kind == Kind::buttonPress ? Kind::buttonRelease : Kind::keyRelease;
        EXPECT_EQ(events[i + 1].kind, release);
        EXPECT_EQ(events[i + 1].code, events[i].code);
        // Button 1 is the click, which has a move before its press; the wheel's button 5 has none.
        if (events[i].kind == Kind::buttonPress && events[i].code == 1) {
            EXPECT_EQ(events[i - 1].kind, Kind::motion);
        }
    }
}

} // namespace
} // namespace movlark::test
