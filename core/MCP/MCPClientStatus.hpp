#pragma once

#include "MCP/MCPClient.hpp"

namespace movlark {

// One host's state for the About tab.
struct MCPClientStatus {
    MCPClient client;
    bool installed = false;
    bool registered = false;

    friend bool operator==(const MCPClientStatus&, const MCPClientStatus&) = default;
};

} // namespace movlark
