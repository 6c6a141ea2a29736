// ScriptEngine recording: `capture-window`, `record` and the end of a recording, which turns what
// was captured into a segment on one clock.
#include "Scripting/ScriptEngine.hpp"
#include "Scripting/SecondsText.hpp"

#include "Audio/AudioCaptureResolution.hpp"
#include "Capture/SimulatorSession.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Driving/ClientSideTitleBar.hpp"
#include "Driving/ScriptError.hpp"
#include "Platform/ArgumentTexts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace movlark {

namespace {

// The largest 32-bit unsigned value, which a double holds exactly. It bounds a number before the
// cast to uint32_t.
constexpr double largestWindowNumber = 4294967295.0;

// A coordinate or size as a start line writes it: the fraction dropped toward zero. Values no
// 64-bit whole number holds are written as the C library writes them.
std::string wholeText(double value) {
    const double truncated = std::trunc(value);
    // The limits lie just inside the int64_t range of about 9.22e18, so the cast is defined. Going
    // through an integer also turns -0.5, truncated to minus zero, into "0" instead of "-0".
    if (std::isfinite(truncated) && truncated >= -9.2e18 && truncated <= 9.2e18)
        return std::to_string(static_cast<std::int64_t>(truncated));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", truncated);
    return buffer;
}

// A rectangle at 10.9, 20 with size 640 by 480 reads "10,20 640×480".
std::string rectText(const Rect& rect) {
    return wholeText(rect.x) + "," + wholeText(rect.y) + " " + wholeText(rect.width) + "\u00D7" +
           wholeText(rect.height);
}

// A decimal whole number 0…4294967295 written with ASCII digits only.
std::optional<std::uint32_t> parseWindowNumber(const std::string& text) {
    // Ten digits are enough for 4294967295, and a ten-digit number cannot overflow the 64-bit sum
    // below.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Catches ten-digit numbers past the limit, such as 4294967296.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Null references are skipped, so the track can hold fewer entries than the input.
AudioTrack trackOf(const std::vector<AudioSampleBufferRef>& buffers) {
    AudioTrack track;
    track.reserve(buffers.size());
    for (const AudioSampleBufferRef& buffer : buffers)
        if (buffer) track.push_back(*buffer);
    return track;
}

} // namespace

// Prefers the name stored for this window in `scriptWindowNames`, then the window's application
// name, then "ID" and its number.
void ScriptEngine::watchRecordedWindow(const CaptureWindow& window) {
    auto named = scriptWindowNames.find(window.windowID);
    nameWindow(window.windowID, named != scriptWindowNames.end()
                                    ? named->second
                                    : window.applicationName.value_or("ID " + std::to_string(window.windowID)));
}

int ScriptEngine::recordingFPS(std::int64_t line) const {
    // Every `set` checks it; a context filled otherwise gets the same check here.
    auto stored = context_.settings.find("fps");
    // Without a setting the rate is 30 and there is nothing to check.
    if (stored == context_.settings.end()) return 30;
    checkSettingValue("fps", stored->second, line);
    return static_cast<int>(context_.intSetting("fps", 30));
}

// The resolved text must consist of digits alone, so "-3" and "12.5" are errors here.
// `executeCaptureWindow` is looser: it resolves to a double and drops the fraction.
std::uint32_t ScriptEngine::recordWindowNumber(const ScriptValue& value, std::int64_t line) const {
    const std::string text = context_.resolve(value, line);
    if (auto number = parseWindowNumber(text)) return *number;
    throw ScriptError::runtimeError(line, "Invalid window ID: " + text);
}

void ScriptEngine::executeCaptureWindow(const WindowTarget& target, const std::optional<std::string>& bindTo,
                                        std::int64_t line) {
    WindowMatch match;
    if (auto* byApp = target.as<WindowTarget::AppName>()) {
        const std::string app = context_.resolve(byApp->app, line);
        match = windowManager->findWindow(app);
        print("Captured window for " + app + " (ID: " + std::to_string(match.windowID) + ")");
        nameWindow(match.windowID, app);
    } else {
        const auto& byID = std::get<WindowTarget::WindowID>(target.value);
        // A value of 12.9 selects window 12. The negated range test below also refuses NaN, which
        // must not reach the cast.
        const double number = std::trunc(context_.resolveDouble(byID.id, line));
        if (!(number >= 0 && number <= largestWindowNumber))
            throw ScriptError::runtimeError(line, "Invalid window ID: " + context_.resolve(byID.id, line));
        match = windowManager->findWindowByID(static_cast<std::uint32_t>(number));
        print("Captured window ID " + std::to_string(match.windowID));
    }
    // Binds the variable once a match is at hand, replacing an earlier value of the same name.
    if (bindTo) context_.variables.insert_or_assign(*bindTo, ScriptVariableValue::windowID(match.windowID));
    const CaptureWindow window = windowManager->resolveWindow(match.windowID);
    lastCapturedAppName = window.applicationName;
    // A window without an application name clears the process ID too, so an earlier window's
    // process is not left behind.
    lastCapturedPID = window.applicationName ? window.processID : std::nullopt;
}

// The result can differ from what the statement asked for, because the output format takes part in
// the choice. The note, when there is one, is printed as a warning and the run goes on, so callers
// must use the returned source and not the requested one.
std::optional<AudioSource> ScriptEngine::resolveAudioSource(std::optional<AudioSource> requested,
                                                            std::int64_t line) {
    const OutputFormat format = outputFormat();
    const AudioCaptureResolution resolution = resolveForCapture(requested, format);
    if (resolution.note) print("Warning: line " + std::to_string(line) + resolution.note->warningSuffix());
    return resolution.source;
}

void ScriptEngine::executeRecord(const RecordTarget& target, std::optional<double> duration, bool continues,
                                 std::optional<AudioSource> audio, std::int64_t line) {
    // Both checks come before the running recording is stopped, so a statement they reject by
    // throwing leaves that recording as it was.
    checkRecordDuration(duration, line);
    checkRecordedArea(
        target,
        [&](const ScriptValue& value) -> std::optional<double> {
            return context_.resolveDouble(value, line);
        },
        line);
    // There is a single set of active fields, so an earlier recording is first finished into its
    // own segment.
    stopActiveRecording(line);
    // Another run driving this display first: wait for it here, before anything is recorded,
    // rather than at the first input with the recording running. An interrupt ends the wait and
    // the run goes on to its end without this recording.
    if (scriptSendsInput && !inputSimulator->holdDisplay([this] { return stopRequested(); })) return;

    const bool isSimulator = target.as<RecordTarget::Simulator>() != nullptr;
    // The simulator branch does not use the rate, so the fps setting is neither read nor checked
    // for it.
    const int fps = isSimulator ? 0 : recordingFPS(line);
    const bool showCursor = context_.boolSetting("show-cursor", true);
    const bool cursorSmoothing = context_.boolSetting("cursor-smoothing", false);

    const std::optional<AudioSource> source = resolveAudioSource(audio, line);
    const bool captureSystemAudio = source && includesSystem(*source);
    // Set from the resolved source, before the microphone is tried. If the microphone then fails,
    // the segment still says that sound was requested.
    activeSoundRequested = source.has_value();
    ScriptCapture& capture = *platform_.capture;
    if (source && includesMic(*source)) {
        std::shared_ptr<ScriptMicrophone> microphone = capture.makeMicrophone();
        try {
            microphone->start();
            // Stored after `start()` has succeeded, so a microphone that threw is not asked for
            // samples later.
            activeAudioRecorder = std::move(microphone);
        } catch (const std::exception& error) {
            print("Warning: line " + std::to_string(line) + ": microphone capture failed (" + error.what() +
                  "); continuing without mic audio");
            activeAudioRecorder.reset();
        }
    }

    std::shared_ptr<ScriptEventCapture> events = capture.makeEventCapture();
    // Input capture and microphone start ahead of the picture, so nothing at the beginning is
    // missed. `stopActiveRecording` later moves the events onto the picture's clock.
    events->start(); // without input access it simply collects nothing
    activeEventCapture = std::move(events);

    // The zero for times the engine takes itself: effects, demo events, synthetic cursor events
    // and typing.
    recordingStartTime = platform_.clock->now();
    segmentTargetDuration = duration;
    // Drops what was added since the last reset, which would otherwise end up in this segment.
    segmentEffects.clear();
    segmentDemoEffects.clear();
    syntheticCursor.events.clear();
    context_.chromeTyping.reset();

    const std::string during = duration ? " for " + oneDecimal(*duration) + "s" : "";
    if (auto* window = target.as<RecordTarget::Window>()) {
        const std::uint32_t number = recordWindowNumber(window->window, line);
        // The browser's content is tried first. A false result means no recorder was started, so
        // the whole window can be recorded here instead.
        if (!startBrowserContentRecording(number, fps, showCursor, cursorSmoothing, captureSystemAudio,
                                          during)) {
            // A whole window's title bar may be cropped or replaced at render time.
            const CaptureWindow found = withClientSideTitleBar(windowManager->resolveWindow(number));
            ScriptCapture::WindowRequest request{
                found, fps, showCursor, cursorSmoothing, std::nullopt, std::nullopt, captureSystemAudio};
            activeRecorder = capture.startWindowRecorder(request);
            activeWindow = found;
            watchRecordedWindow(found);
            activeAppName = found.applicationName.value_or("Unknown");
            activeIsRegionCapture = false;
            activeIsBrowserContent = false;
            inputSimulator->targetPID = found.applicationName ? found.processID : std::nullopt;
            print("Recording " + *activeAppName + " (ID: " + std::to_string(number) + ")" + during + "...");
        }
    } else if (auto* crop = target.as<RecordTarget::WindowCrop>()) {
        const std::uint32_t number = recordWindowNumber(crop->window, line);
        const Rect cropRect{context_.resolveDouble(crop->x, line), context_.resolveDouble(crop->y, line),
                            context_.resolveDouble(crop->w, line), context_.resolveDouble(crop->h, line)};
        const CaptureWindow found = windowManager->resolveWindow(number);
        ScriptCapture::WindowRequest request{found,    fps,          showCursor,        cursorSmoothing,
                                             cropRect, std::nullopt, captureSystemAudio};
        activeRecorder = capture.startWindowRecorder(request);
        activeWindow = found;
        watchRecordedWindow(found);
        activeAppName = found.applicationName.value_or("Unknown");
        // Read from the started recorder and not from `cropRect`, so the segment gets the frame
        // the recorder reports as in effect.
        activeRegionFrame = activeRecorder->effectiveFrame();
        activeIsRegionCapture = true;
        inputSimulator->targetPID = found.applicationName ? found.processID : std::nullopt;
        print("Recording " + *activeAppName + " crop " + rectText(cropRect) + during + "...");
    } else if (auto* region = target.as<RecordTarget::Region>()) {
        const Rect rect{context_.resolveDouble(region->x, line), context_.resolveDouble(region->y, line),
                        context_.resolveDouble(region->w, line), context_.resolveDouble(region->h, line)};
        ScriptCapture::RegionRequest request{rect, fps, showCursor, cursorSmoothing, captureSystemAudio};
        activeRecorder = capture.startRegionRecorder(request);
        // No window belongs to a region, so `activeWindow` and `activeAppName` are not set and the
        // segment takes this rectangle as its frame.
        activeRegionFrame = rect;
        activeIsRegionCapture = true;
        print("Recording region " + rectText(rect) + during + "...");
    } else {
        // The remaining kind of target; std::get throws if the variant holds something else.
        executeRecordSimulator(std::get<RecordTarget::Simulator>(target.value).device, duration, line);
    }

    // A continuing recording returns at once and runs on beside the following statements, which is
    // when dialogs may need watching. Otherwise a duration is waited out here and the segment
    // closed. With neither, the recording stays open until a later call stops it.
    if (continues) {
        if (context_.settings.contains("on-dialog")) startDialogWatchdog();
        return;
    }
    if (duration) {
        recordingWait(*duration, duration);
        stopActiveRecording(line);
    }
}

// Records just the page area of the window when a DevTools driver is connected. The false returns
// all come before a recorder is started, so the caller can fall back without undoing a capture.
// `activeWindow` is left unset on success: the segment's frame is the page's rectangle, not the
// window's.
bool ScriptEngine::startBrowserContentRecording(std::uint32_t number, int fps, bool showCursor,
                                                bool cursorSmoothing, bool captureSystemAudio,
                                                const std::string& during) {
    if (!cdpDriver) return false;
    CaptureWindow found;
    try {
        found = windowManager->resolveWindow(number);
    } catch (const CancellationError&) {
        // Rethrown apart from the handler below, which would turn a cancellation into an ordinary
        // fallback and let the recording start.
        throw;
    } catch (const std::exception&) {
        return false; // the plain window capture looks again and reports what it finds
    }
    // The page is measured against the window's client area (below the decoration's title bar);
    // the recorder's source rectangle counts from the frame's top-left.
    cdpDriver->calibrate(clientRect(found.frame, found.titleBarHeight));
    const std::optional<CDPCalibration> calibration = cdpDriver->calibration();
    if (!calibration) return false;
    const Rect content = calibration->contentRect();
    const double width = content.width;
    const double height = content.height;
    // Moves the page from screen coordinates to frame coordinates: content at 110, 180 in a frame
    // at 100, 100 gives a source at 10, 80.
    const Rect source{content.x - found.frame.x, content.y - found.frame.y, width, height};
    ScriptCapture::WindowRequest request{found,        fps,    showCursor,        cursorSmoothing,
                                         std::nullopt, source, captureSystemAudio};
    activeRecorder = platform_.capture->startWindowRecorder(request);
    activeRegionFrame = content;
    activeIsRegionCapture = true;
    activeIsBrowserContent = true;
    print("Recording browser content " + wholeText(width) + "\u00D7" + wholeText(height) + during + "...");
    return true;
}

void ScriptEngine::startDialogWatchdog() {
    // Ends a watchdog that is still running before its owner is replaced, so there is one at a
    // time.
    endDialogWatchdog();
    // `at` throws when the setting is missing, so callers check for it first, as `executeRecord`
    // does.
    const std::string& text = context_.settings.at("on-dialog");
    std::optional<std::string> button;
    // The word "cancel" leaves the button empty; other text is passed on as the button's name.
    if (text != "cancel") button = text;
    dialogWatchdog = std::make_unique<ScriptDialogWatchdog>(windowManager, activeAppName, button, quiet_);
}

// May be called when no watchdog exists, which lets the stop and cleanup paths call it
// unconditionally.
void ScriptEngine::endDialogWatchdog() {
    if (!dialogWatchdog) return;
    dialogWatchdog->stop();
    dialogWatchdog.reset();
}

// Closes the active recording into one segment and one matching audio entry. The sources are
// stopped and drained first, then their times are moved onto the picture's clock, and the active
// state is cleared at the end. Without a recorder it merely ends the watchdog, so it can be called
// when nothing is running.
void ScriptEngine::stopActiveRecording(std::int64_t) {
    endDialogWatchdog();
    if (!activeRecorder) return;

    // Kept compressed: rendering decodes each picture when it draws the frames that show it.
    StoredFrames kept = activeRecorder->stopAndKeepFrames();
    const double scaleFactor = activeRecorder->scaleFactor();
    CapturedAudio audio;
    audio.soundRequested = activeSoundRequested;
    audio.systemSamples = trackOf(activeRecorder->collectAudioSamples());
    const std::optional<double> frameOrigin = activeRecorder->clockOrigin();
    // Sound is timed on the steady clock, as the frames are: the picture's first moment on it
    // places every buffer beside the frame shown at the same instant.
    if (frameOrigin) audio.frameOrigin = MediaTime::fromSeconds(*frameOrigin, 48000);
    // Frames, scale factor, sound and clock origin are read above, before the recorder is cleaned
    // up.
    activeRecorder->cleanup();
    if (activeAudioRecorder) {
        audio.micSamples = activeAudioRecorder->stopAndCollect();
        activeAudioRecorder.reset();
    }
    // Used in the printed summary alone. It includes the time taken to stop the sources, so it can
    // exceed the length of the picture.
    const double elapsed = platform_.clock->now() - recordingStartTime;

    std::vector<InputEvent> captured;
    std::optional<double> eventOrigin;
    if (activeEventCapture) {
        captured = activeEventCapture->stopAndCollectEvents();
        eventOrigin = activeEventCapture->startInstant();
    }
    // Taken from the session now, because the reset at the end releases it. The device's frame
    // keeps its size but is placed at 0, 0.
    std::vector<InputEvent> taps;
    std::optional<Rect> deviceFrame;
    if (activeSimulatorSession) {
        taps = activeSimulatorSession->tapEvents();
        const Rect device = activeSimulatorSession->deviceFrame();
        deviceFrame = Rect{0, 0, device.width, device.height};
    }

    // Returns before either list is touched, so `segments` and `audioSegments` grow together.
    // Sound and events captured without a picture are dropped.
    if (kept.empty()) {
        print("Warning: segment captured 0 frames");
        resetActiveRecording();
        return;
    }

    // One clock per segment: everything is moved onto the frames' zero, the first kept frame.
    // What the engine timed counts from recordingStartTime, the input capture from its own start.
    const double engineShift = frameOrigin ? recordingStartTime - *frameOrigin : 0;
    // With a start at 100.0 and the first frame at 100.5 the shift is -0.5: an event at 2.0 moves
    // to 1.5, and one at 0.2 becomes -0.3, before the picture. Without a known origin the times
    // stay as they are.
    const double captureShift = frameOrigin && eventOrigin ? *eventOrigin - *frameOrigin : 0;

    RecordedSegment segment;
    // The pictures stay compressed until rendering reads them, one at a time.
    segment.frames.reserve(kept.size());
    // These entries carry times and an empty image. They follow the order of the kept frames, so
    // an index into `frames` also selects the picture below.
    for (const StoredFrameTime& time : kept.times())
        segment.frames.emplace_back(Image(), time.timestamp, time.sourceTimestamp, time.duration);
    // The lambda holds its own copy of `kept`, so the pictures stay reachable after this function
    // returns and the recorder is released.
    segment.pictures = [kept](std::size_t index) { return kept.image(index); };
    // Counted before the move below empties the list. The printed figure therefore leaves out
    // synthetic cursor events and simulator taps.
    const std::size_t capturedCount = captured.size();
    for (InputEvent& event : captured)
        event.timestamp += captureShift;
    segment.events = std::move(captured);
    for (InputEvent event : syntheticCursor.events) {
        event.timestamp += engineShift;
        segment.events.push_back(std::move(event));
    }
    for (InputEvent& tap : taps) {
        tap.timestamp += engineShift;
        segment.events.push_back(std::move(tap));
    }
    // The three sources were appended one after another, so they must be merged by time. A stable
    // sort keeps that order for equal times: captured, synthetic, then taps.
    std::stable_sort(segment.events.begin(), segment.events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.timestamp < b.timestamp; });
    segment.effects = segmentEffects;
    for (EffectAnnotation& effect : segment.effects)
        effect.startTime += engineShift;
    segment.demoEvents = segmentDemoEffects;
    for (DemoVisualEvent& marker : segment.demoEvents)
        marker.startTime += engineShift;
    // The rate from the settings, not a measured one, and 30 without a setting. That also holds
    // for a simulator recording, which was started with no rate. Clamping keeps the value in range
    // before the narrowing cast.
    segment.fps = static_cast<int>(std::clamp<std::int64_t>(
        context_.intSetting("fps", 30), ArgumentTexts::minimumFrameRate, ArgumentTexts::maximumFrameRate));
    // The order matters: a window crop sets both `activeRegionFrame` and `activeWindow`, and its
    // frame must be the cropped area and not the whole window.
    if (deviceFrame)
        segment.windowFrame = *deviceFrame;
    else if (activeRegionFrame)
        segment.windowFrame = *activeRegionFrame;
    else if (activeWindow)
        segment.windowFrame = activeWindow->frame;
    // The height is passed on when the captured window is a different one from the window the
    // script named; otherwise the segment keeps its default.
    if (activeWindow && activeWindow->captureTarget != activeWindow->windowID)
        segment.titleBarHeight = activeWindow->titleBarHeight;
    segment.scaleFactor = scaleFactor;
    segment.isRegionCapture = activeIsRegionCapture;
    segment.isBrowserContent = activeIsBrowserContent;
    segment.isDeviceCapture = activeIsDeviceCapture;
    segment.chromeURL = context_.chromeURL;
    segment.chromeTyping = context_.chromeTyping;
    // Typing was timed by the engine, so it takes the same shift as the effects. The change is
    // made on the segment's copy.
    if (segment.chromeTyping) segment.chromeTyping->start += engineShift;

    // Read before the segment is moved into the context, since the summary still needs the count.
    const std::size_t frameCount = segment.frames.size();
    context_.segments.push_back(std::move(segment));
    audioSegments.push_back(std::move(audio));
    // The size is read after the push, so the first segment is number 1.
    print("Segment " + std::to_string(context_.segments.size()) + ": " + std::to_string(frameCount) +
          " frames, " + std::to_string(capturedCount) + " events (" + oneDecimal(elapsed) + "s)");
    // Comes last because the lines above still read the active fields.
    resetActiveRecording();
}

// Abandons a recording: the sources are stopped as in `stopActiveRecording`, but their results are
// dropped and no segment is added. It also closes the DevTools driver, which the normal stop
// leaves open for later statements.
void ScriptEngine::cleanupActiveRecording() {
    endDialogWatchdog();
    if (activeRecorder) {
        // Thrown away: kept compressed, never decoded.
        activeRecorder->stopAndKeepFrames();
        activeRecorder->cleanup();
    }
    if (activeAudioRecorder) {
        activeAudioRecorder->stopAndCollect();
        activeAudioRecorder.reset();
    }
    // The capture must be stopped even though its events are unwanted; the reset below then
    // releases it.
    if (activeEventCapture) activeEventCapture->stopAndCollectEvents();
    resetActiveRecording();
    closeCDPDriver();
}

// Returns the active fields to their idle state for both the normal and the abandoned end. It
// releases the recorder without stopping it, so callers must have called `stopAndKeepFrames` and
// `cleanup` first, or its captured data is lost.
void ScriptEngine::resetActiveRecording() {
    activeRecorder.reset();
    activeEventCapture.reset();
    activeWindow.reset();
    activeRegionFrame.reset();
    activeSimulatorSession.reset();
    activeAppName.reset();
    // Clears the process set for the recorded window, so later input is not still tied to it. The
    // check allows for an engine without a simulator.
    if (inputSimulator) inputSimulator->targetPID.reset();
    segmentTargetDuration.reset();
    activeIsRegionCapture = false;
    activeIsBrowserContent = false;
    activeIsDeviceCapture = false;
    activeSoundRequested = false;
    segmentEffects.clear();
    segmentDemoEffects.clear();
    syntheticCursor.events.clear();
    // Left to the end, after the recorder and the event capture have been released.
    endBrowsersKeptForRecording();
}

} // namespace movlark
