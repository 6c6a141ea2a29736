#include "Platform/X11Connection.hpp"
#include "support/ActiveWindow.hpp"
#include "support/AppUnderTest.hpp"
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// Runs `movlark-app` on a private X server, as a person would start it, and reads its trace and
// its log.
class HotkeyLaunch : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        app_ = std::make_unique<AppUnderTest>();
        xdotool_ = requireProgram("xdotool", "xdotool");
    }
    void TearDown() override {
        app_.reset();
        XvfbTest::TearDown();
    }

    std::vector<nlohmann::json> trace(const std::string& event) const { return app_->trace(event); }

    // Starts the program; returns once it logged a line starting with `prefix` (that line in
    // `logged`).
    BackgroundProcess& start(const std::string& prefix, std::string& logged, std::vector<std::string> args = {}) {
        // No home window or first-run splash to take the keyboard.
        args.insert(args.begin(), "--no-splash");
        BackgroundProcess& process = app_->start(std::move(args));
        for (int i = 0; i < 60 && logged.empty(); ++i) {
            auto line = process.readErrorLine(1s);
            if (line && line->rfind(prefix, 0) == 0) logged = *line;
        }
        EXPECT_FALSE(logged.empty()) << "no line starting " << prefix;
        return process;
    }

    std::unique_ptr<BackgroundProcess> hold(int keyCode, int modifiers) {
        auto holder = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{devTool().string(), "hotkey-hold", "--key", std::to_string(keyCode),
                                     "--modifiers", std::to_string(modifiers)});
        EXPECT_EQ(holder->readLine(20s), "held");
        return holder;
    }

    void key(std::vector<std::string> args) {
        args.insert(args.begin(), {xdotool_.string(), "key"});
        const RunResult result = runProgram(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    std::unique_ptr<AppUnderTest> app_;
    std::filesystem::path xdotool_;
};

// Each real press of the shortcut moves the recording phase: idle → selecting → idle, whatever
// Caps Lock and Num Lock; a forged press does nothing.
TEST_F(HotkeyLaunch, TheDefaultShortcutTriggersOncePerRealPress) {
    std::string logged;
    start("Movlark: Registered hotkey", logged);
    EXPECT_EQ(logged, "Movlark: Registered hotkey Shift+Super+6");
    auto lastPhase = [&] {
        const auto phases = trace("phase");
        return phases.empty() ? std::string("idle") : phases.back()["phase"].get<std::string>();
    };
    struct Row {
        const char* name;
        std::vector<std::string> keys;
        std::string phase;
    };
    const Row rows[] = {{"plain", {"super+shift+6"}, "selecting"},
                        {"caps lock on", {"Caps_Lock", "super+shift+6", "Caps_Lock"}, "idle"},
                        {"num lock on", {"Num_Lock", "super+shift+6", "Num_Lock"}, "selecting"},
                        {"plain again", {"super+shift+6"}, "idle"}};
    std::size_t presses = 0;
    X11Connection display;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        key(row.keys);
        ++presses;
        EXPECT_TRUE(
            eventually([&] { return trace("hotkey").size() == presses && lastPhase() == row.phase; }, 10s))
            << trace("hotkey").size() << " " << lastPhase();
        // Forged with SendEvent at the root window: nothing.
        key({"--window", std::to_string(display.root()), "super+shift+6"});
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(trace("hotkey").size(), presses) << "a forged press counted";
        EXPECT_EQ(lastPhase(), row.phase);
    }
}

// The default taken by other programs: the fallbacks in order, then none.
TEST_F(HotkeyLaunch, FallsBackWhenTheDefaultIsTaken) {
    struct Row {
        std::vector<std::pair<int, int>> held;
        std::string logged;
        std::vector<std::string> press; // a press that then triggers; empty for none
    };
    const Row rows[] = {
        {{{22, 768}}, "Movlark: Registered hotkey Shift+Super+7", {"super+shift+7"}},
        {{{22, 768}, {26, 768}}, "Movlark: Registered hotkey Ctrl+Alt+Super+G", {"ctrl+alt+super+g"}},
        {{{22, 768}, {26, 768}, {5, 6400}}, "Movlark: Failed to register hotkey Shift+Super+6", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.logged);
        std::vector<std::unique_ptr<BackgroundProcess>> holders;
        for (const auto& [keyCode, modifiers] : row.held)
            holders.push_back(hold(keyCode, modifiers));
        std::string logged;
        BackgroundProcess& app = start("Movlark: ", logged);
        // Skip unrelated lines until the shortcut's.
        for (int i = 0; i < 20 && logged.find("hotkey") == std::string::npos; ++i)
            logged = app.readErrorLine(1s).value_or(logged);
        EXPECT_EQ(logged, row.logged);
        const std::size_t before = trace("hotkey").size();
        if (!row.press.empty()) {
            key(row.press);
            EXPECT_TRUE(eventually([&] { return trace("hotkey").size() == before + 1; }));
        }
        app_->stop(app);
    }
}

// A person at a terminal presses the shortcut, thinks better of it and presses Escape: what they
// type next goes to the terminal again, not to a window of ours. Everything the short session
// showed speaks of this desktop.
TEST_F(HotkeyLaunch, EscapeGivesTheKeyboardBackToTheTerminal) {
    // The home window is open behind the terminal: the window manager's first choice for the
    // focus once the overlay has gone.
    std::string logged;
    start("Movlark: Registered hotkey", logged, {"--show-home"});
    ASSERT_TRUE(eventually([&] {
        for (const nlohmann::json& window : trace("window"))
            if (window["objectName"] == "homeWindow" && window["visible"] == true) return true;
        return false;
    }, 20s));
    const std::filesystem::path typed = makeTempDir("typed") / "keys.txt";
    BackgroundProcess terminal({requireProgram("xterm", "xterm").string(), "-geometry", "80x20+50+50", "-e",
                                "/bin/sh", "-c", "stty -echo; cat > \"$0\"", typed.string()});
    const RunResult found = runProgram(
        {xdotool_.string(), "search", "--sync", "--onlyvisible", "--pid", std::to_string(terminal.pid())});
    ASSERT_EQ(found.exitCode, 0) << "the xterm never showed: " << found.err;
    const uint32_t xterm = static_cast<uint32_t>(std::stoul(found.out.substr(0, found.out.find('\n'))));
    ASSERT_TRUE(activateWindow(xterm)) << describeKeyboardFocus();
    // The pointer rests away from the terminal, so keys cannot reach it just by lying under it.
    ASSERT_EQ(runProgram({xdotool_.string(), "mousemove", "1200", "780"}).exitCode, 0);

    auto lastPhase = [&] {
        const auto phases = trace("phase");
        return phases.empty() ? std::string("idle") : phases.back()["phase"].get<std::string>();
    };
    key({"super+shift+6"});
    ASSERT_TRUE(eventually([&] { return lastPhase() == "selecting"; }, 10s));
    ASSERT_TRUE(eventually([&] {
        for (const nlohmann::json& window : trace("window"))
            if (window["objectName"] == "selectionOverlay" && window["visible"] == true) return true;
        return false;
    }));
    std::this_thread::sleep_for(500ms); // the overlay takes the keyboard once it is viewable
    key({"Escape"});
    ASSERT_TRUE(eventually([&] { return lastPhase() == "idle"; }, 10s));
    // Typed only once the server's focus is back on the terminal, not just the manager's mark.
    ASSERT_TRUE(eventually([&] { return activeWindow() == xterm && hasKeyboardFocus(xterm); }, 20s))
        << describeKeyboardFocus();

    const RunResult typing = runProgram({xdotool_.string(), "type", "--delay", "20", "back home\n"});
    ASSERT_EQ(typing.exitCode, 0) << typing.err;
    auto contents = [&] {
        std::ifstream in(typed);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_TRUE(eventually([&] { return contents() == "back home\n"; }, 5s))
        << "the terminal got \"" << contents() << "\"; " << describeKeyboardFocus();

    const auto texts = trace("text");
    EXPECT_FALSE(texts.empty()) << "the session showed no text";
    for (const nlohmann::json& record : texts) {
        std::string text = record["text"].get<std::string>();
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        for (const char* word : {"finder", "menu bar", "macos", "system settings", "\u2318"})
            EXPECT_EQ(text.find(word), std::string::npos) << record.dump();
    }
}

TEST_F(HotkeyLaunch, TheTestingFlagOpensTheSettingsWindow) {
    std::string logged;
    start("Movlark: Registered hotkey", logged, {"--uitesting-open-settings"});
    ASSERT_TRUE(eventually([&] { return !trace("window").empty(); }, 10s));
    const auto launch = trace("launch");
    const auto windows = trace("window");
    ASSERT_EQ(launch.size(), 1u);
    const nlohmann::json& window = windows.front();
    EXPECT_EQ(window["objectName"], "settingsWindow");
    EXPECT_EQ(window["title"], "Movlark Settings");
    EXPECT_EQ(window["rect"]["width"], 420);
    EXPECT_EQ(window["rect"]["height"], 480);
    EXPECT_GE(window["t"].get<double>() - launch[0]["t"].get<double>(), 0.45);
    for (const char* control : {"settings.tab.general", "settings.tab.appearance", "settings.tab.about",
                                "settings.toggle.launchAtLogin", "settings.qualityPreset.balanced"}) {
        SCOPED_TRACE(control);
        EXPECT_TRUE(windows.back()["controls"].contains(control));
    }
    for (const nlohmann::json& record : windows)
        EXPECT_EQ(record["objectName"], "settingsWindow") << "a second window";
}

} // namespace
} // namespace movlark::test
