#include "Platform/X11Connection.hpp"
#include "Driving/X11InputSimulator.hpp"
#include "Driving/XTestInputPort.hpp"

#include "support/ActiveWindow.hpp"
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XevWindow.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// One key event as xev prints it.
struct XevKeyEvent {
    bool press = false;
    unsigned long time = 0; // server milliseconds
    unsigned state = 0;
    int keycode = 0;
    uint32_t keysym = 0;
    std::string keysymName;
    std::string text; // what XmbLookupString made of it (presses only)
};

std::vector<uint32_t> keyboardMapping(X11Connection& x) {
    const xcb_setup_t* setup = xcb_get_setup(x.get());
    auto reply = requireReply(
        x.get(), xcb_get_keyboard_mapping_reply,
        xcb_get_keyboard_mapping(x.get(), setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        "get keyboard mapping");
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    std::vector<uint32_t> all(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    all.insert(all.begin(), reply->keysyms_per_keycode);
    return all;
}

// xev in its own window with the keyboard focus (XevWindow: ready before the first key); the
// witness of what a client receives.
class Xev {
public:
    Xev() : xev_(XevWindow::Options{"320x200+40+40", {"keyboard"}, true}) {}

    uint32_t window() const { return xev_.window(); }

    // Key events printed until `releases` key releases came, or the time ran out.
    std::vector<XevKeyEvent> keyEvents(std::size_t releases, std::chrono::milliseconds timeout) {
        static const std::regex start(R"(^(KeyPress|KeyRelease) event)");
        static const std::regex time(R"(time (\d+),)");
        static const std::regex key(
            R"(state 0x([0-9a-f]+), keycode (\d+) \(keysym 0x([0-9a-f]+), ([^)]*)\))");
        static const std::regex text(R"(XmbLookupString gives \d+ bytes: (\([^)]*\) )?\"(.*)\"$)");
        std::vector<XevKeyEvent> events;
        std::size_t released = 0;
        bool inKeyEvent = false;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (released >= releases && !inKeyEvent) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) break;
            auto line = xev_.readLine(left);
            if (!line) break;
            std::smatch match;
            if (std::regex_search(*line, match, start)) {
                XevKeyEvent event;
                event.press = match[1] == "KeyPress";
                events.push_back(event);
                inKeyEvent = true;
                continue;
            }
            if (!inKeyEvent) continue;
            // xev ends a key event with its XFilterEvent line (the blank line comes only before
            // the next event, so waiting for it would wait out the time after the last key).
            if (line->empty() || line->find("XFilterEvent returns") != std::string::npos) {
                inKeyEvent = false;
                if (!events.back().press) ++released;
                continue;
            }
            XevKeyEvent& event = events.back();
            if (std::regex_search(*line, match, time)) event.time = std::stoul(match[1]);
            if (std::regex_search(*line, match, key)) {
                event.state = static_cast<unsigned>(std::stoul(match[1], nullptr, 16));
                event.keycode = std::stoi(match[2]);
                event.keysym = static_cast<uint32_t>(std::stoul(match[3], nullptr, 16));
                event.keysymName = match[4];
            }
            if (std::regex_search(*line, match, text)) event.text = match[2];
        }
        return events;
    }

private:
    XevWindow xev_;
};

class X11InputSimulatorXvfbTest : public XvfbTest {};

TEST_F(X11InputSimulatorXvfbTest, TypedTextArrivesWholeWithJitteredGapsAndTheKeymapIsLeftAsItWas) {
    X11Connection x;
    const std::vector<uint32_t> mappingBefore = keyboardMapping(x);
    Xev xev;
    auto simulator = std::make_unique<X11InputSimulator>();
    // Letters and the space of the layout, and three characters it lacks.
    const std::string text = "h\u00e9 \u03a9\U0001F600x";
    simulator->typeText(text, 0.05, false);

    const std::vector<XevKeyEvent> events = xev.keyEvents(6, 30s);
    std::string typed;
    std::vector<unsigned long> pressTimes;
    for (const XevKeyEvent& event : events) {
        SCOPED_TRACE("keycode " + std::to_string(event.keycode) + " keysym " + event.keysymName);
        if (event.press) {
            typed += event.text;
            pressTimes.push_back(event.time);
        } else {
            EXPECT_NE(event.keysym, 0u) << "a release read NoSymbol";
            EXPECT_NE(event.keysymName, "NoSymbol");
        }
    }
    EXPECT_EQ(typed, text);
    ASSERT_EQ(pressTimes.size(), 6u);
    // Press to press: the 8 ms hold plus 0.05 s × [0.7, 1.3) in whole ms (server times are whole
    // ms too), never less; more only by scheduling delays, which a loaded machine makes long.
    std::set<unsigned long> gaps;
    for (std::size_t i = 1; i < pressTimes.size(); ++i) {
        const unsigned long gap = pressTimes[i] - pressTimes[i - 1];
        EXPECT_GE(gap, 8u + 35u - 1u) << "gap " << i;
        EXPECT_LE(gap, 8u + 64u + 300u) << "gap " << i;
        gaps.insert(gap);
    }
    EXPECT_GT(gaps.size(), 1u) << "the gaps are not jittered";

    // The characters the layout lacks keep their keycodes for the next call, which changes
    // nothing; the simulator's end gives the keymap back.
    const std::vector<uint32_t> mappingBetween = keyboardMapping(x);
    EXPECT_NE(mappingBetween, mappingBefore);
    simulator->typeText(text, 0, false);
    typed.clear();
    for (const XevKeyEvent& event : xev.keyEvents(6, 30s))
        if (event.press) typed += event.text;
    EXPECT_EQ(typed, text);
    EXPECT_EQ(keyboardMapping(x), mappingBetween);
    simulator.reset();
    EXPECT_EQ(keyboardMapping(x), mappingBefore);
}

TEST_F(X11InputSimulatorXvfbTest, ModifiersAreHeldAroundTheKey) {
    Xev xev;
    X11InputSimulator simulator;
    simulator.pressKey("Return", {"super", "shift"});
    simulator.pressKey("a", {"ctrl", "option"});

    const std::vector<XevKeyEvent> events = xev.keyEvents(6, 30s);
    auto find = [&](bool press, int keycode) {
        return std::find_if(events.begin(), events.end(),
                            [&](const XevKeyEvent& e) { return e.press == press && e.keycode == keycode; });
    };
    const auto returnPress = find(true, 36);
    ASSERT_NE(returnPress, events.end());
    EXPECT_EQ(returnPress->state, 0x41u); // Shift | Mod4
    EXPECT_EQ(returnPress->keysymName, "Return");
    const auto returnRelease = find(false, 36);
    ASSERT_NE(returnRelease, events.end());
    EXPECT_EQ(returnRelease->state, 0x41u);
    const auto aPress = find(true, 38);
    ASSERT_NE(aPress, events.end());
    EXPECT_EQ(aPress->state, 0x0cu); // Control | Mod1
    // Nothing stays held afterwards.
    X11Connection x;
    auto keymap = requireReply(x.get(), xcb_query_keymap_reply, xcb_query_keymap(x.get()), "query keymap");
    EXPECT_TRUE(
        std::all_of(std::begin(keymap->keys), std::end(keymap->keys), [](uint8_t b) { return b == 0; }));
}

TEST_F(X11InputSimulatorXvfbTest, ATargetProcessGetsTheTypingWhileTheActiveWindowGetsNothing) {
    const std::filesystem::path file = testHome() / "line.txt";
    // The terminal stays open after the line: once it closed, the window manager would give the
    // focus back to the window the test then expects not to have it.
    BackgroundProcess xterm({requireProgram("xterm", "xterm").string(), "-geometry", "60x10+400+300", "-e",
                             "sh", "-c", "read LINE; echo \"$LINE\" > \"$1\"; sleep 30", "sh",
                             file.string()});
    X11Connection x;
    // The terminal is up once the window manager lists a window of its process.
    ASSERT_TRUE(eventually(
        [&] {
            auto list = fetchReply(
                x.get(), xcb_get_property_reply,
                xcb_get_property(x.get(), 0, x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024));
            if (!list) return false;
            const auto* windows = static_cast<const uint32_t*>(xcb_get_property_value(list.get()));
            for (int i = 0; i < xcb_get_property_value_length(list.get()) / 4; ++i) {
                auto pid = fetchReply(
                    x.get(), xcb_get_property_reply,
                    xcb_get_property(x.get(), 0, windows[i], x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1));
                if (pid && xcb_get_property_value_length(pid.get()) == 4 &&
                    *static_cast<const uint32_t*>(xcb_get_property_value(pid.get())) == uint32_t(xterm.pid()))
                    return true;
            }
            return false;
        },
        20s));
    std::this_thread::sleep_for(300ms); // the shell reaches `read`
    Xev xev;                            // now the active window

    X11InputSimulator simulator;
    simulator.targetPID = xterm.pid();
    simulator.typeText("hello world", 0.02, true);

    ASSERT_TRUE(eventually([&] {
        std::ifstream in(file);
        std::stringstream content;
        content << in.rdbuf();
        return content.str() == "hello world\n";
    }));
    EXPECT_TRUE(xev.keyEvents(1, 500ms).empty()) << "keys reached the active window";
    EXPECT_NE(activeWindow(), xev.window());
}

TEST_F(X11InputSimulatorXvfbTest, ATargetWithoutAWindowGetsNothingAndTheActiveWindowNeither) {
    Xev xev;
    BackgroundProcess windowless({"sleep", "30"});
    X11InputSimulator simulator;
    simulator.targetPID = windowless.pid();
    EXPECT_THROW(simulator.typeText("abc", 0.01, true), InputNotDelivered);
    EXPECT_THROW(simulator.pressKey("a", {}), InputNotDelivered);
    EXPECT_TRUE(xev.keyEvents(1, 500ms).empty());
    EXPECT_EQ(activeWindow(), xev.window());
}

// Another program moves the server's keyboard focus between two windows as fast as it can (as
// one that maps a window and takes the focus does, only all the time): every key the port sends
// on finding the first window with the keyboard reaches that window, none the other one.
TEST_F(X11InputSimulatorXvfbTest, AKeySentOnFindingItsWindowWithTheFocusReachesThatWindow) {
    X11Connection witness; // owns both windows and sees their keys
    xcb_connection_t* w = witness.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(w)).data;
    auto makeWindow = [&](int16_t x) {
        const xcb_window_t window = xcb_generate_id(w);
        const uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(w, XCB_COPY_FROM_PARENT, window, screen->root, x, 40, 200, 150, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(w, window);
        return window;
    };
    const xcb_window_t other = makeWindow(300), mine = makeWindow(40);
    witness.sync();
    ASSERT_TRUE(activateWindow(mine));

    std::atomic<bool> stop = false;
    std::thread mover([&] {
        X11Connection x;
        while (!stop)
            for (xcb_window_t window : {other, mine}) {
                xcb_set_input_focus(x.get(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
                x.sync();
            }
    });
    XTestInputPort port;
    constexpr uint8_t keycode = 38;
    int sent = 0;
    for (int attempt = 0; attempt < 2000 && sent < 200; ++attempt) {
        if (port.pressKeysIn(mine, true, {keycode})) {
            ++sent;
            port.fakeKey(keycode, false);
        }
    }
    stop = true;
    mover.join();
    witness.sync();

    int onMine = 0, onOther = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(w)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            onMine += press->event == mine;
            onOther += press->event == other;
        }
        std::free(event);
    }
    EXPECT_GE(sent, 20) << "the window was hardly ever found with the keyboard";
    EXPECT_EQ(onMine, sent);
    EXPECT_EQ(onOther, 0) << "of " << sent << " keys sent";
}

} // namespace
} // namespace movlark::test
