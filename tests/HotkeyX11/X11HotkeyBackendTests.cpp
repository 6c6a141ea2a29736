#include "Platform/X11Connection.hpp"
#include "Platform/X11HotkeyBackend.hpp"
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
using Purpose = HotkeyBackend::Purpose;

// X keycode of the 6 key; Shift 1, Lock 2, Mod4 64.
constexpr uint8_t kSixKeycode = 15;
constexpr uint16_t kShiftMod4 = 1 | 64;

class X11HotkeyBackendTest : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        xdotool_ = requireProgram("xdotool", "xdotool");
    }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_.string());
        const RunResult result = runProgram(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // Counts the presses a backend reports.
    struct Counter {
        explicit Counter(HotkeyBackend& backend) {
            backend.setPressHandler([this] { ++presses; });
        }
        std::atomic<int> presses{0};
    };

    std::filesystem::path xdotool_;
};

// A grab holds every Lock and NumLock variant; a real press reaches the handler once, a forged one
// never; a second registration of a held combination shares it.
TEST_F(X11HotkeyBackendTest, RealPressesOfAGrabbedCombinationReachTheHandler) {
    X11HotkeyBackend backend;
    Counter counter(backend);
    const auto live = backend.registerHotkey(22, 768, Purpose::live);
    ASSERT_TRUE(live);

    struct Row {
        const char* name;
        std::vector<std::string> before; // keys toggled on before the press, and off after
    };
    const Row rows[] = {{"plain", {}},
                        {"caps lock on", {"Caps_Lock"}},
                        {"num lock on", {"Num_Lock"}},
                        {"both on", {"Caps_Lock", "Num_Lock"}}};
    int expected = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::string& key : row.before)
            xdotool({"key", key});
        xdotool({"key", "super+shift+6"});
        ++expected;
        EXPECT_TRUE(eventually([&] { return counter.presses == expected; })) << counter.presses;
        for (const std::string& key : row.before)
            xdotool({"key", key});
    }

    // The probe of our own shortcut: granted, and giving it back keeps the live grab.
    const auto probe = backend.registerHotkey(22, 768, Purpose::probe);
    ASSERT_TRUE(probe);
    backend.unregisterHotkey(*probe);
    xdotool({"key", "super+shift+6"});
    EXPECT_TRUE(eventually([&] { return counter.presses == expected + 1; })) << "the probe released the grab";

    // Forged with SendEvent at the root window.
    X11Connection display;
    xdotool({"key", "--window", std::to_string(display.root()), "super+shift+6"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(counter.presses, expected + 1);

    backend.unregisterHotkey(*live);
    xdotool({"key", "super+shift+6"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(counter.presses, expected + 1) << "a press after unregistering";
}

// Another client holds the combination, or only one of its variants: refused, and whatever part
// was granted is given back.
TEST_F(X11HotkeyBackendTest, ACombinationAnotherClientHoldsIsRefusedWhole) {
    struct Row {
        const char* name;
        uint16_t otherHolds; // X modifiers of the variant the other client grabs
    };
    const Row rows[] = {{"the plain variant", kShiftMod4}, {"only the caps lock variant", kShiftMod4 | 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        X11Connection other;
        other.check(xcb_grab_key_checked(other.get(), 1, other.root(), row.otherHolds, kSixKeycode,
                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                    "grab");
        X11HotkeyBackend backend;
        EXPECT_FALSE(backend.registerHotkey(22, 768, Purpose::live));
        EXPECT_TRUE(backend.registerHotkey(26, 768, Purpose::live)) << "another combination";

        // A third client can take the variants the refused registration had grabbed.
        X11Connection third;
        EXPECT_NO_THROW(
            third.check(xcb_grab_key_checked(third.get(), 1, third.root(), kShiftMod4 | 16, kSixKeycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                        "grab"));
    }
}

TEST_F(X11HotkeyBackendTest, KeysWithoutAPositionAreRefused) {
    X11HotkeyBackend backend;
    EXPECT_FALSE(backend.registerHotkey(200, 256, Purpose::probe));
    EXPECT_FALSE(backend.registerHotkey(0x10000, 256, Purpose::probe));
}

TEST(X11HotkeyBackend, ClassifiesKeyEvents) {
    struct Row {
        uint8_t responseType;
        X11HotkeyBackend::KeyEventKind kind;
    };
    const Row rows[] = {{XCB_KEY_PRESS, X11HotkeyBackend::KeyEventKind::press},
                        {XCB_KEY_RELEASE, X11HotkeyBackend::KeyEventKind::release},
                        {XCB_KEY_PRESS | 0x80, X11HotkeyBackend::KeyEventKind::forged},
                        {XCB_KEY_RELEASE | 0x80, X11HotkeyBackend::KeyEventKind::forged},
                        {XCB_BUTTON_PRESS, X11HotkeyBackend::KeyEventKind::other},
                        {XCB_MAPPING_NOTIFY, X11HotkeyBackend::KeyEventKind::other}};
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.responseType));
        xcb_generic_event_t event{};
        event.response_type = row.responseType;
        EXPECT_EQ(X11HotkeyBackend::classify(event), row.kind);
    }
}

} // namespace
} // namespace movlark::test
