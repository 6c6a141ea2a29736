#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// The AI host applications whose configuration files can register the Movlark MCP server.
enum class MCPClient { claudeCode, claudeDesktop, cursor, vscode, windsurf };

namespace MCPClients {

inline constexpr std::array<MCPClient, 5> allCases = {MCPClient::claudeCode, MCPClient::claudeDesktop,
                                                      MCPClient::cursor, MCPClient::vscode,
                                                      MCPClient::windsurf};

// "claude-code", "claude-desktop", "cursor", "vscode", "windsurf".
std::string_view rawValue(MCPClient client);
// The case whose raw value equals the text exactly.
std::optional<MCPClient> fromRawValue(std::string_view text);
// The raw value or the display name in any letter case ("Cursor", "VS CODE", "claude-code").
std::optional<MCPClient> fromName(std::string_view text);

// "Claude Code", "Claude Desktop", "Cursor", "VS Code", "Windsurf".
std::string_view name(MCPClient client);
// The host's configuration file: home + "/.claude.json", "/.config/Claude/claude_desktop_config.json",
// "/.cursor/mcp.json", "/.vscode/mcp.json", "/.codeium/windsurf/mcp_config.json".
std::string configPath(MCPClient client);
// The folder whose existence shows the host is installed.
std::string parentDir(MCPClient client);

} // namespace MCPClients
} // namespace movlark
