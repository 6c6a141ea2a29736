// ScriptEngine rendering: every recorded segment through its transforms, the segments joined, the
// title cards around them.
#include "Scripting/ScriptEngine.hpp"

#include "Processing/BackgroundFill.hpp"
#include "Processing/ClickIndicator.hpp"
#include "Processing/CursorSmoother.hpp"
#include "Processing/ElementHighlight.hpp"
#include "Processing/FauxBrowserChrome.hpp"
#include "Processing/FauxTitleBar.hpp"
#include "Processing/FrameDeduplicator.hpp"
#include "Processing/FrameProcessor.hpp"
#include "Processing/IdleStrategy.hpp"
#include "Processing/InactivityCushion.hpp"
#include "Processing/KeystrokeBadge.hpp"
#include "Processing/PictureMotion.hpp"
#include "Processing/ResolutionScaler.hpp"
#include "Processing/SegmentStitcher.hpp"
#include "Processing/SpotlightEffect.hpp"
#include "Processing/TitleBarCropper.hpp"
#include "Processing/TitleCardRenderer.hpp"
#include "Processing/TypeSmoother.hpp"
#include "Processing/ZoomTransform.hpp"
#include "Driving/ScriptError.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace movlark {

namespace {

// Plans the frames of the final video without drawing most of them. buildStitchedFrames reads the
// settings, asks segmentTransforms for each segment's ordered chain of steps, and plans that chain
// through a FrameProcessor. The results are joined, or passed straight on when there is one
// segment, and then the intro and outro cards go around them. Delays and timestamps are settled up
// front, while pictures stay behind reader functions until something asks for them. The settings
// therefore have to be final, preview overrides included, before the first chain is built.
constexpr double spotlightDimAlpha = 0.5;
constexpr int previewFPS = 10;
constexpr int previewMaxWidth = 400;
constexpr std::int64_t defaultTitleBarHeight = 28;

// Settings are 64-bit, so a value too large for int saturates instead of wrapping: 5000000000
// becomes 2147483647.
int clampedInt(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A scale factor as a whole number of pixels per point: truncated, and kept within int.
int wholeScale(double scale) {
    // std::clamp lets NaN through and casting NaN to int is undefined, so a scale that is not
    // finite counts as 1. Finite ones lose their fraction: 2.75 gives 2, while 0.5 and negative
    // scales give 0.
    if (!std::isfinite(scale)) return 1;
    return static_cast<int>(
        std::clamp(std::trunc(scale), 0.0, static_cast<double>(std::numeric_limits<int>::max())));
}

// Keeps a missing key apart from an empty value; the palette choice in buildStitchedFrames depends
// on whether the script set the key at all.
std::optional<std::string> textSetting(const ScriptContext& context, const std::string& key) {
    auto found = context.settings.find(key);
    if (found == context.settings.end()) return std::nullopt;
    return found->second;
}

template <class T> bool hasEvent(const std::vector<DemoVisualEvent>& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const DemoVisualEvent& event) { return std::holds_alternative<T>(event.kind); });
}

} // namespace

// Each frame is shown until the next one's timestamp, so only the last needs its own duration or
// the fallback. Timestamps 0, 0.1 and 0.4 with a fallback of 0.1 and no duration give delays 0.1,
// 0.3 and 0.1. A timestamp that goes backwards gives 0, not a negative delay.
std::vector<double> ScriptEngine::realDelays(const std::vector<TimestampedFrame>& frames, double fallback) {
    std::vector<double> delays;
    delays.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The last frame holds until the recording stopped when the capture says so.
        double delay = frames[i].duration.value_or(fallback);
        if (i + 1 < frames.size()) {
            const double gap = frames[i + 1].timestamp - frames[i].timestamp;
            delay = gap >= 0 ? gap : 0; // also 0 for NaN
        }
        delays.push_back(delay);
    }
    return delays;
}

std::vector<ProcessedFrame> ScriptEngine::realDelayFrames(const std::vector<TimestampedFrame>& frames,
                                                          double fallback) {
    const std::vector<double> delays = realDelays(frames, fallback);
    std::vector<ProcessedFrame> out;
    out.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        out.push_back({frames[i].image, delays[i], frames[i].sourceTimestamp});
    return out;
}

// Order matters: a later step works on the picture the earlier ones left. An empty list is a valid
// result, and buildStitchedFrames then keeps the recorded frames as they are. An index past the
// last segment throws from at().
std::vector<std::shared_ptr<const FrameTransform>> ScriptEngine::segmentTransforms(std::size_t index,
                                                                                   int maxWidth) const {
    const RecordedSegment& segment = context_.segments.at(index);
    const ScriptContext& c = context_;
    std::vector<std::shared_ptr<const FrameTransform>> list;

    const std::optional<std::string> background = textSetting(c, "background");
    if (background && !background->empty()) list.push_back(std::make_shared<BackgroundFill>(*background));
    if (!segment.effects.empty())
        list.push_back(std::make_shared<SpotlightEffect>(segment.effects, spotlightDimAlpha));
    if (hasEvent<DemoVisualEvent::Highlight>(segment.demoEvents))
        list.push_back(
            std::make_shared<ElementHighlight>(segment.demoEvents, segment.windowFrame, segment.scaleFactor));
    // A page zoom is in the recorded picture already (the browser zoomed the page and scrolled
    // the element to the middle); zooming the picture again would enlarge it twice, toward where
    // the element was before the page moved.
    std::vector<DemoVisualEvent> pictureZooms;
    for (const DemoVisualEvent& event : segment.demoEvents)
        if (const auto* zoom = std::get_if<DemoVisualEvent::Zoom>(&event.kind);
            zoom && zoom->mode == ZoomMode::digital)
            pictureZooms.push_back(event);
    // The cursor and the click rings are drawn over the zoomed picture at their own size, so they
    // follow the zoom to the content they point at.
    PictureMotion zoomMotion;
    // Without a digital zoom, zoomMotion stays an empty function, and the cursor and click steps
    // below are handed it in that state.
    if (!pictureZooms.empty()) {
        auto zoom = std::make_shared<ZoomTransform>(pictureZooms, segment.windowFrame, segment.scaleFactor);
        // The lambda holds its own shared_ptr copy, so the motion stays usable after the list
        // takes over `zoom` on the next line. Creating it after that move would capture null.
        zoomMotion = [zoom](double t, Point pixel, Size size) { return zoom->pictureToOutput(t, pixel, size); };
        list.push_back(std::move(zoom));
    }
    if (c.boolSetting("cursor-smoothing", false) && !segment.isDeviceCapture)
        list.push_back(std::make_shared<CursorSmoother>(segment.windowFrame, segment.scaleFactor, zoomMotion));
    if (c.boolSetting("click-indicators", false))
        list.push_back(std::make_shared<ClickIndicator>(segment.windowFrame, segment.scaleFactor, zoomMotion));
    if (textSetting(c, "chrome") == "faux" && segment.isBrowserContent) {
        const auto& typing = segment.chromeTyping;
        list.push_back(std::make_shared<FauxBrowserChrome>(
            FauxChromeStyle::faux, segment.chromeURL.value_or(""), segment.scaleFactor,
            typing ? std::optional<std::string>(typing->url) : std::nullopt, typing ? typing->start : 0,
            typing ? typing->duration : 0));
    }

    // The frame's own title bar height when the window manager reported one, unless the script
    // says otherwise.
    const std::int64_t recordedHeight = segment.titleBarHeight
                                            ? static_cast<std::int64_t>(std::llround(*segment.titleBarHeight))
                                            : defaultTitleBarHeight;
    // A height set by the script wins. Otherwise a reported 36.5 is rounded to 37, and with no
    // report the default of 28 applies.
    const int titleBarHeight = clampedInt(c.intSetting("title-bar-height", recordedHeight));
    const bool fauxTitleBar = c.boolSetting("faux-title-bar", false);
    if (!segment.isRegionCapture && fauxTitleBar)
        list.push_back(std::make_shared<FauxTitleBar>(titleBarHeight, wholeScale(segment.scaleFactor),
                                                      textSetting(c, "faux-title-bar-title").value_or("")));
    // Drawing a title bar and cropping the recorded one exclude each other, and drawing wins when
    // both are asked for. A region capture gets neither.
    if (!segment.isRegionCapture && !fauxTitleBar && !c.boolSetting("include-title-bar", true))
        list.push_back(std::make_shared<TitleBarCropper>(titleBarHeight, segment.scaleFactor));

    // With several segments the stitcher is given maxWidth instead, so scaling is a step here only
    // for a lone segment. A device capture already narrow enough is left alone: at a limit of 800
    // a 390-pixel picture passes through, but a 600-pixel one is still scaled for the 400-pixel
    // preview. A device capture without frames counts as width 0 and gets no scaler.
    if (c.segments.size() == 1) {
        const int firstWidth = segment.frames.empty() ? 0 : segment.picture(0).width();
        if (!(segment.isDeviceCapture && firstWidth <= maxWidth))
            list.push_back(std::make_shared<ResolutionScaler>(maxWidth));
    }
    if (c.boolSetting("keystroke-badges", false)) list.push_back(std::make_shared<KeystrokeBadge>());
    if (c.boolSetting("type-smoothing", false)) list.push_back(std::make_shared<TypeSmoother>());
    // An unknown strategy name adds no step and does not fail the render.
    if (auto idle = textSetting(c, "idle-strategy"))
        if (auto strategy = idleStrategyFromRawValue(*idle))
            list.push_back(
                std::make_shared<InactivityCushion>(*strategy, c.doubleSetting("idle-threshold", 2.0)));
    // Goes last, so that it is given the frames as all the earlier steps left them.
    if (c.boolSetting("deduplicate-frames", false)) list.push_back(std::make_shared<FrameDeduplicator>());
    return list;
}

ScriptEngine::StitchedRender ScriptEngine::buildStitchedFrames() {
    const ScriptContext& c = context_;
    if (c.segments.empty()) throw ScriptError::runtimeError(0, "No segments to render");

    StitchedRender render;
    render.fps = recordingFPS(0);
    int maxWidth = clampedInt(c.intSetting("max-width", 800));
    const double transition = c.doubleSetting("transition", 0.3);
    render.loopCount = c.intSetting("loop-count", 0);
    // Stays optional so that an explicit `auto` differs from no setting: only when the key is
    // missing may a drawn title bar switch the strategy to perFrame below. An unknown name is read
    // as auto but still counts as set.
    const std::optional<std::string> paletteText = textSetting(c, "palette-strategy");
    render.paletteStrategy =
        paletteStrategyFromRawValue(paletteText.value_or("auto")).value_or(PaletteStrategy::auto_);
    const bool anyWindow =
        std::any_of(c.segments.begin(), c.segments.end(),
                    [](const RecordedSegment& segment) { return !segment.isRegionCapture; });
    // A drawn title bar has few colours of its own; one shared palette would starve the window.
    if (c.boolSetting("faux-title-bar", false) && anyWindow &&
        render.paletteStrategy == PaletteStrategy::auto_ && !paletteText)
        render.paletteStrategy = PaletteStrategy::perFrame;
    // Comes after the settings are read, so preview wins even over an explicit palette, and before
    // the chains, the stitcher and the cards use the width or frame rate.
    if (previewMode) {
        maxWidth = previewMaxWidth;
        render.paletteStrategy = PaletteStrategy::global;
        render.fps = previewFPS;
        print("Preview mode: rendering at " + std::to_string(previewFPS) + "fps, " +
              std::to_string(previewMaxWidth) + "px, global palette");
    }
    print("Rendering " + std::to_string(c.segments.size()) + " segment(s)...");

    // Every segment's frames are planned here and drawn only when the encoder (or the stitcher)
    // reads them, from the pictures the recording kept compressed: a long recording is never held
    // decoded.
    std::vector<RecordedSegment> working = c.segments;
    // An entry stays empty when its segment has no transforms; segmentFrames below takes that as
    // the sign to read from `working` instead.
    std::vector<FrameList> processed(c.segments.size());
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
        FrameProcessor processor{segmentTransforms(i, maxWidth)};
        if (processor.transforms.empty()) continue;
        const RecordedSegment& segment = c.segments[i];
        FrameList out =
            processor.render(segment.frames, segment.pictureReader(), segment.events, segment.fps);
        // Only the copy in `working` is rewritten; `segment` still refers to the untouched
        // recording in the context.
        RecordedSegment& entry = working[i];
        entry.frames.clear();
        entry.frames.reserve(out.size());
        std::vector<double> delays;
        delays.reserve(out.size());
        double runningTime = 0;
        for (std::size_t k = 0; k < out.size(); ++k) {
            // The timestamps are rebuilt from the processed delays: 0.1, 0.3 and 0.2 put the
            // frames at 0, 0.1 and 0.4. The image is left blank because `pictures` supplies it by
            // the same index.
            entry.frames.emplace_back(Image(), runningTime, out.sourceTimestamp(k).value_or(runningTime));
            delays.push_back(out.delay(k));
            runningTime += out.delay(k);
        }
        // Captures a copy of the list, so the reader stays valid after `out` is moved into
        // `processed` below.
        entry.pictures = [out](std::size_t k) { return out.image(k); };
        // The delays travel along because the timestamps alone cannot tell how long the last frame
        // is held.
        entry.frameDelays = std::move(delays);
        // segmentTransforms has already turned these into steps, so the copy handed to the
        // stitcher must not carry them again.
        entry.effects.clear();
        entry.demoEvents.clear();
        processed[i] = std::move(out);
    }

    const bool mp4 = outputFormat() == OutputFormat::mp4;
    const bool heard = std::any_of(audioSegments.begin(), audioSegments.end(),
                                   [](const CapturedAudio& audio) { return !audio.isEmpty(); });
    // In every other case segmentTimeMaps stays empty.
    const bool timeMapsNeeded = mp4 && heard;
    const double fallbackDelay = 1.0 / render.fps;
    // Gives one segment's frames, processed or as recorded. If a chain dropped every frame, the
    // rewritten entry has none either, so the result is empty rather than the raw recording.
    auto segmentFrames = [&](std::size_t i) {
        if (!processed[i].empty()) return processed[i];
        const RecordedSegment& segment = working[i];
        std::vector<std::optional<double>> sources;
        sources.reserve(segment.frames.size());
        for (const TimestampedFrame& frame : segment.frames)
            sources.push_back(frame.sourceTimestamp);
        return FrameList::readOnDemand(segment.pictureReader(), realDelays(segment.frames, fallbackDelay),
                                       std::move(sources));
    };

    FrameList content;
    if (c.segments.size() == 1) {
        content = segmentFrames(0);
        render.segmentStarts = {0};
        if (timeMapsNeeded) render.segmentTimeMaps.push_back(TimeMap::build(content));
    } else {
        content = SegmentStitcher().stitchOnDemand(working, maxWidth, transition, render.fps,
                                                   &render.segmentStarts);
        // Each map covers its segment alone, before joining, and is stored at the segment's index.
        if (timeMapsNeeded)
            for (std::size_t i = 0; i < c.segments.size(); ++i)
                render.segmentTimeMaps.push_back(TimeMap::build(segmentFrames(i)));
    }
    if (content.empty()) throw ScriptError::runtimeError(0, "No frames to encode after processing");

    // Draws one real frame to learn the size after scaling and added bars, so the cards match the
    // content. The check above guarantees that frame 0 exists.
    const Image firstContent = content.image(0);
    const int cardWidth = firstContent.width();
    const int cardHeight = firstContent.height();
    const Color background = TitleCardRenderer::parseHexColor(textSetting(c, "intro-bg").value_or("#1a1a2e"));
    const Color title = TitleCardRenderer::parseHexColor(textSetting(c, "intro-fg").value_or("#ffffff"));
    const Color subtitle =
        TitleCardRenderer::parseHexColor(textSetting(c, "intro-subtitle-fg").value_or("#aaaaaa"));
    const double fontSize = static_cast<double>(c.intSetting("intro-font-size", 48));
    auto card = [&](const std::string& text, const std::optional<std::string>& below, double duration) {
        return TitleCardRenderer::renderFrames(text, below, duration, render.fps, cardWidth, cardHeight,
                                               background, title, subtitle, fontSize);
    };

    if (c.introTitle && c.introDuration) {
        std::vector<ProcessedFrame> intro = card(*c.introTitle, c.introSubtitle, *c.introDuration);
        if (!intro.empty()) {
            // Sums the delays of the frames really made, not the requested duration, and must run
            // before `intro` is moved away. segmentStarts was set without the intro, so this
            // offset is kept separately.
            for (const ProcessedFrame& frame : intro)
                render.introOffset += frame.delay;
            print("Added " + std::to_string(intro.size()) + " intro frames");
            render.frames = FrameList(std::move(intro));
        }
    }
    // Without an intro, render.frames is still empty here and the result is just the content.
    render.frames = render.frames.appending(content);
    if (c.outroTitle && c.outroDuration) {
        std::vector<ProcessedFrame> outro = card(*c.outroTitle, c.outroSubtitle, *c.outroDuration);
        if (!outro.empty()) {
            print("Added " + std::to_string(outro.size()) + " outro frames");
            render.frames = render.frames.appending(FrameList(std::move(outro)));
        }
    }
    render.frameDiffing = c.boolSetting("frame-diffing", false);
    return render;
}

} // namespace movlark
