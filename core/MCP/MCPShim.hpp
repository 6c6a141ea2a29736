#pragma once

#include <string>

namespace movlark {

// The launcher shim: a small POSIX shell script in the user's home folder that AI hosts run as
// the Movlark MCP server. It runs the installed `movlark` tool as "movlark mcp-server" (looking
// in /usr/local/bin, ~/.local/bin, /home/linuxbrew/.linuxbrew/bin, then PATH); when the tool is missing it
// answers the host with installation help through python3, so a registration never needs
// rewriting when the tool is installed, updated or moved.
namespace MCPShim {

inline constexpr const char* version = "3";

// home + "/.local/share/movlark/mcp-shim.sh".
std::string installPath();
// The script with the placeholder "__VERSION__" (once).
const std::string& shimSource();
// shimSource() with the placeholder replaced by `version`: the installed file's whole content.
std::string renderedShimSource();

// Writes the rendered script to installPath() atomically, mode 0755, creating its folder; always
// writes, also over an identical file. Returns the path. Throws std::system_error.
std::string install();
// Removes whatever is at installPath(); false when nothing was there. Throws
// std::filesystem::filesystem_error when removal fails.
bool uninstall();

} // namespace MCPShim
} // namespace movlark
