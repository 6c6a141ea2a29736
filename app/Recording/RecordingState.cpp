/*
 * Drives a screen recording through its phases, from idle through selecting, ready, countdown,
 * recording, paused and encoding back to idle. Triggers are answered according to the current
 * phase: they start a capture, cancel it, stop it or ask about discarding it. Each phase change
 * goes through transition(), which resets encoding state, tells the observer, announces the phase
 * and, once idle, releases a waiting quit. Blocking work runs on worker threads whose results are
 * posted back to the main executor. A shared alive flag turns such a late callback into a no-op
 * after the controller is destroyed.
 */
#include "Recording/RecordingState.hpp"

#include "Recording/RecordingStateSupport.hpp"

#include "Accessibility/Announcer.hpp"
#include "Hotkey/HotkeyManager.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/Trace.hpp"
#include "Decoding/MovieReader.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Foundation/PartFile.hpp"
#include "Encoding/VideoEncoderError.hpp"
#include "Platform/AnimatedImageSource.hpp"
#include "Platform/ExceptionText.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/Log.hpp"
#include "Platform/TempFolder.hpp"
#include "Processing/AnnotationRenderer.hpp"
#include "Recording/AnnotationDrawingHandler.hpp"
#include "Recording/AnnotationStore.hpp"
#include "Recording/ControlPanel.hpp"
#include "Recording/CopyHandOver.hpp"
#include "Recording/KeyMonitor.hpp"
#include "Recording/RecordingFileName.hpp"
#include "Recording/RecordingWindows.hpp"
#include "Recording/ScreenCoordinates.hpp"
#include "Recording/SelectionOverlay.hpp"
#include "Recording/WindowPicker.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <mutex>
#include <system_error>
#include <thread>


namespace movlark {

namespace {
// The controller constructed last, or null. The destructor clears it only while it still points at
// itself, so destroying an older controller leaves a newer one registered.
RecordingState* currentInstance = nullptr;

// `english` (or the table's text for `key`) with "%1" replaced by the recording shortcut's name
// ("Shift+Super+6"); empty while no shortcut is registered.
std::string withShortcut(std::string_view key, std::string_view english) {
    const HotkeyManager* hotkeys = HotkeyManager::shared();
    const std::optional<std::pair<uint32_t, uint32_t>> shortcut =
        hotkeys ? hotkeys->registeredShortcut() : std::nullopt;
    // An empty result lets callers append this unconditionally: their sentence then simply ends
    // without the hint.
    if (!shortcut) return {};
    std::string text = Localizer::text(key, english);
    // Only the first "%1" is replaced, and a translation without one is used as it stands.
    if (const size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, HotkeyManager::hotkeyName(shortcut->first, shortcut->second));
    // The leading space separates this from the sentence it is appended to.
    return " " + text;
}

// A window or full-screen capture has no window of ours with the keyboard focus: a capture started
// from the tray leaves it in the other program, which gets Space, S and Return. So only what
// works wherever the focus is gets named: the control panel's buttons and the shortcut. (Grabbing
// those keys for the whole recording would take Space and Return from the program recorded.)
std::string unfocusedStart(std::string_view key, std::string_view english) {
    return Localizer::text(key, english) +
           withShortcut("recording.announce.shortcutStops", "Press %1 to stop.");
}
} // namespace

namespace RecordingStateSupport {

bool analyticsOn() {
    return SettingsManager::analyticsEnabled();
}

// A key with no stored value reads as false.
bool storedBoolean(const char* key) {
    return SettingsManager::store().boolean(key).value_or(false);
}

std::string frameCountText(int64_t count) {
    return std::to_string(count);
}

// Counts frames by reading the finished file itself: movies through MovieReader, other formats
// through the animated image source. None means that the file could not be read or opened, or that
// a movie shows no frame.
std::optional<int64_t> framesInFile(const std::filesystem::path& file, OutputFormat format) {
    if (isVideoFormat(format)) {
        try {
            // What a player shows: the closing picture that gives the last frame its length is
            // one more frame where the movie's end keeps it, and set aside where it does not.
            MovieReader reader(file);
            const int64_t shown = reader.countShownFrames();
            return shown > 0 ? std::optional<int64_t>(shown) : std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(file);
    if (!bytes) return std::nullopt;
    std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(*bytes);
    if (!source) return std::nullopt;
    return static_cast<int64_t>(source->count());
}

// Text for a stored exception: empty for a null pointer, what() for a standard exception, a fixed
// phrase for anything else. The text is copied into the returned string before the exception is
// let go.
std::string describe(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// An exception_ptr cannot be asked for its type, so it is rethrown and sorted by the catch
// clauses. `error` must hold an exception: unlike describe(), this has no answer for a null
// pointer.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The error_code overload reports failure without throwing, so a file that is already gone or
// cannot be removed is passed over.
void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace RecordingStateSupport

// Starts idle with progress 0.0 and pass 1, the same values transition() restores on every return
// to idle.
RecordingState::RecordingState(Dependencies dependencies)
    : deps_(std::move(dependencies)), alive_(std::make_shared<bool>(true)),
      phase_(deps_.executor, RecordingPhase::idle), encodingProgress_(deps_.executor, 0.0),
      encodingPass_(deps_.executor, 1), isSavingToDisk_(deps_.executor, false),
      quitting_(deps_.executor, false), annotationStore_(std::make_shared<AnnotationStore>()),
      annotationDrawingHandler_(std::make_shared<AnnotationDrawingHandler>()) {
    currentInstance = this;
    // The toolbar marks what draws: whoever changes the store's tool or colour (a toolbar button,
    // a digit key on the overlay), the panel follows.
    annotationStore_->addObserver([this](AnnotationStore::Change change) {
        // The store can change while no panel is shown; there is then nothing to update.
        if (!controlPanel_) return;
        if (change == AnnotationStore::Change::activeTool)
            controlPanel_->updateToolSelection(annotationStore_->activeTool());
        else if (change == AnnotationStore::Change::activeColor)
            controlPanel_->updateColorSelection(annotationStore_->activeColor());
    });
}

// Clears the alive flag first, so callbacks already posted do nothing when they run later.
RecordingState::~RecordingState() {
    *alive_ = false;
    if (currentInstance == this) currentInstance = nullptr;
    // Every worker is asked to stop before any is joined, so they wind down side by side. Left to
    // clear() alone, each would be stopped and waited for in turn, and the waits would add up.
    for (auto& worker : workers_)
        worker->thread.request_stop();
    // Joins each worker; a posted result finds the controller gone and does nothing.
    workers_.clear();
}

RecordingState* RecordingState::current() {
    return currentInstance;
}

// ---- workers ----

void RecordingState::runOnWorker(std::function<std::function<void()>(std::stop_token)> work) {
    // The worker is in the list before its thread starts, and the list holds it by pointer, so
    // `raw` stays valid when the vector grows.
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    workers_.push_back(std::move(worker));
    std::weak_ptr<bool> alive = alive_;
    MainExecutor& executor = deps_.executor;
    raw->thread = std::jthread([this, raw, alive, &executor, work = std::move(work)](std::stop_token token) {
        CurrentTask::Scope scope(token);
        // Runs on the worker thread. `work` must not let an exception out: leaving a thread
        // function that way ends the program through std::terminate.
        std::function<void()> then = work(token);
        executor.post([this, raw, alive, then = std::move(then)] {
            auto live = alive.lock();
            // `this` and `raw` may dangle by now, so neither is touched until the flag has been
            // checked.
            if (!live || !*live) return;
            // The finished worker goes before `then` runs. `then` belongs to the posted closure,
            // not to the worker, so it outlives this and may start further workers.
            reapWorker(raw);
            if (then) then();
        });
    });
}

// Joins a worker and removes it from the list. Called from the closure the worker posts as its
// last step, so the join has only the thread's exit to wait for.
void RecordingState::reapWorker(Worker* worker) {
    for (auto it = workers_.begin(); it != workers_.end(); ++it) {
        if (it->get() == worker) {
            (*it)->thread.join();
            workers_.erase(it);
            return;
        }
    }
}

// Wraps `action` so that it is skipped once the controller is gone. The flag is a plain bool
// without a lock, so the wrapper has to run on the thread that destroys the controller; otherwise
// the controller could vanish between the check and the call.
std::function<void()> RecordingState::weakly(std::function<void(RecordingState&)> action) {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, action = std::move(action)] {
        auto live = alive.lock();
        if (live && *live) action(*this);
    };
}

// ---- phase ----

void RecordingState::transition(RecordingPhase phase) {
    // The encoding values are reset before the phase is set, so whoever reacts to the idle phase
    // does not see the last recording's progress.
    if (phase == RecordingPhase::idle) {
        encodingProgress_.set(0.0);
        encodingPass_.set(1);
        encodingTask_.reset();
    }
    if (phase == RecordingPhase::encoding) {
        encodingProgress_.set(0.0);
        encodingPass_.set(1);
    }
    // Set ahead of the callbacks below, so code they call reads the new phase.
    phase_.set(phase);
    Trace::record("phase", {{"phase", std::string(rawValue(phase))}});
    if (onStateChange) onStateChange(phase);
    announceStateChange(phase);
    // Completes what finishBeforeQuit() began. The exchange empties quitDone_, so one quit request
    // is answered once even if idle is entered again.
    if (phase == RecordingPhase::idle && quitDone_) {
        quitting_.set(false);
        // After this turn: the hand-over that went idle finishes before the program comes down.
        deps_.executor.post(std::exchange(quitDone_, nullptr));
    }
}

void RecordingState::announceStateChange(RecordingPhase phase) {
    std::string text;
    switch (phase) {
    // Silent, but the pause flag has to be cleared: a recording stopped while paused never
    // consumes it, and the next one would be announced as "Recording resumed" instead of started.
    case RecordingPhase::idle:
        wasRecordingBeforePause_ = false;
        return;
    case RecordingPhase::selecting:
        text = captureMode_ == CaptureMode::window
                   ? Localizer::text("recording.announce.selectWindow", "Click a window to record")
                   : Localizer::text("recording.announce.selectRegion", "Select a screen region to record");
        break;
    case RecordingPhase::ready:
        text =
            Localizer::text("recording.announce.ready", "Region selected. Resize or move the selection, then "
                                                        "press Start or Space to begin recording.");
        break;
    case RecordingPhase::countdown:
        if (captureMode_ == CaptureMode::region) {
            text = Localizer::text("recording.announce.countdown",
                                   "Recording starts shortly. Press Escape to cancel or Space to skip.");
        } else {
            // The overlay that takes these keys exists for regions only.
            text = Localizer::text("recording.announce.countdown.unfocused", "Recording starts shortly.") +
                   withShortcut("recording.announce.shortcutCancels", "Press %1 to cancel.");
        }
        break;
    case RecordingPhase::recording:
        // Set by the paused phase and used up here: recording, paused, recording gives started,
        // paused, resumed.
        if (wasRecordingBeforePause_) {
            wasRecordingBeforePause_ = false;
            text = Localizer::text("recording.announce.resumed", "Recording resumed");
        } else if (captureMode_ == CaptureMode::region) {
            text = Localizer::text("recording.announce.started",
                                   "Recording started. Space to pause, S to save, Return to stop.");
        } else if (captureMode_ == CaptureMode::fullScreen) {
            text = unfocusedStart("recording.announce.fullScreenStarted.unfocused",
                                  "Recording full screen. Use the control panel to pause, save or stop.");
        } else {
            text = unfocusedStart("recording.announce.windowStarted.unfocused",
                                  "Recording window. Use the control panel to pause, save or stop.");
        }
        break;
    case RecordingPhase::paused:
        wasRecordingBeforePause_ = true;
        text = Localizer::text("recording.announce.paused", "Recording paused");
        break;
    case RecordingPhase::encoding:
        text = Localizer::formatText("recording.announce.encoding", encodingFormat_,
                                     "Encoding " + std::string(label(encodingFormat_)));
        break;
    }
    Announcer::shared().announce(text, AnnouncementPriority::medium);
}

// ---- quitting ----

bool RecordingState::finishBeforeQuit(std::function<void()> done) {
    // True means `done` has been kept and will be posted when the phase returns to idle. False
    // means there is nothing to wait for: `done` is not kept and will not be called.
    switch (phase()) {
    case RecordingPhase::recording:
    case RecordingPhase::paused:
        if (!screenRecorder_) return false;
        // Both are set before stopRecording(), so that a stop which reaches idle within the call
        // already finds quitDone_ in transition().
        quitting_.set(true);
        quitDone_ = std::move(done);
        stopRecording();
        return true;
    case RecordingPhase::encoding:
        // Only an encoding with a task, and not one that is saving to disk, is waited for. It is
        // already on its way to idle, so nothing needs to be started here.
        if (isSavingToDisk() || !encodingTask_) return false;
        quitting_.set(true);
        quitDone_ = std::move(done);
        return true;
    case RecordingPhase::idle:
    case RecordingPhase::selecting:
    case RecordingPhase::ready:
    case RecordingPhase::countdown:
        return false;
    }
    return false;
}

// Takes the overlay off the screen but leaves the object alive; the caller resets the pointer. The
// crosshair is popped only if it was pushed, which keeps pushes and pops balanced.
void RecordingState::closeOverlay() {
    if (!overlayWindow_) return;
    overlayWindow_->removeEscapeMonitor();
    if (overlayWindow_->crosshairPushed()) overlayWindow_->popCrosshair();
    overlayWindow_->orderOut();
}

void RecordingState::cancelSelection() {
    // The session is moved out and cleared before its callback runs, so a callback that leads back
    // here does not find it and report the cancellation twice.
    if (pendingAppend_) {
        AppendSession session = std::move(*pendingAppend_);
        pendingAppend_.reset();
        if (session.onCancelled) session.onCancelled();
    }
    if (overlayWindow_) {
        closeOverlay();
        overlayWindow_.reset();
    }
    if (windowPickerWindow_) {
        windowPickerWindow_->removeEscapeMonitor();
        windowPickerWindow_->orderOut();
        windowPickerWindow_.reset();
    }
    if (controlPanel_) {
        controlPanel_->dismiss();
        controlPanel_.reset();
    }
    // A recorder may already exist when the capture is cancelled. It is handed to a worker to be
    // stopped there, since waiting for its start would block the main thread.
    if (screenRecorder_) {
        discardRecorder(std::move(screenRecorder_));
        screenRecorder_.reset();
    }
    selectedWindow_.reset();
    annotationStore_->reset();
    removeKeyboardMonitor();
    captureMode_ = CaptureMode::region;
    transition(RecordingPhase::idle);
}

// The closure shares ownership of the slot, so the recorder lives until the worker is done
// although the controller has let go of it.
void RecordingState::discardRecorder(std::shared_ptr<RecorderSlot> slot) {
    runOnWorker([slot](std::stop_token) -> std::function<void()> {
        // Stopping comes only after this wait has returned, so a start still under way is not
        // overtaken by the stop.
        slot->waitForStart();
        // The recording is being thrown away, so a failure to collect it matters to nobody, but it
        // must not leave the thread function.
        try {
            CollectedFrames frames = slot->recorder->stopAndCollectFrameStore();
            // Dropping the store here deletes its file.
        } catch (...) {
        }
        return {};
    });
}

// Returns to idle by releasing what the capture used. Unlike cancelSelection(), it neither reports
// a cancelled append session nor sends the recorder to a worker to be stopped.
void RecordingState::cleanup() {
    overlayWindow_.reset();
    windowPickerWindow_.reset();
    controlPanel_.reset();
    screenRecorder_.reset();
    selectedWindow_.reset();
    // A share picker left open by an earlier capture stays; its own dismissal takes it away.
    if (sharingAnchor_ && sharingSession_ == sessionId_) {
        // The session numbers match only for a picker of the current capture: one opened in
        // session 3 is left alone when session 4 is cleaned up.
        sharingAnchor_->close();
        sharingAnchor_.reset();
    }
    annotationStore_->reset();
    removeKeyboardMonitor();
    captureMode_ = CaptureMode::region;
    transition(RecordingPhase::idle);
}

// ---- triggers ----

void RecordingState::handleTrigger(void (RecordingState::*start)()) {
    // `start` is used only from idle. In the other phases all triggers act alike, so the window
    // trigger also stops a full-screen recording.
    switch (phase()) {
    case RecordingPhase::idle:
        (this->*start)();
        break;
    case RecordingPhase::selecting:
    case RecordingPhase::ready:
    case RecordingPhase::countdown:
        cancelSelection();
        break;
    case RecordingPhase::recording:
    case RecordingPhase::paused:
        stopRecording();
        break;
    // Without a confirmDiscard callback the trigger has no effect, and the encoding carries on.
    case RecordingPhase::encoding:
        // Never at once: the shortcut pressed again by habit just after a stop would lose the
        // recording. The question is the progress panel's Cancel.
        if (confirmDiscard) confirmDiscard();
        break;
    }
}

// The three public triggers differ only in the capture they start from idle.
void RecordingState::handleHotkeyTrigger() {
    handleTrigger(&RecordingState::startSelection);
}
void RecordingState::handleWindowTrigger() {
    handleTrigger(&RecordingState::startWindowSelection);
}
void RecordingState::handleFullScreenTrigger() {
    handleTrigger(&RecordingState::startFullScreenRecording);
}

} // namespace movlark
