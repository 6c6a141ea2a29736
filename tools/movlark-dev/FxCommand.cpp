/*
 * Tries out frame effects on made-up input: it generates frames from a pattern, sends them through
 * a chain of transforms and saves every resulting frame as a PNG. runFx reads the optional events
 * file first, because the annotations step copies its data from there, then has makeTransform turn
 * each pipeline entry into a transform and makeFrames produce the input. FrameProcessor applies
 * the chain to the frames together with the recorded input events. Bad arguments surface as
 * UsageError before the output folder is created.
 */
#include "Command.hpp"
#include "DemoEffectSteps.hpp"

#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/JSONReader.hpp"
#include "Platform/ImageCodec.hpp"
#include "Processing/AnnotationRenderer.hpp"
#include "Processing/ClickIndicator.hpp"
#include "Processing/CursorSmoother.hpp"
#include "Processing/CursorZoom.hpp"
#include "Processing/FrameDeduplicator.hpp"
#include "Processing/FrameDelay.hpp"
#include "Processing/FrameProcessor.hpp"
#include "Processing/HexColor.hpp"
#include "Processing/InactivityCushion.hpp"
#include "Processing/KeystrokeBadge.hpp"
#include "Processing/ResolutionScaler.hpp"
#include "Processing/SizeFitter.hpp"
#include "Processing/SizeSpec.hpp"
#include "Processing/TypeSmoother.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

using nlohmann::json;

// Burns the annotations of the events file into each frame at the frame's time (a tool-only
// adapter: the product burns annotations from the encoders' per-frame hook).
class AnnotationBurner : public FrameTransform {
public:
    explicit AnnotationBurner(std::vector<Annotation> annotations) : annotations_(std::move(annotations)) {}
    // Plans one output per input frame, in the same order, and leaves the drawing to a function
    // that runs later. That function holds this, so the burner must outlive the plan; the
    // timestamp is copied and does not depend on frames staying alive.
    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures&,
                                   const std::vector<InputEvent>&, int fps) const override {
        std::vector<PlannedFrame> out;
        for (std::size_t i = 0; i < frames.size(); ++i)
            out.push_back({i, frameDelay(frames, i, 1.0 / fps), std::nullopt,
                           [this, t = frames[i].timestamp](const Image& image) {
                               return AnnotationRenderer::renderAnnotations(annotations_, t, image);
                           }});
        return out;
    }

private:
    std::vector<Annotation> annotations_;
};

// What the events file supplied. Without --events both lists stay empty. The annotations go to the
// annotations step, the events to FrameProcessor::process.
struct Recording {
    std::vector<InputEvent> events;
    std::vector<Annotation> annotations;
};

MouseButton buttonNamed(const std::string& name) {
    if (name == "left") return MouseButton::left;
    if (name == "right") return MouseButton::right;
    if (name == "other") return MouseButton::other;
    throw UsageError("unknown mouse button '" + name + "' (left, right, other)");
}

// Exactly two elements are required. Whole numbers convert to double, while a string in either
// place makes the JSON library throw a type error.
Point pointFrom(const json& value) {
    if (!value.is_array() || value.size() != 2) throw UsageError("a point is [x, y]");
    return {value[0].get<double>(), value[1].get<double>()};
}

// The events file: either a list of events or {"events": [...], "annotations": [...]}.
//   {"type": "mouseMove" | "mouseDown" | "mouseUp", "t": s, "x": pt, "y": pt, "button": "left"}
//   {"type": "keyDown", "t": s, "keyCode": 8, "modifiers": 1048576}
//   {"tool": "arrow", "startTime": s, "start": [0.1, 0.2], "end": [0.5, 0.5], "color": "red",
//    "lineWidth": 4, "text": "Label"}
Recording readRecording(const std::filesystem::path& path) {
    const std::string text = readRegularFileText(path, kMaxStateFileBytes);
    JSONReader::refuseNulBytes(text);
    json document = json::parse(text);
    // A top-level list is itself the events. Anything else must be an object, as value() throws on
    // other JSON types; an object without "events" gives an empty list.
    const json events = document.is_array() ? document : document.value("events", json::array());
    // The object test is needed because a top-level list is valid input too, and value() would
    // throw on it.
    const json annotations =
        document.is_object() ? document.value("annotations", json::array()) : json::array();

    Recording recording;
    // Events keep the order of the file; they are not sorted by time here. Fields read with at()
    // are required and throw when missing, while value() falls back to its default only if the key
    // is absent, not if it holds the wrong type.
    for (const json& item : events) {
        const std::string type = item.at("type").get<std::string>();
        const double t = item.at("t").get<double>();
        // The mouse move is a placeholder: each accepted type below replaces it, and an unknown
        // type throws before the event is stored.
        InputEvent event{InputEvent::MouseMove{}, t};
        if (type == "mouseMove") {
            event.kind = InputEvent::MouseMove{item.at("x").get<double>(), item.at("y").get<double>()};
        } else if (type == "mouseDown") {
            event.kind = InputEvent::MouseDown{item.at("x").get<double>(), item.at("y").get<double>(),
                                               buttonNamed(item.value("button", "left"))};
        } else if (type == "mouseUp") {
            event.kind = InputEvent::MouseUp{item.at("x").get<double>(), item.at("y").get<double>(),
                                             buttonNamed(item.value("button", "left"))};
        } else if (type == "keyDown") {
            // The type of the default decides the type value() returns, so uint64_t{0} keeps a
            // wide modifier mask whole where a plain 0 would read it as an int.
            event.kind =
                InputEvent::KeyDown{item.at("keyCode").get<uint16_t>(), item.value("modifiers", uint64_t{0})};
        } else {
            throw UsageError("unknown event type '" + type + "'");
        }
        recording.events.push_back(event);
    }
    for (const json& item : annotations) {
        Annotation annotation;
        annotation.id = item.value("id", "");
        const std::string tool = item.at("tool").get<std::string>();
        auto parsedTool = annotationToolFromRawValue(tool);
        if (!parsedTool) throw UsageError("unknown annotation tool '" + tool + "'");
        annotation.tool = *parsedTool;
        // The default is written 0.0 so that value() returns a double; with 0 a start time of 1.5
        // would come back as 1.
        annotation.startTime = item.value("startTime", 0.0);
        annotation.startPoint = pointFrom(item.at("start"));
        // Without "end" the annotation ends where it starts, so startPoint has to be set first.
        annotation.endPoint = item.contains("end") ? pointFrom(item.at("end")) : annotation.startPoint;
        const std::string color = item.value("color", "red");
        auto parsedColor = annotationColorFromRawValue(color);
        if (!parsedColor) throw UsageError("unknown annotation colour '" + color + "'");
        annotation.style = {*parsedColor, item.value("lineWidth", 3.0)};
        if (item.contains("text")) annotation.text = item.at("text").get<std::string>();
        recording.annotations.push_back(std::move(annotation));
    }
    return recording;
}

// Empty parts in the middle are kept, so later arguments keep their positions: "a::b" gives a, an
// empty part and b. A separator at the very end adds nothing, so "a:" gives just a, and an empty
// text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

// The whole text has to be a number: for "640px" std::stod uses 3 of 5 characters, so nothing is
// returned and the throw at the end is reached. The empty catch sends std::stod's own failures to
// that same message.
double numberIn(const std::string& text, const std::string& what) {
    try {
        std::size_t used = 0;
        double value = std::stod(text, &used);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    throw UsageError(what + " takes a number, not '" + text + "'");
}

// One pipeline step: NAME or NAME:ARG[:ARG…]. Screen points are frame pixels here: the captured
// rectangle is the whole frame at scale 1.
std::shared_ptr<const FrameTransform> makeTransform(const std::string& step, int width, int height,
                                                    const Recording& recording) {
    const std::vector<std::string> parts = split(step, ':');
    // split returns no parts for an empty step, so parts[0] may only be read after this test.
    const std::string name = parts.empty() ? "" : parts[0];
    // Arguments count from 1, as part 0 is the name. An argument left empty in the middle is
    // present but empty, so in "idle::3" the default strategy is not used.
    auto arg = [&](std::size_t i) -> std::optional<std::string> {
        if (i < parts.size()) return parts[i];
        return std::nullopt;
    };
    const Rect window{0, 0, double(width), double(height)};
    if (name == "cursor") return std::make_shared<CursorSmoother>(window, 1.0);
    if (name == "clicks") return std::make_shared<ClickIndicator>(window, 1.0);
    if (name == "keystrokes") return std::make_shared<KeystrokeBadge>();
    if (name == "typing") return std::make_shared<TypeSmoother>();
    if (name == "dedup") return std::make_shared<FrameDeduplicator>();
    // The annotations are copied into the burner, so it does not refer to the recording
    // afterwards.
    if (name == "annotations") return std::make_shared<AnnotationBurner>(recording.annotations);
    if (name == "idle") {
        // Plain "idle" means cut with a threshold of 2.0; "idle:ramp:0.8" means ramp with 0.8. To
        // give a threshold, the strategy has to be named as well.
        const std::string strategyName = arg(1).value_or("cut");
        auto strategy = idleStrategyFromRawValue(strategyName);
        if (!strategy) throw UsageError("idle takes cut, ramp or fade, not '" + strategyName + "'");
        const double threshold = arg(2) ? numberIn(*arg(2), "idle threshold") : 2.0;
        return std::make_shared<InactivityCushion>(*strategy, threshold);
    }
    if (name == "scale") {
        if (!arg(1)) throw UsageError("scale needs a maximum width: scale:WIDTH");
        // The cast drops any fraction, so "scale:640.9" limits the width to 640.
        return std::make_shared<ResolutionScaler>(static_cast<int>(numberIn(*arg(1), "scale")));
    }
    if (name == "fit") {
        if (!arg(1)) throw UsageError("fit needs a size: fit:WxH[:MODE[:RRGGBB]]");
        const SizeSpec size = SizeSpec::parse(*arg(1));
        const std::string modeName = arg(2).value_or("contain");
        auto mode = fitModeFromRawValue(modeName);
        if (!mode) throw UsageError("fit takes contain, cover or stretch, not '" + modeName + "'");
        // Opaque black is used both when no colour is given and when HexColor cannot parse the one
        // given.
        const Color pad = arg(3) ? HexColor::parse(*arg(3)).value_or(Color{0, 0, 0, 1}) : Color{0, 0, 0, 1};
        // Compared before the casts to int below, so a size that does not fit is refused instead
        // of changed.
        if (size.width > std::numeric_limits<int>::max() || size.height > std::numeric_limits<int>::max())
            throw UsageError("fit size too large");
        return std::make_shared<SizeFitter>(static_cast<int>(size.width), static_cast<int>(size.height),
                                            *mode, pad);
    }
    if (name == "zoom") {
        if (!arg(1)) throw UsageError("zoom needs a window width: zoom:WIDTH[:PADDING]");
        // "zoom:400:20" gives a window width of 400 with padding 20; "zoom:400" gets the default
        // padding of 50.
        const int zoomSize = static_cast<int>(numberIn(*arg(1), "zoom"));
        const int padding = arg(2) ? static_cast<int>(numberIn(*arg(2), "zoom padding")) : 50;
        return std::make_shared<CursorZoom>(window, 1.0, zoomSize, padding, width, height);
    }
    // Tried last and given the whole step text, arguments included, so the names handled above
    // take precedence. A null result means the name is unknown here too.
    if (auto demoEffect = makeDemoEffectStep(step, width, height)) return demoEffect;
    throw UsageError(
        "unknown transform '" + step +
        "' (cursor, clicks, keystrokes, typing, idle:cut|ramp|fade[:SECONDS], dedup, scale:WIDTH, "
        "fit:WxH[:MODE[:RRGGBB]], zoom:WIDTH[:PADDING], annotations, " +
        kDemoEffectStepsUsage + ")");
}

// Besides the generator's own patterns this accepts "still", which is built here from a single
// solid picture.
std::vector<TimestampedFrame> makeFrames(const std::string& patternName, int width, int height, int count,
                                         int fps) {
    if (patternName == "still") {
        // One picture held still: what idle handling and deduplication look for.
        Image image =
            SyntheticFrameGenerator::makeFrame(SyntheticFrameGenerator::Pattern::solid, width, height, 0);
        if (!image) throw std::runtime_error("could not make a frame of that size");
        std::vector<TimestampedFrame> frames;
        // Every frame gets the same image and only the time moves on: at 10 frames per second,
        // frame 3 is at 0.3 s. The cast to double matters, since 3 / 10 in whole numbers is 0. A
        // count of 0 gives an empty list.
        for (int i = 0; i < count; ++i)
            frames.emplace_back(image, double(i) / fps);
        return frames;
    }
    auto pattern = syntheticPatternFromRawValue(patternName);
    if (!pattern)
        throw UsageError("--pattern takes solid, gradient, noise or still, not '" + patternName + "'");
    return SyntheticFrameGenerator::generate(*pattern, width, height, count, fps);
}

// Runs synthetic frames and events through the named transforms and writes each output frame as
// DIR/frame-NNNNN-DELAYs.png, printing one line per frame: file name, delay and source time.
int runFx(const Args& args) {
    const std::vector<std::string> steps = split(args.required("pipeline"), ',');
    const auto [width, height] = args.size("size");
    const long long count = args.integer("frames");
    // The upper limit also keeps the later cast to int exact.
    if (count < 0 || count > 100000) throw UsageError("--frames takes a whole number from 0 to 100000");
    const long long fps = args.integer("fps");
    // A rate of at least 1 keeps the divisions by fps, for timestamps and default delays, away
    // from zero.
    if (fps < 1 || fps > 1000) throw UsageError("--fps takes a whole number from 1 to 1000");
    const std::filesystem::path outDir = args.required("out-dir");

    Recording recording;
    // Has to come before the transforms are made: an annotations step built earlier would copy an
    // empty list.
    if (auto file = args.option("events")) recording = readRecording(*file);

    FrameProcessor processor;
    // Steps are added in the order listed, and an empty entry, as in "dedup,,cursor", is skipped.
    // Each step is given the dimensions from --size, whatever comes before it.
    for (const std::string& step : steps)
        if (!step.empty()) processor.transforms.push_back(makeTransform(step, width, height, recording));

    const std::vector<TimestampedFrame> frames =
        makeFrames(args.required("pattern"), width, height, static_cast<int>(count), static_cast<int>(fps));
    const std::vector<ProcessedFrame> out =
        processor.process(frames, recording.events, static_cast<int>(fps));

    // Created only after processing has finished, so a bad step or a failing transform leaves no
    // folder behind.
    std::filesystem::create_directories(outDir);
    for (std::size_t i = 0; i < out.size(); ++i) {
        char name[64];
        // The padded index makes the names sort in frame order: frame 12 with a delay of 0.1
        // becomes "frame-00012-0.100000s.png".
        std::snprintf(name, sizeof name, "frame-%05zu-%.6fs.png", i, out[i].delay);
        if (!ImageCodec::writePNG(out[i].image, outDir / name))
            throw std::runtime_error("could not write '" + (outDir / name).string() + "'");
        char line[160];
        // A frame need not come from an input frame's time. Such a frame prints "source=none", so
        // every line has the same three fields.
        if (out[i].sourceTimestamp)
            std::snprintf(line, sizeof line, "%s delay=%.6f source=%.6f", name, out[i].delay,
                          *out[i].sourceTimestamp);
        else
            std::snprintf(line, sizeof line, "%s delay=%.6f source=none", name, out[i].delay);
        std::cout << line << "\n";
    }
    return 0;
}

// The usage text and the unknown-transform message both append kDemoEffectStepsUsage, so the
// wording for those steps is kept in one place. A step added directly to makeTransform has to be
// written into both by hand.
const Registration
    registration({"fx",
                  "fx --pipeline LIST --pattern solid|gradient|noise|still --size WxH --frames N --fps F "
                  "[--events FILE.json] "
                  "--out-dir DIR   (LIST: comma-separated cursor, clicks, keystrokes, typing, "
                  "idle:cut|ramp|fade[:SECONDS], "
                  "dedup, scale:WIDTH, fit:WxH[:MODE[:RRGGBB]], zoom:WIDTH[:PADDING], annotations, " +
                      std::string(kDemoEffectStepsUsage) + ")",
                  {},
                  runFx});

} // namespace
} // namespace movlark::dev
