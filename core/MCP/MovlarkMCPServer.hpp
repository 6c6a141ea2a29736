#pragma once

#include "MCP/ProtocolStreams.hpp"
#include "MCP/SessionContext.hpp"
#include "MCP/Transport/MCPServer.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

class AutoStopScheduler;
class MCPTransport;
class SimulatorDriver;

// The MCP server as the host tool starts it: one MCPServer named "movlark", version "1.0.0"
// (whatever the host's own version), with the tools and resources registered, all handlers
// bound to one SessionContext, and the scheduler that runs timed recordings' auto-stops.
//
// Construct, then start() once on the thread that should serve requests. Destroying the server
// first shuts the auto-stop scheduler down (an auto-stop in progress finishes), so no background
// work outlives the context; recordings still running are dropped, not stopped into the context.
class MovlarkMCPServer {
public:
    // Serves on the process's standard input and output, which it takes over at once
    // (ProtocolStreams::take()): from here on descriptor 0 reads /dev/null and descriptor 1 writes
    // to standard error. Throws std::system_error when the streams or the scheduler cannot be set
    // up. `simulatorDriver` may be null: the Simulator tools then say they are unavailable.
    MovlarkMCPServer(std::string cliVersion, std::shared_ptr<SimulatorDriver> simulatorDriver);
    // Serves on `transport` and leaves the process's streams alone (tests).
    MovlarkMCPServer(std::string cliVersion, std::shared_ptr<SimulatorDriver> simulatorDriver,
                     std::unique_ptr<MCPTransport> transport);
    ~MovlarkMCPServer();
    MovlarkMCPServer(const MovlarkMCPServer&) = delete;
    MovlarkMCPServer& operator=(const MovlarkMCPServer&) = delete;

    // Serves requests one at a time until input ends.
    void start();

    // In the registry's order.
    std::vector<std::string> registeredToolNames() const;
    std::vector<std::string> registeredResourceURIs() const;

    // The dispatch of one request without the transport (tests).
    std::optional<MCPResponse> handleRequest(const MCPRequest& request);

private:
    MovlarkMCPServer(std::optional<ProtocolStreams> streams, std::string cliVersion,
                     std::shared_ptr<SimulatorDriver> simulatorDriver,
                     std::unique_ptr<MCPTransport> transport);
    void registerTools();
    void registerResources();

    std::optional<ProtocolStreams> streams_; // outlives the transport that uses its descriptors
    MCPServer server_;
    SessionContext context_;
    std::shared_ptr<AutoStopScheduler> autoStop_;
};

} // namespace movlark
