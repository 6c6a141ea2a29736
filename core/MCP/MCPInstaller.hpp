#pragma once

#include "MCP/MCPClient.hpp"
#include "MCP/MCPClientStatus.hpp"
#include "MCP/MCPInstallResult.hpp"

#include <optional>
#include <string>
#include <vector>

namespace movlark {

// Registers the Movlark MCP server in the JSON configuration files of the AI hosts, removes it
// again and reports each host's state. The entry is "mcpServers" → "movlark" → {"args": [],
// "command": <the launcher shim>}; everything else in a host's file belongs to the host. The
// installer edits the file's text, not a re-serialisation of it: only the text of our entry
// (or of the "mcpServers" member when it has to appear or go) changes, every other byte stays,
// so other programs' numbers, duplicate keys and layout survive as written.
//
// A host file is never damaged: one that the MCP reader would refuse (comments, trailing
// commas, a NUL byte, nesting deeper than its limit, unreadable bytes) or that is not a JSON
// object, not a regular file (a FIFO is never waited on) or read-only is left untouched and
// reported as an error; a change is written to a temporary file in the same folder and renamed
// over the original, keeping its permissions; temporary files of an earlier write that was
// killed are removed once they are an hour old; and before the first change a copy of the
// original is kept beside it as "<file>.movlark-backup". A configuration file that is a
// symbolic link is edited where the link points, and a link to nothing gets its target created.
//
// Synchronous file work; none of the operations throws. Callers run them away from a user
// interface thread. Two operations on one host file at the same time are not coordinated.
namespace MCPInstaller {

// Five entries, in MCPClients::allCases order.
std::vector<MCPClientStatus> detectClients();
// The host's file reads as an object whose "mcpServers" object has a "movlark" member.
bool isRegistered(MCPClient client);
// The "command" text of that member, when it is an object holding one.
std::optional<std::string> registeredCommand(MCPClient client);

// Installs the shim first (even for an empty list), then registers each host in turn. The
// binary path is accepted and not used: every registration names the shim.
std::vector<MCPInstallResult> install(const std::vector<MCPClient>& clients, const std::string& binaryPath);
std::vector<MCPInstallResult> uninstall(const std::vector<MCPClient>& clients);

// The first executable of /usr/local/bin/movlark, ~/.local/bin/movlark,
// /home/linuxbrew/.linuxbrew/bin/movlark; else what "/usr/bin/which movlark" prints.
std::optional<std::string> resolveBinaryPath();

} // namespace MCPInstaller
} // namespace movlark
