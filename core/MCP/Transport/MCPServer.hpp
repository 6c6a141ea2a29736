#pragma once

#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPRequest.hpp"
#include "MCP/Transport/MCPResourceDefinition.hpp"
#include "MCP/Transport/MCPResponse.hpp"
#include "MCP/Transport/MCPServerCapabilities.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"
#include "MCP/Transport/MCPTransport.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace movlark {

// The protocol engine of the MCP server (protocol version "2024-11-05"): the tool and resource
// registries, the run loop over one transport, and the seven methods it answers. It knows
// nothing of recording or scripts; whoever assembles it registers the tools and resources.
//
// Requests are handled one after another, in the order they arrive, on the thread that calls
// run(); a reader thread keeps reading meanwhile, so a long tool call never stops the server from
// hearing its client. While a tool call runs or waits, the reader answers "ping" at once; it acts
// at once on "notifications/cancelled": the running call's task is asked to stop (CurrentTask)
// and a queued one is dropped, and a cancelled call gets no reply, as the protocol asks.
// Everything else waits its turn. The registries have their own lock, held only for a map access and never while a
// handler runs or a reply is written, so handlers may themselves register or list.
class MCPServer {
public:
    // Takes the call's arguments (whatever "arguments" held, an empty object when it was
    // missing); returns the result or throws (MCPToolError for a message meant for the
    // assistant). May be called on any thread.
    using ToolHandler = std::function<JSONValue(const JSONValue& arguments)>;
    // Takes the requested URI (never the template) and returns the resource's text, or throws.
    using ResourceHandler = std::function<std::string(const std::string& uri)>;

    static constexpr const char* protocolVersion = "2024-11-05";

    MCPServer(std::unique_ptr<MCPTransport> transport, std::string serverName, std::string serverVersion);

    // Stores the pair under the definition's name (uri); registering the same key again replaces
    // the earlier pair in place.
    void registerTool(MCPToolDefinition definition, ToolHandler handler);
    void registerResource(MCPResourceDefinition definition, ResourceHandler handler);

    // In registration order (the registry's own order).
    std::vector<MCPToolDefinition> toolDefinitions() const;
    std::vector<MCPResourceDefinition> resourceDefinitions() const;

    // Serves requests until standard input ends and every request read has been handled, then
    // returns.
    void run();

    // The dispatch of one request: the reply to send, or none (notifications). Public so that
    // the protocol can be exercised without a transport.
    std::optional<MCPResponse> handleRequest(const MCPRequest& request);

    // A tool result as its text: the pretty layout; "{}" (and a system-log line) when the value
    // holds a non-finite number.
    static std::string jsonEncode(const JSONValue& value);

    const MCPServerCapabilities& capabilities() const { return capabilities_; }

private:
    struct ToolEntry {
        MCPToolDefinition definition;
        ToolHandler handler;
    };
    struct ResourceEntry {
        MCPResourceDefinition definition;
        ResourceHandler handler;
    };

    JSONValue handleInitialize(const MCPRequest& request) const;
    JSONValue handleToolsList(const MCPRequest& request) const;
    MCPResponse handleToolCall(const MCPRequest& request);
    JSONValue handleResourcesList(const MCPRequest& request) const;
    MCPResponse handleResourceRead(const MCPRequest& request);
    // Exact key first, then the first template (in registry order) whose text before "{"
    // begins the URI. Call with the lock held.
    std::optional<ResourceHandler> resourceHandlerLocked(const std::string& uri) const;

    // What the reader hands to the request thread: a request, a line that was none, or the end.
    using Incoming = MCPTransport::ReadOutcome;

    // The reader thread's loop: reads until end of input, queueing what the request thread must
    // handle and handling pings and cancellations itself while a tool runs.
    void readRequests();
    // Takes a message off the wire while a tool may be running. True when it was handled here.
    bool handleAtOnce(const MCPRequest& request);
    // Runs a tool call as the current task under a fresh stop source; none when it was cancelled.
    std::optional<MCPResponse> runToolCall(const MCPRequest& request);

    std::unique_ptr<MCPTransport> transport_;
    std::string serverName_;
    std::string serverVersion_;

    // The hand-over between the reader and the request thread.
    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::deque<Incoming> queue_;
    // The tool call being run, when one is: its id (none for a call sent as a notification) and
    // the source that stops it.
    bool toolRunning_ = false;
    std::optional<RequestID> runningID_;
    std::stop_source runningStop_;

    mutable std::mutex lock_;
    std::vector<ToolEntry> tools_;         // keyed by definition.name, in registration order
    std::vector<ResourceEntry> resources_; // keyed by definition.uri, in registration order
    MCPServerCapabilities capabilities_;
};

} // namespace movlark
