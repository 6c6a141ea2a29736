// The application path of the discovery tools through `movlark mcp-server`: the Accessibility
// answer with and without an accessibility bus, and the lookup of a running application.
#include "Capture/CaptureTestSupport.hpp"
#include "Capture/CaptureWindow.hpp"
#include "MCP/MCPTestSupport.hpp"
#include "support/AtspiSession.hpp"
#include "support/DBusSession.hpp"
#include "support/MCPServerProcess.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Reply = test::MCPServerProcess::ToolResult;

TEST(DiscoveryToolsAccessibility, WithoutABusTheAnswerIsThePermissionText) {
    test::ScopedEnvironment env;
    // Set before the server is started, because a process receives its environment at the start.
    // The address names a socket in the test's home folder that nothing here creates.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (test::testHome() / "no-bus").string());
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    // Both tools get the same arguments and must give the same answer. The application does not
    // exist either, but the unreachable bus is reported first and the name is merely quoted.
    for (const char* tool : {"list_elements", "resolve_target"}) {
        SCOPED_TRACE(tool);
        const Reply reply = server.callTool(tool, {{"app", "nosuch"}, {"target", "text:OK"}});
        EXPECT_TRUE(reply.isError);
        EXPECT_EQ(reply.text, "Accessibility is required to inspect nosuch: the accessibility bus (AT-SPI) "
                              "cannot be reached. Install at-spi2-core and run inside a desktop session "
                              "with a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS set).");
    }
}

TEST(DiscoveryToolsAccessibility, WithABusAnApplicationMustBeRunning) {
    test::requireProgram("dbus-daemon", "dbus");
    // A missing launcher fails the test with a hint on what to install, instead of leaving a
    // puzzling answer from the server later.
    ASSERT_TRUE(std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
        << "the AT-SPI bus launcher is missing: install the Debian package 'at-spi2-core'";
    test::DBusSession bus;
    ASSERT_TRUE(bus.started());
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    // The same unknown name as without a bus. Now the bus can be reached, so the lookup is what
    // fails and the message changes.
    const Reply reply = server.callTool("list_elements", {{"app", "nosuch"}});
    EXPECT_TRUE(reply.isError);
    EXPECT_EQ(reply.text, "App not running: nosuch");
}

// A window whose process has no accessible application: found by its class or its program's
// name, it has nothing to list and nothing to resolve.
TEST(DiscoveryToolsAccessibility, AnApplicationWithoutAccessibilityHasNoElements) {
    test::requireProgram("dbus-daemon", "dbus");
    // Locals are destroyed in reverse order, so the server ends first, then the window, the bus
    // and finally the display that the others depend on.
    test::XvfbSession display;
    test::DBusSession bus;
    ASSERT_TRUE(bus.started());
    test::ForeignWindow window = test::ForeignWindow::open("20,20,200", "100,100,200,120");
    // A new window need not show up in the list at once. Waiting for its identifier keeps the
    // server from being asked too early, when it would answer that the application is not running.
    ASSERT_TRUE(test::eventually([&] {
        for (const CaptureWindow& w : CaptureWindow::shareableWindows())
            if (w.windowID == window.id) return true;
        return false;
    }));
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    for (const char* app : {"MovlarkTestWindow", "movlark-dev"}) {
        SCOPED_TRACE(app);
        const Reply listed = server.callTool("list_elements", {{"app", app}});
        EXPECT_FALSE(listed.isError) << listed.text;
        // Nothing to list is a success with a count of 0 and an empty array, not an error.
        EXPECT_EQ(listed.value, nlohmann::json({{"count", 0}, {"elements", nlohmann::json::array()}}));
        const Reply resolved = server.callTool("resolve_target", {{"app", app}, {"target", "text:OK"}});
        EXPECT_FALSE(resolved.isError) << resolved.text;
        // Keys are checked one by one here, so the reply may hold others besides these two.
        EXPECT_EQ(resolved.value["found"], false);
        EXPECT_EQ(resolved.value["target"], "text:OK");
    }
    // Names are compared exactly.
    const Reply lowerCase = server.callTool("list_elements", {{"app", "movlarktestwindow"}});
    // The same name in lower case counts as a different application. The window tools, in
    // contrast, ignore case when they match names.
    EXPECT_EQ(lowerCase.text, "App not running: movlarktestwindow");
}

// A GTK application on a live accessibility bus: its controls are listed with selectors that
// resolve_target accepts back.
TEST(DiscoveryToolsAccessibility, ListsAndResolvesTheControlsOfAnAccessibleApplication) {
    test::XvfbSession display;
    test::AtspiSession atspi;
    ASSERT_TRUE(atspi.started());
    // Declared after the bus session, so the program is stopped before the bus goes away.
    std::unique_ptr<test::BackgroundProcess> fixture = atspi.startFixture({"--controls"});
    ASSERT_TRUE(fixture);
    const std::string app = "Movlark-dialog-fixture"; // its WM_CLASS class
    // The test does not know the identifier of this window, so it waits for the application name,
    // which is also what the server is asked for.
    ASSERT_TRUE(test::eventually([&] {
        for (const CaptureWindow& w : CaptureWindow::shareableWindows())
            if (w.applicationName == app) return true;
        return false;
    }));
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});

    const Reply listed = server.callTool("list_elements", {{"app", app}, {"limit", 50}});
    ASSERT_FALSE(listed.isError) << listed.text;
    // Starts as null and stays so if no element has the wanted selector; the check after the loop
    // relies on that and prints the whole reply.
    nlohmann::json button;
    for (const nlohmann::json& element : listed.value["elements"])
        if (element["selector"] == "role:AXButton/OK") button = element;
    ASSERT_FALSE(button.is_null()) << listed.text;
    EXPECT_EQ(button["role"], "AXButton");
    EXPECT_EQ(button["text"], "OK");
    // The count is the number of elements in this reply.
    EXPECT_EQ(listed.value["count"], listed.value["elements"].size());

    // The selector from the list is passed back as it was. The whole value is compared, so the
    // rectangle must equal the listed one, and the window must not move between the two calls.
    const Reply found = server.callTool("resolve_target", {{"app", app}, {"target", "role:AXButton/OK"}});
    EXPECT_EQ(found.value,
              nlohmann::json({{"found", true}, {"target", "role:AXButton/OK"}, {"rect", button["rect"]}}))
        << found.text;
    // A kind of selector that does not apply here is answered as not found, with the reason in the
    // value.
    const Reply css = server.callTool("resolve_target", {{"app", app}, {"target", "css:#ok"}});
    EXPECT_EQ(css.value["found"], false);
    EXPECT_EQ(css.value["reason"], "Unsupported: css: selectors require Chrome (Phase 2)");
}

} // namespace
} // namespace movlark
