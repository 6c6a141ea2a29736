#include "Shell/ui/ToolkitConnection.hpp"
#include "Platform/OwnWindows.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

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
    (void)app;
}

} // namespace
} // namespace movlark::test
