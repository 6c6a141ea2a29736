// render_gif, process_gif and discard_recording driven directly: recordings made of synthetic
// frames go into a SessionContext, and the files are read back with independent tools.
#include "MCP/Tools/RenderTools.hpp"

#include "Decoding/GIFDecoder.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "MCP/SessionContext.hpp"
#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Processing/ClickIndicator.hpp"
#include "Processing/CursorSmoother.hpp"
#include "Processing/FauxTitleBar.hpp"
#include "Processing/FrameDeduplicator.hpp"
#include "Processing/InactivityCushion.hpp"
#include "Processing/KeystrokeBadge.hpp"
#include "Processing/ResolutionScaler.hpp"
#include "Processing/TitleBarCropper.hpp"
#include "Processing/TypeSmoother.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Drives the render, process and discard tools in-process and checks their replies, error texts
// and written files. Recordings made of solid-colour frames are stored in a SessionContext, a tool
// is called with JSON parsed from literal text, and the reply is compared with what gifsicle,
// webpinfo, apngdis, ffprobe or a decoder finds in the file. The tests are tables of rows run in a
// loop, and where rows share one context or folder, an earlier row's effects are still there for
// the later ones. Tools called without an output path write to the process's current folder, so
// such tests switch it for their duration. The transform list and the speed change are also tested
// directly, with no file written.
JSONValue json(const std::string& text) {
    return JSONReader::parse(text);
}

// Runs a tool and returns its error text, or "" when it succeeded.
template <typename Tool> std::string errorOf(Tool tool, const JSONValue& params, SessionContext& context) {
    // Just MCPToolError is turned into text. Any other exception leaves this helper and fails the
    // running test through gtest, so an unexpected kind of error cannot pass for an expected
    // message.
    try {
        tool(params, context);
    } catch (const MCPToolError& error) {
        return error.message;
    }
    // Success and an error with an empty message look the same to the caller, so rows that expect
    // a failure must name a non-empty text.
    return "";
}

// `count` frames of width × height, each a different solid colour, `fps` apart.
StoredFrames makeFrames(int width, int height, int count, int fps) {
    std::vector<TimestampedFrame> frames;
    for (int i = 0; i < count; ++i) {
        // Shades stay within 40 to 239, which fits a byte, and repeat only after 200 frames
        // because 37 and 200 share no factor. Frame 0 gets 40, frame 1 gets 77, and frame 5 gets
        // 40 + 185 = 225; frame 6 wraps to 40 + 22 = 62. Neighbouring frames therefore always
        // differ, and an encoder has no identical pair to merge.
        const auto shade = static_cast<uint8_t>(40 + (i * 37) % 200);
        frames.emplace_back(
            test::solidBGRA(width, height, {shade, 90, static_cast<uint8_t>(255 - shade), 255}),
            static_cast<double>(i) / fps);
    }
    return StoredFrames::keep(frames);
}

// Builds a finished capture whose duration runs one frame period past the last timestamp: the
// default 6 frames at 10 fps are stamped 0.0 to 0.5 and last 0.6 s. It is marked as a region, so
// title bar options have no effect unless a test clears isRegion. The event list is empty but not
// null.
CompletedRecording recording(const std::string& id, int width = 64, int height = 48, int count = 6,
                             int fps = 10) {
    CompletedRecording r;
    r.sessionID = id;
    r.frames = makeFrames(width, height, count, fps);
    r.events = std::make_shared<std::vector<InputEvent>>();
    r.fps = fps;
    r.isRegion = true;
    r.windowFrame = Rect{0, 0, static_cast<double>(width), static_cast<double>(height)};
    r.duration = static_cast<double>(count) / fps;
    return r;
}

// Changes the process's current folder for its lifetime (the tools resolve relative paths there).
class ScopedCurrentFolder {
public:
    // The old folder is read in the initialiser list, which runs before the body changes it; read
    // afterwards, it would be the new folder and nothing would be restored. The current folder
    // belongs to the whole process, so two of these must not be alive on different threads.
    explicit ScopedCurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so a
    // later test does not start in this one's folder. The previous folder must still exist by
    // then.
    ~ScopedCurrentFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// ---- Tool definitions

TEST(RenderToolsDefinitions, NamesRequiredArgumentsAndPropertyTypes) {
    // Each row pins one tool's whole argument list. The types sit in a map, so the order in which
    // a row lists them does not matter, while the names and type words must match exactly.
    struct Row {
        const MCPToolDefinition& definition;
        std::string name;
        std::string required;
        std::map<std::string, std::string> types;
    } rows[] = {
        {RenderTools::renderGIFDefinition(),
         "render_gif",
         "session_id",
         {{"session_id", "string"},
          {"output", "string"},
          {"max_width", "integer"},
          {"loop_count", "integer"},
          {"palette_strategy", "string"},
          {"frame_diffing", "boolean"},
          {"format", "string"},
          {"release", "boolean"},
          {"transforms", "object"}}},
        {RenderTools::processGIFDefinition(),
         "process_gif",
         "input",
         {{"input", "string"},
          {"output", "string"},
          {"max_width", "integer"},
          {"speed", "number"},
          {"idle_strategy", "string"},
          {"idle_threshold", "number"},
          {"palette_strategy", "string"},
          {"frame_diffing", "boolean"},
          {"deduplicate_frames", "boolean"},
          {"format", "string"}}},
        {RenderTools::discardRecordingDefinition(),
         "discard_recording",
         "session_id",
         {{"session_id", "string"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.definition.name, row.name);
        const JSONValue& schema = row.definition.inputSchema;
        EXPECT_EQ(schema["type"], JSONValue("object"));
        // The expected value is a one-element array, so making a second argument required fails
        // here as surely as dropping the one named.
        EXPECT_EQ(schema["required"], JSONValue::array({JSONValue(row.required)}));
        const JSONValue::Object* properties = schema["properties"]->objectPointer();
        // ASSERT rather than EXPECT, because the loop below dereferences this pointer and the test
        // has to stop if the schema has no properties object.
        ASSERT_TRUE(properties);
        std::map<std::string, std::string> types;
        for (const auto& [key, value] : *properties) {
            types[key] = *value["type"]->stringValue();
            // Defaults and bounds live in the descriptions, never in schema keywords.
            for (const auto& [keyword, ignored] : *value.objectPointer())
                EXPECT_TRUE(keyword == "type" || keyword == "description" || keyword == "properties")
                    << key << " has " << keyword;
        }
        // Comparing whole maps reports a property that was added to the tool as well as one that
        // was removed or changed its type.
        EXPECT_EQ(types, row.types);
        // Searches the written text of the entire schema, so it reaches nested properties that the
        // loop above does not open, such as those inside transforms. The word would also be found
        // inside a description.
        EXPECT_EQ(JSONWriter::write(schema, JSONLayout::compact).find("enum"), std::string::npos);
    }
}

TEST(RenderToolsDefinitions, TextsShownToTheAssistant) {
    EXPECT_EQ(RenderTools::processGIFDefinition().description,
              "Post-process an existing GIF file (resize, speed adjustment, idle handling).");
    EXPECT_EQ(RenderTools::discardRecordingDefinition().description,
              "Release a completed recording's frames to free memory when you are done rendering it. "
              "Idempotent: discarding an already-released capture succeeds.");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. The rest of the description may be reworded without touching this test.
    EXPECT_EQ(
        RenderTools::renderGIFDefinition().description.rfind("Render a completed recording session to a "
                                                             "GIF file with optional transforms",
                                                             0),
        0u);
    // The nested transforms schema is compared as written text, so wording, key order and nesting
    // all count; the expected keys run alphabetically at each level. The raw strings use the
    // delimiter j because the text itself contains a closing parenthesis followed by a quote, as
    // after 2.0, which would end a plain raw string early.
    EXPECT_EQ(
        JSONWriter::write(*RenderTools::renderGIFDefinition().inputSchema["properties"]->find("transforms"),
                          JSONLayout::compact),
        R"j({"description":"Frame transforms to apply","properties":{"click_indicators":{"type":"boolean"},)j"
        R"j("cursor_smoothing":{"type":"boolean"},"deduplicate_frames":{"description":"Merge consecutive )j"
        R"j(near-identical frames to shrink the file, preserving duration (default: false — every frame )j"
        R"j(is kept)","type":"boolean"},"faux_title_bar":{"description":"Paint a clean synthetic title bar )j"
        R"j(over the window (default: false)","type":"boolean"},"faux_title_bar_title":{"description":"Title )j"
        R"j(text for faux_title_bar","type":"string"},"idle_strategy":{"description":"cut, ramp, or fade",)j"
        R"j("type":"string"},"idle_threshold":{"description":"Seconds before idle handling (default: 2.0)",)j"
        R"j("type":"number"},"include_title_bar":{"description":"Keep the real title bar (default: true); )j"
        R"j(set false to crop it","type":"boolean"},"keystroke_badges":{"type":"boolean"},)j"
        R"j("type_smoothing":{"type":"boolean"}},"type":"object"})j");
}

// ---- The transform list

std::string describe(const FrameTransform& t) {
    // Turns a transform into a short label by asking for its concrete type, so that a list of
    // transforms can be compared as a list of strings. Types with settings put them in the label.
    // A type not handled here becomes a question mark and shows up as a mismatch; a new transform
    // needs its own line.
    if (dynamic_cast<const CursorSmoother*>(&t)) return "cursor";
    if (dynamic_cast<const ClickIndicator*>(&t)) return "clicks";
    if (auto* bar = dynamic_cast<const FauxTitleBar*>(&t))
        return "faux(" + std::to_string(bar->titleBarHeight()) + "," + std::to_string(bar->scaleFactor()) +
               ",'" + bar->windowTitle() + "')";
    // The scale factor is printed with the JSON number writer, which gives 1.5, whereas
    // std::to_string on a double would give 1.500000. The faux bar above can use std::to_string
    // because its factor is a whole number.
    if (auto* crop = dynamic_cast<const TitleBarCropper*>(&t))
        return "crop(" + std::to_string(crop->titleBarHeight()) + "," +
               JSONWriter::number(crop->scaleFactor()) + ")";
    if (auto* scaler = dynamic_cast<const ResolutionScaler*>(&t))
        return "width(" + std::to_string(scaler->maxWidth()) + ")";
    if (dynamic_cast<const KeystrokeBadge*>(&t)) return "badges";
    if (dynamic_cast<const TypeSmoother*>(&t)) return "typing";
    if (auto* idle = dynamic_cast<const InactivityCushion*>(&t))
        return "idle(" + std::string(rawValue(idle->strategy())) + "," +
               JSONWriter::number(idle->threshold()) + ")";
    if (dynamic_cast<const FrameDeduplicator*>(&t)) return "dedup";
    return "?";
}

TEST(RenderToolsTransforms, ListFollowsTheSwitchesInAFixedOrder) {
    // Each row gives the transforms argument and the exact list expected from it. The row that
    // turns on the most switches fixes the order: pointer effects, then the title bar, then the
    // width cap, then badges, typing, idle handling and deduplication. The width cap is present in
    // every row, even when the argument is absent or is an array instead of an object.
    struct Row {
        const char* transforms; // JSON text of the argument; "" for none
        bool isRegion;
        std::vector<std::string> expected;
    } rows[] = {
        {"", false, {"width(640)"}},
        {"{}", false, {"width(640)"}},
        {"[1,2]", false, {"width(640)"}},
        {R"({"cursor_smoothing":true,"click_indicators":true,"keystroke_badges":true,"type_smoothing":true,
             "idle_strategy":"fade","idle_threshold":0.5,"deduplicate_frames":true,"include_title_bar":false})",
         false,
         {"cursor", "clicks", "crop(22,1.5)", "width(640)", "badges", "typing", "idle(fade,0.5)", "dedup"}},
        // A region has no title bar to crop or cover.
        {R"({"include_title_bar":false,"faux_title_bar":true})", true, {"width(640)"}},
        // The faux bar replaces cropping; its scale factor is a whole number.
        {R"({"include_title_bar":false,"faux_title_bar":true,"faux_title_bar_title":"Notes"})",
         false,
         {"faux(22,1,'Notes')", "width(640)"}},
        {R"({"faux_title_bar":true,"faux_title_bar_title":7})", false, {"faux(22,1,'')", "width(640)"}},
        {R"({"include_title_bar":true})", false, {"width(640)"}},
        // Only JSON true switches on (and only JSON false crops); nothing is converted.
        {R"({"cursor_smoothing":"yes","click_indicators":1,"include_title_bar":0,"faux_title_bar":"true"})",
         false,
         {"width(640)"}},
        {R"({"idle_strategy":"trim"})", false, {"width(640)"}},
        {R"({"idle_strategy":"Ramp"})", false, {"width(640)"}},
        {R"({"idle_threshold":5})", false, {"width(640)"}},
        {R"({"idle_strategy":"ramp"})", false, {"width(640)", "idle(ramp,2)"}},
        {R"({"idle_strategy":"cut","idle_threshold":-1})", false, {"width(640)", "idle(cut,-1)"}},
    };
    // A window at scale 1.5 with a 22-point title bar. The fractional scale is chosen so that rows
    // can tell the two title bar transforms apart: cropping keeps 1.5 while the faux bar is
    // expected to carry 1.
    const RenderTools::RecordingGeometry window{{10, 20, 300, 200}, 1.5, false, 22};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.transforms);
        RenderTools::RecordingGeometry geometry = window;
        geometry.isRegion = row.isRegion;
        // An empty string is not valid JSON, so it is not parsed; the first character is tested,
        // and the call below then receives a null pointer in place of an argument. That covers a
        // call with no transforms at all, as opposed to an empty object.
        const JSONValue argument = *row.transforms ? json(row.transforms) : JSONValue();
        std::vector<std::string> names;
        for (const auto& transform :
             RenderTools::buildTransforms(*row.transforms ? &argument : nullptr, geometry, 640))
            names.push_back(describe(*transform));
        // Vector equality checks count, order and settings together, so a transform that moves in
        // the list fails even when the set of them is unchanged.
        EXPECT_EQ(names, row.expected);
    }
}

TEST(RenderToolsTransforms, CursorAndClicksMapFromTheCapturedRectangle) {
    const JSONValue argument = json(R"({"cursor_smoothing":true,"click_indicators":true})");
    // Uses a region with a non-zero origin and scale 2. The origin must survive into the mappers,
    // since input events can only be placed on the picture relative to the rectangle that was
    // captured.
    const auto list = RenderTools::buildTransforms(&argument, {{10, 20, 300, 200}, 2, true, 0}, 800);
    // Cursor, clicks and the width cap, in that order. The indexing below relies on this size, so
    // a shorter list has to end the test here.
    ASSERT_EQ(list.size(), 3u);
    // A dynamic_cast to a reference throws std::bad_cast on the wrong type, so a change of order
    // ends the test instead of reading some other transform's mapper.
    for (const CoordinateMapper& mapper : {dynamic_cast<const CursorSmoother&>(*list[0]).mapper(),
                                           dynamic_cast<const ClickIndicator&>(*list[1]).mapper()}) {
        EXPECT_EQ(mapper.windowFrame, (Rect{10, 20, 300, 200}));
        EXPECT_EQ(mapper.scaleFactor, 2);
    }
    EXPECT_DOUBLE_EQ(dynamic_cast<const ClickIndicator&>(*list[1]).duration(), 0.3);
}

// ---- Lookups, release and discard

TEST(RenderTools, ReportsWhereARecordingIsWhenItCannotBeRendered) {
    SessionContext context("1.0");
    // The active recording gets nothing but an identifier, which is enough here because both tools
    // are expected to refuse it by state before needing any frames.
    ActiveRecording active;
    active.sessionID = "rec-active00";
    context.addActiveRecording(active);
    // The order of these calls decides which recordings survive, since three completed ones are
    // kept. Discarding rec-discard leaves two; rec-a makes three; rec-b pushes out rec-evicted,
    // the oldest. Adding rec-nothing last pushes out rec-empty in the same way and leaves rec-a,
    // rec-b and rec-nothing.
    context.addCompletedRecording(recording("rec-discard"));
    context.addCompletedRecording(recording("rec-evicted"));
    context.addCompletedRecording(recording("rec-empty"));
    EXPECT_EQ(RenderTools::discardRecording(json(R"({"session_id":"rec-discard"})"), context),
              json(R"({"session_id":"rec-discard","discarded":true})"));
    context.addCompletedRecording(recording("rec-a"));
    context.addCompletedRecording(recording("rec-b")); // evicts rec-evicted
    // A recording that is still held but has no frames. It must be reported differently from one
    // whose frames were released, and it can still be discarded with a plain success.
    CompletedRecording empty = recording("rec-nothing");
    empty.frames = StoredFrames();
    context.addCompletedRecording(empty);

    // The shared tail of the message for both ways of losing frames. It starts with the quote that
    // closes the identifier, so each row puts the opening words and the identifier in front of it.
    const std::string released =
        "' was captured but its frames have been released - discarded via "
        "discard_recording, or evicted after 3 newer captures took its place. Re-record "
        "to render it again.";
    // One row holds what both tools say about the same arguments. A null discardResult means
    // discarding must fail with discardError; otherwise discardError is left empty and not looked
    // at.
    struct Row {
        const char* params;
        std::string renderError;
        std::string discardError;
        const char* discardResult; // when discarding succeeds
    } rows[] = {
        {R"({})", "'session_id' is required", "'session_id' is required", nullptr},
        {R"({"session_id":42})", "'session_id' is required", "'session_id' is required", nullptr},
        {R"({"session_id":"rec-active00"})",
         "Recording 'rec-active00' is still recording. Stop it first with stop_recording (or let its "
         "duration "
         "elapse), then render_gif.",
         "Recording 'rec-active00' is still recording. Stop it with stop_recording before discarding.",
         nullptr},
        {R"({"session_id":"rec-discard"})", "Recording 'rec-discard" + released, "",
         R"({"session_id":"rec-discard","discarded":false,"note":"Frames were already released."})"},
        {R"({"session_id":"rec-evicted"})", "Recording 'rec-evicted" + released, "",
         R"({"session_id":"rec-evicted","discarded":false,"note":"Frames were already released."})"},
        {R"({"session_id":"rec-never"})",
         "No recording with session ID 'rec-never'. It may never have existed or the session was torn down.",
         "No recording with session ID 'rec-never' to discard.", nullptr},
        // The identifier is checked before any other argument.
        {R"({"session_id":"rec-never","max_width":0,"loop_count":-1})",
         "No recording with session ID 'rec-never'. It may never have existed or the session was torn down.",
         "No recording with session ID 'rec-never' to discard.", nullptr},
        {R"({"session_id":"rec-nothing","max_width":0})", "Recording 'rec-nothing' has no frames", "",
         R"({"session_id":"rec-nothing","discarded":true})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        // Rendering is tried before discarding within each row, and the order matters for
        // rec-nothing: once discarded, it would be reported as released and no longer as having no
        // frames.
        EXPECT_EQ(errorOf(RenderTools::renderGIF, json(row.params), context), row.renderError);
        if (row.discardResult)
            EXPECT_EQ(RenderTools::discardRecording(json(row.params), context), json(row.discardResult));
        else
            EXPECT_EQ(errorOf(RenderTools::discardRecording, json(row.params), context), row.discardError);
    }
    EXPECT_TRUE(context.getActiveRecording("rec-active00")); // the running capture is left alone
    EXPECT_TRUE(context.recentOutputs().empty());
}

TEST(RenderTools, ArgumentsThatCannotBeUsedFailInStepOrderAndKeepTheRecording) {
    SessionContext context("1.0");
    context.addCompletedRecording(recording("rec-1"));
    // The numeric rows show that values are cut to whole numbers before being checked: 0.5 becomes
    // 0 and is refused as a width. The huge negative values lie outside any integer type and must
    // still be refused as negative. The last row breaks two rules at once and expects the width
    // message, which fixes the order of the checks.
    struct Row {
        const char* params;
        const char* error;
    } rows[] = {
        {R"({"session_id":"rec-1","max_width":0})", "max_width must be greater than 0"},
        {R"({"session_id":"rec-1","max_width":0.5})", "max_width must be greater than 0"},
        {R"({"session_id":"rec-1","max_width":-3})", "max_width must be greater than 0"},
        {R"({"session_id":"rec-1","max_width":-1e300})", "max_width must be greater than 0"},
        {R"({"session_id":"rec-1","loop_count":-1})", "loop_count must be >= 0 (0 = infinite)"},
        {R"({"session_id":"rec-1","loop_count":-1e300})", "loop_count must be >= 0 (0 = infinite)"},
        {R"({"session_id":"rec-1","max_width":0,"loop_count":-1})", "max_width must be greater than 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        EXPECT_EQ(errorOf(RenderTools::renderGIF, json(row.params), context), row.error);
    }
    // Every row failed, so the recording must still be listed and no output noted; a caller can
    // correct the argument and try again with the same session.
    EXPECT_EQ(context.completedSessionIDs(), std::vector<std::string>{"rec-1"});
    EXPECT_TRUE(context.recentOutputs().empty());
}

// ---- Rendering

struct GifInfo {
    // Stays 0, and the screen text stays empty, when the report has no matching line, so a changed
    // or failed report shows up as a wrong value in the caller's comparison.
    int images = 0;
    std::string screen; // "WxH"
};

// Reads the frame count and screen size from gifsicle's printed report, so the project's own
// decoder plays no part in judging the project's own encoder.
GifInfo gifsicleInfo(const fs::path& file) {
    test::requireProgram("gifsicle", "gifsicle");
    const std::string info = test::runChecked({"gifsicle", "--info", file.string()});
    GifInfo result;
    std::smatch match;
    // The optional s accepts both wordings of the report, 1 image and 12 images.
    if (std::regex_search(info, match, std::regex(R"((\d+) images?)"))) result.images = std::stoi(match[1]);
    if (std::regex_search(info, match, std::regex(R"(logical screen (\d+x\d+))"))) result.screen = match[1];
    return result;
}

TEST(RenderTools, RendersAGifThatMatchesItsReport) {
    const fs::path folder = test::makeTempDir("render");
    // Must outlive every render below, because rows without an output, and those with a bare file
    // name, are resolved against the current folder.
    ScopedCurrentFolder here(folder);
    SessionContext context("1.0");
    context.addCompletedRecording(recording("rec-wide", 1000, 600, 12, 20));
    context.addCompletedRecording(recording("rec-small", 64, 48, 5, 10));

    // The sizes follow from the width cap with the shape kept: 1000x600 capped at 800 gives 600 *
    // 0.8 = 480, and capped at 300 gives 180. The 64-pixel recording is under the default cap and
    // is not enlarged. A loop_count of -0.5 is accepted because cutting it to a whole number gives
    // 0, while 1e300 must not make the call fail.
    struct Row {
        const char* params;
        fs::path file;
        std::string dimensions;
    } rows[] = {
        // Defaults: named after the session in the current folder, at most 800 pixels wide.
        {R"({"session_id":"rec-wide"})", folder / "recording-rec-wide.gif", "800x480"},
        {R"({"session_id":"rec-wide","max_width":300,"output":"sub/../narrow.gif"})", folder / "narrow.gif",
         "300x180"},
        // A width beyond any integer means no cap; a string is not a number.
        {R"({"session_id":"rec-wide","max_width":1e300,"output":"full.gif"})", folder / "full.gif",
         "1000x600"},
        {R"({"session_id":"rec-small","max_width":"40","loop_count":-0.5,"palette_strategy":"per-frame"})",
         folder / "recording-rec-small.gif", "64x48"},
        {R"({"session_id":"rec-small","loop_count":1e300,"frame_diffing":true,"output":"loops.gif"})",
         folder / "loops.gif", "64x48"},
    };
    // One row's output path goes through sub and back out again. The folder has to exist for the
    // system to resolve such a path when it is used as written.
    fs::create_directories(folder / "sub");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        const JSONValue result = RenderTools::renderGIF(json(row.params), context);
        const fs::path written = *result["path"]->stringValue();
        EXPECT_TRUE(written.is_absolute());
        // Asks whether both paths lead to the same file on disk instead of comparing text, so a
        // path that still contains sub/.. or passes through a symbolic link is accepted.
        EXPECT_TRUE(fs::equivalent(written, row.file));
        const GifInfo info = gifsicleInfo(written);
        EXPECT_EQ(result["dimensions"], JSONValue(row.dimensions));
        EXPECT_EQ(info.screen, row.dimensions);
        EXPECT_EQ(result["frames"], JSONValue(info.images));
        // The reply gives mebibytes, 1024 * 1024 bytes each, without rounding. The expected value
        // is the same division on the size on disk, so exact equality of the doubles is
        // reasonable.
        EXPECT_EQ(result["size_mb"], JSONValue(static_cast<double>(fs::file_size(written)) / 1048576.0));
        EXPECT_EQ(result["retained"], JSONValue(true));
        // The lines below read the last entry, and calling back on an empty list is undefined, so
        // the test has to stop here if nothing was noted.
        ASSERT_FALSE(context.recentOutputs().empty());
        EXPECT_EQ(context.recentOutputs().back().path, written.string());
        EXPECT_EQ(context.recentOutputs().back().size, static_cast<int64_t>(fs::file_size(written)));
        EXPECT_EQ(context.recentOutputs().back().dimensions, row.dimensions);
    }
    // All 12 source frames differ, so with deduplication off by default each must reach the file.
    // The loop above compared the reply with the file; this compares the file with the recording.
    EXPECT_EQ(gifsicleInfo(folder / "recording-rec-wide.gif").images, 12);
    EXPECT_EQ(context.recentOutputs().size(), std::size(rows));
    // Nothing but the outputs: no part files left behind.
    EXPECT_EQ(test::fileNames(folder),
              (std::vector<std::string>{"full.gif", "loops.gif", "narrow.gif", "recording-rec-small.gif",
                                        "recording-rec-wide.gif", "sub"}));
}

TEST(RenderTools, WritesEachFormatThatItsReaderAccepts) {
    const fs::path folder = test::makeTempDir("formats");
    ScopedCurrentFolder here(folder);
    SessionContext context("1.0");
    context.addCompletedRecording(recording("rec-f", 96, 64, 8, 10));

    // The readers are asked for before anything is rendered, so a machine without one of them is
    // noticed at the start and not halfway through the rows.
    test::requireProgram("webpinfo", "webp");
    test::requireProgram("apngdis", "apngdis");
    test::requireProgram("ffprobe", "ffmpeg");
    // No row names an output, so the file name shows which container was chosen; apng is stored
    // under a .png name. Format names are matched with their case: WEBP is not recognised and the
    // result is a GIF.
    struct Row {
        const char* format;
        std::string file;
    } rows[] = {{"webp", "recording-rec-f.webp"},
                {"apng", "recording-rec-f.png"},
                {"mp4", "recording-rec-f.mp4"},
                {"WEBP", "recording-rec-f.gif"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        const JSONValue result = RenderTools::renderGIF(
            json(std::string(R"({"session_id":"rec-f","format":")") + row.format + "\"}"), context);
        const fs::path written = folder / row.file;
        EXPECT_EQ(result["path"], JSONValue(written.string()));
        EXPECT_EQ(result["dimensions"], JSONValue("96x64"));
        EXPECT_EQ(result["frames"], JSONValue(8));
        const std::string format = row.format;
        if (format == "webp") {
            const std::string info = test::runChecked({"webpinfo", "-summary", written.string()});
            EXPECT_NE(info.find("No error detected."), std::string::npos) << info;
            EXPECT_NE(info.find("Number of frames: 8"), std::string::npos) << info;
            EXPECT_NE(info.find("Canvas size 96 x 64"), std::string::npos) << info;
        } else if (format == "apng") {
            // apngdis writes the frames it extracts next to its input, so it works on a copy in a
            // folder of its own. That keeps the count below free of other files and leaves the
            // rendered folder untouched.
            const fs::path copy = test::makeTempDir("apngdis") / "a.png";
            fs::copy_file(written, copy);
            test::runChecked({"apngdis", copy.string()});
            // Counts just the extracted pictures. The prefix leaves out the copied a.png, and the
            // extension leaves out the text files with delays that apngdis writes beside each
            // frame.
            int frames = 0;
            for (const auto& entry : fs::directory_iterator(copy.parent_path()))
                if (entry.path().filename().string().rfind("apngframe", 0) == 0 &&
                    entry.path().extension() == ".png")
                    ++frames;
            EXPECT_EQ(frames, 8);
        } else if (format == "mp4") {
            // With count_frames, ffprobe decodes the stream and counts what comes out instead of
            // trusting a number in the header. The csv form without a section name prints one line
            // in a fixed order: codec, width, height, frames.
            const std::string probe = test::runChecked(
                {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", written.string()});
            EXPECT_EQ(probe, "h264,96,64,8\n");
        } else {
            // Reached by the WEBP row, whose file is expected to be a GIF with all eight frames.
            EXPECT_EQ(gifsicleInfo(written).images, 8);
        }
    }
    EXPECT_EQ(context.recentOutputs().size(), std::size(rows));
}

// Capture hands frames over only when the picture changes: a recording of quick changes, a picture
// that stood 1.4 s and a last one held 3 s until the stop plays for its full 5 s in every format.
TEST(RenderTools, OutputLastsAsLongAsTheRecording) {
    const fs::path folder = test::makeTempDir("length");
    SessionContext context("1.0");
    // Supplies the surrounding fields; its single frame and its duration are replaced below before
    // the recording is stored.
    CompletedRecording r = recording("rec-len", 64, 48, 1, 10);
    std::vector<TimestampedFrame> frames;
    // Uneven gaps: 0.5 s, then two of 0.05 s, which is shorter than the 0.1 s frame period at 10
    // fps, and then 1.4 s until the frame at 2.0. Treating every frame as one period long would
    // give about half a second in total instead of five.
    const double times[] = {0.0, 0.5, 0.55, 0.6};
    for (std::size_t i = 0; i < std::size(times); ++i)
        frames.emplace_back(test::solidBGRA(64, 48, {static_cast<uint8_t>(60 * i), 0, 200, 255}), times[i]);
    // The last argument is how long this final picture was held. No later frame exists to derive
    // that from, and 2.0 + 3.0 gives the 5.0 s set as the duration below.
    frames.emplace_back(test::solidBGRA(64, 48, {0, 200, 0, 255}), 2.0, std::nullopt, 3.0);
    r.frames = StoredFrames::keep(frames);
    r.duration = 5.0;
    context.addCompletedRecording(r);
    for (const char* format : {"gif", "webp", "mp4"}) {
        SCOPED_TRACE(format);
        const fs::path file = folder / (std::string("len.") + format);
        RenderTools::renderGIF(json(std::string(R"({"session_id":"rec-len","format":")") + format +
                                    R"(","output":")" + file.string() + R"("})"),
                               context);
        EXPECT_NEAR(test::playbackSeconds(file), 5.0, 0.1) << "within one frame of the recording";
    }
}

// Without a format the output's name decides the container; a format given wins.
TEST(RenderTools, WithoutAFormatTheOutputsExtensionDecides) {
    const fs::path folder = test::makeTempDir("by-name");
    SessionContext context("1.0");
    context.addCompletedRecording(recording("rec-n", 64, 48, 3, 10));
    // Each container is recognised by fixed bytes near its start, at offset at: an MP4 opens with
    // a four-byte box size before ftyp, a WebP with RIFF and a four-byte size before WEBP, and PNG
    // and GIF with their signature at once. The hex escape for PNG ends at the P, which is not a
    // hex digit. Extensions match in any case, as b.WEBP shows.
    struct Row {
        const char* file;
        const char* format; // "" for none
        std::string signature;
        std::size_t at;
    } rows[] = {
        {"a.mp4", "", "ftyp", 4},  {"b.WEBP", "", "WEBP", 8}, {"c.png", "", "\x89PNG", 0},
        {"d.mp4", "mp4", "ftyp", 4}, {"e", "", "GIF89a", 0},
        // A name that names no format holds the asked one.
        {"out.tmp", "", "GIF89a", 0}, {"f.part", "webp", "WEBP", 8}, {"g.bin", "mp4", "ftyp", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path file = folder / row.file;
        std::string params = R"({"session_id":"rec-n","output":")" + file.string() + "\"";
        if (*row.format) params += R"(,"format":")" + std::string(row.format) + "\"";
        RenderTools::renderGIF(json(params + "}"), context);
        const std::vector<uint8_t> bytes = test::readFileBytes(file);
        // Checked before the slice below is built, since stepping an iterator past the end of a
        // short file would be undefined.
        ASSERT_GE(bytes.size(), row.at + row.signature.size());
        EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(row.at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(row.at + row.signature.size())),
                  row.signature);
    }
}

// An output that would not hold what the call writes is refused as scripts refuse theirs, before
// anything is drawn, and no file appears: another format's name, a name no format has, a place
// where no file can be made.
TEST(RenderTools, OutputsThatCannotHoldTheFormatAreRefusedWithoutAFile) {
    const fs::path folder = test::makeTempDir("refused");
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before any tool looks at it. As a regular file it stands in the place of
    // the folder in the plain/x.gif row.
    std::ofstream(folder / "plain") << "a file, not a folder";
    SessionContext context("1.0");
    context.addCompletedRecording(recording("rec-x", 64, 48, 3, 10));
    // Produces the input that process_gif reads below. It is also the single output still noted at
    // the end of the test, which shows that none of the refused calls added one.
    RenderTools::renderGIF(json(R"({"session_id":"rec-x","output":")" + (folder / "in.gif").string() + "\"}"),
                           context);
    // FOLDER stands for the temporary folder, whose path is known only at run time. Messages quote
    // the extension as it was typed, so .JPG keeps its capitals, and an extension that names no
    // format is refused with the same text whether or not a format was passed.
    struct Row {
        std::string file, format, error;
    } rows[] = {
        {"x.mp4", "gif",
         "Format 'gif' does not match the output 'FOLDER/x.mp4', which names mp4 data: pass format mp4 or give "
         "the output a .gif name"},
        {"x.webp", "apng",
         "Format 'apng' does not match the output 'FOLDER/x.webp', which names webp data: pass format webp or "
         "give the output a .png name"},
        {"x.mov", "",
         "The output 'FOLDER/x.mov' ends in .mov, which names no format that can be written: give it a .gif, "
         ".webp, .png (or .apng) or .mp4 name"},
        {"x.mov", "gif",
         "The output 'FOLDER/x.mov' ends in .mov, which names no format that can be written: give it a .gif, "
         ".webp, .png (or .apng) or .mp4 name"},
        {"x.JPG", "",
         "The output 'FOLDER/x.JPG' ends in .JPG, which names no format that can be written: give it a .gif, "
         ".webp, .png (or .apng) or .mp4 name"},
        {"plain/x.gif", "", "Failed to write gif: 'FOLDER/plain' is not a folder"},
    };
    for (const Row& row : rows) {
        const std::string output = (folder / row.file).string();
        // Starts with the quote that closes the identifier or input path left open in source
        // below, so one tail serves both tools and the joined text becomes valid JSON only once
        // the last brace is added.
        std::string params = R"(","output":")" + output + "\"";
        if (!row.format.empty()) params += R"(,"format":")" + row.format + "\"";
        std::string expected = row.error;
        expected.replace(expected.find("FOLDER"), 6, folder.string());
        // Both tools have the same signature, which lets one loop call either through a function
        // pointer and hold them to identical messages. Comparing the pointer picks the argument
        // each one needs.
        for (auto tool : {RenderTools::renderGIF, RenderTools::processGIF}) {
            SCOPED_TRACE(row.file + " " + row.format + (tool == RenderTools::renderGIF ? " render" : " process"));
            const std::string source = tool == RenderTools::renderGIF ? R"({"session_id":"rec-x)"
                                                                        : R"({"input":")" + (folder / "in.gif").string();
            EXPECT_EQ(errorOf(tool, json(source + params + "}"), context), expected);
            // Also works for plain/x.gif: a path that runs through a regular file counts as not
            // existing and does not throw.
            EXPECT_FALSE(fs::exists(output));
        }
    }
    EXPECT_EQ(context.recentOutputs().size(), 1u);
}

TEST(RenderTools, TitleBarOfAWindowRecordingIsCutByTheWindowManagersHeight) {
    const fs::path folder = test::makeTempDir("titlebar");
    SessionContext context("1.0");
    struct Row {
        bool isRegion;
        const char* transforms;
        const char* dimensions;
    } rows[] = {
        {false, R"({"include_title_bar":false})", "120x69"},
        {true, R"({"include_title_bar":false})", "120x80"},
        // The fake bar is 28 points: 17 rows more than the real one, added on top.
        {false, R"({"include_title_bar":false,"faux_title_bar":true})", "120x97"},
        {false, R"({})", "120x80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.transforms);
        // Every row stores a recording under the same identifier again, so each render uses that
        // row's settings. The title bar is 11 high even in the region row, where isRegion alone
        // must prevent the cut. Cutting 11 rows from 80 gives 69.
        CompletedRecording window = recording("rec-window", 120, 80, 3, 10);
        window.isRegion = row.isRegion;
        window.titleBarHeight = 11;
        context.addCompletedRecording(window);
        const JSONValue result = RenderTools::renderGIF(
            json(std::string(R"({"session_id":"rec-window","output":")") + (folder / "t.gif").string() +
                 R"(","transforms":)" + row.transforms + "}"),
            context);
        EXPECT_EQ(result["dimensions"], JSONValue(row.dimensions));
        EXPECT_EQ(gifsicleInfo(folder / "t.gif").screen, row.dimensions);
    }
}

TEST(RenderTools, FailedWriteKeepsTheRecordingAndReleaseFreesIt) {
    const fs::path folder = test::makeTempDir("release");
    SessionContext context("1.0");
    context.addCompletedRecording(recording("rec-r"));

    // The parent folder is left uncreated, and the exact message below shows that the tool reports
    // this rather than making the folder.
    const std::string missing = (folder / "no-such-folder" / "out.gif").string();
    const std::string error = errorOf(RenderTools::renderGIF,
                                      json(R"({"session_id":"rec-r","output":")" + missing + "\"}"), context);
    EXPECT_EQ(error.rfind("Failed to write gif: ", 0), 0u) << error;
    // Named by the file asked for, not by the hidden part file written first.
    EXPECT_EQ(error, "Failed to write gif: the folder '" + (folder / "no-such-folder").string() + "' does not exist");
    const std::string apngError = errorOf(RenderTools::renderGIF,
                                          json(R"({"session_id":"rec-r","format":"apng","output":")" +
                                               (folder / "x" / "y.png").string() + "\"}"),
                                          context);
    // The prefix names the file type written, png, and not the format word apng that was passed
    // in.
    EXPECT_EQ(apngError.rfind("Failed to write png: ", 0), 0u) << apngError;
    // Two writes have failed by now and the recording is still there with no outputs noted, which
    // is what allows the successful renders below to use the same session.
    EXPECT_EQ(context.completedSessionIDs(), std::vector<std::string>{"rec-r"});
    EXPECT_TRUE(context.recentOutputs().empty());

    const std::string out = (folder / "kept.webp").string();
    const JSONValue first = RenderTools::renderGIF(
        json(R"({"session_id":"rec-r","format":"webp","output":")" + out + "\"}"), context);
    EXPECT_EQ(first["retained"], JSONValue(true));
    // The file is written from the frames and the recording is given up in the same call, so
    // retained is false here while the render just before reported true.
    const JSONValue last = RenderTools::renderGIF(
        json(R"({"session_id":"rec-r","release":true,"output":")" + (folder / "last.gif").string() + "\"}"),
        context);
    EXPECT_EQ(last["retained"], JSONValue(false));
    EXPECT_TRUE(context.completedSessionIDs().empty());
    // Notes about outputs outlive the recording they came from: both files are still listed after
    // its frames are gone.
    EXPECT_EQ(context.recentOutputs().size(), 2u);
    // Release through the render call leaves the same trace as a discard: a later render gets the
    // released message, and a later discard succeeds with discarded set to false.
    EXPECT_EQ(
        errorOf(RenderTools::renderGIF, json(R"({"session_id":"rec-r"})"), context),
        "Recording 'rec-r' was captured but its frames have been released - discarded via discard_recording, "
        "or evicted after 3 newer captures took its place. Re-record to render it again.");
    EXPECT_EQ(RenderTools::discardRecording(json(R"({"session_id":"rec-r"})"), context),
              json(R"({"session_id":"rec-r","discarded":false,"note":"Frames were already released."})"));
}

TEST(RenderTools, DeduplicationReportsTheFramesWritten) {
    const fs::path folder = test::makeTempDir("dedup");
    SessionContext context("1.0");
    CompletedRecording still = recording("rec-still", 64, 48, 10, 10);
    std::vector<TimestampedFrame> same;
    // Ten copies of the first picture, 0.1 s apart. They are gathered in a separate list because
    // each pass still reads from the recording's own frames, which are replaced after the loop.
    for (int i = 0; i < 10; ++i)
        same.emplace_back(still.frames.image(0), i / 10.0);
    still.frames = StoredFrames::keep(same);
    context.addCompletedRecording(still);
    const JSONValue result = RenderTools::renderGIF(
        json(R"({"session_id":"rec-still","transforms":{"deduplicate_frames":true},"output":")" +
             (folder / "d.gif").string() + "\"}"),
        context);
    // The exact number of frames kept is left open; what counts is that some were merged and that
    // the reply gives the number in the file, not the ten captured.
    EXPECT_LT(*result["frames"]->numberValue(), 10);
    EXPECT_EQ(result["frames"], JSONValue(gifsicleInfo(folder / "d.gif").images));
}

// ---- process_gif

// A GIF of `count` solid frames (alternating colours) of width × height, each shown `centiseconds`.
std::vector<uint8_t> gifBytes(int width, int height, int count, int centiseconds) {
    // Frames alternate between palette entries 0 and 1, red and blue, so no two neighbours are
    // equal and a tool cannot merge them. Delays are in hundredths of a second, as GIF stores
    // them: 3 is read back as 0.03 s.
    test::GIFFixture fixture;
    fixture.screenWidth = width;
    fixture.screenHeight = height;
    fixture.globalPalette = {{255, 0, 0}, {0, 0, 255}};
    for (int i = 0; i < count; ++i) {
        test::GIFFixtureImage image = test::solidGIFImage(0, 0, width, height, static_cast<uint8_t>(i % 2));
        image.delayCentiseconds = centiseconds;
        fixture.images.push_back(image);
    }
    return fixture.bytes();
}

// Reads each frame's delay in seconds through the project's decoder. It is used on .webp results
// as well as GIFs, so that decoder must accept both.
std::vector<double> delaysOf(const fs::path& file) {
    std::vector<double> delays;
    for (const ProcessedFrame& frame : GIFDecoder::decode(file).frames)
        delays.push_back(frame.delay);
    return delays;
}

TEST(ProcessGIF, SpeedDividesDelaysWithinTheFormatsBounds) {
    // The pictures are irrelevant here, so every frame is the same small black square and only the
    // delays vary.
    auto frames = [](std::vector<double> delays) {
        std::vector<ProcessedFrame> list;
        for (double delay : delays)
            list.push_back({test::solidBGRA(2, 2, {0, 0, 0, 255}), delay, std::nullopt});
        return list;
    };
    // The delay is divided by the speed and then held within limits that depend on the format. For
    // GIF and APNG, 0.03 / 2 = 0.015 is raised to 0.02, while WebP and MP4 keep 0.015. Slowing
    // down meets a ceiling of 10 s: 0.5 / 0.01 would be 50, and 6 / 0.5 would be 12.
    struct Row {
        double speed;
        OutputFormat format;
        std::vector<double> before;
        std::vector<double> after;
    } rows[] = {
        {2, OutputFormat::gif, {0.03, 0.1}, {0.02, 0.05}},
        {2, OutputFormat::apng, {0.03}, {0.02}},
        {2, OutputFormat::webp, {0.03, 0.1}, {0.015, 0.05}},
        {2, OutputFormat::mp4, {0.03}, {0.015}},
        {0.01, OutputFormat::gif, {0.5}, {10}},
        {0.5, OutputFormat::webp, {0.01, 6}, {0.02, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.speed) + " " + std::string(rawValue(row.format)));
        std::vector<double> after;
        for (const ProcessedFrame& frame : RenderTools::applySpeed(frames(row.before), row.speed, row.format))
            after.push_back(frame.delay);
        // The comparison below indexes both lists, so their lengths must agree first; it also
        // shows that changing speed drops no frame.
        ASSERT_EQ(after.size(), row.after.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_DOUBLE_EQ(after[i], row.after[i]);
    }
}

TEST(ProcessGIF, RewritesAFileWithTheEditsAsked) {
    const fs::path folder = test::makeTempDir("process");
    SessionContext context("1.0");
    // Without an output the result takes the input's name with the extension of the chosen format,
    // so a GIF is replaced in place and anim.GIF becomes anim.gif. Speeds of 0, -2 or a string
    // leave the delays alone, as does an idle threshold without a strategy. Halving 40x30 gives 15
    // rows by ratio, and the row expects 14.
    struct Row {
        const char* name;   // the input file, made fresh for each row
        std::string params; // without "input"
        const char* output; // the file written
        std::string dimensions;
        std::vector<double> delays; // of the output as decoded (gif and webp only)
    } rows[] = {
        // In place, looping forever, same frames and delays.
        {"anim.gif", "", "anim.gif", "40x30", {0.03, 0.03, 0.03, 0.03}},
        {"anim.gif", R"("speed":2)", "anim.gif", "40x30", {0.02, 0.02, 0.02, 0.02}},
        {"anim.gif", R"("speed":2,"format":"webp")", "anim.webp", "40x30", {0.015, 0.015, 0.015, 0.015}},
        {"anim.gif", R"("speed":1)", "anim.gif", "40x30", {0.03, 0.03, 0.03, 0.03}},
        {"anim.gif", R"("speed":0)", "anim.gif", "40x30", {0.03, 0.03, 0.03, 0.03}},
        {"anim.gif", R"("speed":-2)", "anim.gif", "40x30", {0.03, 0.03, 0.03, 0.03}},
        {"anim.gif", R"("speed":"2")", "anim.gif", "40x30", {0.03, 0.03, 0.03, 0.03}},
        {"anim", "", "anim.gif", "40x30", {0.03, 0.03, 0.03, 0.03}},
        {"anim.GIF", "", "anim.gif", "40x30", {0.03, 0.03, 0.03, 0.03}},
        {"anim.gif", R"("format":"apng")", "anim.png", "40x30", {}},
        // Resizing keeps every delay; a cap wider than the file leaves it.
        {"anim.gif", R"("max_width":20)", "anim.gif", "20x14", {0.03, 0.03, 0.03, 0.03}},
        {"anim.gif", R"("max_width":400,"output":"wide.gif")", "wide.gif", "40x30", {0.03, 0.03, 0.03, 0.03}},
        {"anim.gif", R"("idle_threshold":0.01)", "anim.gif", "40x30", {0.03, 0.03, 0.03, 0.03}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.params);
        // Each row starts with an empty folder, so a file left by the row before cannot be taken
        // for this row's output.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Declared inside the loop so that the old folder is restored at the end of each pass,
        // before the next one deletes this folder; the process is not left standing in a removed
        // directory.
        ScopedCurrentFolder here(folder);
        const std::vector<uint8_t> original = gifBytes(40, 30, 4, 3);
        test::writeFileBytes(folder / row.name, original);
        // The comma is added only when other arguments follow, because a trailing one would make
        // the JSON invalid.
        const std::string comma = row.params.empty() ? "" : ",";
        const JSONValue result = RenderTools::processGIF(
            json(std::string(R"({"input":")") + row.name + "\"" + comma + row.params + "}"), context);
        const fs::path written = folder / row.output;
        EXPECT_EQ(result["path"], JSONValue(written.string()));
        EXPECT_EQ(result["dimensions"], JSONValue(row.dimensions));
        EXPECT_EQ(result["frames"], JSONValue(4));
        EXPECT_EQ(result["size_mb"], JSONValue(static_cast<double>(fs::file_size(written)) / 1048576.0));
        EXPECT_EQ(context.recentOutputs().back().path, written.string());
        // When the result has a different name, the input must be unchanged byte for byte. When
        // the names agree the file was rewritten in place and there is nothing to compare.
        if (written != folder / row.name) {
            EXPECT_EQ(test::readFileBytes(folder / row.name), original);
        }
        // An empty list marks the APNG row, whose delays are not read back; its path, size and
        // frame count are still checked above.
        if (!row.delays.empty()) {
            const std::vector<double> delays = delaysOf(written);
            ASSERT_EQ(delays.size(), row.delays.size());
            for (std::size_t i = 0; i < delays.size(); ++i)
                EXPECT_NEAR(delays[i], row.delays[i], 1e-9) << i;
        }
        if (std::string(row.output).ends_with(".gif")) {
            EXPECT_EQ(gifsicleInfo(written).images, 4);
        }
    }
}

TEST(ProcessGIF, ResizingKeepsALongClosingPause) {
    const fs::path folder = test::makeTempDir("pause");
    test::GIFFixture fixture;
    fixture.screenWidth = 40;
    fixture.screenHeight = 30;
    fixture.globalPalette = {{255, 0, 0}, {0, 0, 255}};
    // Two short delays and a final one of 1.5 s. The colour index comes from the number of images
    // added so far, giving 0, 1, 0, so neighbouring frames differ.
    for (int centiseconds : {10, 10, 150}) {
        test::GIFFixtureImage image =
            test::solidGIFImage(0, 0, 40, 30, static_cast<uint8_t>(fixture.images.size() % 2));
        image.delayCentiseconds = centiseconds;
        fixture.images.push_back(image);
    }
    test::writeFileBytes(folder / "a.gif", fixture.bytes());
    SessionContext context("1.0");
    RenderTools::processGIF(json(R"({"input":")" + (folder / "a.gif").string() + R"(","max_width":20})"),
                            context);
    const std::vector<double> delays = delaysOf(folder / "a.gif");
    // Guards the index 2 below and shows that resizing kept all three frames. The long last delay
    // must come back whole, neither shortened nor spread over other frames.
    ASSERT_EQ(delays.size(), 3u);
    EXPECT_NEAR(delays[2], 1.5, 1e-9);
}

TEST(ProcessGIF, InputsThatCannotBeReadAndBadWidths) {
    const fs::path folder = test::makeTempDir("inputs");
    test::writeFileBytes(folder / "good.gif", gifBytes(8, 8, 2, 5));
    test::writeFileBytes(folder / "junk.gif", {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'});
    // One frame more than the 2000 the tool allows; at one pixel each, the count is the limit
    // being met and not the memory.
    test::writeFileBytes(folder / "many.gif", gifBytes(1, 1, 2001, 2));
    fs::create_directories(folder / "dir.gif");
    // A 4096 × 4096 screen with 40 one-pixel images: a small file whose frames, held whole as
    // the tool holds them, would take 2.5 GiB.
    {
        test::GIFFixture huge;
        huge.screenWidth = huge.screenHeight = 4096;
        huge.globalPalette = {{255, 0, 0}, {0, 0, 255}};
        // At four bytes a pixel, a full frame of 4096 x 4096 takes 64 MiB, and 40 of them make
        // 2560 MiB. Each image covers a single pixel, so the file itself stays tiny and its size
        // gives no hint of the cost.
        for (int i = 0; i < 40; ++i) huge.images.push_back(test::solidGIFImage(i, i, 1, 1, 1));
        test::writeFileBytes(folder / "huge.gif", huge.bytes());
    }
    SessionContext context("1.0");
    const std::string missing = (folder / "missing.gif").string();
    // The rows also fix the order of the steps: a missing file with a bad width reports the
    // missing file, while a readable file with the same width reports the width. A width of 0.9 is
    // cut to 0 and so refused.
    struct Row {
        std::string params;
        std::string error; // a prefix when it ends in "…"
    } rows[] = {
        {R"({})", "'input' parameter is required"},
        {R"({"input":5})", "'input' parameter is required"},
        {R"({"input":")" + missing + R"(","max_width":0.9})",
         "Failed to decode GIF: File not found: " + missing},
        {R"({"input":")" + (folder / "junk.gif").string() + "\"}",
         "Failed to decode GIF: Could not read GIF data."},
        {R"({"input":")" + (folder / "many.gif").string() + "\"}",
         "Failed to decode GIF: GIF has too many frames (more than 2000). Maximum allowed is 2000."},
        {R"({"input":")" + (folder / "dir.gif").string() + "\"}", "Failed to decode GIF: …"},
        {R"({"input":")" + (folder / "huge.gif").string() + "\"}",
         "Failed to decode GIF: Could not read GIF data."},
        {R"({"input":")" + (folder / "good.gif").string() + R"(","max_width":0.9})",
         "max_width must be greater than 0"},
        {R"({"input":")" + (folder / "good.gif").string() + R"(","max_width":-1e300})",
         "max_width must be greater than 0"},
        {R"({"input":")" + (folder / "good.gif").string() + R"(","output":")" +
             (folder / "none" / "x.webp").string() + R"(","format":"webp"})",
         "Failed to write webp: …"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        const std::string error = errorOf(RenderTools::processGIF, json(row.params), context);
        // The ellipsis takes several bytes in UTF-8, so its length is measured from the string
        // itself before it is cut off. What remains is compared as a prefix, for messages whose
        // ending is left open.
        if (row.error.ends_with("…"))
            EXPECT_EQ(error.rfind(row.error.substr(0, row.error.size() - std::string("…").size()), 0), 0u)
                << error;
        else
            EXPECT_EQ(error, row.error);
    }
    EXPECT_TRUE(context.recentOutputs().empty());
    // The rows that name good.gif were all refused or failed to write, and an edit without an
    // output replaces its input, so this confirms that the file can still be read with both
    // frames.
    EXPECT_EQ(delaysOf(folder / "good.gif").size(), 2u);
}

} // namespace
} // namespace movlark
