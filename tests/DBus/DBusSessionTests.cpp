#include "support/DBusSession.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Notifications, the tray's menus and AT-SPI all need a session bus; tests get a private one that
// programs they start find through the environment, and the previous address comes back after.
TEST(DBusSession, PrivateBusAnswersProgramsStartedByTheTest) {
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string previous = before ? before : "";
    {
        DBusSession bus;
        ASSERT_TRUE(bus.started());
        EXPECT_EQ(bus.address().rfind("unix:path=" + testHome().string(), 0), 0u) << bus.address();
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
        EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), bus.address());

        RunResult names =
            runProgram({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
        EXPECT_EQ(names.exitCode, 0) << names.err;
        EXPECT_NE(names.out.find("\"org.freedesktop.DBus\""), std::string::npos) << names.out;
    }
    const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(after ? after : "", previous);
}

} // namespace
} // namespace movlark::test
