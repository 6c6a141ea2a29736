#include "Platform/X11KeyCodes.hpp"

#include <gtest/gtest.h>

#include <xcb/xproto.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(X11KeyCodes, TranslatesByKeyPositionBothWays) {
    struct Row {
        const char* name;
        uint8_t x11;
        uint16_t virtualCode;
    } rows[] = {
        {"A", 38, 0x00},           {"C", 54, 0x08},        {"4", 13, 0x15},
        {"Return", 36, 0x24},      {"Tab", 23, 0x30},      {"Space", 65, 0x31},
        {"Backspace", 22, 0x33},   {"Escape", 9, 0x35},    {"F1", 67, 0x7A},
        {"F12", 96, 0x6F},         {"Left", 113, 0x7B},    {"Up", 111, 0x7E},
        {"left Super", 133, 0x37}, {"left Alt", 64, 0x3A}, {"keypad Enter", 104, 0x4C},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(X11KeyCodes::virtualKeyCode(row.x11), row.virtualCode);
        EXPECT_EQ(X11KeyCodes::x11Keycode(row.virtualCode), row.x11);
    }
    EXPECT_EQ(X11KeyCodes::virtualKeyCode(0), std::nullopt);
    EXPECT_EQ(X11KeyCodes::virtualKeyCode(255), std::nullopt);
    EXPECT_EQ(X11KeyCodes::x11Keycode(0xFFFF), std::nullopt);
    // Every virtual code has exactly one key.
    for (int code = 0; code < 0x80; ++code) {
        if (auto x11 = X11KeyCodes::x11Keycode(static_cast<uint16_t>(code))) {
            EXPECT_EQ(X11KeyCodes::virtualKeyCode(*x11), code);
        }
    }
}

TEST(X11KeyCodes, ModifierStatesMapToTheFlagBits) {
    EXPECT_EQ(X11KeyCodes::flagsFromX11State(XCB_MOD_MASK_CONTROL), 0x40000u);
    EXPECT_EQ(X11KeyCodes::flagsFromX11State(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT), 0x100000u | 0x20000u);
    EXPECT_EQ(X11KeyCodes::flagsFromX11State(XCB_MOD_MASK_1), 0x80000u);
    EXPECT_EQ(X11KeyCodes::flagsFromX11State(XCB_MOD_MASK_LOCK), 0x10000u);
    EXPECT_EQ(X11KeyCodes::flagsFromX11State(uint16_t{XCB_MOD_MASK_2} | uint16_t{XCB_BUTTON_MASK_1}), 0u); // NumLock, a button
    uint16_t all =
        XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    EXPECT_EQ(X11KeyCodes::x11StateFromFlags(X11KeyCodes::flagsFromX11State(all)), all);
}

} // namespace
} // namespace movlark
