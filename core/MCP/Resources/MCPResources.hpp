#pragma once

#include "MCP/SessionContext.hpp"
#include "MCP/Transport/MCPResourceDefinition.hpp"

#include <map>
#include <string>
#include <vector>

namespace movlark {

// The nine resources of the MCP server and the one handler that reads any of them. Three are
// fixed texts (scripting reference, example scripts, settings schema); six are computed afresh on
// every read (permissions, this session's outputs, the recording library, one library item, the
// script library, one script). No state of its own.
namespace MCPResources {

// The catalogue, in the order "resources/list" shows it; built once.
const std::vector<MCPResourceDefinition>& allDefinitions();

// The text of the resource `uri` (taken exactly as received: no decoding, no trimming). Throws
// MCPToolError ("Unknown resource: " + uri, or the error of the resource asked for). Blocking;
// runs on the caller's thread.
std::string handleResource(const std::string& uri, SessionContext& context);

// The fixed texts.
const std::string& scriptingReference();
const std::string& settingsSchema();
const std::map<std::string, std::string>& exampleScripts();
// The example of that name, looked up lower-cased; MCPToolError "Unknown example '" + name +
// "'. Available: " + the five names otherwise.
std::string exampleScript(const std::string& name);

// The computed texts.
std::string permissionStatus();
std::string recentRecordings(const SessionContext& context);
std::string gifLibrary();
std::string gifMetadata(const std::string& path);
std::string scriptLibrary();

} // namespace MCPResources
} // namespace movlark
