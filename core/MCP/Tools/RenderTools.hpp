#pragma once

#include "MCP/Transport/JSONValue.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"

namespace movlark {

class SessionContext;

// The tools that turn a completed recording into a file and let it go: "render_gif",
// "process_gif" and "discard_recording". Handlers may run on any thread; they throw MCPToolError
// for a message meant for the assistant.
namespace RenderTools {

const MCPToolDefinition& renderGIFDefinition();
const MCPToolDefinition& processGIFDefinition();
const MCPToolDefinition& discardRecordingDefinition();

JSONValue renderGIF(const JSONValue& params, SessionContext& context);
JSONValue processGIF(const JSONValue& params, SessionContext& context);
JSONValue discardRecording(const JSONValue& params, SessionContext& context);

} // namespace RenderTools
} // namespace movlark
