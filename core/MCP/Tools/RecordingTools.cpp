// The starting and stopping tools, and the helpers the whole family shares.
#include "MCP/Tools/RecordingTools.hpp"

#include "Capture/EventCapture.hpp"
#include "Capture/RegionRecorder.hpp"
#include "Capture/WindowRecorder.hpp"
#include "MCP/AutoStopScheduler.hpp"
#include "MCP/SessionContext.hpp"
#include "MCP/Tools/ToolArguments.hpp"
#include "MCP/Tools/WindowTargets.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/ArgumentTexts.hpp"
#include "Platform/EchoedText.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/ScriptText.hpp"
#include "Driving/ClientSideTitleBar.hpp"
#include "Types/InputEvent.hpp"
#include "Types/TimestampedFrame.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace movlark::RecordingTools {

namespace {

// Used when "fps" is absent. The schema texts of both starting tools state the same number, so
// they must change together.
constexpr int kDefaultFrameRate = 30;

using ToolArguments::property;

// {"type": "object", "properties": {x, y, w, h as plain numbers}}, with a description when given.
JSONValue rectangleSchema(const char* description) {
    // Held as a plain Object until the optional description has been added, then moved into the
    // JSONValue. A null description leaves the key out altogether.
    JSONValue::Object schema{
        {"type", "object"},
        {"properties", JSONValue::object({{"x", JSONValue::object({{"type", "number"}})},
                                          {"y", JSONValue::object({{"type", "number"}})},
                                          {"w", JSONValue::object({{"type", "number"}})},
                                          {"h", JSONValue::object({{"type", "number"}})}})}};
    if (description) schema.emplace("description", description);
    return JSONValue(std::move(schema));
}

// The stopping, pausing and resuming tools share this schema, with the session ID as their one
// required argument.
JSONValue sessionIDSchema(const char* description) {
    return JSONValue::object(
        {{"type", "object"},
         {"properties", JSONValue::object({{"session_id", property("string", description)}})},
         {"required", JSONValue::array({"session_id"})}});
}

// A missing key and a value that is not a number both come back empty, so callers cannot tell them
// apart: optional arguments fall back to their default, and required ones are reported as missing.
std::optional<double> numberArgument(const JSONValue& params, std::string_view key) {
    const JSONValue* value = params.find(key);
    return value ? value->numberValue() : std::nullopt;
}

// 30 when absent or not a number; otherwise a whole number in 1…120. A fraction is refused
// rather than truncated: 2.5 frames a second would silently record at 2.
int frameRate(const JSONValue& params) {
    const std::optional<double> fps = numberArgument(params, "fps");
    if (!fps) return kDefaultFrameRate;
    // The finite test keeps NaN out of this branch: NaN differs from its own truncation and would
    // be reported as a fraction. It goes on to the range check instead.
    if (std::isfinite(*fps) && std::trunc(*fps) != *fps)
        throw MCPToolError(ArgumentTexts::frameRateNotWhole(scripttext::formatNumber(*fps)));
    // NaN becomes 0 and infinity the largest 64-bit integer, both outside the range, so the next
    // check refuses them without an undefined cast.
    const int64_t truncated = truncatedInteger(*fps);
    if (truncated < ArgumentTexts::minimumFrameRate || truncated > ArgumentTexts::maximumFrameRate)
        throw MCPToolError(ArgumentTexts::frameRateOutOfRange(std::to_string(truncated)));
    // The narrowing cannot lose anything, since the range check has already passed.
    return static_cast<int>(truncated);
}

// The cursor is left out only for an explicit boolean false; a missing key or a value of another
// type keeps it.
bool showCursor(const JSONValue& params) {
    const JSONValue* value = params.find("show_cursor");
    return value && value->boolValue() ? *value->boolValue() : true;
}

// The scheduler that will stop a recording after `duration`; none without a duration. A server
// assembled without a scheduler cannot honour a duration: that is a wiring fault, not the
// caller's, so it is an internal error raised before anything starts.
std::shared_ptr<AutoStopScheduler> schedulerFor(const std::optional<double>& duration,
                                                const SessionContext& context) {
    if (!duration) return nullptr;
    // Called twice on the way to a recording: first by the start handlers, which drop the result
    // and want only the exception, then by registerRecording, which uses the scheduler.
    std::shared_ptr<AutoStopScheduler> scheduler = context.autoStopScheduler();
    if (!scheduler) throw std::logic_error("this MCP session has no auto-stop scheduler");
    return scheduler;
}

std::string sessionIDArgument(const JSONValue& params) {
    const JSONValue* value = params.find("session_id");
    // A missing key and a value that is not a string end in the same error, so the dereference
    // below always has a string.
    const std::string* text = value ? value->stringPointer() : nullptr;
    if (!text) throw MCPToolError("'session_id' is required");
    return *text;
}

// "[]", or the identifiers in double quotes joined by ", ".
std::string activeSessionList(const SessionContext& context) {
    std::string list = "[";
    for (const std::string& id : context.activeSessionIDs()) {
        // A size above 1 means that something already follows the opening bracket, so the
        // separator goes between identifiers and never before the first.
        if (list.size() > 1) list += ", ";
        list += "\"" + id + "\"";
    }
    return list + "]";
}

// Marked noreturn because callers dereference their optional recording right after the test that
// leads here. The active sessions are listed so that the caller can pick a valid ID.
[[noreturn]] void throwNotActive(const std::string& sessionID, const SessionContext& context) {
    throw MCPToolError("No active recording with session ID '" + echoed(sessionID) +
                       "'. Active sessions: " + activeSessionList(context));
}

std::optional<Rect> cropArgument(const JSONValue& params) {
    const JSONValue* crop = params.find("crop");
    const JSONValue::Object* members = crop ? crop->objectPointer() : nullptr;
    // A crop that is absent or not an object means the whole window. An object is taken as a
    // request to crop, so from here on it must be complete: {} and {"x": 0} are refused rather
    // than ignored.
    if (!members) return std::nullopt;
    std::optional<double> x, y, w, h;
    if (!members->empty()) {
        x = numberArgument(*crop, "x");
        y = numberArgument(*crop, "y");
        w = numberArgument(*crop, "w");
        h = numberArgument(*crop, "h");
    }
    if (!x || !y || !w || !h) throw MCPToolError("crop requires x, y, w, h numeric fields");
    // Written as a negated "greater than" so that NaN fails as well; "w <= 0" would let it
    // through.
    if (!(*w > 0 && *h > 0))
        throw MCPToolError(ArgumentTexts::sizeNotPositive("crop width and height", *w, *h));
    return Rect{*x, *y, *w, *h};
}

} // namespace

// Hands a started recording to the session and sets its timer. The order matters: the task is
// made, stored in the recording, the recording added, and only then is the task armed. Armed
// earlier, a very short duration could run out before the session was registered; performStop
// would find nothing, and the recording would go on without its auto-stop.
void registerRecording(SessionContext& context, ActiveRecording recording,
                       const std::optional<double>& duration) {
    const std::shared_ptr<AutoStopScheduler> scheduler = schedulerFor(duration, context);
    std::shared_ptr<AutoStopScheduler::Task> task;
    if (scheduler) {
        // The ID is captured by value because the recording is moved away below. The context is
        // captured by reference, so it must outlive the task.
        task = scheduler->makeTask([sessionID = recording.sessionID, &context] {
            performStop(sessionID, context); // a session already stopped by hand throws; ignored
        });
        // Stored in the recording so that a stop or a pause can find the task and cancel it.
        recording.autoStopTask = task;
    }
    context.addActiveRecording(std::move(recording));
    // A task exists only when a duration was given, which is what makes the dereference valid.
    if (task) scheduler->arm(task, *duration);
}

// Drops the fraction towards zero, 2.9 to 2 and -2.9 to -2, and clamps whatever does not fit. The
// tests come first because casting NaN or an out-of-range double to an integer is undefined
// behaviour.
int64_t truncatedInteger(double value) {
    // 2⁶³ as a double: every double at or beyond it lies outside the signed range.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    if (value >= limit) return std::numeric_limits<int64_t>::max();
    // -2⁶³ itself is representable and equals the minimum returned, so including it changes
    // nothing.
    if (value <= -limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::trunc(value));
}

// For numbers in messages: 1920 gives "1920" and 1920.26 gives "1920.3". Infinity and NaN take the
// second branch, as they have no whole form.
std::string formatDimension(double value) {
    // The largest double has 309 digits before the point, so a sign, the point, one decimal and
    // the terminator still fit.
    char text[512];
    if (std::isfinite(value) && value == std::round(value)) {
        // "%.0f" writes every digit of a whole double, also past the 64-bit range.
        std::snprintf(text, sizeof text, "%.0f", value == 0 ? 0.0 : value);
    } else {
        std::snprintf(text, sizeof text, "%.1f", value);
    }
    return text;
}

JSONValue resolvedTargetInfo(const CaptureWindow& window) {
    JSONValue::Object target{
        {"window_id", static_cast<double>(window.windowID)},
        {"frame", JSONValue::object({{"x", window.frame.x},
                                     {"y", window.frame.y},
                                     {"w", window.frame.width},
                                     {"h", window.frame.height}})},
    };
    // An empty title or an unknown application is left out of the answer, so a client has to treat
    // both keys as optional.
    if (!window.title.empty()) target.emplace("title", window.title);
    if (window.applicationName) target.emplace("app", *window.applicationName);
    return JSONValue(std::move(target));
}

// Draws identifiers until one has not been used by an active, completed or released session. The
// active and completed lists are read once before the loop, while released IDs are looked up for
// each candidate. A supplied draw must sooner or later give an unused ID, or the loop does not
// end; an empty one selects the session's own generator.
std::string newSessionID(const SessionContext& context, const std::function<std::string()>& draw) {
    const std::vector<std::string> active = context.activeSessionIDs();
    const std::vector<std::string> completed = context.completedSessionIDs();
    auto taken = [&](const std::string& id) {
        return std::find(active.begin(), active.end(), id) != active.end() ||
               std::find(completed.begin(), completed.end(), id) != completed.end() ||
               context.wasReleased(id);
    };
    for (;;) {
        std::string id = draw ? draw() : SessionContext::generateSessionID();
        if (!taken(id)) return id;
    }
}

// Like the other definitions, built on the first call and kept for the life of the program, so the
// returned reference stays valid. No argument is marked as required, because either "window_id" or
// "app" will do and the schema does not express that; startRecording checks it.
const MCPToolDefinition& startRecordingDefinition() {
    static const MCPToolDefinition definition{
        "start_recording",
        "Start recording a window. Returns a session ID plus a `target` object naming the resolved window "
        "(window_id, title, app, frame) and `other_matches` (how many other windows matched an `app` "
        "request) "
        "so you can confirm the right window was selected.",
        JSONValue::object(
            {{"type", "object"},
             {"properties",
              JSONValue::object(
                  {{"window_id", property("integer", "Window ID from list_windows")},
                   {"app",
                    property("string",
                             "Application name. Resolves to the first matching window; when several "
                             "match, check `target`/`other_matches` in the response or pass `window_id` "
                             "to disambiguate.")},
                   {"crop", rectangleSchema("Sub-region to capture, relative to window content area")},
                   {"fps", property("integer", "Frame rate (default: 30)")},
                   {"show_cursor", property("boolean", "Include cursor (default: true)")},
                   {"duration", property("number", "Auto-stop after N seconds")}})}})};
    return definition;
}

const MCPToolDefinition& recordRegionDefinition() {
    static const MCPToolDefinition definition{
        "record_region", "Record a screen region by coordinates. Returns a session ID.",
        JSONValue::object(
            {{"type", "object"},
             {"properties", JSONValue::object({
                                {"x", property("integer", "X coordinate of region origin")},
                                {"y", property("integer", "Y coordinate of region origin")},
                                {"width", property("integer", "Region width in points")},
                                {"height", property("integer", "Region height in points")},
                                {"fps", property("integer", "Frame rate (default: 30)")},
                                {"show_cursor", property("boolean", "Include cursor (default: true)")},
                                {"duration", property("number", "Auto-stop after N seconds")},
                            })},
             {"required", JSONValue::array({"x", "y", "width", "height"})}})};
    return definition;
}

const MCPToolDefinition& stopRecordingDefinition() {
    static const MCPToolDefinition definition{
        "stop_recording", "Stop an active recording session. Frames are preserved for render_gif.",
        sessionIDSchema("Recording session ID from start_recording or record_region")};
    return definition;
}

const MCPToolDefinition& pauseRecordingDefinition() {
    static const MCPToolDefinition definition{"pause_recording",
                                              "Pause an active recording session. Note: capture stream "
                                              "continues running (only a pending auto-stop is "
                                              "cancelled; frames keep being recorded). For "
                                              "true pause, use stop_recording + start_recording.",
                                              sessionIDSchema("Recording session ID")};
    return definition;
}

const MCPToolDefinition& resumeRecordingDefinition() {
    static const MCPToolDefinition definition{"resume_recording", "Resume a paused recording session.",
                                              sessionIDSchema("Recording session ID")};
    return definition;
}

// Everything that can be refused is checked before the recorder starts: the plain arguments, then
// the scheduler, the window and the crop. Only after that do the recorder and the event capture
// run, and the session is registered last.
JSONValue startRecording(const JSONValue& params, SessionContext& context) {
    const int fps = frameRate(params);
    const bool cursor = showCursor(params);
    const std::optional<double> duration = numberArgument(params, "duration");
    if (duration) {
        ToolArguments::checkPositive("duration", *duration, " seconds");
        ToolArguments::checkAtMost("duration", *duration, maximumRecordingDurationSeconds, " seconds");
    }
    schedulerFor(duration, context); // before anything starts

    const std::vector<CaptureWindow> windows = WindowTargets::shareableWindowsOrPermissionError();
    // The lambda lets the match be initialised in one step from whichever argument applies. A
    // numeric "window_id" wins when both are given, with any fraction dropped, so 42.9 looks for
    // window 42; a "window_id" that is not a number falls through to "app".
    WindowTargets::Match match = [&] {
        if (std::optional<double> number = numberArgument(params, "window_id"))
            return WindowTargets::byNumber(windows, truncatedInteger(*number));
        const JSONValue* app = params.find("app");
        if (app && app->stringPointer()) return WindowTargets::byApplication(windows, *app->stringPointer());
        throw MCPToolError("Either 'window_id' or 'app' is required");
    }();
    const std::optional<Rect> crop = cropArgument(params);

    auto recorder = std::make_shared<WindowRecorder>();
    try {
        recorder->start(match.window, fps, cursor, false, crop, std::nullopt, false);
    } catch (...) {
        // The text has to be taken inside the handler, while the exception is still the current
        // one.
        throw MCPToolError("Failed to start recording: " + describeCurrentException());
    }
    // Started only after the recorder has succeeded, so a failed start leaves no event capture
    // running.
    auto events = std::make_shared<EventCapture>();
    events->start(); // without input listening the recording goes on with no events

    ActiveRecording recording;
    recording.sessionID = newSessionID(context);
    recording.recorder = recorder;
    recording.eventCapture = events;
    recording.startTime = std::chrono::system_clock::now();
    recording.fps = fps;
    // A cropped window is stored as a region, with the frame the recorder reports once started,
    // whereas a whole window keeps the frame found by the match.
    recording.isRegion = crop.has_value();
    recording.windowFrame = crop ? recorder->effectiveFrame() : match.window.frame;
    recording.scaleFactor = recorder->scaleFactor();
    // A crop is measured below the title bar, so only a whole window's frames show one.
    recording.titleBarHeight = crop ? 0 : withClientSideTitleBar(match.window).titleBarHeight;
    // Copied before the move below, as the answer still needs the ID afterwards.
    const std::string sessionID = recording.sessionID;
    registerRecording(context, std::move(recording), duration);

    return JSONValue::object({{"session_id", sessionID},
                              {"recording", true},
                              {"target", resolvedTargetInfo(match.window)},
                              {"other_matches", match.otherMatches}});
}

// Follows the same steps as startRecording, with the given rectangle in place of a window lookup.
// No title bar height is set, so the recording keeps that field's own default.
JSONValue recordRegion(const JSONValue& params, SessionContext& context) {
    const std::optional<double> x = numberArgument(params, "x");
    const std::optional<double> y = numberArgument(params, "y");
    const std::optional<double> width = numberArgument(params, "width");
    const std::optional<double> height = numberArgument(params, "height");
    if (!x || !y || !width || !height) throw MCPToolError("x, y, width, height are required");
    // NaN fails this test too, so the size comparison below only meets real numbers and infinity,
    // which it refuses.
    if (!(*width > 0 && *height > 0))
        throw MCPToolError(ArgumentTexts::sizeNotPositive("width and height", *width, *height));
    // A side exactly at the maximum is still accepted. The message prints the sizes as the caller
    // gave them, keeping one decimal for a fraction.
    if (*width > maximumRegionDimension || *height > maximumRegionDimension)
        throw MCPToolError("Region dimensions must not exceed " + formatDimension(maximumRegionDimension) +
                           " pixels per axis (got " + formatDimension(*width) + "\u00D7" +
                           formatDimension(*height) + ")");
    const int fps = frameRate(params);
    const bool cursor = showCursor(params);
    const std::optional<double> duration = numberArgument(params, "duration");
    if (duration) {
        ToolArguments::checkPositive("duration", *duration, " seconds");
        ToolArguments::checkAtMost("duration", *duration, maximumRecordingDurationSeconds, " seconds");
    }
    schedulerFor(duration, context); // before anything starts

    const Rect region{*x, *y, *width, *height};
    auto recorder = std::make_shared<RegionRecorder>();
    try {
        recorder->start(region, fps, cursor, false, false);
    } catch (...) {
        throw MCPToolError("Failed to start region recording: " + describeCurrentException());
    }
    auto events = std::make_shared<EventCapture>();
    events->start();

    ActiveRecording recording;
    recording.sessionID = newSessionID(context);
    recording.recorder = recorder;
    recording.eventCapture = events;
    recording.startTime = std::chrono::system_clock::now();
    recording.fps = fps;
    recording.isRegion = true;
    recording.windowFrame = region;
    recording.scaleFactor = recorder->scaleFactor();
    const std::string sessionID = recording.sessionID;
    registerRecording(context, std::move(recording), duration);

    return JSONValue::object({{"session_id", sessionID}, {"recording", true}});
}

// Shared by the tool and the auto-stop task, so both ways of stopping leave the same completed
// recording behind. Taking the recording out of the active set comes first: a later stop for the
// same ID then finds nothing and throws instead of stopping the recorder twice.
JSONValue performStop(const std::string& sessionID, SessionContext& context) {
    std::optional<ActiveRecording> recording = context.removeActiveRecording(sessionID);
    if (!recording) throwNotActive(sessionID, context);
    // After a manual stop this keeps the timer from firing for a session that is gone. When the
    // timer itself made the call, the task cancels itself while running, so cancel must not wait
    // for the task to end.
    if (recording->autoStopTask) recording->autoStopTask->cancel();

    // Measured before the recorder is stopped, so the time spent winding down is not counted.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::system_clock::now() - recording->startTime).count();
    StoredFrames frames = recording->recorder->stopAndKeepFrames();
    // The pointer is always set, with an empty list when there was no event capture, so readers of
    // the completed recording need no null test. The events are const because the pointer can be
    // shared.
    auto events = std::make_shared<const std::vector<InputEvent>>(
        recording->eventCapture ? recording->eventCapture->stopAndCollectEvents()
                                : std::vector<InputEvent>{});
    // Read now because the frames are moved into the completed recording below, while the answer
    // still reports their number.
    const std::size_t frameCount = frames.size();

    CompletedRecording completed;
    completed.sessionID = sessionID;
    completed.frames = std::move(frames);
    completed.events = std::move(events);
    completed.fps = recording->fps;
    completed.isRegion = recording->isRegion;
    completed.windowFrame = recording->windowFrame;
    completed.scaleFactor = recording->scaleFactor;
    completed.titleBarHeight = recording->titleBarHeight;
    completed.duration = elapsed;
    context.addCompletedRecording(std::move(completed));

    return JSONValue::object({{"session_id", sessionID}, {"frames", frameCount}, {"elapsed", elapsed}});
}

JSONValue stopRecording(const JSONValue& params, SessionContext& context) {
    return performStop(sessionIDArgument(params), context);
}

JSONValue pauseRecording(const JSONValue& params, SessionContext& context) {
    const std::string sessionID = sessionIDArgument(params);
    std::optional<ActiveRecording> recording = context.getActiveRecording(sessionID);
    if (!recording) throwNotActive(sessionID, context);
    // A snapshot: frames go on arriving, so the count at the stop can be higher.
    const int64_t frames = recording->recorder->frameCount();
    // The copy shares the task with the registered recording, so this disarms the real one.
    if (recording->autoStopTask) recording->autoStopTask->cancel();
    return JSONValue::object(
        {{"paused", true},
         {"frames", frames},
         {"note",
          "Capture stream continues running. For true pause, use stop_recording + start_recording."}});
}

JSONValue resumeRecording(const JSONValue& params, SessionContext& context) {
    const std::string sessionID = sessionIDArgument(params);
    // A pause suspends no capture, so there is nothing to restart here; the call only confirms
    // that the session is still active.
    if (!context.getActiveRecording(sessionID))
        throw MCPToolError("No active recording with session ID '" + echoed(sessionID) + "'");
    return JSONValue::object(
        {{"resumed", true}, {"note", "Recording continues. Use stop_recording when done."}});
}

} // namespace movlark::RecordingTools
