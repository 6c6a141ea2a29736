// `movlark-dev mcp-server [--fake-simulator]`: the MCP server that `movlark mcp-server` runs, on
// standard input and output until input ends. With --fake-simulator its Simulator tools work
// against FakeSimulatorDriver (one booted "Fake iPhone" whose screen is a drawn picture), so
// record_simulator and capture_still's simulator target can be checked without a Simulator.
#include "Command.hpp"

#include "MCP/MovlarkMCPServer.hpp"
#include "Platform/Log.hpp"
#include "TestDoubles/FakeSimulatorDriver.hpp"

#include <memory>
#include <optional>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

int runMcpServer(const Args& args) {
    if (!args.positional().empty())
        throw UsageError("unexpected argument '" + args.positional().front() + "'");
    // As in `movlark mcp-server`: standard error carries only the server's own lines.
    log::setStandardErrorEnabled(false);
    std::shared_ptr<SimulatorDriver> driver;
    if (args.flag("fake-simulator")) driver = std::make_shared<FakeSimulatorDriver>();
    std::optional<MovlarkMCPServer> server;
    server.emplace("movlark-dev", std::move(driver));
    server->start();
    return 0;
}

const Registration
    registration({"mcp-server", "mcp-server [--fake-simulator]", {"fake-simulator"}, runMcpServer});

} // namespace
} // namespace movlark::dev
