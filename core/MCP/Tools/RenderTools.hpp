#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"
#include "Processing/FrameTransform.hpp"
#include "Types/Geometry.hpp"

#include <memory>
#include <vector>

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

// What render_gif knows of the recording when it picks its transforms.
struct RecordingGeometry {
    Rect windowFrame;          // the captured rectangle, screen points (zero when unknown)
    double scaleFactor = 1.0;  // pixels per point
    bool isRegion = false;     // a region (or a window cropped to a rectangle): no title bar in it
    double titleBarHeight = 0; // points of window-manager title bar at the top of the frames
};

// render_gif's transform list for its "transforms" argument (null, or anything but an object,
// counts as {}), in the order they run: cursor, clicks, title bar (a faux bar replaces
// cropping), the width cap (always), keystroke badges, typing, idle handling, deduplication.
// A switch is on only when its value is JSON true.
std::vector<std::shared_ptr<const FrameTransform>>
buildTransforms(const JSONValue* transforms, const RecordingGeometry& recording, int maxWidth);

// Decoded frames as the transforms take them: each starts where the delays before it end and
// lasts its own delay.
std::vector<TimestampedFrame> toTimestamped(const std::vector<ProcessedFrame>& frames);

// Every delay divided by `speed` (finite and positive), kept within the format's floor (0.02 s
// where players enforce one, else 0) and 10 s.
std::vector<ProcessedFrame> applySpeed(std::vector<ProcessedFrame> frames, double speed, OutputFormat format);

} // namespace RenderTools
} // namespace movlark
