#pragma once

#include "Audio/CapturedAudio.hpp"
#include "Capture/CaptureSource.hpp"
#include "Capture/CaptureWindow.hpp"
#include "Driving/ElementQuery.hpp"
#include "Driving/ElementRect.hpp"
#include "Driving/MouseButtonType.hpp"
#include "Driving/SyntheticCursorTrack.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Encoding/PaletteStrategy.hpp"
#include "Encoding/RenderPhase.hpp"
#include "Processing/DemoVisualEvent.hpp"
#include "Processing/EffectAnnotation.hpp"
#include "Processing/FrameTransform.hpp"
#include "Processing/TimeMap.hpp"
#include "Scripting/LocatedInstruction.hpp"
#include "Scripting/RecordTarget.hpp"
#include "Scripting/ScriptCommandManifest.hpp"
#include "Scripting/ScriptCommandSpec.hpp"
#include "Scripting/ScriptContext.hpp"
#include "Scripting/ScriptDialogWatchdog.hpp"
#include "Scripting/ScriptPlatform.hpp"
#include "Scripting/ScriptProfiler.hpp"
#include "Types/FrameList.hpp"
#include "Types/ProcessedFrame.hpp"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace movlark {

class CaptureSource;
class PointClicker;
class SimulatorDriver;
class SimulatorSession;
class WindowRaiser;

// The demo-script engine: one engine serves one script run, from its text to the output file,
// and keeps its run context and run state for its whole life (a second run sees the first one's
// variables, settings, segments and stop flag; callers make one engine per run). It also offers
// the language-level services: validation without running, the command manifest and reference,
// and the settings vocabulary.
//
// Threads: a run blocks its caller's thread; its statements run one after another on that
// thread and are the only code that touches the run state. The caller cancels a run through its
// CurrentTask token: the next sleep throws CancellationError, which ends the run through its
// error path. SIGINT during a run only sets the stop flag (see execute).
class ScriptEngine {
public:
    // The longest script accepted, from a file or inline: written scripts are a few kilobytes,
    // and a larger text is refused before it is read or parsed.
    static constexpr std::size_t maximumScriptBytes = std::size_t{4} << 20;
    // Throws std::runtime_error "The script is larger than the 4 MiB allowed (N bytes)" for a
    // source over maximumScriptBytes; validate() and execute() check their text with it.
    static void checkScriptSize(std::size_t bytes);

    // Where the engine's printed lines go. Core never writes to standard output itself: a host
    // that wants them on its terminal passes functions that write there. Every part may be
    // empty (then that output is dropped, and isTerminal() is false).
    class Output {
    public:
        using Sink = std::function<void(const std::string& text)>;

        Output() = default;
        // Lines only: partial texts are dropped.
        template <class F>
        requires std::invocable<F&, const std::string&> &&
            (!std::same_as<std::remove_cvref_t<F>, Output>)Output(F lineSink)
            : line_(std::move(lineSink)) {}
        Output(Sink line, Sink partial, std::function<bool()> isTerminal)
            : line_(std::move(line)), partial_(std::move(partial)), isTerminal_(std::move(isTerminal)) {}

        // One line, given without its end; the sink adds it.
        void line(const std::string& text) const {
            if (line_) line_(text);
        }
        // Text without a line end (a progress line that a carriage return overwrites); the sink
        // flushes it at once.
        void partial(const std::string& text) const {
            if (partial_) partial_(text);
        }
        // Whether the lines reach a terminal (a host's isatty(1)).
        bool isTerminal() const { return isTerminal_ && isTerminal_(); }
        const Sink& lineSink() const { return line_; }

    private:
        Sink line_;
        Sink partial_;
        std::function<bool()> isTerminal_;
    };

    // `quiet` suppresses every printed line (errors are thrown regardless); `profile` creates
    // the profiler. The engine drives the real platform (ScriptPlatform::system()), made when a
    // statement first runs: an engine that only validates never touches the display.
    ScriptEngine(bool quiet, bool profile, Output output = {});
    // The same on the given platform (every member set).
    ScriptEngine(bool quiet, bool profile, Output output, ScriptPlatform platform);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    ScriptContext& context() { return context_; }
    const ScriptContext& context() const { return context_; }
    bool quiet() const { return quiet_; }
    ScriptProfiler* profiler() { return profiler_ ? &*profiler_ : nullptr; }
    // The services in use; empty until a statement first runs on an engine made without one.
    const ScriptPlatform& platform() const { return platform_; }

    // Runs the script file: ScriptError `fileNotFound` with the path as passed when there is
    // none; std::runtime_error when it cannot be read (see readScriptFile) or is not UTF-8.
    // `preview` asks for a quick preview instead of the final output. Returns the output path.
    std::string execute(const std::string& file, bool preview);
    // Runs the script text: parses it (errors pass unchanged), checks the screen-recording
    // permission, then runs the statements with SIGINT caught (InterruptGuard: an interrupt
    // sets the stop flag, the statement in progress ends early when it waits or types, and the
    // run stops before the next statement, keeping what was recorded). The previous SIGINT
    // action is back when this returns or throws. A statement's error ends the run as
    // ScriptError naming the statement's line; what was recorded before it is kept and written
    // as after an interrupt, and the script's windows are closed (unless "cleanup" is false).
    std::string execute(const std::string& source);

    // Checks a script without running it: lexes and parses it (their errors pass unchanged),
    // prints warnings and a summary unless quiet, returns the number of statements. A boolean
    // setting given a literal that is no boolean word throws ScriptError `invalidValue`.
    // Touches neither the run context nor any run state.
    std::int64_t validate(std::string_view source) const;
    // The same for a file: ScriptError `fileNotFound` with the path as passed when there is
    // none; std::runtime_error when it cannot be read (see readScriptFile) or is not UTF-8.
    std::int64_t validateFile(const std::string& file) const;

    // The 37 commands of the language in manifest order; built once, immutable.
    static const std::vector<ScriptCommandSpec>& commandManifest();
    // The 23 keywords of the language, in order.
    static const std::vector<std::string>& commandKeywords();
    // Version 1 with the commands and keywords above.
    static ScriptCommandManifest makeCommandManifest();
    // (name, description) of every command, in manifest order.
    static const std::vector<std::pair<std::string, std::string>>& commandDescriptions();

    // The 35 setting keys the engine reads, and the 12 of them that are boolean.
    static const std::set<std::string>& knownSettings();
    static const std::set<std::string>& booleanSettings();
    // The 5 read as a number of seconds, a default in place of a text that is no number.
    static const std::set<std::string>& secondsSettings();
    // Accepts any value of a non-boolean key; for a boolean key a value that is no boolean word
    // throws ScriptError `invalidValue` "<value> (expected one of: true, yes, on, 1, false, no,
    // off, 0)".
    static void validateBooleanSetting(const std::string& key, const std::string& value, std::int64_t line);
    // The check a `set` gets, in a run and in validation alike, so that a value is refused at its
    // own line rather than read as a default later: a boolean key as validateBooleanSetting; "fps"
    // a whole number from 1 to 120, else ScriptError `runtimeError` in the MCP tools' words ("fps
    // must be a whole number of frames per second (got 2.5)", "fps must be between 1 and 120 (got
    // 0)"); "max-width", "loop-count", "title-bar-height" and "intro-font-size" whole numbers
    // ("max-width must be a whole number (got 800.5)"); "transition", "typing-delay",
    // "auto-pace-delay", "idle-threshold" and "run-timeout" numbers ("transition must be a number
    // of seconds (got abc)"). Other keys take any value.
    static void checkSettingValue(const std::string& key, const std::string& value, std::int64_t line);
    // A `record` duration of zero or less records nothing: ScriptError `runtimeError` "duration
    // must be greater than 0 seconds (got -1)", as the MCP tools say it.
    static void checkRecordDuration(std::optional<double> duration, std::int64_t line);
    // A `record region` or window crop of no area records nothing: ScriptError `runtimeError`
    // "width and height must be positive (got 0×0)" ("crop width and height …" for a crop), as
    // the MCP tools say it. `number` reads x, y, w and h in that order as the caller can: the run
    // resolves them; validation reads what is written and gives nothing for a variable.
    static void checkRecordedArea(const RecordTarget& target,
                                  const std::function<std::optional<double>(const ScriptValue&)>& number,
                                  std::int64_t line);
    // The message for a "format" that contradicts what the output's extension names (both known
    // formats, different); none when they agree or either names no known format.
    static std::optional<std::string> formatMismatch(const std::string& formatText,
                                                     const std::string& outputPath);
    // The message for an output whose extension names no format the engine writes (".mov");
    // none for a known extension or a name without one.
    static std::optional<std::string> unsupportedOutput(const std::string& outputPath);
    // Follows the "format" and "output" a script sets, statement by statement, as written: an
    // interpolated value is known only once the run sets it (which checks it then). `see` throws
    // ScriptError `runtimeError` at the statement's line when the output names no format the
    // engine writes or another format than "format", so the mistake shows before anything is
    // recorded rather than at the render.
    struct OutputSettingsCheck {
        std::optional<std::string> format, output;
        void see(const ScriptInstruction& instruction, std::int64_t line);
    };

    // Follows the demo session a script opens, statement by statement: `see` throws ScriptError
    // `runtimeError` "No active demo session - call `target` first" at the line of an
    // element-driven statement (`click` of an element, `fill`, `move-to`, `wait-for`, `highlight`,
    // `zoom`, `navigate`) that no `target` or `browser` comes before, which could only fail when
    // it ran.
    struct DemoSessionCheck {
        bool opened = false;
        // Whether the latest session opened is a Chrome one, which alone navigates.
        bool chrome = false;
        void see(const ScriptInstruction& instruction, std::int64_t line);
    };

    // Stand-ins for Simulator hooks the host did not set (Scripting/ScriptEngineSimulatorHooks.hpp).
    class NoopWindowRaiser;
    class NoopClicker;

    // Simulator hooks a host may set before a run; absent: the stand-ins above apply.
    std::shared_ptr<SimulatorDriver> simulatorDriver;
    std::shared_ptr<WindowRaiser> simulatorWindowRaiser;
    std::shared_ptr<PointClicker> simulatorClicker;

    // ---- Run state. Internal to the scripting subsystem: its operations below (and tests)
    // read and write it; callers outside leave it alone. Times are seconds on the platform
    // clock. ----

    // Synthetic input; its targetPID aims keyboard, click and scroll input at one process.
    // Both are the platform's (null until it is made, see platform()).
    std::shared_ptr<InputSimulator> inputSimulator;
    // Window control; remembers the windows the script opened.
    std::shared_ptr<WindowManager> windowManager;
    // The running recording: present exactly while one runs (set by recording start, cleared by
    // recording stop, like the other "active" fields).
    std::shared_ptr<CaptureSource> activeRecorder;
    std::shared_ptr<ScriptEventCapture> activeEventCapture;
    std::optional<CaptureWindow> activeWindow; // the window being recorded
    std::optional<Rect> activeRegionFrame;     // the screen rectangle being recorded, in points
    bool activeIsRegionCapture = false;
    bool activeIsBrowserContent = false;
    bool activeIsDeviceCapture = false; // an iOS Simulator device recording
    std::shared_ptr<SimulatorSession> activeSimulatorSession;
    std::optional<std::string> activeAppName; // the application the recording shows
    std::shared_ptr<ScriptMicrophone> activeAudioRecorder;
    bool activeSoundRequested = false; // the recording asked for system audio, the microphone or both
    // Dismisses dialogs during a `record … continue` while "on-dialog" is set; recording stop
    // ends it (joining its thread) before it takes the recording apart.
    std::unique_ptr<ScriptDialogWatchdog> dialogWatchdog;
    // Pointer moves and clicks of the drawn cursor, timed from recordingStartTime.
    SyntheticCursorTrack syntheticCursor;
    // The demo session: the element driver that `target` or `browser` attached, and the process
    // of its application (none for a browser page driven over DevTools).
    std::shared_ptr<DemoDriver> activeDriver;
    std::optional<int32_t> activeDriverPID;
    // The DevTools driver of a `browser chrome` session, kept beside activeDriver (a later
    // `target` replaces the session but not this): browser-content recording calibrates it, and
    // the end of the run closes it, which ends its browser.
    std::shared_ptr<CDPDriver> cdpDriver;
    // DevTools drivers that a later `browser chrome` replaced while a recording ran: their
    // browsers stay until that recording ends, since ending one would close the window being
    // recorded and cut the recording short there.
    std::vector<std::shared_ptr<CDPDriver>> browsersKeptForRecording;
    // The debugging port browsers are launched with: 0 lets each browser pick a free one, so no
    // session can land on (or talk to) something already listening on a well-known port.
    int cdpPort = 0;
    // When the running (or last) recording started; effects and markers are timed from it.
    // Before any recording: the clock's origin, earlier than any time it reports.
    double recordingStartTime = 0;
    std::optional<double> segmentTargetDuration;     // the duration given to the running recording
    std::vector<EffectAnnotation> segmentEffects;    // spotlights of the running recording
    std::vector<DemoVisualEvent> segmentDemoEffects; // highlight and zoom markers of it
    std::vector<CapturedAudio> audioSegments;        // the n-th belongs to the context's n-th segment
    std::optional<std::string> lastCapturedAppName;  // of the last `capture-window`
    std::optional<int32_t> lastCapturedPID;
    // The window the statements act on: the one the last `open`, `target`, `capture-window`,
    // `browser … as` or `record` of a window named, with the name the script gave it. Input
    // statements fail once it (or the window being recorded) has closed, and so do waits while
    // the recorded window has.
    struct WatchedWindow {
        std::uint32_t windowID = 0;
        std::string name; // as the script named the application, else the window's owner
    };
    std::optional<WatchedWindow> watchedWindow;
    // Names the script gave windows, by window number.
    std::map<std::uint32_t, std::string> scriptWindowNames;
    // The stop flag: set by the SIGINT handler (from any thread, hence atomic), never cleared.
    std::atomic<bool> shouldStop{false};
    bool renderCalled = false; // a `render` statement wrote the output
    // The script has statements that post input (type, key, click, move, scroll, clear): its
    // recordings begin only once the display's input is the run's, so a run that waits for
    // another records none of its wait.
    bool scriptSendsInput = false;
    // The path the last `render` statement wrote, exactly as writeOutput() returned it.
    std::optional<std::string> renderedOutputPath;
    bool previewMode = false; // set by execute(file, preview)
    // For each statement of the running script: whether a `run` comes at or after it, before the
    // output is next written (the next `render`, else the script's end). Such a shell command may
    // make the output's folder, so the output is not checked there. Empty outside run().
    std::vector<bool> shellRunBeforeWrite;
    std::size_t statementIndex = 0; // of the statement running, into shellRunBeforeWrite

    // ---- Operations of a run, one statement at a time on the run's thread. Each throws
    // ScriptError carrying the statement's line; sleeps throw CancellationError. ----

    // Carries out one statement (settings, input, waits, effects) or hands it to the operation
    // that owns it.
    void executeInstruction(const LocatedInstruction& statement);

    // Waits: they sleep in slices, check the stop flag before each and return early (normally)
    // once it is set.
    // Waits `seconds` while a recording runs, printing "\r  Recording: <t>s, <n> frames" (no
    // line end) every 0.25 s and one line end at the end (unless quiet or interrupted). Ends
    // early when the recorded window closes: the recording ended there. With `segmentSeconds`,
    // it also lasts until the segment holds that long from its first picture: the capture hands
    // that picture over a moment after the recording started, later on a busy machine, and the
    // segment's time counts from it.
    void recordingWait(double seconds, std::optional<double> segmentSeconds = std::nullopt);
    // A plain pause in 0.1 s slices; nothing for zero or less.
    void interruptibleSleep(double seconds);
    // Returns when two 0.2 s polls in a row saw no new frame of the active recording, or at the
    // time-out; at once without a recording or once the recorded window has closed.
    void waitForScreenIdle(double timeout);
    // Runs one synthetic-input operation so that an interrupt ends it at its next event, as the
    // simulator ends input when its task is cancelled: the statement then ends normally and the
    // run stops after it. A cancelled caller still ends it too.
    void interruptibleInput(const std::function<void()>& input);
    // Waits out the rest of the running recording's target duration.
    void executeRemain(std::int64_t line);
    // Remembers `name` as the script's name for the window and makes it the watched window.
    void nameWindow(std::uint32_t windowID, const std::string& name);
    // After `open`: names the window the window manager settled on for `app`; nothing when it
    // tells none.
    void nameOpenedWindow(const std::string& app);
    // The window being recorded has closed (nothing more of it can be recorded).
    bool recordedWindowClosed();
    // "the window of <name> was closed" when the recorded window or the watched one (the window
    // the script last opened, targeted or captured) has closed; none while they are there. Only
    // statements that act on the window ask: waits, `stop` and `render` go on without it.
    std::optional<std::string> closedWindowMessage();
    // Throws ScriptError `runtimeError` with that message when there is one.
    void failIfWindowClosed(std::int64_t line);
    // Before keyboard and mouse statements: drops a target process that has ended, then brings
    // the application being demonstrated to the front when it is not.
    void ensureActiveWindowFocused();

    // Spotlight effects and window size.
    void executeSpotlight(const SpotlightTarget& target, const ScriptValue& duration, bool shift,
                          std::int64_t line);
    void executeResize(std::int64_t width, std::int64_t height, std::int64_t line);

    // `run`: the shell command, its exit code into "_exitcode", its output lines bound to
    // `bindTo` (name without "$").
    void executeRun(const ScriptValue& command, const std::optional<std::string>& bindTo, std::int64_t line);

    // Recording, rendering and output (built with the recorders).
    void executeCaptureWindow(const WindowTarget& target, const std::optional<std::string>& bindTo,
                              std::int64_t line);
    void executeRecord(const RecordTarget& target, std::optional<double> duration, bool continues,
                       std::optional<AudioSource> audio, std::int64_t line);
    // Turns the running recording into a segment; nothing when none runs.
    void stopActiveRecording(std::int64_t line);
    // Stops every capture of a running recording and drops what it captured; never fails.
    void cleanupActiveRecording();
    // Renders the segments and writes the output; returns its path.
    std::string writeOutput();
    // A `set` of "format" or "output" to `value` (interpolated) at `line`: ScriptError
    // `runtimeError` when the output would then name no format the engine writes or another one
    // than "format". Nothing in preview mode, which writes no output of the script's naming.
    // An `output` is also checked to be writable (its folder exists and takes a new file), so a
    // demo is never recorded for an output it cannot write, unless a `run` before its writing may
    // still make its folder.
    void checkOutputSetting(const std::string& key, const std::string& value, std::int64_t line) const;
    // Before a recording starts: ScriptError `runtimeError` at `line` when the output (the one
    // set, else "output.<extension>" in the current folder) cannot be written. Nothing in preview
    // mode, nor while a `run` before the output's writing may still make its folder.
    void checkOutputBeforeRecording(std::int64_t line) const;
    // Whether a `run` comes between the running statement and the output's next writing.
    bool shellRunMayMakeOutputFolder() const;
    // shellRunBeforeWrite for `instructions`.
    static std::vector<bool> shellRunsBeforeWrites(const std::vector<LocatedInstruction>& instructions);
    // ScriptError `runtimeError` at `line` "The output '<path>' cannot be written: <why>" when no
    // file can be written at `path` (PartFile::whyUnwritable).
    static void checkOutputWritable(const std::string& path, std::int64_t line);
    // `record simulator`: starts the injected driver's device recording.
    void executeRecordSimulator(const std::optional<ScriptValue>& deviceValue, std::optional<double> duration,
                                std::int64_t line);
    void executeTap(const ScriptValue& xValue, const ScriptValue& yValue, std::int64_t line);

    // ---- Rendering, as output writing uses it (public for tests). ----

    // The finished frames of one render and how to encode them.
    struct StitchedRender {
        FrameList frames; // intro card, content, outro card, drawn as they are read; never empty
        int fps = 30;
        std::int64_t loopCount = 0;
        PaletteStrategy paletteStrategy = PaletteStrategy::auto_;
        bool frameDiffing = false;
        double introOffset = 0; // seconds of intro card before the content
        // One per segment (capture time to the segment's own edited time) when an MP4 gets audio.
        std::vector<TimeMap> segmentTimeMaps;
        // Where each segment starts showing in the content (seconds, without the intro).
        std::vector<double> segmentStarts;
    };
    // Runs every segment through its transforms, stitches them and adds the title cards. Throws
    // ScriptError `runtimeError` (line 0) "No segments to render" or "No frames to encode after
    // processing". Changes neither the context nor its segments.
    StitchedRender buildStitchedFrames();
    // The transforms of segment `index` for a render with the given width limit (after preview).
    std::vector<std::shared_ptr<const FrameTransform>> segmentTransforms(std::size_t index,
                                                                         int maxWidth) const;
    // Captured frames as output frames: each lasts until the next one's timestamp (never
    // negative), the last its own duration when it has one, else `fallback` seconds.
    static std::vector<ProcessedFrame> realDelayFrames(const std::vector<TimestampedFrame>& frames,
                                                       double fallback);
    // Their delays alone.
    static std::vector<double> realDelays(const std::vector<TimestampedFrame>& frames, double fallback);
    // The MP4 audio: each segment's sound (re-timed through its map) placed where the picture
    // starts showing it, after the intro. Empty when nothing was heard.
    std::vector<AudioTrack> buildAudioTracks(const StitchedRender& render);
    // `track` cut at, or filled with silence up to, the end of the render's picture.
    static AudioTrack spanningPicture(const AudioTrack& track, const StitchedRender& render);

    // Demo sessions, element statements and zoom (built with the element drivers).
    // Polls until the process is on the accessibility bus (true), or for at most ten seconds or
    // until the run is interrupted (false).
    bool waitForAccessibilityBus(int32_t processID);
    void executeTarget(const ScriptValue& app, const std::optional<ScriptValue>& windowMatch,
                       const std::optional<std::string>& bindTo, std::int64_t line);
    void executeBrowser(const std::string& engine, const ScriptValue& url,
                        const std::optional<std::string>& bindTo, std::int64_t line);
    // `browser` with any engine but chrome: the desktop's WebKit browser under the accessibility
    // driver.
    void attachWebKitBrowser(const std::string& engine, const std::string& address,
                             const std::optional<std::string>& bindTo, std::int64_t line);
    void executeNavigate(const ScriptValue& url, bool showTyping, std::int64_t line);
    void executeClickTarget(const ScriptValue& query, MouseButtonType button, std::int64_t line);
    void executeFill(const ScriptValue& query, const ScriptValue& text, bool pressEnter, std::int64_t line);
    void executeMoveTo(const ScriptValue& query, std::int64_t line);
    void executeWaitFor(const ScriptValue& query, double timeout, std::int64_t line);
    void executeHighlight(const ScriptValue& query, double duration, HighlightStyle style, std::int64_t line);
    void executeZoom(const ScriptValue& query, double scale, double duration, ZoomMode mode,
                     std::int64_t line);
    void executeZoomOut(double duration, std::int64_t line);

    // "WIDTHxHEIGHT" (the "x" in either case, empty pieces dropped, signed decimal whole numbers,
    // no range check); none otherwise.
    static std::optional<std::pair<std::int64_t, std::int64_t>> parseViewport(const std::string& text);
    // The element target of a statement; an invalid target is ScriptError `runtimeError` with the
    // parser's description.
    ElementQuery resolveQuery(const ScriptValue& value, std::int64_t line) const;
    // While a recording runs: a synthetic pointer move to the rectangle's centre (a click: the
    // move, the press 1 ms and the release 50 ms later), timed on the recording clock.
    void emitCursor(const ElementRect& rect, bool click, MouseButtonType button);
    // While a recording runs: a highlight or zoom marker over the rectangle, starting now.
    void emitDemoEffect(const DemoVisualEvent::Kind& kind, const ElementRect& rect, double duration);
    // `fill` for a field that refuses its value: clicks it on the cursor track and types the
    // text into the session's process at the "typing-delay" pace.
    void fillViaKeystrokes(const std::string& value, const Rect& rect, std::int64_t line);
    // Waits for every page-zoom reset that `zoom-out` started.
    void joinZoomResets();
    // Tells every page-zoom reset to give up (a page that does not answer would otherwise hold
    // the join up for the driver's whole timeout); they still have to be joined.
    void stopZoomResets();
    // Ends a browser session: its zoom resets first, then the driver (and so its browser).
    // activeDriver goes too when it is that driver. Never throws.
    void closeCDPDriver();
    // Ends the browsers kept for the recording that has just ended (their zoom resets first).
    // Never throws.
    void endBrowsersKeptForRecording();

private:
    // The whole script file; a std::runtime_error naming the file and the cause when it cannot
    // be read (no regular file, over maximumScriptBytes, no permission).
    static std::string readScriptFile(const std::string& file);
    void usePlatform(ScriptPlatform platform);
    // Makes the system platform when the engine was made without one and has none yet.
    void ensurePlatform();
    void print(const std::string& line) const;
    // Text without a line end, flushed (unless quiet).
    void printPartial(const std::string& text) const;
    bool stopRequested() const { return shouldStop.load(); }

    std::string run(const std::vector<LocatedInstruction>& instructions);
    // Before any statement runs: every output set as a plain text that no `run` statement comes
    // before, nor between it and the output's writing, must be writable (checkOutputWritable at
    // its line), so the mistake shows before an application opens.
    void checkLiteralOutputsWritable(const std::vector<LocatedInstruction>& instructions);
    // Throws ScriptError `unavailable` when the screen cannot be recorded; prints the
    // Accessibility warnings.
    void preflightPermissions(const std::vector<LocatedInstruction>& instructions);
    // The exception in flight as the statement on `line` reports it: a ScriptError gets the line
    // when it names none, any other error becomes a runtime error of that line; a
    // CancellationError is not for this. Input refused while the script's window had closed
    // reports the close.
    std::exception_ptr locatedFailure(std::int64_t line);
    // After a statement failed: what was recorded before it is kept as an interrupt keeps it (the
    // running recording becomes a segment, the output is written unless a `render` wrote it).
    // Never throws: a failure here is printed and logged, the statement's error stays the run's.
    void keepRecordingAfterFailure(const LocatedInstruction& failed);
    // Closes what the script opened after a failure; never throws.
    void cleanUpAfterFailure();
    // The window manager's closing of what the script opened, to its end even in a stopped run.
    void closeScriptWindows();
    // The auto-pace pause after an input statement: `factor` × "auto-pace-delay" while a
    // recording runs and "auto-pace" is on.
    void autoPace(double factor);
    // Sleeps on the platform clock without looking at the stop flag.
    void sleepFixed(double seconds);

    // Recording helpers.
    std::optional<AudioSource> resolveAudioSource(std::optional<AudioSource> requested, std::int64_t line);
    // The window number of a `record` window value: a decimal whole number 0…4294967295.
    std::uint32_t recordWindowNumber(const ScriptValue& value, std::int64_t line) const;
    // "fps" (default 30), checked as checkSettingValue checks it.
    int recordingFPS(std::int64_t line) const;
    // Clears the ended recording's state and ends the browsers kept for it.
    void resetActiveRecording();
    // The window a `record` started on becomes the watched one, under the name the script gave it.
    void watchRecordedWindow(const CaptureWindow& window);
    // `record` of window `number` while a browser session runs: calibrates the DevTools driver to
    // the window and records the page content below the toolbar. False (nothing started) when the
    // window cannot be found or the page cannot be measured: the plain window capture follows.
    bool startBrowserContentRecording(std::uint32_t number, int fps, bool showCursor, bool cursorSmoothing,
                                      bool captureSystemAudio, const std::string& during);
    void startDialogWatchdog();
    void endDialogWatchdog();

    // Output helpers.
    // The format "format" names, else the one the output's extension names (GIF for others).
    OutputFormat outputFormat() const;
    // Where a render writes: "output", or "output." + the format's extension while "output" is
    // the run's default.
    std::string outputPath(OutputFormat format) const;
    // A new, empty preview file in the private folder, claimed exclusively.
    std::string claimPreviewPath(OutputFormat format) const;
    std::optional<std::function<void(RenderPhase, std::int64_t, std::int64_t)>> makeProgressCounter() const;
    void encodeRender(const StitchedRender& render, OutputFormat format, const std::string& path);

    struct ShellResult {
        std::string standardOutput; // decoded as UTF-8 and trimmed; empty when not UTF-8
        std::string standardError;
        std::int32_t exitCode = 0;
    };
    ShellResult runShellCommand(const std::string& command, double timeout, std::int64_t line);

    ScriptContext context_;
    bool quiet_;
    Output output_;
    std::optional<ScriptProfiler> profiler_;
    ScriptPlatform platform_;

    // A page-zoom reset of `zoom-out`: it runs beside the following statements and holds its own
    // reference to the driver; joined before that driver closes. Declared last, so when the
    // engine goes the resets are the first to go: each jthread is told to stop (the driver's
    // calls give up then) and joined before any other member is destroyed.
    struct ZoomReset {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    std::vector<ZoomReset> zoomResets_;
};

} // namespace movlark
