#include "Platform/OwnWindows.hpp"
#include "Shell/ui/ToolkitConnection.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Windows Qt makes on its own X connection must count as ours, or recordings would show them.
TEST(ToolkitConnection, QtWindowsCountAsOwnWindowsOnceRegistered) {
    QApplication& app = qtApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QWidget window;
    window.setGeometry(50, 50, 120, 80);
    window.show();
    QApplication::processEvents();
    const auto id = uint32_t(window.winId());
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(OwnWindows::isOwnWindowID(id));

    registerToolkitConnection();
    EXPECT_TRUE(OwnWindows::isOwnWindowID(id));
    QWidget later;
    later.show();
    QApplication::processEvents();
    EXPECT_TRUE(OwnWindows::isOwnWindowID(uint32_t(later.winId())));
    // The registration is the process's: left in place, a later test's window on a display of its
    // own, numbered in the same range, would count as ours and be left out of its recording.
    OwnWindows::unregisterConnection(xcb_get_setup(toolkitConnection())->resource_id_base);
    (void)app;
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
