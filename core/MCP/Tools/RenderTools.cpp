/*
 * Turns captured or existing animations into finished files and manages how long captures stay in
 * memory. Rendering looks up a completed recording in the SessionContext, builds a list of frame
 * transforms from the JSON switches, and hands the resulting frames to the encoder;
 * post-processing decodes a GIF whole, edits its frames step by step, and uses the same encoder.
 * Both check the output name before encoding, then note the file among the context's recent
 * outputs and answer with its path, size and dimensions. A capture stays available for further
 * renders until it is released, discarded or evicted, and the errors tell those cases apart.
 */
#include "MCP/Tools/RenderTools.hpp"

#include "Decoding/GIFDecoder.hpp"
#include "Encoding/FrameRateEstimator.hpp"
#include "Encoding/OutputFormatForFile.hpp"
#include "Encoding/PaletteStrategy.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "Foundation/PartFile.hpp"
#include "MCP/SessionContext.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/EchoedText.hpp"
#include "Platform/ExceptionText.hpp"
#include "Processing/ClickIndicator.hpp"
#include "Processing/CursorSmoother.hpp"
#include "Processing/FauxTitleBar.hpp"
#include "Processing/FrameDeduplicator.hpp"
#include "Processing/FrameProcessor.hpp"
#include "Processing/IdleStrategy.hpp"
#include "Processing/InactivityCushion.hpp"
#include "Processing/KeystrokeBadge.hpp"
#include "Processing/ResolutionScaler.hpp"
#include "Processing/TitleBarCropper.hpp"
#include "Processing/TypeSmoother.hpp"
#include "Types/InputEvent.hpp"
#include "Types/TimestampedFrame.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace movlark::RenderTools {

namespace {

// Binary megabytes, used for "size_mb": a file of 1,572,864 bytes is reported as 1.5.
constexpr double bytesPerMegabyte = 1048576.0;
// Delays process_gif's speed change never goes past.
constexpr double legacyDelayFloor = 0.02;
constexpr double longestDelay = 10.0;
// The default threshold and width are repeated in the schema descriptions as plain text, so a
// change here needs the same change there.
constexpr double defaultIdleThreshold = 2.0;
constexpr int defaultMaxWidth = 800;

// ---- Arguments: a value of another JSON type counts as absent, and nothing is converted.

std::optional<std::string> stringArgument(const JSONValue& params, std::string_view key) {
    // Returns a copy, so the value does not depend on how long `params` lives.
    const JSONValue* value = params.find(key);
    if (!value || !value->stringPointer()) return std::nullopt;
    return *value->stringPointer();
}

std::optional<double> numberArgument(const JSONValue& params, std::string_view key) {
    const JSONValue* value = params.find(key);
    if (!value) return std::nullopt;
    std::optional<double> number = value->numberValue();
    // NaN compares false with everything and would slip past range checks written as "too small"
    // or "too large", so it is treated as absent. Infinity is let through; each caller has to deal
    // with it.
    if (number && std::isnan(*number)) return std::nullopt;
    return number;
}

bool isTrue(const JSONValue& params, std::string_view key) {
    // Only a JSON `true` switches an option on. The text "true", the number 1 and a missing key
    // all leave it off.
    const JSONValue* value = params.find(key);
    return value && value->boolValue() == true;
}

// An integer argument: the number truncated toward zero. A number beyond the 64-bit range
// saturates at its end, so that "too small" checks still see a huge negative and a huge positive
// one means "as large as there is".
std::optional<int64_t> integerArgument(const JSONValue& params, std::string_view key) {
    std::optional<double> number = numberArgument(params, key);
    if (!number) return std::nullopt;
    const double whole = std::trunc(*number);
    constexpr double limit = 9223372036854775807.0; // 2^63, the first double past the range
    // Casting a double outside the integer range is undefined behaviour, so both ends are caught
    // first. The upper test includes equality because 2^63 itself does not fit, while the lower
    // one is strict because -2^63 does. Infinities end up at the limits, and -2.7 becomes -2.
    if (whole >= limit) return std::numeric_limits<int64_t>::max();
    if (whole < -limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(whole);
}

// max_width, which both tools read alike: none when absent, the tool's message for 0 or less,
// and at most the widest an image can be.
std::optional<int> maxWidthArgument(const JSONValue& params) {
    std::optional<int64_t> width = integerArgument(params, "max_width");
    if (!width) return std::nullopt;
    // The check sees the truncated number, so 0.5 becomes 0 and is refused too. Everything above
    // the int range is cut to its maximum before the cast, which simply means no limit in
    // practice.
    if (*width <= 0) throw MCPToolError("max_width must be greater than 0");
    return static_cast<int>(std::min<int64_t>(*width, std::numeric_limits<int>::max()));
}

// The format a call writes: its "format" when that names one; else, as in scripts, what its
// output's name says (GIF for any other name, and without an output), so an "x.mp4" output never
// holds GIF data.
OutputFormat formatArgument(const JSONValue& params) {
    std::optional<std::string> raw = stringArgument(params, "format");
    // A format text that names no known format does not fail here; the choice then falls to the
    // output's extension, just as if no format had been given.
    if (std::optional<OutputFormat> format = raw ? outputFormatFromRawValue(*raw) : std::nullopt) return *format;
    return outputFormatForFile(stringArgument(params, "output").value_or(""));
}

PaletteStrategy paletteArgument(const JSONValue& params) {
    std::optional<std::string> raw = stringArgument(params, "palette_strategy");
    // An unknown strategy is treated like a missing one and gives auto, without an error.
    std::optional<PaletteStrategy> strategy = raw ? paletteStrategyFromRawValue(*raw) : std::nullopt;
    return strategy.value_or(PaletteStrategy::auto_);
}

// Idle handling when idle_strategy names one exactly; the threshold is passed on as given.
std::optional<InactivityCushion> idleArgument(const JSONValue& params) {
    std::optional<std::string> raw = stringArgument(params, "idle_strategy");
    std::optional<IdleStrategy> strategy = raw ? idleStrategyFromRawValue(*raw) : std::nullopt;
    // Without a valid strategy there is no idle handling at all, so an idle_threshold given on its
    // own has no effect.
    if (!strategy) return std::nullopt;
    return InactivityCushion(*strategy,
                             numberArgument(params, "idle_threshold").value_or(defaultIdleThreshold));
}

// ---- Results

std::string dimensionsOf(const FrameList& frames) {
    // The first frame speaks for the whole sequence. The empty case must be caught first because
    // there would be no frame 0 to ask.
    if (frames.empty()) return "unknown";
    const Image image = frames.image(0);
    return std::to_string(image.width()) + "x" + std::to_string(image.height());
}

// Where a render went and how large it is.
struct Written {
    std::string path;
    int64_t size = 0;
};

// Refuses, before any frame is drawn, an output that would not hold what the call writes: a
// name whose extension names a recording or picture format that cannot be written (".mov"), an
// extension that names another format than the "format" argument (the same check scripts make
// of their output), and a place where no file can be created. A name that names no format
// (".tmp", none) gets the asked format: clients write to such names and rename afterwards.
void checkOutput(const JSONValue& params, OutputFormat format, const std::string& output) {
    if (std::optional<std::string> unsupported = otherMediaOutputName(output)) throw MCPToolError(*unsupported);
    // Compares only a format the caller spelled out. When the format was derived from the output's
    // own name, there is nothing it could disagree with.
    if (std::optional<std::string> formatText = stringArgument(params, "format"))
        if (std::optional<std::string> mismatch = outputFormatMismatch(*formatText, output, "pass format"))
            throw MCPToolError(*mismatch);
    // Resolved against the current folder in the same way as in encodeFrames(), so the place
    // tested is the place written.
    if (std::optional<std::string> why = PartFile::whyUnwritable(std::filesystem::absolute(output)))
        throw MCPToolError("Failed to write " + std::string(fileExtension(format)) + ": " + *why);
}

// Encodes the frames at `output` (relative to the current folder); a failed write becomes the
// tool's message, `encodingFailure` when the muxer or video writer gave up.
Written encodeFrames(const FrameList& frames, OutputFormat format, const std::string& output,
                     int64_t loopCount, PaletteStrategy palette, bool frameDiffing,
                     std::optional<int64_t> fps, const std::string& encodingFailure) {
    // The path is made absolute once, and that form goes to the encoder, into the error text and
    // back to the caller, who may not know the server's current folder.
    const std::filesystem::path destination = std::filesystem::absolute(output);
    int64_t size = 0;
    try {
        size = SequenceEncoder::encode(frames, format, destination, loopCount, palette, frameDiffing, fps);
    } catch (const SequenceEncoder::EncodingFailure&) {
        throw MCPToolError(encodingFailure);
    } catch (const std::filesystem::filesystem_error& error) {
        // The file system's reason, for the file asked for: the hidden part file written first
        // means nothing to the caller.
        throw MCPToolError("Failed to write " + std::string(fileExtension(format)) + ": " +
                           error.code().message() + ": " + destination.string());
    } catch (const std::exception&) {
        throw MCPToolError("Failed to write " + std::string(fileExtension(format)) + ": " +
                           describeCurrentException());
    }
    return {destination.string(), size};
}

void addOutput(SessionContext& context, const Written& written, const std::string& dimensions) {
    // Called only after encodeFrames() has returned, so a failed write never appears among the
    // recent outputs. The time stamp is the moment of this call.
    context.addRecentOutput({written.path, written.size, dimensions, std::chrono::system_clock::now()});
}

JSONValue::Object fileResult(const Written& written, const FrameList& frames, const std::string& dimensions) {
    return JSONValue::Object{{"path", written.path},
                             {"size_mb", static_cast<double>(written.size) / bytesPerMegabyte},
                             {"dimensions", dimensions},
                             {"frames", static_cast<int64_t>(frames.size())}};
}

std::string releasedText(const std::string& id) {
    // wasReleased() only says that the frames are gone, not why, so the text names both possible
    // causes and the retention cap.
    return "Recording '" + id +
           "' was captured but its frames have been released - discarded via discard_recording, or evicted "
           "after " +
           std::to_string(SessionContext::maximumCompletedRecordings) +
           " newer captures took its place. Re-record to render it again.";
}

// ---- Schemas

JSONValue property(const char* type, const char* description) {
    return JSONValue::object({{"type", type}, {"description", description}});
}

JSONValue property(const char* type) {
    return JSONValue::object({{"type", type}});
}

// The required names are not checked against `properties`, so a key renamed in one list must be
// renamed in the other.
JSONValue objectSchema(JSONValue::Object properties, std::initializer_list<JSONValue> required) {
    return JSONValue::object({{"type", "object"},
                              {"properties", JSONValue(std::move(properties))},
                              {"required", JSONValue::array(required)}});
}

const char* const paletteDescription = "Color palette: auto, global, perFrame (default: auto)";
const char* const frameDiffingDescription =
    "Skip encoding unchanged pixels between frames to reduce file size (default: false)";
const char* const formatDescription = "Output format: gif, webp, apng, or mp4 (default: gif)";

} // namespace

const MCPToolDefinition& renderGIFDefinition() {
    // The lambda lets the nested "transforms" schema be built as a separate value first. It runs
    // once, at the first call, and later calls return the same object.
    static const MCPToolDefinition definition = [] {
        JSONValue transforms = JSONValue::object({
            {"type", "object"},
            {"description", "Frame transforms to apply"},
            {"properties",
             JSONValue::object({
                 {"cursor_smoothing", property("boolean")},
                 {"click_indicators", property("boolean")},
                 {"keystroke_badges", property("boolean")},
                 {"type_smoothing", property("boolean")},
                 {"include_title_bar",
                  property("boolean", "Keep the real title bar (default: true); set false to crop it")},
                 {"faux_title_bar",
                  property("boolean", "Paint a clean synthetic title bar over the window (default: false)")},
                 {"faux_title_bar_title", property("string", "Title text for faux_title_bar")},
                 {"idle_strategy", property("string", "cut, ramp, or fade")},
                 {"idle_threshold", property("number", "Seconds before idle handling (default: 2.0)")},
                 {"deduplicate_frames",
                  property("boolean",
                           "Merge consecutive near-identical frames to shrink the file, preserving "
                           "duration (default: false — every frame is kept)")},
             })},
        });
        return MCPToolDefinition(
            "render_gif",
            "Render a completed recording session to a GIF file with optional transforms (cursor smoothing, "
            "click indicators, etc.). The capture is retained afterwards so you can re-render it at "
            "different "
            "settings; free it with release:true or discard_recording, or let it be evicted once newer "
            "captures "
            "exceed the retention cap.",
            objectSchema(
                {
                    {"session_id", property("string", "Session ID from stop_recording")},
                    {"output", property("string", "Output file path (default: recording-{id}.gif)")},
                    {"max_width", property("integer", "Maximum GIF width in pixels (default: 800)")},
                    {"loop_count", property("integer", "Loop count (0=infinite, default: 0)")},
                    {"palette_strategy", property("string", paletteDescription)},
                    {"frame_diffing", property("boolean", frameDiffingDescription)},
                    {"format", property("string", formatDescription)},
                    {"release", property("boolean", "Free the capture's frames after this render instead of "
                                                    "retaining it for re-rendering (default: false)")},
                    {"transforms", transforms},
                },
                {"session_id"}));
    }();
    return definition;
}

const MCPToolDefinition& processGIFDefinition() {
    static const MCPToolDefinition definition(
        "process_gif", "Post-process an existing GIF file (resize, speed adjustment, idle handling).",
        objectSchema(
            {
                {"input", property("string", "Input GIF file path")},
                {"output", property("string", "Output path (default: overwrite input)")},
                {"max_width", property("integer", "Resize to max width")},
                {"speed", property("number", "Speed multiplier (1.5 = 50% faster, 0.5 = 50% slower)")},
                {"idle_strategy", property("string", "Idle handling: cut, ramp, fade")},
                {"idle_threshold", property("number", "Idle threshold in seconds (default: 2.0)")},
                {"palette_strategy", property("string", paletteDescription)},
                {"frame_diffing", property("boolean", frameDiffingDescription)},
                {"deduplicate_frames",
                 property("boolean",
                          "Merge consecutive near-identical frames to shrink the file, preserving duration "
                          "(default: false)")},
                {"format", property("string", formatDescription)},
            },
            {"input"}));
    return definition;
}

const MCPToolDefinition& discardRecordingDefinition() {
    static const MCPToolDefinition definition(
        "discard_recording",
        "Release a completed recording's frames to free memory when you are done rendering it. Idempotent: "
        "discarding an already-released capture succeeds.",
        objectSchema({{"session_id", property("string", "Session ID of the completed recording to discard")}},
                     {"session_id"}));
    return definition;
}

std::vector<std::shared_ptr<const FrameTransform>>
buildTransforms(const JSONValue* transforms, const RecordingGeometry& recording, int maxWidth) {
    static const JSONValue empty = JSONValue(JSONValue::Object{});
    // Anything but a JSON object counts as no switches. Both sides of the choice are existing
    // objects, so this binds a reference without a copy; the static empty object is what keeps it
    // valid when there are no transforms.
    const JSONValue& switches = transforms && transforms->objectPointer() ? *transforms : empty;

    // The title bar in the frames is the window manager's, as tall as it reported for this window.
    const double height = recording.titleBarHeight > 0 ? std::min(recording.titleBarHeight, 1e6) : 0.0;
    const int titleBar = static_cast<int>(std::lround(height));

    std::vector<std::shared_ptr<const FrameTransform>> list;
    // Cursor and click steps get the window frame and scale factor of the original capture, so
    // they stand ahead of the steps that crop or scale the picture; later, its pixels would no
    // longer match that geometry.
    if (isTrue(switches, "cursor_smoothing"))
        list.push_back(std::make_shared<CursorSmoother>(recording.windowFrame, recording.scaleFactor));
    if (isTrue(switches, "click_indicators"))
        list.push_back(std::make_shared<ClickIndicator>(recording.windowFrame, recording.scaleFactor));
    // A region has no title bar of its own, so both title bar switches are ignored for it.
    if (!recording.isRegion) {
        const JSONValue* includeTitleBar = switches.find("include_title_bar");
        // The synthetic bar wins: with faux_title_bar on, include_title_bar is not looked at, so
        // the real bar is never both painted over and cropped.
        if (isTrue(switches, "faux_title_bar")) {
            std::optional<std::string> title = stringArgument(switches, "faux_title_bar_title");
            list.push_back(std::make_shared<FauxTitleBar>(titleBar, static_cast<int>(recording.scaleFactor),
                                                          title.value_or("")));
        } else if (includeTitleBar && includeTitleBar->boolValue() == false) {
            list.push_back(std::make_shared<TitleBarCropper>(titleBar, recording.scaleFactor));
        }
    }
    // The scaler is always in the list, whatever the switches say, because max_width has a
    // default. Badges follow it and so are added to the picture at its output size.
    list.push_back(std::make_shared<ResolutionScaler>(maxWidth));
    if (isTrue(switches, "keystroke_badges")) list.push_back(std::make_shared<KeystrokeBadge>());
    if (isTrue(switches, "type_smoothing")) list.push_back(std::make_shared<TypeSmoother>());
    if (std::optional<InactivityCushion> cushion = idleArgument(switches))
        list.push_back(std::make_shared<InactivityCushion>(*cushion));
    // Deduplication stands last so that it compares the pictures as all other steps left them,
    // including what idle handling did.
    if (isTrue(switches, "deduplicate_frames")) list.push_back(std::make_shared<FrameDeduplicator>());
    return list;
}

// Rebuilds a time line from delays alone, because the transforms take time-stamped frames. Each
// frame starts where the one before it ends: delays of 0.1, 0.2 and 0.05 seconds give starts of 0,
// 0.1 and 0.3. The frame's own delay is passed along too.
std::vector<TimestampedFrame> toTimestamped(const std::vector<ProcessedFrame>& frames) {
    std::vector<TimestampedFrame> timestamped;
    timestamped.reserve(frames.size());
    double start = 0;
    for (const ProcessedFrame& frame : frames) {
        timestamped.emplace_back(frame.image, start, start, frame.delay);
        start += frame.delay;
    }
    return timestamped;
}

// Divides each delay by the speed and holds the result between the format's floor and ten seconds.
// At speed 2, a delay of 0.03 becomes 0.015 and is raised to 0.02 where the floor applies; at
// speed 0.5, a pause of 6 seconds would become 12 and is cut to 10. `speed` must be greater than
// zero, which the caller checks.
std::vector<ProcessedFrame> applySpeed(std::vector<ProcessedFrame> frames, double speed,
                                       OutputFormat format) {
    const double floor = hasNoLegacyDelayFloor(format) ? 0.0 : legacyDelayFloor;
    for (ProcessedFrame& frame : frames)
        frame.delay = std::max(floor, std::min(frame.delay / speed, longestDelay));
    return frames;
}

// Validates everything it can before drawing, since encoding is the costly part. The recording is
// released only after the file has been written, so a failed render can be repeated with other
// settings.
JSONValue renderGIF(const JSONValue& params, SessionContext& context) {
    std::optional<std::string> id = stringArgument(params, "session_id");
    if (!id) throw MCPToolError("'session_id' is required");

    std::optional<CompletedRecording> recording = context.getCompletedRecording(*id);
    if (!recording) {
        // The completed set is asked first, and the other two lookups only explain a miss: still
        // recording, already released, or unknown. Each gets its own message because the caller's
        // next step differs.
        if (context.getActiveRecording(*id))
            throw MCPToolError("Recording '" + echoed(*id) +
                               "' is still recording. Stop it first with stop_recording (or let its duration "
                               "elapse), then render_gif.");
        if (context.wasReleased(*id)) throw MCPToolError(releasedText(*id));
        throw MCPToolError("No recording with session ID '" + echoed(*id) +
                           "'. It may never have existed or the session was torn down.");
    }
    if (recording->frames.empty()) throw MCPToolError("Recording '" + echoed(*id) + "' has no frames");

    const std::optional<std::string> outputArgument = stringArgument(params, "output");
    const OutputFormat format = formatArgument(params);
    // Without an output the name is made from the session and the chosen format: session "abc" as
    // mp4 gives "recording-abc.mp4" in the current folder.
    const std::string output =
        outputArgument.value_or("recording-" + *id + "." + std::string(fileExtension(format)));
    checkOutput(params, format, output);
    const int maxWidth = maxWidthArgument(params).value_or(defaultMaxWidth);
    const int64_t loopCount = integerArgument(params, "loop_count").value_or(0);
    // Fractions are truncated before this test, so -0.5 counts as 0 and passes, while -1 is
    // refused.
    if (loopCount < 0) throw MCPToolError("loop_count must be >= 0 (0 = infinite)");
    const PaletteStrategy palette = paletteArgument(params);
    const bool frameDiffing = isTrue(params, "frame_diffing");

    // A recording without a window frame gets an empty rectangle, so the transforms always have a
    // geometry to work with.
    const RecordingGeometry geometry{recording->windowFrame.value_or(Rect{}), recording->scaleFactor,
                                     recording->isRegion, recording->titleBarHeight};
    const FrameProcessor processor{buildTransforms(params.find("transforms"), geometry, maxWidth)};
    // Stands in for a null event list. It is static so that the reference passed to render()
    // outlives this call.
    static const std::vector<InputEvent> noEvents;
    // Drawn one frame at a time as the encoder reads them, from the pictures kept compressed.
    const FrameList frames = processor.render(
        recording->frames, recording->events ? *recording->events : noEvents, std::max(recording->fps, 1));

    const Written written = encodeFrames(frames, format, output, loopCount, palette, frameDiffing,
                                         recording->fps, "Encoding failed");
    const std::string dimensions = dimensionsOf(frames);
    addOutput(context, written, dimensions);

    const bool release = isTrue(params, "release");
    // Reached only when encodeFrames() did not throw. From here on the session counts as released
    // for later calls, and "retained" in the answer tells the caller so.
    if (release) context.removeCompletedRecording(*id);

    JSONValue::Object result = fileResult(written, frames, dimensions);
    result.emplace("retained", !release);
    return JSONValue(std::move(result));
}

// Decodes the file completely, then applies speed, width, idle handling and deduplication in that
// fixed order, and encodes the result. Since every frame is in memory before the write begins, the
// output may be the input file itself, which is the default for a GIF.
JSONValue processGIF(const JSONValue& params, SessionContext& context) {
    std::optional<std::string> input = stringArgument(params, "input");
    if (!input) throw MCPToolError("'input' parameter is required");

    const std::filesystem::path inputPath = std::filesystem::absolute(*input);
    std::vector<ProcessedFrame> frames;
    try {
        // The tool's transforms and palette work on the whole sequence at once, so it holds every
        // frame; the viewer and editor never do.
        const GIFFile gif = GIFDecoder::decode(inputPath);
        // Refuse what would not fit in memory as a whole before reading a frame: the file's
        // own sizes say how much that is.
        uint64_t wholeBytes = 0;
        // The built-in returns true when the multiplication by the frame count overflows, so a
        // wrapped, small-looking total cannot pass as being under the budget. The exception thrown
        // here is caught just below and reaches the caller as a decoding failure.
        if (__builtin_mul_overflow(static_cast<uint64_t>(gif.pixelWidth) *
                                       static_cast<uint64_t>(gif.pixelHeight) * Image::kBytesPerPixel,
                                   static_cast<uint64_t>(gif.frameCount()), &wholeBytes) ||
            wholeBytes > AnimatedImageSource::kDefaultMemoryBudgetBytes)
            throw GIFDecoder::DecodingError::invalidData();
        frames = gif.frames.materialize();
    } catch (const std::exception&) {
        throw MCPToolError("Failed to decode GIF: " + describeCurrentException());
    }

    const OutputFormat format = formatArgument(params);
    const std::string extension(fileExtension(format));
    std::filesystem::path defaultOutput = inputPath;
    // The extension is replaced only when it differs: "clip.gif" stays and is overwritten for GIF
    // output, while webp output goes to "clip.webp" and leaves the input alone. An input without
    // an extension gets one.
    if (inputPath.extension() != "." + extension) defaultOutput.replace_extension(extension);
    const std::string output = stringArgument(params, "output").value_or(defaultOutput.string());
    checkOutput(params, format, output);

    // Zero, negative and infinite speeds are ignored rather than refused. A speed of exactly 1 is
    // skipped too, because applySpeed() would still clamp: a delay of 0.01 could be raised to 0.02
    // although no change was asked for.
    if (std::optional<double> speed = numberArgument(params, "speed");
        speed && std::isfinite(*speed) && *speed > 0 && *speed != 1.0)
        frames = applySpeed(std::move(frames), *speed, format);

    // Each edit starts from the frames the one before it made, at the rate they now play.
    auto run = [&frames](const FrameTransform& transform) {
        frames = transform.process(toTimestamped(frames), {}, FrameRateEstimator::activeFrameFPS(frames, 30));
    };
    if (std::optional<int> maxWidth = maxWidthArgument(params)) {
        // The scaler only redraws, so every frame keeps the delay the file gave it: measured from
        // the gaps, the last frame would take its predecessor's and lose a closing pause.
        std::vector<double> delays;
        for (const ProcessedFrame& frame : frames)
            delays.push_back(frame.delay);
        run(ResolutionScaler(*maxWidth));
        // The delays are matched by position, which is meaningful, and within bounds, only if the
        // scaler returned as many frames as it was given.
        if (frames.size() == delays.size())
            for (std::size_t i = 0; i < frames.size(); ++i)
                frames[i].delay = delays[i];
    }
    // Runs after the speed change, so the threshold is held against the new delays: at speed 2, a
    // pause of 3 seconds arrives here as 1.5, below the default of 2. Deduplication follows and
    // sees the frames that idle handling left.
    if (std::optional<InactivityCushion> cushion = idleArgument(params)) run(*cushion);
    if (isTrue(params, "deduplicate_frames")) run(FrameDeduplicator());

    // The loop count is the fixed value 0, described as infinite in the render_gif schema, and not
    // taken from the input file. No frame rate is passed either, since there is no recording to
    // supply one.
    const Written written = encodeFrames(frames, format, output, 0, paletteArgument(params),
                                         isTrue(params, "frame_diffing"), std::nullopt, "Re-encoding failed");
    const std::string dimensions = dimensionsOf(frames);
    addOutput(context, written, dimensions);
    return JSONValue(fileResult(written, frames, dimensions));
}

JSONValue discardRecording(const JSONValue& params, SessionContext& context) {
    std::optional<std::string> id = stringArgument(params, "session_id");
    if (!id) throw MCPToolError("'session_id' is required");

    // Removal is tried first and its result decides, so there is no gap between a check and the
    // removal. Of two calls for one session, the later one finds the capture released and still
    // succeeds, with "discarded" false and a note. Only a session still recording or an unknown
    // identifier is an error.
    if (context.removeCompletedRecording(*id))
        return JSONValue::object({{"session_id", *id}, {"discarded", true}});
    if (context.getActiveRecording(*id))
        throw MCPToolError("Recording '" + echoed(*id) +
                           "' is still recording. Stop it with stop_recording before discarding.");
    if (context.wasReleased(*id))
        return JSONValue::object(
            {{"session_id", *id}, {"discarded", false}, {"note", "Frames were already released."}});
    throw MCPToolError("No recording with session ID '" + echoed(*id) + "' to discard.");
}

} // namespace movlark::RenderTools
