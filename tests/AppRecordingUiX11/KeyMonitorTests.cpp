/*
 * Checks the translation of a Qt key press into the application's KeyEvent. It works from the
 * native scan code and the X modifier state carried by the press, and gives no event when the scan
 * code cannot be used.
 */
#include "Platform/X11KeyCodes.hpp"
#include "Recording/ui/QtKeyMonitor.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Qt's own modifiers stay empty, so the flags in the result can come only from the native state.
QKeyEvent press(quint32 scanCode, quint32 state) {
    return QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, scanCode, 0, state);
}

TEST(QtKeyMonitorTest, TranslatesTheXKeyAndModifierStateLikeEveryOtherKeyboardPath) {
    // A key event takes the application's keyboard device.
    qtApplication();
    constexpr quint32 keycodeA = 38; // evdev 30 + 8
    struct Row {
        const char* name;
        quint32 state;
        uint64_t flags;
    };
    // State bits combine by OR, and the last row expects unsupported bits to vanish without
    // spoiling the key.
    for (const Row& row : std::vector<Row>{
             {"none", 0, 0},
             {"shift and caps lock", 1 | 2, KeyEvent::shiftFlag | X11KeyCodes::kAlphaShiftMask},
             {"control", 4, X11KeyCodes::kControlMask},
             {"alt and super", 8 | 64, KeyEvent::optionFlag | KeyEvent::commandFlag},
             {"num lock and a held button are dropped", 16 | 256, 0},
         }) {
        SCOPED_TRACE(row.name);
        auto key = QtKeyMonitor::keyEvent(press(keycodeA, row.state));
        ASSERT_TRUE(key);
        EXPECT_EQ(key->keyCode, KeyEvent::keyA);
        EXPECT_EQ(key->modifierFlags, row.flags);
    }
    EXPECT_FALSE(QtKeyMonitor::keyEvent(press(0, 0))) << "a synthetic press without a scan code";
    // X keycodes end at 255, so 300 names no key.
    EXPECT_FALSE(QtKeyMonitor::keyEvent(press(300, 0)));
}

} // namespace
} // namespace movlark::test
