#pragma once

#include "MCP/MCPClient.hpp"

#include <string>

namespace movlark {

// The outcome of registering or unregistering the server in one host.
struct MCPInstallResult {
    enum class Kind {
        registered,        // the entry was added
        alreadyRegistered, // the entry already named the shim; nothing written
        upgraded,          // an entry naming something else was replaced by the shim entry
        unregistered,      // the entry was removed
        notRegistered,     // nothing to remove; nothing written
        error,             // the operation failed; `message` says why
    };

    Kind kind;
    MCPClient client;
    std::string message; // for `error` only

    // "Registered Cursor", "Cursor already registered", "Upgraded Cursor entry to shim",
    // "Unregistered Cursor", "Cursor was not registered", "Error: Cursor — message".
    std::string logLine() const;
    bool isError() const { return kind == Kind::error; }

    friend bool operator==(const MCPInstallResult&, const MCPInstallResult&) = default;
};

} // namespace movlark
