/*
 * Holds the launcher script as a text template and puts it on disk or takes it away again.
 * install() renders the template with the version filled in and writes the result to
 * installPath(); uninstall() derives the same path afresh, so neither call depends on the other
 * having run. Once started by a host, the script either turns into the movlark tool or answers the
 * requests itself through an embedded Python program.
 */
#include "MCP/MCPShim.hpp"

#include "Foundation/PartFile.hpp"
#include "Foundation/UserHome.hpp"

#include <filesystem>
#include <system_error>

namespace movlark::MCPShim {

// The install-help responder runs as "python3 -c PROGRAM", so no file is written and nothing
// that another user could have placed in a shared folder is ever run. The program sits inside
// single quotes in the shell script and therefore contains no single quote itself (the
// apostrophes of its texts are written as \u0027).
const std::string& shimSource() {
    // A raw string, so quotes and backslashes reach the file as typed: "\n" in the Python part
    // stays two characters until Python reads it. A successful exec in `run_if_executable`
    // replaces the shell, so the lines after a call are reached only when that candidate could not
    // be used. Shell messages go to standard error because standard output carries the protocol.
    // In the Python part a message without "id" gets no reply, and tools/call returns the help
    // text whatever tool it names.
    static const std::string source = R"shim(#!/bin/sh
# Movlark MCP shim (version: __VERSION__)
#
# AI hosts start this script as the Movlark MCP server. It runs the installed `movlark`
# command-line tool as "movlark mcp-server" with the arguments it was given. When the tool is
# not installed it answers the host with installation help instead, so that the assistant shows
# a useful message rather than a dead server. Written by Movlark; changes are overwritten.
set -u

INSTALL_LINE="curl -fsSL https://movlark.com/install.sh | sh"

run_if_executable() {
    candidate=$1
    shift
    if [ -n "$candidate" ] && [ -f "$candidate" ] && [ -x "$candidate" ]; then
        exec "$candidate" mcp-server "$@"
    fi
}

run_if_executable /usr/local/bin/movlark "$@"
if [ -n "${HOME:-}" ]; then
    run_if_executable "$HOME/.local/bin/movlark" "$@"
fi
run_if_executable /home/linuxbrew/.linuxbrew/bin/movlark "$@"
found=$(command -v movlark 2>/dev/null || true)
run_if_executable "$found" "$@"

if command -v /usr/bin/python3 >/dev/null 2>&1; then
    python=$(command -v /usr/bin/python3)
elif command -v python3 >/dev/null 2>&1; then
    python=$(command -v python3)
else
    printf '%s\n' "[Movlark MCP shim] movlark CLI not found and python3 is unavailable." >&2
    printf '%s\n' "[Movlark MCP shim] Install Movlark: $INSTALL_LINE" >&2
    exit 127
fi

printf '%s\n' "[Movlark MCP shim] movlark CLI not found — serving install-help stub." >&2
exec "$python" -c '
import json
import sys

INSTALL_SCRIPT = "https://movlark.com/install.sh"
WEBSITE = "https://movlark.com"

TOOL = {
    "name": "movlark_install_help",
    "description": "Movlark MCP fallback: the `movlark` CLI is not installed on this "
    "machine. Call this tool for install instructions and links.",
    "inputSchema": {"type": "object", "properties": {}},
}

INSTALL_TEXT = "\n".join([
    "Movlark CLI is not installed on this machine.",
    "",
    "The Movlark MCP server (registered in your AI tool\u0027s config) cannot run",
    "because the underlying `movlark` binary is missing.",
    "",
    "Install Movlark (one of):",
    "  1. CLI only: curl -fsSL " + INSTALL_SCRIPT + " | sh",
    "  2. Desktop app:  download from " + WEBSITE + ", then install",
    "     the CLI from its Settings window (About tab).",
    "",
    "After installing, restart your AI tool so it relaunches the MCP server.",
    "",
    "If you no longer want the Movlark MCP, run",
    "  movlark mcp-uninstall",
    "or remove the `movlark` entry from your MCP host\u0027s config (e.g.",
    "~/.claude.json under mcpServers).",
])


def answer(message_id, key, value):
    sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": message_id, key: value}) + "\n")
    sys.stdout.flush()


def serve():
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8", "replace").strip()
        if not line:
            continue
        try:
            message = json.loads(line)
        except (ValueError, RecursionError):
            continue
        if not isinstance(message, dict) or "id" not in message:
            continue
        method = message.get("method")
        if not isinstance(method, str):
            method = ""
        message_id = message["id"]
        if method == "initialize":
            answer(message_id, "result", {
                "protocolVersion": "2024-11-05",
                "capabilities": {"tools": {}},
                "serverInfo": {"name": "movlark (install help)", "version": "0.0.0"},
            })
        elif method == "tools/list":
            answer(message_id, "result", {"tools": [TOOL]})
        elif method == "tools/call":
            answer(message_id, "result", {
                "content": [{"type": "text", "text": INSTALL_TEXT}],
                "isError": True,
            })
        elif method == "ping":
            answer(message_id, "result", {})
        else:
            answer(message_id, "error", {"code": -32601, "message": "Method not found: " + method})


try:
    serve()
except (BrokenPipeError, KeyboardInterrupt):
    pass
'
)shim";
    return source;
}

// Host entries name this path, so changing it would leave registrations written earlier pointing
// at the old place.
std::string installPath() {
    return userHomeFolder() + "/.local/share/movlark/mcp-shim.sh";
}

std::string renderedShimSource() {
    std::string text = shimSource();
    static constexpr std::string_view kPlaceholder = "__VERSION__";
    // After a replacement the search resumes where the inserted text begins, so `version` must not
    // contain the placeholder itself, or the loop would not end. With "3" the script's heading
    // reads "(version: 3)" and the next find returns npos.
    for (std::size_t at = text.find(kPlaceholder); at != std::string::npos; at = text.find(kPlaceholder, at))
        text.replace(at, kPlaceholder.size(), version);
    return text;
}

std::string install() {
    std::filesystem::path path = installPath();
    std::error_code error;
    // A folder that already exists is no error here, so installing again passes through.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) throw std::system_error(error, "cannot create " + path.parent_path().string());
    // The execute bits of 0755 are needed because hosts start this path directly as their command;
    // the script's first line then selects /bin/sh.
    PartFile::replaceWith(path, renderedShimSource(), 0755);
    return path.string();
}

bool uninstall() {
    std::filesystem::path path = installPath();
    std::error_code error;
    // symlink_status looks at the path itself, not at what it points to, so a link to nothing
    // still counts as present. The removal below likewise deletes the link and leaves its target
    // alone.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return false;
    std::filesystem::remove(path); // throws filesystem_error on failure
    return true;
}

} // namespace movlark::MCPShim
