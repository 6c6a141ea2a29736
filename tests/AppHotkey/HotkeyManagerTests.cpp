#include "Shell/NotificationCenter.hpp"
#include "App/SettingsObservers.hpp"
#include "Hotkey/HotkeyManager.hpp"
#include "Settings/SettingsManager.hpp"
#include "Settings/SettingsNotification.hpp"
#include "TestDoubles/FakeHotkeyBackend.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using Combination = FakeHotkeyBackend::Combination;
using Purpose = HotkeyBackend::Purpose;

TEST(HotkeyManager, NamesShortcutsAsLinuxDesktopsWriteThem) {
    struct Row {
        uint32_t keyCode;
        uint32_t modifiers;
        std::string expected;
    };
    const Row rows[] = {
        {22, 768, "Shift+Super+6"},
        {49, 4096, "Ctrl+Space"},
        {53, 256, "Super+?"},                  // Escape has no name
        {200, 6912, "Shift+Ctrl+Alt+Super+?"}, // beyond the table; every modifier, in order
        {22, 1024, "6"},                       // caps lock is no modifier of a shortcut
        {15, 2304, "Alt+Super+R"},
        {10, 0, "?"}, // a hole in the table
        {126, 0, "Up"},
        {127, 0, "?"},
        {51, 256, "Super+Backspace"},
        {96, 0, "F5"},
        {122, 4096, "Ctrl+F1"},
        {24, 0, "="},
        {42, 0, "\\"},
        {36, 0, "Return"},
        {48, 0, "Tab"},
        {117, 0, "Delete"},
        {5, 6400, "Ctrl+Alt+Super+G"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.keyCode) + "/" + std::to_string(row.modifiers));
        EXPECT_EQ(HotkeyManager::hotkeyName(row.keyCode, row.modifiers), row.expected);
    }
}

// Creation with the desktop's shortcuts partly taken: the default falls back, other shortcuts do
// not; what is logged names the shortcut that was registered, or the preferred one.
TEST(HotkeyManager, CreationRegistersThePreferredShortcutOrAFallback) {
    struct Row {
        const char* name;
        Combination preferred;
        std::set<Combination> taken;
        std::optional<Combination> registered;
        std::string logged;
    };
    const Row rows[] = {
        {"default free", {22, 768}, {}, Combination{22, 768}, "Movlark: Registered hotkey Shift+Super+6"},
        {"default taken",
         {22, 768},
         {{22, 768}},
         Combination{26, 768},
         "Movlark: Registered hotkey Shift+Super+7"},
        {"default and first fallback taken",
         {22, 768},
         {{22, 768}, {26, 768}},
         Combination{5, 6400},
         "Movlark: Registered hotkey Ctrl+Alt+Super+G"},
        {"all taken",
         {22, 768},
         {{22, 768}, {26, 768}, {5, 6400}},
         std::nullopt,
         "Movlark: Failed to register hotkey Shift+Super+6"},
        {"a taken non-default tries no fallback",
         {15, 2304},
         {{15, 2304}},
         std::nullopt,
         "Movlark: Failed to register hotkey Alt+Super+R"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        FakeHotkeyBackend backend;
        backend.taken = row.taken;
        ManualExecutor executor;
        HotkeyManager manager(backend, executor, row.preferred.first, row.preferred.second, [] {});
        EXPECT_EQ(manager.registeredShortcut(), row.registered);
        EXPECT_EQ(backend.held(),
                  row.registered ? std::set<Combination>{*row.registered} : std::set<Combination>{});
        EXPECT_EQ(log.lines(), std::vector<std::string>{row.logged});
        if (row.preferred != Combination{22, 768}) {
            EXPECT_EQ(backend.calls.size(), 1u) << "a fallback was tried";
        }
    }
}

TEST(HotkeyManager, ReconfigureProbesThenMovesTheRegistration) {
    struct Row {
        const char* name;
        Combination next;
        std::set<Combination> taken;
        bool succeeds;
        Combination heldAfter;
        std::vector<std::string> logged;
        int probes;
    };
    const Row rows[] = {
        {"free", {15, 6144}, {}, true, {15, 6144}, {"Movlark: Registered hotkey Ctrl+Alt+R"}, 1},
        {"taken",
         {15, 2304},
         {{15, 2304}},
         false,
         {22, 768},
         {"Movlark: Hotkey Alt+Super+R unavailable — keeping current hotkey"},
         1},
        // Probing our own grab would release it on X: the live pair is kept as it is.
        {"the live shortcut", {22, 768}, {}, true, {22, 768}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeHotkeyBackend backend;
        ManualExecutor executor;
        int triggered = 0;
        HotkeyManager manager(backend, executor, 22, 768, [&] { ++triggered; });
        backend.taken = row.taken;
        LogCapture log;
        EXPECT_EQ(manager.reconfigure(row.next.first, row.next.second), row.succeeds);
        EXPECT_EQ(log.lines(), row.logged);
        EXPECT_EQ(backend.held(), std::set<Combination>{row.heldAfter});
        EXPECT_EQ(backend.registrations(Purpose::probe), row.probes);
        // The shortcut that stayed or came still starts recordings.
        EXPECT_TRUE(backend.press(row.heldAfter));
        executor.runPending();
        EXPECT_EQ(triggered, 1);
    }
}

// Free for the probe, refused when registered for real (another program took it in between):
// nothing is registered until the next successful change.
TEST(HotkeyManager, ReconfigureThatLosesTheRaceLeavesNothingRegistered) {
    class RacingBackend : public FakeHotkeyBackend {
    public:
        std::optional<Handle> registerHotkey(uint32_t keyCode, uint32_t modifiers, Purpose purpose) override {
            if (purpose == Purpose::live && keyCode == 15) return std::nullopt;
            return FakeHotkeyBackend::registerHotkey(keyCode, modifiers, purpose);
        }
    } backend;
    ManualExecutor executor;
    HotkeyManager manager(backend, executor, 22, 768, [] {});
    LogCapture log;
    EXPECT_FALSE(manager.reconfigure(15, 6144));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Movlark: Failed to register hotkey Ctrl+Alt+R"});
    EXPECT_EQ(manager.registeredShortcut(), std::nullopt);
    EXPECT_TRUE(backend.held().empty());
    EXPECT_TRUE(manager.reconfigure(26, 768));
    EXPECT_EQ(backend.held(), (std::set<Combination>{{26, 768}}));
}

// A press arrives on the backend's thread; the callback runs later, on the main executor, once
// per press; the manager's destruction gives the shortcut back.
TEST(HotkeyManager, PressesPostTheCallbackToTheMainExecutor) {
    FakeHotkeyBackend backend;
    ManualExecutor executor;
    std::vector<std::thread::id> ranOn;
    {
        HotkeyManager manager(backend, executor, 22, 768,
                              [&] { ranOn.push_back(std::this_thread::get_id()); });
        EXPECT_EQ(HotkeyManager::shared(), &manager);
        std::thread desktop([&] {
            EXPECT_TRUE(backend.press({22, 768}));
            EXPECT_TRUE(backend.press({22, 768}));
        });
        desktop.join();
        EXPECT_TRUE(ranOn.empty()) << "the callback ran inside the handler";
        EXPECT_EQ(executor.runPending(), 2u);
        EXPECT_EQ(ranOn, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
    }
    EXPECT_TRUE(backend.held().empty());
    EXPECT_EQ(HotkeyManager::shared(), nullptr);
}

// Our own windows that grab the keyboard ask whether a key press is the shortcut.
TEST(HotkeyManager, MatchesTheRegisteredShortcutWhateverLockAndNumLock) {
    FakeHotkeyBackend backend;
    ManualExecutor executor;
    HotkeyManager manager(backend, executor, 22, 768, [] {});
    // X keycode of the 6 key is 15; Shift 1, Lock 2, Control 4, Mod1 8, Mod2 (NumLock) 16, Mod4 64.
    struct Row {
        uint8_t keycode;
        uint16_t state;
        bool matches;
    };
    const Row rows[] = {{15, 65, true},  {15, 67, true},  {15, 81, true}, {15, 83, true},
                        {15, 64, false}, {15, 69, false}, {16, 65, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.keycode) + "/" + std::to_string(row.state));
        EXPECT_EQ(manager.matches(row.keycode, row.state), row.matches);
    }
}

// The shell's answer to a stored shortcut: reconfigure in the phases that allow it, a failure
// notice when the shortcut is taken, nothing in the other phases.
TEST(SettingsObservers, HotkeyChangesReconfigureOnlyWhenThePhaseAllowsIt) {
    struct Row {
        const char* name;
        bool phaseAllows;
        Combination stored;
        Combination heldAfter;
        int failures;
    };
    const Row rows[] = {
        {"free, idle", true, {15, 6144}, {15, 6144}, 0},
        {"taken, idle", true, {5, 6400}, {22, 768}, 1},
        {"free, recording", false, {15, 6144}, {22, 768}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeHotkeyBackend backend;
        ManualExecutor executor;
        NotificationCenter center;
        HotkeyManager manager(backend, executor, 22, 768, [] {});
        backend.taken = {{5, 6400}};
        SettingsObservers observers(manager, center, executor, {[&] { return row.phaseAllows; }, {}, {}});
        int failures = 0;
        auto watch = center.addObserver(std::string(SettingsNotification::hotkeyRegistrationFailed), nullptr,
                                        [&] { ++failures; });
        SettingsManager::store().setInteger("hotkeyKeyCode", row.stored.first);
        SettingsManager::store().setInteger("hotkeyModifiers", row.stored.second);
        center.post(SettingsNotification::hotkeyChanged);
        EXPECT_EQ(backend.held(), (std::set<Combination>{{22, 768}})) << "reconfigured inside post";
        executor.runPending();
        EXPECT_EQ(backend.held(), std::set<Combination>{row.heldAfter});
        EXPECT_EQ(failures, row.failures);
    }
}

} // namespace
} // namespace movlark::test
