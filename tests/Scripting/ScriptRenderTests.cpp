/*
 * Checks how recorded segments become encoder input: which transforms a segment gets, which frame
 * rate, width and palette a render uses, where title cards and time maps appear, and how long each
 * frame is shown. Most tests build synthetic segments, put them and the settings into the context
 * of an EngineOnFakes, then call segmentTransforms or buildStitchedFrames and inspect the result.
 * Settings and segments must be in place before that call. Each row of a table gets a fresh
 * engine, so nothing set for one row reaches the next. Transform lists are compared as text
 * through describe, drawn pixels through boxOf.
 */
#include "EngineTestSupport.hpp"
#include "ScriptTestSupport.hpp"

#include "Audio/SyntheticAudioGenerator.hpp"
#include "Platform/Canvas.hpp"
#include "Processing/ElementHighlight.hpp"
#include "Processing/FauxTitleBar.hpp"
#include "Processing/FrameProcessor.hpp"
#include "Processing/ResolutionScaler.hpp"
#include "Processing/TitleBarCropper.hpp"
#include "Processing/ZoomTransform.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <numeric>
#include <typeinfo>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Frames are 8 pixels high, opaque red (the colour is given as blue, green, red, alpha) and 1/30 s
// apart, starting at 0. The window frame is the pixel size divided by the scale, so width 40 at
// scale 2 gives a 20 by 4 frame. A count of 0 gives a segment that exists but holds no picture,
// which the Failures test relies on.
RecordedSegment segmentOf(int frames, int width, bool region, double scale = 2.0) {
    RecordedSegment segment;
    for (int i = 0; i < frames; ++i)
        segment.frames.emplace_back(solidBGRA(width, 8, {0, 0, 200, 255}), i / 30.0);
    segment.isRegionCapture = region;
    segment.scaleFactor = scale;
    segment.windowFrame = {0, 0, width / scale, 8 / scale};
    return segment;
}

// "ResolutionScaler(800)"-style names of the transforms, in order.
std::vector<std::string> describe(const std::vector<std::shared_ptr<const FrameTransform>>& list) {
    std::vector<std::string> names;
    for (const auto& transform : list) {
        // Types with parameters worth comparing are matched first and print their values; a type
        // without a branch of its own falls through to its bare class name.
        if (auto* scaler = dynamic_cast<const ResolutionScaler*>(transform.get()))
            names.push_back("ResolutionScaler(" + std::to_string(scaler->maxWidth()) + ")");
        else if (auto* cropper = dynamic_cast<const TitleBarCropper*>(transform.get()))
            names.push_back("TitleBarCropper(" + std::to_string(cropper->titleBarHeight()) + ", " +
                            std::to_string(cropper->scaleFactor()).substr(0, 3) + ")");
        else if (auto* bar = dynamic_cast<const FauxTitleBar*>(transform.get()))
            names.push_back("FauxTitleBar(" + std::to_string(bar->titleBarHeight()) + ", " +
                            std::to_string(bar->scaleFactor()) + ")");
        else {
            // Through a reference to a polymorphic object typeid reports the dynamic type. Binding
            // the reference first also keeps the call of the pointer's operator* out of the typeid
            // operand, which some compilers warn about.
            const FrameTransform& each = *transform;
            std::string name = typeid(each).name();
            // Itanium names: "N7movlark14ElementHighlightE" -> "ElementHighlight"
            auto digits = name.find_first_of("0123456789", name.find("movlark") + 7);
            // The decimal number in front of a mangled name is its length. In
            // "N7movlark13ZoomTransformE" the search starts at index 9, just after the namespace;
            // the loop reads 1 and 3, which leaves length 13 and at 11, and substr(11, 13) is
            // "ZoomTransform". This holds for classes directly inside the namespace.
            std::size_t length = 0, at = digits;
            while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])))
                length = length * 10 + (name[at++] - '0');
            names.push_back(name.substr(at, length));
        }
    }
    return names;
}

// Each row compares the complete list for segment 0, order included, so a transform that is added,
// dropped or moved shows up as a failure.
TEST(ScriptRender, TransformListsFollowSettingsAndSegmentKind) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        std::vector<RecordedSegment> segments;
        std::vector<std::string> first; // the first segment's list
    };
    RecordedSegment framed = segmentOf(2, 40, false);
    // A title bar height on the segment takes the place of the 28 seen in the rows without one; an
    // explicit title-bar-height setting beats both.
    framed.titleBarHeight = 24;
    RecordedSegment highlighted = segmentOf(2, 40, false);
    // A marker holds its kind, its rectangle, its start and its duration in seconds.
    highlighted.demoEvents.push_back({DemoVisualEvent::Highlight{}, {0, 0, 5, 5}, 0, 1});
    RecordedSegment device = segmentOf(2, 40, true);
    device.isDeviceCapture = true;
    // Some rows differ from their neighbours in one detail that matters. The scale of 2.7 comes
    // out as 2 in the faux title bar, so it is cut off, not rounded. The 40 pixel window segments
    // still get a scaler for 800, while a device segment of the same width gets none. With two
    // segments the list is empty even though one segment alone would be scaled.
    const std::vector<Case> cases = {
        {"one window segment, defaults", {}, {segmentOf(2, 40, false)}, {"ResolutionScaler(800)"}},
        {"title bar cropped on a window",
         {{"include-title-bar", "false"}},
         {segmentOf(2, 40, false)},
         {"TitleBarCropper(28, 2.0)", "ResolutionScaler(800)"}},
        {"the window's own frame top",
         {{"include-title-bar", "false"}},
         {framed},
         {"TitleBarCropper(24, 2.0)", "ResolutionScaler(800)"}},
        {"the setting wins over the frame",
         {{"include-title-bar", "false"}, {"title-bar-height", "30"}},
         {framed},
         {"TitleBarCropper(30, 2.0)", "ResolutionScaler(800)"}},
        {"no cropping of a region",
         {{"include-title-bar", "false"}},
         {segmentOf(2, 40, true)},
         {"ResolutionScaler(800)"}},
        {"faux title bar instead of cropping",
         {{"include-title-bar", "false"}, {"faux-title-bar", "on"}},
         {segmentOf(2, 40, false, 2.7)},
         {"FauxTitleBar(28, 2)", "ResolutionScaler(800)"}},
        {"several segments leave scaling to the stitcher",
         {},
         {segmentOf(2, 40, false), segmentOf(2, 40, true)},
         {}},
        {"highlight without zoom", {}, {highlighted}, {"ElementHighlight", "ResolutionScaler(800)"}},
        {"a narrow device segment", {}, {device}, {}},
        {"capital-F chrome adds nothing; red fills (with black)",
         {{"chrome", "Faux"}, {"background", "red"}},
         {segmentOf(2, 40, true)},
         {"BackgroundFill", "ResolutionScaler(800)"}},
        {"idle strategy only by its names",
         {{"idle-strategy", "skip"}, {"deduplicate-frames", "yes"}},
         {segmentOf(2, 40, true)},
         {"ResolutionScaler(800)", "FrameDeduplicator"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        for (const auto& [key, value] : row.settings)
            e.engine.context().settings[key] = value;
        e.engine.context().segments = row.segments;
        // The arguments are the segment's index and the maximum width, which returns as the number
        // in ResolutionScaler(800).
        EXPECT_EQ(describe(e.engine.segmentTransforms(0, 800)), row.first);
    }
    // The highlight transform gets every marker, zooms included.
    EngineOnFakes e;
    // The zoom comes after the highlight in the list and before the scaling.
    highlighted.demoEvents.push_back({DemoVisualEvent::Zoom{2.0}, {0, 0, 5, 5}, 0, 1});
    e.engine.context().segments = {highlighted};
    EXPECT_EQ(describe(e.engine.segmentTransforms(0, 800)),
              (std::vector<std::string>{"ElementHighlight", "ZoomTransform", "ResolutionScaler(800)"}));

    // A zoom the browser made of the page is in the picture already: the picture is not zoomed
    // again, only the other markers are kept for it.
    RecordedSegment paged = segmentOf(2, 40, true);
    paged.demoEvents = {{DemoVisualEvent::Zoom{2.0, ZoomMode::page}, {0, 0, 5, 5}, 0, 1}};
    e.engine.context().segments = {paged};
    EXPECT_EQ(describe(e.engine.segmentTransforms(0, 800)), (std::vector<std::string>{"ResolutionScaler(800)"}));
    // The page zoom stays on the segment next to the new digital one, so the list must gain a zoom
    // built from the second marker alone.
    paged.demoEvents.push_back({DemoVisualEvent::Zoom{1.5, ZoomMode::digital}, {10, 10, 5, 5}, 2, 1});
    e.engine.context().segments = {paged};
    // The list is kept in a variable because the keyframes read below belong to a transform it
    // owns.
    const auto list = e.engine.segmentTransforms(0, 800);
    ASSERT_EQ(describe(list), (std::vector<std::string>{"ZoomTransform", "ResolutionScaler(800)"}));
    // The static_cast is valid because the assertion above has established that the first entry is
    // a ZoomTransform; it has to stay after that check.
    const auto& keyframes = static_cast<const ZoomTransform&>(*list[0]).keyframes();
    ASSERT_EQ(keyframes.size(), 1u);
    // 1.5 is the digital marker's scale; 2.0 here would mean the page zoom had been applied a
    // second time.
    EXPECT_EQ(keyframes[0].scale, 1.5);
}

// The smallest box holding the pixels that `is` picks, as (left, top, right, bottom); -1s when none.
std::array<int, 4> boxOf(const Image& image, const std::function<bool(uint8_t r, uint8_t g, uint8_t b)>& is) {
    // All four edges are inclusive, so a box 8 pixels wide has right - left == 7. Callers must
    // check for -1 before using the edges.
    std::array<int, 4> box{-1, -1, -1, -1};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Pixels come as blue, green, red, alpha, while the predicate takes red, green, blue.
            auto [b, g, r, a] = image.pixelBGRA(x, y);
            (void)a;
            if (!is(r, g, b)) continue;
            // Rows are visited from the top down, so the first hit fixes the top and the latest
            // hit is the bottom, but left and right need a real comparison. Hits at (5, 2) and
            // then (3, 4) give left 3, top 2, right 5, bottom 4.
            if (box[0] < 0 || x < box[0]) box[0] = x;
            if (box[1] < 0) box[1] = y;
            box[2] = std::max(box[2], x);
            box[3] = y;
        }
    return box;
}

TEST(ScriptRender, SmoothedCursorPointsAtTheSameElementThroughADigitalZoom) {
    // A grey window with a small red element at (296…303, 216…223) and the mouse resting on its
    // middle; a 2.5x zoom toward (240, 170) from 0.2 s to 0.7 s moves the element away from where
    // it was recorded.
    std::optional<Canvas> canvas = Canvas::create(400, 300);
    ASSERT_TRUE(canvas);
    canvas->fillRect({0, 0, 400, 300}, {0.6, 0.6, 0.6, 1});
    // The canvas counts y from the bottom edge and the image from the top. The square spans 76 to
    // 84 on the canvas, which is rows 216 to 223 of the image.
    canvas->fillRect({296, 300 - 224, 8, 8}, {1, 0, 0, 1});
    const Image picture = canvas->makeImage();

    RecordedSegment segment;
    for (double t : {0.0, 0.45, 1.0})
        segment.frames.emplace_back(picture, t);
    // The last frame has no successor to end it, so its duration is given: the recording runs to
    // 1.5 s, well past the end of the zoom at 0.7 s.
    segment.frames.back().duration = 0.5;
    // With the window at the origin and a scale of 1, mouse positions, marker rectangles and image
    // pixels share the same coordinates.
    segment.windowFrame = {0, 0, 400, 300};
    segment.scaleFactor = 1;
    segment.isRegionCapture = true;
    // Both events name the same place, so the pointer rests throughout, and the second lies beyond
    // the end of the recording. Any movement of the arrow in the output therefore comes from the
    // zoom.
    segment.events = {{InputEvent::MouseMove{300, 220}, 0}, {InputEvent::MouseMove{300, 220}, 2}};
    segment.demoEvents = {{DemoVisualEvent::Zoom{2.5}, {230, 160, 20, 20}, 0.2, 0.5}};

    EngineOnFakes e;
    e.engine.context().settings["cursor-smoothing"] = "true";
    e.engine.context().segments = {segment};
    const FrameProcessor processor{e.engine.segmentTransforms(0, 800)};
    const std::vector<ProcessedFrame> out = processor.process(segment.frames, segment.events, 30);
    // Three captured frames go in; more must come out, or the positions during the zoom's movement
    // would go unchecked.
    ASSERT_GT(out.size(), 3u) << "the zoom's movement is drawn frame by frame";

    double shownAt = 0;
    bool sawFullZoom = false;
    std::optional<std::array<int, 2>> arrowSize; // as drawn on the unzoomed first frame
    for (const ProcessedFrame& frame : out) {
        SCOPED_TRACE("frame at " + std::to_string(shownAt));
        shownAt += frame.delay;
        // The grey background is about 153 in each channel, so it satisfies neither this test for
        // red nor the one for black below.
        const auto element = boxOf(frame.image, [](uint8_t r, uint8_t g, uint8_t b) {
            return r > 200 && g < 60 && b < 60;
        });
        // The arrow's black body: its top-left corner is the tip.
        const auto arrow = boxOf(frame.image, [](uint8_t r, uint8_t g, uint8_t b) {
            return r < 40 && g < 40 && b < 40;
        });
        // A box of -1s would make the comparisons below meaningless, so a missing element or arrow
        // ends the test here.
        ASSERT_GE(element[0], 0);
        ASSERT_GE(arrow[0], 0) << "no cursor drawn";
        // The tip must lie within the element's box in every frame, including those where the zoom
        // is still moving.
        EXPECT_GE(arrow[0], element[0]);
        EXPECT_LE(arrow[0], element[2]);
        EXPECT_GE(arrow[1], element[1]);
        EXPECT_LE(arrow[1], element[3]);
        // The first frame sets the reference size. An arrow magnified along with the picture would
        // be 2.5 times as large at full zoom, far outside the tolerance of one pixel.
        if (!arrowSize) arrowSize = {arrow[2] - arrow[0], arrow[3] - arrow[1]};
        EXPECT_NEAR(arrow[2] - arrow[0], (*arrowSize)[0], 1) << "the arrow keeps its size";
        EXPECT_NEAR(arrow[3] - arrow[1], (*arrowSize)[1], 1) << "the arrow keeps its size";
        // At full zoom the 8 pixel element is 20 pixels wide, so its inclusive edges differ by 19;
        // unzoomed they differ by 7. The visible part is then 160 by 120 around (240, 170),
        // starting at (160, 110), so (300, 220) lands at ((300 - 160) * 2.5, (220 - 110) * 2.5) =
        // (350, 275).
        if (element[2] - element[0] >= 19) {
            sawFullZoom = true;
            // Zoomed 2.5x, the element's middle shows at (350, 275).
            EXPECT_NEAR(arrow[0], 350, 2);
            EXPECT_NEAR(arrow[1], 275, 2);
        }
    }
    // Without this the test could pass with the exact position never compared.
    EXPECT_TRUE(sawFullZoom);
}

TEST(ScriptRender, EncodingParameters) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        bool preview;
        std::vector<bool> regions; // one segment each
        PaletteStrategy palette;
        int fps;
        std::string firstLine;
    };
    // A palette setting that is absent differs from one that says auto: with a faux title bar on a
    // window, the first becomes per-frame and the second stays auto. Preview mode ignores the
    // rate, width and palette that are set.
    const std::vector<Case> cases = {
        {"defaults", {}, false, {false}, PaletteStrategy::auto_, 30, "Rendering 1 segment(s)..."},
        {"faux title bar on a window picks per-frame palettes",
         {{"faux-title-bar", "true"}},
         false,
         {false},
         PaletteStrategy::perFrame,
         30,
         "Rendering 1 segment(s)..."},
        {"an explicit auto is kept",
         {{"faux-title-bar", "true"}, {"palette-strategy", "auto"}},
         false,
         {false},
         PaletteStrategy::auto_,
         30,
         "Rendering 1 segment(s)..."},
        {"regions only keep auto",
         {{"faux-title-bar", "true"}},
         false,
         {true, true},
         PaletteStrategy::auto_,
         30,
         "Rendering 2 segment(s)..."},
        {"unknown palette text",
         {{"palette-strategy", "fancy"}},
         false,
         {true},
         PaletteStrategy::auto_,
         30,
         "Rendering 1 segment(s)..."},
        {"preview overrides the settings",
         {{"fps", "50"}, {"max-width", "1000"}, {"palette-strategy", "per-frame"}},
         true,
         {true},
         PaletteStrategy::global,
         10,
         "Preview mode: rendering at 10fps, 400px, global palette"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        for (const auto& [key, value] : row.settings)
            e.engine.context().settings[key] = value;
        // The segments are 900 pixels wide, more than either limit, so the width of the rendered
        // image shows whether 800 or 400 was applied.
        for (bool region : row.regions)
            e.engine.context().segments.push_back(segmentOf(3, 900, region, 1.0));
        e.engine.previewMode = row.preview;
        const ScriptEngine::StitchedRender render = e.engine.buildStitchedFrames();
        EXPECT_EQ(render.paletteStrategy, row.palette);
        EXPECT_EQ(render.fps, row.fps);
        // The first line of output is part of the expectation; in preview mode the preview notice
        // takes that place.
        EXPECT_EQ(e.lines().front(), row.firstLine);
        EXPECT_EQ(render.frames.image(0).width(), row.preview ? 400 : 800);
    }
}

TEST(ScriptRender, TitleCards) {
    struct Case {
        const char* name;
        std::optional<double> introDuration;
        std::optional<double> outroDuration;
        std::size_t introFrames, outroFrames;
    };
    // Frame counts are the duration times 30, with a minimum of one: 0.5 s gives 15, while 0.001 s
    // would give 0.03 and still yields 1. The titles are set in every row, so the first row shows
    // that a title without a duration adds nothing.
    const std::vector<Case> cases = {
        {"no duration, no intro", std::nullopt, std::nullopt, 0, 0},
        {"two seconds at 30 fps", 2.0, std::nullopt, 60, 0},
        {"too short still gives a frame", 0.001, 0.5, 1, 15},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        ScriptContext& c = e.engine.context();
        c.segments.push_back(segmentOf(3, 40, true));
        c.introTitle = "Hello";
        c.introDuration = row.introDuration;
        c.outroTitle = "Bye";
        c.outroDuration = row.outroDuration;
        const ScriptEngine::StitchedRender render = e.engine.buildStitchedFrames();
        // The recording contributes its 3 frames between the cards: the rows give 3, 63 and 19
        // frames in total.
        EXPECT_EQ(render.frames.size(), row.introFrames + 3 + row.outroFrames);
        double introSum = 0;
        for (std::size_t i = 0; i < row.introFrames; ++i)
            introSum += render.frames[i].delay;
        // The offset is compared with the delays of the intro frames actually made, not with the
        // requested duration, which a single minimum frame need not match.
        EXPECT_DOUBLE_EQ(render.introOffset, introSum);
        if (row.introFrames == 60) {
            EXPECT_NEAR(render.introOffset, 2.0, 1e-9);
        }
        const std::string transcript = e.transcript;
        // The message must appear exactly when there are intro frames; a line reporting 0 frames
        // would fail the first row.
        EXPECT_EQ(transcript.find("Added " + std::to_string(row.introFrames) + " intro frames") !=
                      std::string::npos,
                  row.introFrames > 0);
        // The frame right after the intro is the first recorded one, still 40 pixels wide: a
        // picture narrower than the limit is not enlarged.
        EXPECT_EQ(render.frames[row.introFrames].image.width(), 40);
    }
}

TEST(ScriptRender, TimeMapsOnlyForMP4WithSound) {
    struct Case {
        const char* name;
        std::string format;
        bool sound;
        std::size_t maps;
    };
    const std::vector<Case> cases = {
        {"gif", "gif", true, 0},
        {"mp4 without sound", "mp4", false, 0},
        {"mp4 with sound: one per segment, untouched ones too", "mp4", true, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        e.engine.context().settings["format"] = row.format;
        e.engine.context().segments = {segmentOf(3, 40, true), segmentOf(3, 40, true)};
        // Audio is matched to segments by index, so this list gets as many entries as there are
        // segments.
        e.engine.audioSegments.resize(2);
        // One segment has sound and the other is silent, yet the last row expects a map for both.
        if (row.sound) e.engine.audioSegments[1].micSamples = SyntheticAudioGenerator::sine(440, 0.1);
        EXPECT_EQ(e.engine.buildStitchedFrames().segmentTimeMaps.size(), row.maps);
    }
}

// Frames no transform touches reach the encoder as the captured images themselves.
TEST(ScriptRender, UntouchedFramesAreNotCopied) {
    EngineOnFakes e;
    // A narrow device segment gets an empty transform list, as the transform table shows, so
    // nothing has a reason to make new pixels.
    RecordedSegment device = segmentOf(3, 40, true);
    device.isDeviceCapture = true;
    e.engine.context().segments = {device};
    // Preview renders at 10 frames per second, which is where the last frame's 0.1 s comes from.
    // The earlier delays still follow the capture times, 1/30 s apart.
    e.engine.previewMode = true;
    const ScriptEngine::StitchedRender render = e.engine.buildStitchedFrames();
    ASSERT_EQ(render.frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(render.frames[i].image.sharesStorageWith(device.frames[i].image)) << i;
    EXPECT_NEAR(render.frames[0].delay, 1 / 30.0, 1e-9);
    EXPECT_DOUBLE_EQ(render.frames[2].delay, 0.1); // the last lasts one frame of the render rate
}

TEST(ScriptRender, Failures) {
    EngineOnFakes e;
    // With no segments the error comes before anything is printed, which the empty transcript
    // confirms.
    EXPECT_EQ(expectScriptError([&] { e.engine.buildStitchedFrames(); }).errorDescription(),
              "No segments to render");
    EXPECT_TRUE(e.transcript.empty());
    // A segment without frames passes the check for missing segments and fails later, once
    // processing has left nothing to encode.
    e.engine.context().segments.push_back(segmentOf(0, 40, true));
    EXPECT_EQ(expectScriptError([&] { e.engine.buildStitchedFrames(); }).errorDescription(),
              "No frames to encode after processing");
}

TEST(ScriptRender, RealDelayFrames) {
    std::vector<TimestampedFrame> frames;
    // The third time lies before the second on purpose, and each frame carries a source timestamp
    // 10 s later than its own time.
    for (double t : {0.0, 0.5, 0.4, 1.0})
        frames.emplace_back(solidBGRA(2, 2, {0, 0, 0, 255}), t, t + 10);
    const std::vector<ProcessedFrame> out = ScriptEngine::realDelayFrames(frames, 0.25);
    ASSERT_EQ(out.size(), 4u);
    // A delay is the gap to the next frame: 0.5 - 0, then 0.4 - 0.5, which is negative and becomes
    // 0, then 1.0 - 0.4. The last frame has no next one and takes the 0.25 passed in.
    const std::vector<double> delays{0.5, 0.0, 0.6, 0.25};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i].delay, delays[i], 1e-9);
        // Frames keep the order they came in, and the source timestamp is passed on instead of the
        // frame's own time.
        EXPECT_EQ(out[i].sourceTimestamp, frames[i].timestamp + 10);
    }
    EXPECT_TRUE(ScriptEngine::realDelayFrames({}, 0.1).empty());
}

} // namespace
} // namespace movlark::test
