// The tools that finish within one call: "record_simulator" and "capture_still".
#include "MCP/Tools/RecordingTools.hpp"
#include "MCP/Tools/ToolArguments.hpp"

#include "Capture/SimulatorDownscale.hpp"
#include "Capture/SimulatorDriver.hpp"
#include "Capture/SimulatorRecorder.hpp"
#include "Capture/StillCapture.hpp"
#include "Capture/StillCaptureError.hpp"
#include "Concurrency/BootClock.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Encoding/FrameRateEstimator.hpp"
#include "Encoding/OutputFormatForFile.hpp"
#include "MCP/SessionContext.hpp"
#include "MCP/Tools/WindowTargets.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/TempFolder.hpp"
#include "Processing/SizeFitter.hpp"
#include "Types/InputEvent.hpp"
#include "Types/PictureLimit.hpp"
#include "Types/TimestampedFrame.hpp"

#include <filesystem>
#include <system_error>

namespace movlark::RecordingTools {

namespace {

// Both entry points that need the driver, simulatorScreenshot() and recordSimulator(), throw this
// text, so the assistant reads the same reason whichever tool it called.
constexpr const char* kNoDriverMessage = "Simulator capture is not available in this MCP session.";
constexpr const char* kSizeMessage = "size must be WxH, for example 1320x2868";
constexpr double kStillQuality = 0.9;
const Color kOpaqueBlack{0, 0, 0, 1};

using ToolArguments::property;

// The result is a borrowed pointer, so it is good only while `params` lives. Null covers both a
// missing key and a value of another JSON type; callers that need to tell the two apart must look
// at the value themselves.
const std::string* stringArgument(const JSONValue& params, std::string_view key) {
    const JSONValue* value = params.find(key);
    return value ? value->stringPointer() : nullptr;
}

// None when "size" is absent or not a text. A size whose picture would pass the picture limit is
// refused: every frame of it would be allocated whole.
std::optional<SizeSpec> sizeArgument(const JSONValue& params) {
    const std::string* text = stringArgument(params, "size");
    if (!text) return std::nullopt;
    SizeSpec size;
    // Whatever the parser throws is replaced by the one message with an example, because only an
    // MCPToolError carries a text meant for the assistant.
    try {
        size = SizeSpec::parse(*text);
    } catch (const std::exception&) {
        throw MCPToolError(kSizeMessage);
    }
    // A well-formed size can still be too large to build: say so, rather than that it is malformed.
    if (size.width <= 0 || size.height <= 0) throw MCPToolError(kSizeMessage);
    // This check must stay after the sign check above. With the limit at 8192x8192, which is
    // 67,108,864 pixels, a request for 9000x9000 comes to 81,000,000 and is refused here, long
    // before a fitter would allocate it.
    if (!PictureLimit::allows(size.width, size.height))
        throw MCPToolError("size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                           " is too large: at most " + std::to_string(PictureLimit::maxPixels) +
                           " pixels (8192x8192)");
    return size;
}

// "contain" unless "fit" is exactly "cover" or "stretch".
FitMode fitArgument(const JSONValue& params) {
    const std::string* text = stringArgument(params, "fit");
    // An unknown word is not an error here: "Cover" or "fill" quietly gives contain, the same as
    // leaving the argument out.
    return text ? fitModeFromRawValue(*text).value_or(FitMode::contain) : FitMode::contain;
}

// Removes a temporary file on every way out of a scope.
class TemporaryFile {
public:
    // Only the path is taken over; the file need not exist yet. That lets the guard be set up
    // before the driver writes, so a half-written file is removed too.
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        // The overload with an error code is needed because this runs in a destructor, possibly
        // during unwinding, where a throw would end the process. A file that was never created is
        // no error either.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // A copy would delete the file when it went out of scope, while the first owner might still be
    // reading it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs the recorder's cleanup() on every way out once it has been started (or tried to start).
class RecorderCleanup {
public:
    // Holds a reference, so the recorder must be declared before this guard. Locals are destroyed
    // in reverse order, which makes cleanup() run while the recorder still exists.
    explicit RecorderCleanup(SimulatorRecorder& recorder) : recorder_(recorder) {}
    ~RecorderCleanup() { recorder_.cleanup(); }
    RecorderCleanup(const RecorderCleanup&) = delete;
    RecorderCleanup& operator=(const RecorderCleanup&) = delete;

private:
    SimulatorRecorder& recorder_;
};

Image simulatorScreenshot(const JSONValue& params, SessionContext& context) {
    std::shared_ptr<SimulatorDriver> driver = context.simulatorDriver();
    if (!driver) throw MCPToolError(kNoDriverMessage);
    const std::string* name = stringArgument(params, "simulator");
    const SimulatorDevice device =
        SimulatorRecorder::resolve(name ? std::optional<std::string>(*name) : std::nullopt, *driver);
    const TemporaryFile shot(TempFolder::makePath("movlark-mcp-shot-", ".png"));
    driver->takeScreenshot(device.udid, shot.path());
    try {
        // The image is loaded before `shot` goes out of scope and removes the file. Only
        // StillCaptureError is translated; other exceptions pass through unchanged.
        return StillCapture::loadImage(shot.path());
    } catch (const StillCaptureError&) {
        throw MCPToolError("simctl wrote an unreadable screenshot");
    }
}

// Refuses, before anything is captured, an output whose extension names another kind of picture
// or recording than the still written (PNG data in "x.gif"), as the render tools refuse theirs. A
// name that names no format (".tmp", none) takes the still as asked.
void checkStillOutputName(const std::string& output, StillFormat format) {
    const std::optional<std::string> named = mediaKindForExtension(output);
    if (!named || *named == rawValue(format)) return;
    std::string text = "The output '" + output + "' names " + *named + " data, but the still is " +
                       std::string(rawValue(format)) + ": ";
    // The advice to change the format is given only when the named kind is itself a still format.
    // For a png still, a name standing for jpeg data gets both suggestions, while "x.gif" is told
    // only to use a .png name.
    if (stillFormatFromRawValue(*named)) text += "pass format " + *named + " or ";
    throw MCPToolError(text + "give the output a ." + std::string(fileExtension(format)) + " name");
}

} // namespace

const MCPToolDefinition& recordSimulatorDefinition() {
    // Built on the first call and shared afterwards; initialising a function-local static is
    // thread-safe. The default of 5 seconds in the text repeats defaultSimulatorDuration, so the
    // two must change together.
    static const MCPToolDefinition definition{
        "record_simulator",
        "Record the iOS Simulator's device framebuffer at native resolution - the only way to produce an App "
        "Store-legal iOS asset. Captures no audio.",
        JSONValue::object(
            {{"type", "object"},
             {"properties",
              JSONValue::object(
                  {{"device", property("string", "Device UDID or name (default: the only booted simulator)")},
                   {"duration", property("number", "Seconds to record (default: 5)")},
                   {"size", property("string", "Exact output size as WxH, e.g. 1320x2868")},
                   {"fit", property("string", "contain (pad, default), cover (crop), or stretch")}})}})};
    return definition;
}

const MCPToolDefinition& captureStillDefinition() {
    static const MCPToolDefinition definition{
        "capture_still",
        "Capture a single still image of a simulator, window, app, or screen region. For window/app captures "
        "the "
        "response echoes a `target` (window_id, title, app, frame) and `other_matches` so you can confirm "
        "which "
        "window was captured.",
        JSONValue::object(
            {{"type", "object"},
             {"properties",
              JSONValue::object(
                  {{"simulator",
                    property("string", "Device UDID or name; pass true for the only booted simulator")},
                   {"window_id", property("integer", "Window ID from list_windows")},
                   {"app",
                    property("string",
                             "Application name. Resolves to the first matching window; when several "
                             "match, check `target`/`other_matches` in the response or pass `window_id` "
                             "to disambiguate.")},
                   {"region", JSONValue::object(
                                  {{"type", "object"},
                                   {"properties",
                                    JSONValue::object({{"x", JSONValue::object({{"type", "number"}})},
                                                       {"y", JSONValue::object({{"type", "number"}})},
                                                       {"w", JSONValue::object({{"type", "number"}})},
                                                       {"h", JSONValue::object({{"type", "number"}})}})}})},
                   {"size", property("string", "Exact output size as WxH")},
                   {"fit", property("string", "contain (default), cover, or stretch")},
                   {"format", property("string", "png (default) or jpeg")},
                   {"output", property("string", "Output file path")}})},
             {"required", JSONValue::array({"output"})}})};
    return definition;
}

// Works in three stages: settle every argument and the device, record while this call blocks, then
// store the frames as a completed recording under a new session identifier. Nothing is registered
// before frames exist, so a failed or cancelled call leaves no session behind.
JSONValue recordSimulator(const JSONValue& params, SessionContext& context) {
    std::shared_ptr<SimulatorDriver> driver = context.simulatorDriver();
    if (!driver) throw MCPToolError(kNoDriverMessage);
    const JSONValue* durationValue = params.find("duration");
    // A duration of another JSON type counts as absent and gives the default; a number is used as
    // given and must then pass both range checks.
    const double duration = durationValue && durationValue->numberValue() ? *durationValue->numberValue()
                                                                          : defaultSimulatorDuration;
    ToolArguments::checkPositive("duration", duration, " seconds");
    ToolArguments::checkAtMost("duration", duration, maximumRecordingDurationSeconds, " seconds");
    const std::string* name = stringArgument(params, "device");

    SimulatorDevice device;
    try {
        device = SimulatorRecorder::resolve(name ? std::optional<std::string>(*name) : std::nullopt, *driver);
    } catch (...) {
        // Errors that are not MCPToolError are reported as internal errors, so the resolver's own
        // text is rethrown as one and the assistant can see why no device was chosen.
        throw MCPToolError(describeCurrentException());
    }
    // Read before the recorder starts, so a malformed size fails at once instead of after the
    // whole recording time.
    const std::optional<SizeSpec> size = sizeArgument(params);
    const FitMode fit = fitArgument(params);

    SimulatorRecorder recorder(
        driver, device,
        SimulatorDownscale::make(size, fit, std::nullopt, SimulatorDownscale::defaultMaxWidth, false));
    // start() names the movie before the driver runs, so a failed start still leaves a file name
    // for cleanup() to remove whatever the driver wrote.
    const RecorderCleanup cleanup(recorder);
    recorder.start();

    // A false result means the wait was cut short by cancellation. The driver is then stopped, a
    // failure of that stop is swallowed so that it cannot replace the CancellationError, and the
    // guard above cleans up during unwinding.
    if (!BootClock::sleepFor(duration)) {
        try {
            recorder.driverStopOnly();
        } catch (...) {
            // The recording is abandoned either way.
        }
        throw CancellationError();
    }
    StoredFrames frames = recorder.stopAndKeepFrames();
    // Must come before image(0), which needs at least one frame.
    if (frames.empty()) throw MCPToolError("No frames captured from the simulator.");

    const Image first = frames.image(0);
    const int width = first.width();
    const int height = first.height();
    CompletedRecording completed;
    completed.sessionID = newSessionID(context);
    completed.fps = FrameRateEstimator::nominalFPS(frames.times(), 30);
    // Marking the capture as a region makes buildTransforms() leave out the title bar steps, since
    // a device screen has no window title bar. The frame at the origin with scale 1.0 makes one
    // unit equal one pixel: a 1320x2868 picture gets the rectangle 0, 0, 1320, 2868.
    completed.isRegion = true;
    completed.windowFrame = Rect{0, 0, double(width), double(height)};
    completed.scaleFactor = 1.0;
    // This is the requested time, not a measured one.
    completed.duration = duration;
    // The count is taken before the frames are moved away, and the identifier is copied before
    // `completed` is moved into the context; the response below needs both.
    const std::size_t frameCount = frames.size();
    completed.frames = std::move(frames);
    // The simulator capture supplies no input events, so an empty list is stored rather than a
    // null pointer.
    completed.events = std::make_shared<const std::vector<InputEvent>>();
    const std::string sessionID = completed.sessionID;
    context.addCompletedRecording(std::move(completed));

    return JSONValue::object(
        {{"session_id", sessionID}, {"frames", frameCount}, {"width", width}, {"height", height}});
}

// Checks format and output before capturing, takes the picture from the first usable target, fits
// it if a size was given, and writes it. Targets are tried in the order simulator, window_id, app,
// region, so with several present the earlier one wins and the rest are ignored.
JSONValue captureStill(const JSONValue& params, SessionContext& context) {
    const std::string* formatText = stringArgument(params, "format");
    // An absent format means png, but an unknown one gives an empty value and is refused below.
    // This is stricter than "fit", which falls back to its default.
    const std::optional<StillFormat> format =
        formatText ? stillFormatFromRawValue(*formatText) : StillFormat::png;
    if (!format) throw MCPToolError("format must be one of: png, jpeg");
    const std::string* output = stringArgument(params, "output");
    if (!output || output->empty()) throw MCPToolError("'output' is required");
    checkStillOutputName(*output, *format);

    const JSONValue* simulator = params.find("simulator");
    const JSONValue* windowID = params.find("window_id");
    const std::string* app = stringArgument(params, "app");
    const JSONValue* region = params.find("region");

    Image image;
    std::optional<WindowTargets::Match> window;
    // Only a text or `true` selects the simulator. With `false` or a number the branch is passed
    // over, so a client may send "simulator": false together with a window_id.
    if (simulator && (simulator->stringPointer() || simulator->boolValue() == true)) {
        image = simulatorScreenshot(params, context);
    } else if ((windowID && windowID->numberValue()) || app) {
        const std::vector<CaptureWindow> windows = WindowTargets::shareableWindowsOrPermissionError();
        // A numeric window_id takes precedence over the name. Dereferencing `app` in the other
        // case is valid because the branch is entered only with a numeric window_id or a name.
        window = windowID && windowID->numberValue()
                     ? WindowTargets::byNumber(windows, truncatedInteger(*windowID->numberValue()))
                     : WindowTargets::byApplication(windows, *app);
        image = StillCapture::captureWindow(window->window);
    } else if (region && region->objectPointer()) {
        const std::optional<double> x = region->find("x") ? region->find("x")->numberValue() : std::nullopt;
        const std::optional<double> y = region->find("y") ? region->find("y")->numberValue() : std::nullopt;
        const std::optional<double> w = region->find("w") ? region->find("w")->numberValue() : std::nullopt;
        const std::optional<double> h = region->find("h") ? region->find("h")->numberValue() : std::nullopt;
        // The size test is written as a negated "greater than zero" so that NaN is refused as
        // well; a test for "zero or less" would let it through.
        if (!x || !y || !w || !h || !(*w > 0 && *h > 0))
            throw MCPToolError("region requires positive x, y, w, h");
        image = StillCapture::captureRegion(Rect{*x, *y, *w, *h});
    } else {
        throw MCPToolError("A target is required: 'simulator', 'window_id', 'app', or 'region'");
    }

    if (const std::optional<SizeSpec> size = sizeArgument(params)) {
        // The narrowing casts cannot overflow because sizeArgument() has already held both sides
        // to the picture limit. Black is the colour given to the fitter for the area that contain
        // leaves uncovered.
        const SizeFitter fitter(static_cast<int>(size->width), static_cast<int>(size->height),
                                fitArgument(params), kOpaqueBlack);
        image = fitter.fit(image);
    }

    // The writer goes through a part file beside the destination and renames it into place, so a
    // failed write leaves a file already there as it was.
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(*output, error);
    // If the current folder cannot be determined, the path is used as the caller gave it instead
    // of failing here.
    if (error) path = *output;
    StillCapture::write(image, path, *format, kStillQuality);

    // The width and height are read after fitting, so they describe the written file and not the
    // captured source.
    JSONValue::Object result{{"path", path.string()}, {"width", image.width()}, {"height", image.height()}};
    // Set only by the window_id and app branches; simulator and region stills carry neither key.
    if (window) {
        result.emplace("target", resolvedTargetInfo(window->window));
        result.emplace("other_matches", window->otherMatches);
    }
    return JSONValue(std::move(result));
}

} // namespace movlark::RecordingTools
