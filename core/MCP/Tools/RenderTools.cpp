#include "MCP/Tools/RenderTools.hpp"

#include "MCP/Transport/MCPToolError.hpp"

namespace movlark::RenderTools {

// Placeholder rows until the render tools are built.
#define MOVLARK_PLACEHOLDER_DEFINITION(function, toolName)                                           \
    const MCPToolDefinition& function() {                                                          \
        static const MCPToolDefinition definition{toolName, "", JSONValue::object({{"type", "object"}})}; \
        return definition;                                                                         \
    }
MOVLARK_PLACEHOLDER_DEFINITION(renderGIFDefinition, "render_gif")
MOVLARK_PLACEHOLDER_DEFINITION(processGIFDefinition, "process_gif")
MOVLARK_PLACEHOLDER_DEFINITION(discardRecordingDefinition, "discard_recording")

JSONValue renderGIF(const JSONValue&, SessionContext&) { throw MCPToolError("render_gif is not built yet"); }
JSONValue processGIF(const JSONValue&, SessionContext&) { throw MCPToolError("process_gif is not built yet"); }
JSONValue discardRecording(const JSONValue&, SessionContext&) { throw MCPToolError("discard_recording is not built yet"); }

} // namespace movlark::RenderTools
