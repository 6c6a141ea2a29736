// The application path of the discovery tools through `movlark mcp-server`: the Accessibility
// answer with and without an accessibility bus, and the lookup of a running application.
#include "MCP/MCPTestSupport.hpp"
#include "support/DBusSession.hpp"
#include "support/MCPServerProcess.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace {

using Reply = test::MCPServerProcess::ToolResult;

TEST(DiscoveryToolsAccessibility, WithoutABusTheAnswerIsThePermissionText) {
    test::ScopedEnvironment env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (test::testHome() / "no-bus").string());
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    for (const char* tool : {"list_elements", "resolve_target"}) {
        SCOPED_TRACE(tool);
        const Reply reply = server.callTool(tool, {{"app", "nosuch"}, {"target", "text:OK"}});
        EXPECT_TRUE(reply.isError);
        EXPECT_EQ(reply.text, "Accessibility permission is required to inspect nosuch. Grant it in System "
                              "Settings > Privacy & Security > Accessibility.");
    }
}

TEST(DiscoveryToolsAccessibility, WithABusAnApplicationMustBeRunning) {
    test::requireProgram("dbus-daemon", "dbus");
    ASSERT_TRUE(std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
        << "the AT-SPI bus launcher is missing: install the Debian package 'at-spi2-core'";
    test::DBusSession bus;
    ASSERT_TRUE(bus.started());
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    const Reply reply = server.callTool("list_elements", {{"app", "nosuch"}});
    EXPECT_TRUE(reply.isError);
    EXPECT_EQ(reply.text, "App not running: nosuch");
}

} // namespace
} // namespace movlark
