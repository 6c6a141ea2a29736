/*
 * Answers every question about a host from one constant table, scanned in order by enum value,
 * identifier or display name. The two path functions join a table suffix to the home folder, which
 * is looked up afresh on each call.
 */
#include "MCP/MCPClient.hpp"

#include "Foundation/UTF8Text.hpp"
#include "Foundation/UserHome.hpp"

namespace movlark::MCPClients {

namespace {

// Both suffixes start with a slash because they are appended directly to the home folder. `raw`
// must be lower-case, since fromName() compares lowered input with it unchanged.
struct Row {
    MCPClient client;
    std::string_view raw;
    std::string_view name;
    std::string_view configSuffix;
    std::string_view parentSuffix;
};

// Claude Desktop on Linux keeps its configuration under ~/.config/Claude; the other hosts use
// the same home-relative places on every platform.
constexpr Row kRows[] = {
    {MCPClient::claudeCode, "claude-code", "Claude Code", "/.claude.json", "/.claude"},
    {MCPClient::claudeDesktop, "claude-desktop", "Claude Desktop",
     "/.config/Claude/claude_desktop_config.json", "/.config/Claude"},
    {MCPClient::cursor, "cursor", "Cursor", "/.cursor/mcp.json", "/.cursor"},
    {MCPClient::vscode, "vscode", "VS Code", "/.vscode/mcp.json", "/.vscode"},
    {MCPClient::windsurf, "windsurf", "Windsurf", "/.codeium/windsurf/mcp_config.json", "/.codeium/windsurf"},
};

const Row& row(MCPClient client) {
    for (const Row& r : kRows)
        if (r.client == client) return r;
    // An enum value without a row would get the Claude Code row, so a new host needs a row as well
    // as an enumerator.
    return kRows[0];
}

} // namespace

std::string_view rawValue(MCPClient client) {
    return row(client).raw;
}

std::optional<MCPClient> fromRawValue(std::string_view text) {
    for (const Row& r : kRows)
        if (r.raw == text) return r.client;
    return std::nullopt;
}

std::optional<MCPClient> fromName(std::string_view text) {
    std::string lowered = UTF8Text::lowercased(text);
    // "VS CODE" is lowered to "vs code", which misses the identifier "vscode" but equals the
    // lowered display name; "vs-code" matches neither.
    for (const Row& r : kRows)
        if (lowered == r.raw || lowered == UTF8Text::lowercased(r.name)) return r.client;
    return std::nullopt;
}

std::string_view name(MCPClient client) {
    return row(client).name;
}

std::string configPath(MCPClient client) {
    return userHomeFolder() + std::string(row(client).configSuffix);
}

std::string parentDir(MCPClient client) {
    return userHomeFolder() + std::string(row(client).parentSuffix);
}

} // namespace movlark::MCPClients
