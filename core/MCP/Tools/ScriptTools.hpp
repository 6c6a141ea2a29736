#pragma once

#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace movlark {

class SessionContext;

// The tools that run and check demo scripts: "execute_script" runs a script given inline or as
// a file and records what it wrote among the session's recent outputs; "validate_script" parses
// and checks one without running it and reports every outcome in its result. Each call makes its
// own quiet ScriptEngine (no profiler, no Simulator hooks). execute_script blocks for the whole
// run and is cancelled through CurrentTask; its engine prints nothing, and whatever the script's
// commands print never reaches the protocol stream.
namespace ScriptTools {

// The prefix and extension of the temporary file an inline script is run from; between them the
// first 8 characters of a new UUID.
inline constexpr const char* temporaryScriptPrefix = "mcp-script-";
inline constexpr const char* temporaryScriptExtension = ".mvlk";

const MCPToolDefinition& executeScriptDefinition();
const MCPToolDefinition& validateScriptDefinition();

JSONValue executeScript(const JSONValue& params, SessionContext& context);
JSONValue validateScript(const JSONValue& params, SessionContext& context);

// execute_script with the run itself given: `run` takes a script file's path and the preview
// flag and returns the output path (the real handler runs a fresh engine's execute()).
JSONValue executeScript(const JSONValue& params, SessionContext& context,
                        const std::function<std::string(const std::string& file, bool preview)>& run);

// Writes `source` to a new file in the private temporary folder, created exclusively with mode
// 0600, named prefix + 8 UUID characters + extension. Throws std::system_error.
std::filesystem::path writeTemporaryScript(const std::string& source);

} // namespace ScriptTools
} // namespace movlark
