#pragma once

#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"
#include "Platform/PermissionTexts.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace movlark {

class SessionContext;
struct ActiveRecording;
struct CaptureWindow;

// The tools that capture: "start_recording" and "record_region" start a window or region
// recording that runs on after the call (optionally with an auto-stop), "stop_recording",
// "pause_recording" and "resume_recording" act on it, "record_simulator" records a Simulator
// device for a fixed time, and "capture_still" writes one still image. Everything that outlives a
// call lives in the SessionContext.
//
// Handlers block until their work is done (record_simulator for its whole duration, cancelled
// through CurrentTask) and may run on any thread; they throw MCPToolError for a message meant for
// the assistant, and let other errors pass for the server to report as internal errors.
namespace RecordingTools {

// The message every failed read of the window list gives.
inline constexpr const char* screenRecordingPermissionMessage = PermissionTexts::screenCaptureUnavailable;
// The largest region side, in points, that record_region accepts.
inline constexpr double maximumRegionDimension = 7680;
// Seconds record_simulator records when no duration is given.
inline constexpr double defaultSimulatorDuration = 5;
// The longest "duration" a recording tool accepts (an hour); a larger one is refused with
// "duration must be at most 3600 seconds (got …)". A recording without a duration runs until it
// is stopped.
inline constexpr double maximumRecordingDurationSeconds = 3600;

const MCPToolDefinition& startRecordingDefinition();
const MCPToolDefinition& recordRegionDefinition();
const MCPToolDefinition& stopRecordingDefinition();
const MCPToolDefinition& pauseRecordingDefinition();
const MCPToolDefinition& resumeRecordingDefinition();
const MCPToolDefinition& recordSimulatorDefinition();
const MCPToolDefinition& captureStillDefinition();

JSONValue startRecording(const JSONValue& params, SessionContext& context);
JSONValue recordRegion(const JSONValue& params, SessionContext& context);
JSONValue stopRecording(const JSONValue& params, SessionContext& context);
JSONValue pauseRecording(const JSONValue& params, SessionContext& context);
JSONValue resumeRecording(const JSONValue& params, SessionContext& context);
JSONValue recordSimulator(const JSONValue& params, SessionContext& context);
JSONValue captureStill(const JSONValue& params, SessionContext& context);

// Registers a started recording and, with a duration, arms its auto-stop on the context's
// AutoStopScheduler (std::logic_error when the context has none). The auto-stop is armed only
// once the recording is registered, so even a duration of zero or less stops it after that.
void registerRecording(SessionContext& context, ActiveRecording recording,
                       const std::optional<double>& duration);

// Stops an active recording and keeps it as a completed one: {"session_id", "frames",
// "elapsed"}. The recording leaves the active set in one step under the context's lock, so of
// two concurrent stops of one session (a call and its auto-stop) exactly one stops the recorder;
// the other throws MCPToolError with the "No active recording…" text.
JSONValue performStop(const std::string& sessionID, SessionContext& context);

// {"window_id", "frame": {"x", "y", "w", "h"}, "title" unless empty, "app" when the window has an
// owning application}.
JSONValue resolvedTargetInfo(const CaptureWindow& window);

// A whole number as its integer ("8000", also beyond the 64-bit range), anything else with one
// decimal ("7680.5", "9000.8").
std::string formatDimension(double value);

// A JSON number as the tools read an integer: truncated toward zero and cut to the 64-bit range,
// so an absurd frame rate or window number is still reported as a (huge) number instead of
// wrapping onto a valid one. NaN gives 0.
int64_t truncatedInteger(double value);

// A session identifier in use by no active, completed or released recording of the context:
// identifiers are drawn from `draw` until one is free (a clash would orphan a running recorder or
// make a released capture look alive). `draw` defaults to SessionContext::generateSessionID.
std::string newSessionID(const SessionContext& context, const std::function<std::string()>& draw = {});

} // namespace RecordingTools
} // namespace movlark
