/*
 * Turns an install or uninstall outcome into one line of text, adding the stored message only for
 * errors.
 */
#include "MCP/MCPInstallResult.hpp"

namespace movlark {

std::string MCPInstallResult::logLine() const {
    std::string host(MCPClients::name(client));
    switch (kind) {
    case Kind::registered:
        return "Registered " + host;
    case Kind::alreadyRegistered:
        return host + " already registered";
    case Kind::upgraded:
        return "Upgraded " + host + " entry to shim";
    case Kind::unregistered:
        return "Unregistered " + host;
    case Kind::notRegistered:
        return host + " was not registered";
    case Kind::error:
        return "Error: " + host + " \u2014 " + message;
    }
    // Reached only if `kind` holds none of the enumerators, as each case above returns.
    return host;
}

} // namespace movlark
