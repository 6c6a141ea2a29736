#pragma once

#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace movlark {

class SessionContext;

// The read-only tools that say what the server can do and whether the machine is ready:
// "list_settings", "list_commands", "check_permissions" and "movlark_status". None reads its
// arguments, none changes state and none fails. Permissions are read through
// PermissionProbe::current(), which never prompts.
namespace InfoTools {

inline constexpr const char* installURL = "https://movlark.com/install.sh";
inline constexpr const char* supportURL = "https://movlark.com";
// The desktop entry the application's packaging installs, with its version under this key.
inline constexpr const char* applicationEntryName = "com.movlark.Movlark.desktop";
inline constexpr const char* versionKey = "X-Movlark-Version";

const MCPToolDefinition& listSettingsDefinition();
const MCPToolDefinition& listCommandsDefinition();
const MCPToolDefinition& checkPermissionsDefinition();
const MCPToolDefinition& movlarkStatusDefinition();

JSONValue listSettings(const JSONValue& params, SessionContext& context);
JSONValue listCommands(const JSONValue& params, SessionContext& context);
JSONValue checkPermissions(const JSONValue& params, SessionContext& context);
JSONValue movlarkStatus(const JSONValue& params, SessionContext& context);

// The installed application: the path of its desktop entry and its version.
struct AppBundle {
    std::filesystem::path path;
    std::string version;
};

// The system-wide entry (/usr/share/applications), then the user's ($XDG_DATA_HOME, default
// ~/.local/share, + "/applications"); the first that is a readable application entry carrying a
// version. None when neither is.
std::optional<AppBundle> detectAppBundle();

} // namespace InfoTools
} // namespace movlark
