#pragma once

#include "Capture/CaptureWindow.hpp"
#include "Concurrency/MainExecutor.hpp"
#include "Concurrency/Observable.hpp"
#include "Encoding/Muxing/WebPAnimationEncoder.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Recording/CaptureRecorder.hpp"
#include "Recording/ControlPanel.hpp"
#include "Recording/KeyEvent.hpp"
#include "Recording/RecordingEncoders.hpp"
#include "Recording/RecordingPhase.hpp"
#include "Recording/RecordingScreen.hpp"
#include "Recording/RecordingServices.hpp"
#include "Types/Geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace movlark {

class AnnotationDrawingHandler;
class AnnotationStore;
class RecordingClock;
class KeyMonitor;
class RecordingWindows;
class SelectionOverlay;
class WindowPicker;

// The one controller of interactive recording: moves a single phase through idle, selecting,
// ready, countdown, recording, paused and encoding, owns every object of the capture in
// progress, and is the way in for every trigger, key, panel button and overlay event.
//
// Everything runs on the main thread (the executor's). Work that waits (the permission check,
// the recorder's start and stop, encoding) runs on workers the controller owns: each runs the
// blocking call under a stop token of its own (CurrentTask) and posts its result to the executor;
// the controller joins each worker once its result has arrived, so a worker never outlives the
// controller and dropping a handle never blocks the main thread. Results of an ended capture
// (another session id) are dropped or cleaned up quietly.
class RecordingState {
public:
    // An append request of the preview editor: the next encoded recording goes to
    // onSegmentReady (which then owns the file), or onCancelled runs. Each runs at most once.
    struct AppendSession {
        OutputFormat format = OutputFormat::gif;
        std::function<void(const std::filesystem::path&)> onSegmentReady;
        std::function<void()> onCancelled;
    };

    using FrameTransform = RecordingEncoders::FrameTransform;

    struct Dependencies {
        MainExecutor& executor;
        RecordingWindows& windows;
        RecordingServices& services;
        RecordingEncoders& encoders;
        // A new recorder for each capture, on the given recording clock (the annotation
        // store's, so frame and annotation times line up).
        std::function<std::shared_ptr<CaptureRecorder>(std::shared_ptr<RecordingClock>)> makeRecorder;
        // The temporary folder that stop flows encode into; empty: TempFolder::privateFolder().
        std::filesystem::path temporaryFolder;
    };

    explicit RecordingState(Dependencies dependencies);
    // Stops and joins every worker still running (their results are dropped). Closes no window.
    ~RecordingState();
    RecordingState(const RecordingState&) = delete;
    RecordingState& operator=(const RecordingState&) = delete;

    // The live instance, or null once it is gone. Main thread.
    static RecordingState* current();

    // ---- published state ----
    RecordingPhase phase() const { return phase_.value(); }
    Observable<RecordingPhase>& phaseObservable() { return phase_; }
    double encodingProgress() const { return encodingProgress_.value(); }
    Observable<double>& encodingProgressObservable() { return encodingProgress_; }
    int encodingPass() const { return encodingPass_.value(); }
    Observable<int>& encodingPassObservable() { return encodingPass_; }
    bool isSavingToDisk() const { return isSavingToDisk_.value(); }
    Observable<bool>& isSavingToDiskObservable() { return isSavingToDisk_; }
    // The format the current (or last) stop encodes to; set before the phase becomes encoding.
    OutputFormat encodingFormat() const { return encodingFormat_; }

    CaptureMode captureMode() const { return captureMode_; }
    Rect selectedRegion() const { return selectedRegion_; }
    std::optional<RecordingScreen> selectedScreen() const { return selectedScreen_; }
    std::optional<CaptureWindow> selectedWindow() const { return selectedWindow_; }
    bool hasPendingAppend() const { return pendingAppend_.has_value(); }
    bool hasEncodingTask() const { return encodingTask_ != nullptr; }
    bool hasKeyMonitor() const { return keyMonitor_ != nullptr; }
    bool hasScreenRecorder() const { return screenRecorder_ != nullptr; }
    bool hasSharePicker() const { return sharingAnchor_ != nullptr; }
    // The current capture's session number; a new one starts at every start operation.
    uint64_t sessionId() const { return sessionId_; }
    AnnotationStore& annotationStore() { return *annotationStore_; }
    AnnotationDrawingHandler& annotationDrawingHandler() { return *annotationDrawingHandler_; }

    // Called with every phase set by transition(to:), after it is published. Set once by the
    // application shell.
    std::function<void(RecordingPhase)> onStateChange;
    // Asks the person whether to discard the encoding in progress (the progress panel's own
    // question); a trigger during encoding calls it, so a shortcut pressed twice by habit never
    // throws a recording away unasked. Set by the application; without it such a trigger does
    // nothing.
    std::function<void()> confirmDiscard;
    // Closes that question at once: the encoding it asks about has ended, and the hand-over
    // that follows is no time for a question that can no longer act.
    std::function<void()> closeDiscardQuestion;

    // ---- phase and resets ----
    void transition(RecordingPhase phase);
    void cancelSelection();
    void cleanup();

    // ---- triggers: from idle start a capture of their kind; otherwise end what runs (an
    // encoding only after confirmDiscard's question) ----
    void handleHotkeyTrigger();
    void handleWindowTrigger();
    void handleFullScreenTrigger();

    // ---- selection and start ----
    // The permission check runs on a worker; the rest follows on the main thread.
    void startSelection();
    void startWindowSelection();
    void startFullScreenRecording();
    void enterReadyState(Rect region);
    void startRecordingFromReady();
    void startRecording(Rect region);
    void startWindowRecording(const CaptureWindow& window);
    void beginAppendCapture(AppendSession session);
    // The overlay reports a moved or resized selection in the ready state.
    void selectionMoved(Rect region);

    // ---- live control ----
    void togglePause();
    void toggleAnnotationMode();
    void installKeyboardMonitor();
    void removeKeyboardMonitor();
    // The monitor's handler; true when the key was consumed.
    bool handleKey(const KeyEvent& event);
    FrameTransform buildFrameTransform() const;
    static int effectiveFrameRate();

    // ---- stop, encoding, hand-over ----
    void stopRecording();
    void stopAndSaveToFile();
    void stopAndShare();
    // Discards the encoding in progress and says so; nothing outside encoding.
    void cancelEncoding();

    // ---- quitting ----
    // A quit the person did not aim at the recording (a logout's SIGTERM, the tray's Quit): a
    // capture still running is stopped, and the encoding under way is finished into the library
    // instead of being handed over (the clipboard, the save dialog, the share menu and the
    // preview editor all go with the program). `done` is posted once the controller is idle
    // again, however the encoding ends (the progress panel's Discard still discards). False, and
    // `done` never runs, when nothing is under way that a quit would lose, or once the save
    // dialog of a finished encoding is up (its own cancel keeps the recording in the library).
    bool finishBeforeQuit(std::function<void()> done);
    bool isQuitting() const { return quitting_.value(); }
    Observable<bool>& quittingObservable() { return quitting_; }

    static bool effectiveFrameDiffing();
    // KiB; none for no budget (absent, ≤ 0, or too large to count in bytes).
    static std::optional<int64_t> effectiveMaxFileSizeKB();
    static WebPAnimationEncoder::Quality effectiveWebPQuality();
    // The person's message for a failed encoding, with the system's reason for it: the error's
    // own (its errno text), else `writeFailure` (why the capture lost frames). A disk that
    // refused the file is named first, followed by whether the frames are kept for the next start
    // (`framesKept`).
    static std::string encodingFailureMessage(const std::exception_ptr& error, OutputFormat format,
                                              const std::string& writeFailure = {}, bool framesKept = false);

    // Encodes `frames` into `destination`, again with cheaper settings while a GIF is over the
    // budget (at most three passes, two when frame diffing was on). Blocking: call on a worker.
    // Passes and progress reach the published fields through the executor. Rethrows the
    // encoder's errors, cancellation included.
    bool encodeWithFileSizeRetry(const CollectedFrames& frames, int fps, int64_t loopCount, bool frameDiffing,
                                 OutputFormat format, const std::filesystem::path& destination,
                                 const FrameTransform& frameTransform,
                                 const std::vector<double>& splitTimes = {});

    // Workers not yet joined (a worker is joined on the main thread once its result has been
    // handled). Main thread.
    size_t runningWorkerCount() const { return workers_.size(); }

private:
    class Worker;
    struct EncodingTask;
    struct RecorderSlot;
    enum class StopFlow { copy, save, share };
    // A finished encoding on its way to the hand-over.
    struct Encoded {
        std::filesystem::path file;
        OutputFormat format = OutputFormat::gif;
        int64_t capturedFrames = 0; // the recorder's count: analytics and the failure lines
        int64_t writtenFrames = 0;  // the file's own count: what the user is told
        bool frameDiffing = false;  // of the first pass
        std::string writeFailure;   // why the capture lost frames, when it did
        bool framesKept = false;    // a failed encoding left the frames for the next start
        // A copy's bytes, read on the worker: a file of many megabytes read on the main thread
        // froze the windows (the discard question among them) for seconds.
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        // Removes what is kept of the recording for the next start (its frames and record).
        std::function<void()> releaseKept;
        bool keptForNextStart = false; // a record leads the next start to the file
    };

    // Runs `work` on a worker under its stop token; the closure it returns runs on the main
    // thread afterwards (unless the controller is gone).
    void runOnWorker(std::function<std::function<void()>(std::stop_token)> work);
    void reapWorker(Worker* worker);
    // A closure that calls `action` while the controller lives and does nothing after.
    std::function<void()> weakly(std::function<void(RecordingState&)> action);
    bool isCurrent(uint64_t session) const { return session == sessionId_; }

    void handleTrigger(void (RecordingState::*start)());
    void gatedStart(bool endsAppend, std::function<void(RecordingScreen)> start);
    std::shared_ptr<RecorderSlot> makeRecorderSlot();
    Rect overlayToDisplay(Rect overlayRect) const;
    std::shared_ptr<ControlPanel> makePanel(const ControlPanel::Settings& settings, bool readyMode);
    ControlPanel::Callbacks panelCallbacks(bool readyMode);
    void runCountdownOrStart(bool installMonitor, std::function<void()> before, std::function<void()> after,
                             std::function<void()> beginCapture);
    void performCapture(const std::string& modeName, CaptureTarget target, int fps);
    void wireAnnotationCallbacks(ControlPanel::Callbacks& callbacks);
    void wireHardStopCallbacks(ControlPanel::Callbacks& callbacks);
    void discardRecorder(std::shared_ptr<RecorderSlot> slot);
    void cancelFromUser();

    void stop(StopFlow flow);
    // `passes` (when given) receives the number of passes run.
    bool encodePasses(const CollectedFrames& frames, int fps, int64_t loopCount, bool frameDiffing,
                      OutputFormat format, const std::filesystem::path& destination,
                      const FrameTransform& frameTransform, const std::vector<double>& splitTimes,
                      uint64_t session, int* passes = nullptr);
    // Hands the finished (or failed) recording over. False while the recording still needs what
    // is kept for the next start: the library did not take it, or the preview editor has it (and
    // calls `encoded.releaseKept` once it has handed it over).
    bool finishEncoding(StopFlow flow, uint64_t session, const Encoded& encoded, bool ok);
    void failEncoding(StopFlow flow, const std::filesystem::path& file, int64_t frameCount,
                      OutputFormat format, const std::string& writeFailure = {}, bool framesKept = false);
    // `framesKept`: the frames stay for the next start (a disk refused the file).
    void handleEncodingError(StopFlow flow, uint64_t session, const std::filesystem::path& file,
                             OutputFormat format, std::exception_ptr error, const std::string& writeFailure,
                             bool framesKept);
    void reportFrameLoss();
    void reportEncodingFailure(const std::exception_ptr& error, OutputFormat format,
                               const std::string& writeFailure, bool framesKept);
    // Each: whether the recording was handed over for good (the library or the user has it).
    bool handOverCopy(const Encoded& encoded);
    bool handOverSave(const Encoded& encoded);
    bool handOverShare(const Encoded& encoded);
    bool keepAtQuit(const Encoded& encoded);
    void reportKeptForLibrary(const Encoded& encoded);
    void announceStateChange(RecordingPhase phase);
    void putAwayCaptureWindows();
    void closeOverlay();

    Dependencies deps_;
    std::shared_ptr<bool> alive_;
    Observable<RecordingPhase> phase_;
    Observable<double> encodingProgress_;
    Observable<int> encodingPass_;
    Observable<bool> isSavingToDisk_;
    Observable<bool> quitting_;
    std::function<void()> quitDone_;
    CaptureMode captureMode_ = CaptureMode::region;
    OutputFormat encodingFormat_ = OutputFormat::gif;
    std::unique_ptr<SelectionOverlay> overlayWindow_;
    std::unique_ptr<WindowPicker> windowPickerWindow_;
    std::shared_ptr<ControlPanel> controlPanel_;
    std::shared_ptr<RecorderSlot> screenRecorder_;
    int captureFps_ = 0;
    Rect selectedRegion_;
    std::optional<RecordingScreen> selectedScreen_;
    std::optional<CaptureWindow> selectedWindow_;
    std::unique_ptr<KeyMonitor> keyMonitor_;
    std::shared_ptr<EncodingTask> encodingTask_;
    std::shared_ptr<AnnotationStore> annotationStore_;
    std::shared_ptr<AnnotationDrawingHandler> annotationDrawingHandler_;
    std::optional<AppendSession> pendingAppend_;
    bool wasRecordingBeforePause_ = false;
    // The share picker of the last share and the session it belongs to.
    std::unique_ptr<RecordingServices::ShareAnchor> sharingAnchor_;
    uint64_t sharingSession_ = 0;
    uint64_t sessionId_ = 0;
    std::list<std::unique_ptr<Worker>> workers_;
};

} // namespace movlark
