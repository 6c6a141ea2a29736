#include "Recording/RecordingState.hpp"

#include "Accessibility/Announcer.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/Trace.hpp"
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
#include <mutex>
#include <system_error>
#include <thread>

namespace movlark {

namespace {

RecordingState* currentInstance = nullptr;

bool analyticsOn() {
    return SettingsManager::analyticsEnabled();
}

bool storedBoolean(const char* key) {
    return SettingsManager::store().boolean(key).value_or(false);
}

std::string frameCountText(int64_t count) {
    return std::to_string(count);
}

// The number of images a written file declares, read from its structure (no pixel is decoded);
// none when it cannot be read.
std::optional<int64_t> framesInFile(const std::filesystem::path& file) {
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(file);
    if (!bytes) return std::nullopt;
    std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(*bytes);
    if (!source) return std::nullopt;
    return static_cast<int64_t>(source->count());
}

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

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace

// A worker thread of the controller. Its result reaches the main thread through the executor,
// where the controller joins it.
class RecordingState::Worker {
public:
    std::jthread thread;
};

struct RecordingState::EncodingTask {
    std::stop_source stop;
};

// The recorder of one capture and whether its start has ended: the recorder's stop waits for a
// start that is under way, so a stop during the start ends the capture the start opened.
struct RecordingState::RecorderSlot {
    std::shared_ptr<CaptureRecorder> recorder;
    std::mutex mutex;
    std::condition_variable changed;
    bool starting = false;

    void beginStart() {
        std::lock_guard lock(mutex);
        starting = true;
    }
    void endStart() {
        {
            std::lock_guard lock(mutex);
            starting = false;
        }
        changed.notify_all();
    }
    void waitForStart() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !starting; });
    }
};

RecordingState::RecordingState(Dependencies dependencies)
    : deps_(std::move(dependencies)), alive_(std::make_shared<bool>(true)),
      phase_(deps_.executor, RecordingPhase::idle), encodingProgress_(deps_.executor, 0.0),
      encodingPass_(deps_.executor, 1), isSavingToDisk_(deps_.executor, false),
      annotationStore_(std::make_shared<AnnotationStore>()),
      annotationDrawingHandler_(std::make_shared<AnnotationDrawingHandler>()) {
    currentInstance = this;
    // The toolbar marks what draws: whoever changes the store's tool or colour (a toolbar button,
    // a digit key on the overlay), the panel follows.
    annotationStore_->addObserver([this](AnnotationStore::Change change) {
        if (!controlPanel_) return;
        if (change == AnnotationStore::Change::activeTool)
            controlPanel_->updateToolSelection(annotationStore_->activeTool());
        else if (change == AnnotationStore::Change::activeColor)
            controlPanel_->updateColorSelection(annotationStore_->activeColor());
    });
}

RecordingState::~RecordingState() {
    *alive_ = false;
    if (currentInstance == this) currentInstance = nullptr;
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
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    workers_.push_back(std::move(worker));
    std::weak_ptr<bool> alive = alive_;
    MainExecutor& executor = deps_.executor;
    raw->thread = std::jthread([this, raw, alive, &executor, work = std::move(work)](std::stop_token token) {
        CurrentTask::Scope scope(token);
        std::function<void()> then = work(token);
        executor.post([this, raw, alive, then = std::move(then)] {
            auto live = alive.lock();
            if (!live || !*live) return;
            reapWorker(raw);
            if (then) then();
        });
    });
}

void RecordingState::reapWorker(Worker* worker) {
    for (auto it = workers_.begin(); it != workers_.end(); ++it) {
        if (it->get() == worker) {
            (*it)->thread.join();
            workers_.erase(it);
            return;
        }
    }
}

std::function<void()> RecordingState::weakly(std::function<void(RecordingState&)> action) {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, action = std::move(action)] {
        auto live = alive.lock();
        if (live && *live) action(*this);
    };
}

// ---- phase ----

void RecordingState::transition(RecordingPhase phase) {
    if (phase == RecordingPhase::idle) {
        encodingProgress_.set(0.0);
        encodingPass_.set(1);
        encodingTask_.reset();
    }
    if (phase == RecordingPhase::encoding) {
        encodingProgress_.set(0.0);
        encodingPass_.set(1);
    }
    phase_.set(phase);
    Trace::record("phase", {{"phase", std::string(rawValue(phase))}});
    if (onStateChange) onStateChange(phase);
    announceStateChange(phase);
}

void RecordingState::announceStateChange(RecordingPhase phase) {
    std::string text;
    switch (phase) {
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
        text = Localizer::text("recording.announce.countdown",
                               "Recording starts shortly. Press Escape to cancel or Space to skip.");
        break;
    case RecordingPhase::recording:
        if (wasRecordingBeforePause_) {
            wasRecordingBeforePause_ = false;
            text = Localizer::text("recording.announce.resumed", "Recording resumed");
        } else if (captureMode_ == CaptureMode::region) {
            text = Localizer::text("recording.announce.started",
                                   "Recording started. Space to pause, S to save, Return to stop.");
        } else if (captureMode_ == CaptureMode::fullScreen) {
            text = Localizer::text("recording.announce.fullScreenStarted",
                                   "Recording full screen. Space to pause, S to save, Return to stop.");
        } else {
            text = Localizer::text("recording.announce.windowStarted",
                                   "Recording window. Space to pause, S to save, Return to stop.");
        }
        break;
    case RecordingPhase::paused:
        wasRecordingBeforePause_ = true;
        text = Localizer::text("recording.announce.paused", "Recording paused");
        break;
    case RecordingPhase::encoding:
        text = Localizer::text("recording.announce.encoding", "Encoding GIF");
        break;
    }
    Announcer::shared().announce(text, AnnouncementPriority::medium);
}

void RecordingState::closeOverlay() {
    if (!overlayWindow_) return;
    overlayWindow_->removeEscapeMonitor();
    if (overlayWindow_->crosshairPushed()) overlayWindow_->popCrosshair();
    overlayWindow_->orderOut();
}

void RecordingState::cancelSelection() {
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

void RecordingState::discardRecorder(std::shared_ptr<RecorderSlot> slot) {
    runOnWorker([slot](std::stop_token) -> std::function<void()> {
        slot->waitForStart();
        try {
            CollectedFrames frames = slot->recorder->stopAndCollectFrameStore();
            // Dropping the store here deletes its file.
        } catch (...) {
        }
        return {};
    });
}

void RecordingState::cleanup() {
    overlayWindow_.reset();
    windowPickerWindow_.reset();
    controlPanel_.reset();
    screenRecorder_.reset();
    selectedWindow_.reset();
    // A share picker left open by an earlier capture stays; its own dismissal takes it away.
    if (sharingAnchor_ && sharingSession_ == sessionId_) {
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
    case RecordingPhase::encoding:
        cancelEncoding();
        break;
    }
}

void RecordingState::handleHotkeyTrigger() {
    handleTrigger(&RecordingState::startSelection);
}
void RecordingState::handleWindowTrigger() {
    handleTrigger(&RecordingState::startWindowSelection);
}
void RecordingState::handleFullScreenTrigger() {
    handleTrigger(&RecordingState::startFullScreenRecording);
}

// ---- selection and start ----

void RecordingState::gatedStart(bool endsAppend, std::function<void(RecordingScreen)> start) {
    RecordingServices& services = deps_.services;
    runOnWorker(
        [this, &services, endsAppend, start = std::move(start)](std::stop_token) -> std::function<void()> {
            RecordingServices::PermissionResult result = services.ensureScreenCapturePermission();
            return [this, result, endsAppend, start] {
                auto stopHere = [this, endsAppend] {
                    if (endsAppend && pendingAppend_) {
                        AppendSession session = std::move(*pendingAppend_);
                        pendingAppend_.reset();
                        if (session.onCancelled) session.onCancelled();
                    }
                };
                switch (result) {
                case RecordingServices::PermissionResult::granted:
                    break;
                case RecordingServices::PermissionResult::splashShowing:
                    deps_.services.nudgeSplash();
                    stopHere();
                    return;
                case RecordingServices::PermissionResult::alertNeeded:
                    deps_.services.showPermissionRequiredAlert();
                    stopHere();
                    return;
                case RecordingServices::PermissionResult::notGranted:
                    stopHere();
                    return;
                }
                if (phase() != RecordingPhase::idle) return stopHere();
                std::optional<RecordingScreen> screen = deps_.windows.mainScreen();
                if (!screen) return stopHere();
                ++sessionId_;
                start(*screen);
            };
        });
}

void RecordingState::startSelection() {
    gatedStart(true, [this](RecordingScreen screen) {
        selectedScreen_ = screen;
        transition(RecordingPhase::selecting);
        SelectionOverlay::Events events;
        events.selectionCancelled = weakly([](RecordingState& self) { self.cancelSelection(); });
        events.selectionConfirmedForReady = [this, alive = std::weak_ptr<bool>(alive_)](Rect r) {
            if (auto live = alive.lock(); live && *live) enterReadyState(r);
        };
        events.selectionConfirmedForRecording = [this, alive = std::weak_ptr<bool>(alive_)](Rect r) {
            if (auto live = alive.lock(); live && *live) startRecording(r);
        };
        events.readyConfirmed = weakly([](RecordingState& self) { self.startRecordingFromReady(); });
        events.selectionMoved = [this, alive = std::weak_ptr<bool>(alive_)](Rect r) {
            if (auto live = alive.lock(); live && *live) selectionMoved(r);
        };
        overlayWindow_ = deps_.windows.makeSelectionOverlay(screen, std::move(events));
        overlayWindow_->makeKeyAndOrderFront();
    });
}

void RecordingState::startWindowSelection() {
    gatedStart(false, [this](RecordingScreen screen) {
        selectedScreen_ = screen;
        captureMode_ = CaptureMode::window;
        transition(RecordingPhase::selecting);
        WindowPicker::Events events;
        events.windowChosen = [this, alive = std::weak_ptr<bool>(alive_)](CaptureWindow window) {
            auto live = alive.lock();
            if (!live || !*live) return;
            if (windowPickerWindow_) {
                windowPickerWindow_->removeEscapeMonitor();
                windowPickerWindow_->orderOut();
                // The picker may be the caller: release it once this event has returned.
                std::shared_ptr<WindowPicker> picker(std::move(windowPickerWindow_));
                deps_.executor.post([picker] {});
            }
            startWindowRecording(window);
        };
        events.cancelled = weakly([](RecordingState& self) { self.cancelSelection(); });
        windowPickerWindow_ = deps_.windows.makeWindowPicker(screen, std::move(events));
        windowPickerWindow_->makeKeyAndOrderFront();
    });
}

void RecordingState::startFullScreenRecording() {
    gatedStart(false, [this](RecordingScreen screen) {
        selectedScreen_ = screen;
        captureMode_ = CaptureMode::fullScreen;
        selectedRegion_ = Rect{0, 0, screen.frame.width, screen.frame.height};
        ControlPanel::Settings settings{ControlPanel::Mode::recording, selectedRegion_, screen, true, false};
        controlPanel_ = makePanel(settings, false);
        screenRecorder_ = makeRecorderSlot();
        controlPanel_->setRecorder(screenRecorder_->recorder);
        controlPanel_->orderFront();
        int fps = effectiveFrameRate();
        CaptureTarget target{CaptureTarget::Kind::fullScreen, selectedRegion_, screen, {}};
        runCountdownOrStart(true, {}, {}, [this, target, fps] { performCapture("fullScreen", target, fps); });
    });
}

std::shared_ptr<RecordingState::RecorderSlot> RecordingState::makeRecorderSlot() {
    auto slot = std::make_shared<RecorderSlot>();
    slot->recorder = deps_.makeRecorder(annotationStore_->clock());
    return slot;
}

void RecordingState::selectionMoved(Rect region) {
    selectedRegion_ = region;
    if (controlPanel_) controlPanel_->repositionBelow(region);
}

void RecordingState::enterReadyState(Rect region) {
    // Completed again while ready (a click outside the rectangle): the panel it has follows.
    if (phase() == RecordingPhase::ready && controlPanel_) return selectionMoved(region);
    selectedRegion_ = region;
    if (!selectedScreen_) return cancelSelection();
    if (controlPanel_) controlPanel_->dismiss();
    if (overlayWindow_) {
        overlayWindow_->enterReadyMode();
        if (overlayWindow_->crosshairPushed()) overlayWindow_->popCrosshair();
    }
    transition(RecordingPhase::ready);
    ControlPanel::Settings settings{ControlPanel::Mode::ready, region, *selectedScreen_, false, false};
    controlPanel_ = makePanel(settings, true);
}

Rect RecordingState::overlayToDisplay(Rect r) const {
    return ScreenCoordinates(*selectedScreen_).viewToLocal(r);
}

void RecordingState::startRecordingFromReady() {
    if (phase() != RecordingPhase::ready) return;
    if (overlayWindow_ && selectedScreen_ && overlayWindow_->isOnScreen()) {
        if (std::optional<Rect> rect = overlayWindow_->currentRect())
            selectedRegion_ = overlayToDisplay(*rect);
    }
    startRecording(selectedRegion_);
}

void RecordingState::startRecording(Rect region) {
    selectedRegion_ = region;
    if (!selectedScreen_) return cancelSelection();
    if (overlayWindow_) {
        overlayWindow_->transitionToRecordingMode();
        SelectionOverlay::RecordingCallbacks callbacks;
        callbacks.onPauseResume = weakly([](RecordingState& self) { self.togglePause(); });
        callbacks.onStop = weakly([](RecordingState& self) { self.stopRecording(); });
        callbacks.onSave = weakly([](RecordingState& self) { self.stopAndSaveToFile(); });
        callbacks.onShare = weakly([](RecordingState& self) { self.stopAndShare(); });
        callbacks.onCancel = weakly([](RecordingState& self) { self.cancelFromUser(); });
        callbacks.onAnnotationToggle = weakly([](RecordingState& self) { self.toggleAnnotationMode(); });
        callbacks.onAnnotationUndo =
            weakly([](RecordingState& self) { self.annotationStore_->undoLastAnnotation(); });
        overlayWindow_->setRecordingCallbacks(std::move(callbacks));
    }
    annotationDrawingHandler_->captureRegion = ScreenCoordinates(*selectedScreen_).localToView(region);
    if (overlayWindow_)
        overlayWindow_->setAnnotationObjects(annotationStore_.get(), annotationDrawingHandler_.get());
    screenRecorder_ = makeRecorderSlot();
    if (controlPanel_) {
        controlPanel_->setRecorder(screenRecorder_->recorder);
        controlPanel_->repositionBelow(region);
        controlPanel_->transitionToRecordingMode();
        // The ready panel keeps its settings; its callbacks become the recording ones.
        controlPanel_->setCallbacks(panelCallbacks(false));
    } else {
        ControlPanel::Settings settings{ControlPanel::Mode::recording, region, *selectedScreen_, false, true};
        controlPanel_ = makePanel(settings, false);
        controlPanel_->setRecorder(screenRecorder_->recorder);
        controlPanel_->orderFront();
    }
    int fps = effectiveFrameRate();
    CaptureTarget target{CaptureTarget::Kind::region, region, *selectedScreen_, {}};
    auto before = weakly([](RecordingState& self) {
        if (!self.overlayWindow_) return;
        self.overlayWindow_->setCountdownMode(true);
        self.overlayWindow_->setCountdownSkip(self.weakly([](RecordingState& inner) {
            if (inner.controlPanel_ && inner.controlPanel_->isCountdownRunning())
                inner.controlPanel_->finishCountdown();
        }));
    });
    auto after = weakly([](RecordingState& self) {
        if (self.overlayWindow_) self.overlayWindow_->setCountdownMode(false);
    });
    runCountdownOrStart(false, before, after, [this, target, fps] {
        annotationStore_->beginRecording();
        performCapture("region", target, fps);
    });
}

void RecordingState::startWindowRecording(const CaptureWindow& window) {
    if (!selectedScreen_) return cancelSelection();
    selectedWindow_ = window;
    selectedRegion_ = window.frame;
    ControlPanel::Settings settings{ControlPanel::Mode::recording, window.frame, *selectedScreen_, false,
                                    false};
    controlPanel_ = makePanel(settings, false);
    screenRecorder_ = makeRecorderSlot();
    controlPanel_->setRecorder(screenRecorder_->recorder);
    controlPanel_->orderFront();
    int fps = effectiveFrameRate();
    CaptureTarget target{CaptureTarget::Kind::window, window.frame, *selectedScreen_, window};
    runCountdownOrStart(true, {}, {}, [this, target, fps] { performCapture("window", target, fps); });
}

ControlPanel::Callbacks RecordingState::panelCallbacks(bool readyMode) {
    ControlPanel::Callbacks callbacks;
    if (readyMode)
        callbacks.onStart = weakly([](RecordingState& self) { self.startRecordingFromReady(); });
    else
        callbacks.onStart = [] {};
    callbacks.onPauseResume = weakly([](RecordingState& self) { self.togglePause(); });
    callbacks.onStop = weakly([](RecordingState& self) { self.stopRecording(); });
    callbacks.onStopAndSave = weakly([](RecordingState& self) { self.stopAndSaveToFile(); });
    callbacks.onShare = weakly([](RecordingState& self) { self.stopAndShare(); });
    callbacks.onCancel = weakly([](RecordingState& self) { self.cancelFromUser(); });
    wireAnnotationCallbacks(callbacks);
    wireHardStopCallbacks(callbacks);
    return callbacks;
}

std::shared_ptr<ControlPanel> RecordingState::makePanel(const ControlPanel::Settings& settings,
                                                        bool readyMode) {
    std::shared_ptr<ControlPanel> panel = deps_.windows.makeControlPanel(settings);
    panel->setCallbacks(panelCallbacks(readyMode));
    // The store keeps the last recording's tool and colour: the toolbar opens on them.
    panel->updateToolSelection(annotationStore_->activeTool());
    panel->updateColorSelection(annotationStore_->activeColor());
    if (readyMode) panel->orderFront();
    return panel;
}

void RecordingState::runCountdownOrStart(bool installMonitor, std::function<void()> before,
                                         std::function<void()> after, std::function<void()> beginCapture) {
    int seconds = 0;
    switch (SettingsManager::countdownDelay()) {
    case CountdownDelay::none:
        seconds = 0;
        break;
    case CountdownDelay::three:
        seconds = 3;
        break;
    case CountdownDelay::five:
        seconds = 5;
        break;
    case CountdownDelay::ten:
        seconds = 10;
        break;
    }
    std::shared_ptr<ControlPanel> panel = controlPanel_;
    if (seconds == 0) {
        transition(RecordingPhase::recording);
        if (installMonitor) installKeyboardMonitor();
        if (panel) panel->startTimer();
        beginCapture();
        return;
    }
    transition(RecordingPhase::countdown);
    if (installMonitor) installKeyboardMonitor();
    if (before) before();
    uint64_t session = sessionId_;
    std::weak_ptr<bool> alive = alive_;
    panel->startCountdown(seconds, [this, alive, session, after, beginCapture] {
        auto live = alive.lock();
        if (!live || !*live || !isCurrent(session)) return;
        if (after) after();
        beginCapture();
    });
}

void RecordingState::performCapture(const std::string& modeName, CaptureTarget target, int fps) {
    if (phase() == RecordingPhase::countdown) {
        transition(RecordingPhase::recording);
        if (controlPanel_) controlPanel_->startTimer();
    }
    if (analyticsOn()) deps_.services.writeAnalytics("recording_started", {{"captureMode", modeName}});
    if (!screenRecorder_) return;
    captureFps_ = fps;
    std::shared_ptr<RecorderSlot> slot = screenRecorder_;
    uint64_t session = sessionId_;
    bool showCursor = SettingsManager::showCursor();
    slot->beginStart();
    runOnWorker([this, slot, session, target, fps, showCursor](std::stop_token) -> std::function<void()> {
        std::exception_ptr error;
        try {
            slot->recorder->start(target, fps, showCursor);
        } catch (...) {
            error = std::current_exception();
        }
        slot->endStart();
        if (!error) return {};
        return [this, session, error] {
            std::string description = describe(error);
            log::error("Movlark: Failed to start recording: " + description);
            // A capture that has ended meanwhile has discarded its recorder already.
            if (!isCurrent(session) || phase() == RecordingPhase::idle) return;
            std::string message =
                Localizer::text("recording.error.startFailed", "Failed to start recording: ") + description;
            Announcer::shared().announce(message, AnnouncementPriority::high);
            deps_.services.notifyError(message);
            cancelSelection();
        };
    });
}

void RecordingState::beginAppendCapture(AppendSession session) {
    if (phase() != RecordingPhase::idle) {
        if (session.onCancelled) session.onCancelled();
        return;
    }
    if (pendingAppend_) {
        // The earlier request will not be answered otherwise.
        AppendSession earlier = std::move(*pendingAppend_);
        pendingAppend_.reset();
        if (earlier.onCancelled) earlier.onCancelled();
    }
    pendingAppend_ = std::move(session);
    startSelection();
}

// ---- live control ----

void RecordingState::cancelFromUser() {
    // Cancelling an encoding takes the progress panel's confirmation or a trigger.
    if (phase() == RecordingPhase::encoding) return;
    cancelSelection();
}

void RecordingState::installKeyboardMonitor() {
    keyMonitor_.reset();
    keyMonitor_ =
        deps_.windows.installKeyMonitor([this, alive = std::weak_ptr<bool>(alive_)](const KeyEvent& event) {
            auto live = alive.lock();
            if (!live || !*live) return false;
            return handleKey(event);
        });
}

void RecordingState::removeKeyboardMonitor() {
    keyMonitor_.reset();
}

bool RecordingState::handleKey(const KeyEvent& event) {
    if (phase() == RecordingPhase::countdown) {
        switch (event.keyCode) {
        case KeyEvent::keyReturn:
        case KeyEvent::keySpace:
            if (controlPanel_ && controlPanel_->isCountdownRunning()) controlPanel_->finishCountdown();
            return true;
        case KeyEvent::keyEscape:
            cancelSelection();
            return true;
        default:
            return false;
        }
    }
    switch (event.keyCode) {
    case KeyEvent::keyS:
        if (event.modifierFlags & KeyEvent::shiftFlag)
            stopAndShare();
        else
            stopAndSaveToFile();
        return true;
    case KeyEvent::keyReturn:
        stopRecording();
        return true;
    case KeyEvent::keySpace:
        togglePause();
        return true;
    case KeyEvent::keyEscape:
        cancelFromUser();
        return true;
    default:
        return false;
    }
}

void RecordingState::togglePause() {
    if (!screenRecorder_) return;
    if (phase() == RecordingPhase::recording) {
        screenRecorder_->recorder->pause();
        annotationStore_->pauseRecording();
        transition(RecordingPhase::paused);
        if (controlPanel_) controlPanel_->updatePauseButton(true);
        if (analyticsOn()) deps_.services.writeAnalytics("recording_paused", {});
    } else if (phase() == RecordingPhase::paused) {
        screenRecorder_->recorder->resume();
        annotationStore_->resumeRecording();
        transition(RecordingPhase::recording);
        if (controlPanel_) controlPanel_->updatePauseButton(false);
        if (analyticsOn()) deps_.services.writeAnalytics("recording_resumed", {});
    }
}

void RecordingState::toggleAnnotationMode() {
    if (phase() != RecordingPhase::recording && phase() != RecordingPhase::paused) return;
    if (captureMode_ != CaptureMode::region) return;
    bool on = true;
    if (controlPanel_) {
        if (controlPanel_->isAnnotationToolbarVisible()) {
            controlPanel_->hideAnnotationMode();
            on = false;
        } else {
            controlPanel_->toggleAnnotationToolbar();
        }
    }
    if (overlayWindow_) overlayWindow_->setAnnotationMode(on);
}

void RecordingState::wireAnnotationCallbacks(ControlPanel::Callbacks& callbacks) {
    std::weak_ptr<bool> alive = alive_;
    callbacks.onAnnotationModeToggled = [this, alive](bool on) {
        if (auto live = alive.lock(); live && *live && overlayWindow_) overlayWindow_->setAnnotationMode(on);
    };
    callbacks.onAnnotationToolSelected = [this, alive](AnnotationTool tool) {
        auto live = alive.lock();
        if (!live || !*live) return;
        annotationStore_->setActiveTool(tool);
    };
    callbacks.onAnnotationColorSelected = [this, alive](AnnotationColor color) {
        auto live = alive.lock();
        if (!live || !*live) return;
        annotationStore_->setActiveColor(color);
    };
}

void RecordingState::wireHardStopCallbacks(ControlPanel::Callbacks& callbacks) {
    RecordingServices* services = &deps_.services;
    std::weak_ptr<bool> alive = alive_;
    callbacks.onDiskCriticalStop = [services, alive] {
        auto live = alive.lock();
        if (!live || !*live) return;
        std::string message =
            Localizer::text("recording.error.diskCriticalStop",
                            "Recording stopped: your disk is almost full. Frames captured so far were kept.");
        Announcer::shared().announce(message, AnnouncementPriority::high);
        services->notifyError(message);
    };
}

RecordingState::FrameTransform RecordingState::buildFrameTransform() const {
    std::vector<Annotation> annotations = annotationStore_->annotations();
    if (annotations.empty()) return {};
    return [annotations = std::move(annotations)](const Image& image, double t) {
        return AnnotationRenderer::renderAnnotations(annotations, t, image);
    };
}

int RecordingState::effectiveFrameRate() {
    std::optional<int64_t> stored = SettingsManager::store().integer(PreferenceKey::frameRate);
    if (stored && frameRateFromRawValue(*stored)) return static_cast<int>(*stored);
    return 30;
}

// ---- effective encoding settings ----

bool RecordingState::effectiveFrameDiffing() {
    switch (SettingsManager::qualityPreset()) {
    case QualityPreset::low:
    case QualityPreset::balanced:
        return true;
    case QualityPreset::high:
        return false;
    case QualityPreset::custom:
        return SettingsManager::frameDiffing();
    }
    return false;
}

std::optional<int64_t> RecordingState::effectiveMaxFileSizeKB() {
    std::optional<int64_t> budget;
    switch (SettingsManager::qualityPreset()) {
    case QualityPreset::low:
        budget = 1024;
        break;
    case QualityPreset::balanced:
        budget = 3072;
        break;
    case QualityPreset::high:
        budget = 5120;
        break;
    case QualityPreset::custom:
        budget = SettingsManager::maxFileSizeKB();
        break;
    }
    // No budget unless it is positive and still a byte count once multiplied by 1024.
    if (!budget || *budget <= 0 || *budget > std::numeric_limits<int64_t>::max() / 1024) return std::nullopt;
    return budget;
}

WebPAnimationEncoder::Quality RecordingState::effectiveWebPQuality() {
    switch (SettingsManager::qualityPreset()) {
    case QualityPreset::low:
        return {50, false};
    case QualityPreset::balanced:
        return {75, false};
    case QualityPreset::high:
        return {90, false};
    case QualityPreset::custom:
        return {SettingsManager::webpQuality(), SettingsManager::webpLossless()};
    }
    return {};
}

std::string RecordingState::encodingFailureMessage(const std::exception_ptr& error, OutputFormat format) {
    bool videoWriterError = false;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const VideoEncoderError&) {
            videoWriterError = true;
        } catch (...) {
        }
    }
    if (videoWriterError || format == OutputFormat::mp4)
        return Localizer::text(
            "recording.error.videoWriterFailed",
            "Failed to encode the video. The video writer stopped before the file was finished, "
            "so nothing was saved.");
    return Localizer::text(
        "recording.error.encodingFailed",
        "Failed to encode GIF. The recording may have been too short or contained no frames.");
}

// ---- encoding ----

bool RecordingState::encodeWithFileSizeRetry(const CollectedFrames& frames, int fps, int64_t loopCount,
                                             bool frameDiffing, OutputFormat format,
                                             const std::filesystem::path& destination,
                                             const FrameTransform& frameTransform,
                                             const std::vector<double>& splitTimes) {
    return encodePasses(frames, fps, loopCount, frameDiffing, format, destination, frameTransform, splitTimes,
                        sessionId_);
}

bool RecordingState::encodePasses(const CollectedFrames& frames, int fps, int64_t loopCount,
                                  bool frameDiffing, OutputFormat format,
                                  const std::filesystem::path& destination,
                                  const FrameTransform& frameTransform, const std::vector<double>& splitTimes,
                                  uint64_t session, int* passes) {
    const bool deduplicate = storedBoolean(PreferenceKey::deduplicateFrames);
    std::weak_ptr<bool> alive = alive_;
    MainExecutor& executor = deps_.executor;
    auto progress = [this, alive, session, &executor](int64_t done, int64_t total) {
        executor.post([this, alive, session, done, total] {
            auto live = alive.lock();
            if (!live || !*live || phase() != RecordingPhase::encoding || !isCurrent(session)) return;
            encodingProgress_.set(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0);
        });
    };
    RecordingEncoders::Request request;
    request.frameStore = frames.store;
    request.timeline = frames.timeline;
    request.fps = fps;
    request.maxFps = fps;
    request.loopCount = loopCount;
    request.frameDiffing = frameDiffing;
    request.deduplicate = deduplicate;
    request.format = format;
    request.destination = destination;
    request.progress = progress;
    request.frameTransform = frameTransform;
    request.splitTimes = splitTimes;

    if (format == OutputFormat::mp4) {
        Trace::record("pass", {{"pass", 1}, {"maxFps", fps}, {"frameDiffing", false}});
        return deps_.encoders.encodeVideo(request);
    }

    const std::optional<int64_t> budget = effectiveMaxFileSizeKB();
    const int allowedPasses = frameDiffing ? 2 : 3;
    int pass = 1;
    for (;; ++pass) {
        if (passes) *passes = pass;
        request.webpQuality = effectiveWebPQuality();
        Trace::record("pass",
                      {{"pass", pass}, {"maxFps", request.maxFps}, {"frameDiffing", request.frameDiffing}});
        bool ok = deps_.encoders.encodeAnimation(request);
        if (!ok || !budget || format != OutputFormat::gif) return ok;
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(destination, error);
        if (error) return true;
        if (static_cast<uintmax_t>(*budget) * 1024 >= size) return true;
        if (pass == allowedPasses) {
            log::info("Movlark: File size " + std::to_string(size / 1024) + "KB exceeds budget " +
                      std::to_string(*budget) + "KB after " + std::to_string(pass) + " passes");
            return true;
        }
        removeQuietly(destination);
        if (request.frameDiffing) request.maxFps = fps >= 12 ? fps / 2 : 6;
        request.frameDiffing = true;
        executor.post([this, alive, session, pass = pass + 1] {
            auto live = alive.lock();
            if (!live || !*live || phase() != RecordingPhase::encoding || !isCurrent(session)) return;
            encodingProgress_.set(0.0);
            encodingPass_.set(pass);
        });
    }
}

// ---- stop flows ----

void RecordingState::stopRecording() {
    stop(StopFlow::copy);
}
void RecordingState::stopAndSaveToFile() {
    stop(StopFlow::save);
}
void RecordingState::stopAndShare() {
    stop(StopFlow::share);
}

void RecordingState::stop(StopFlow flow) {
    if (phase() != RecordingPhase::recording && phase() != RecordingPhase::paused) return;
    if (flow != StopFlow::copy && pendingAppend_) return stopRecording();
    if (controlPanel_) {
        controlPanel_->invalidateDisplayTimer();
        if (controlPanel_->isAnnotationToolbarVisible()) toggleAnnotationMode();
    }
    transition(RecordingPhase::encoding);
    if (!screenRecorder_) {
        transition(RecordingPhase::idle);
        return;
    }
    // The rate the capture started with also times its encoding.
    const int fps = captureFps_ > 0 ? captureFps_ : effectiveFrameRate();
    const int64_t loopCount = rawValue(SettingsManager::loopCount());
    const bool frameDiffing = effectiveFrameDiffing();
    const OutputFormat format = pendingAppend_ ? pendingAppend_->format : SettingsManager::outputFormat();
    FrameTransform transform = buildFrameTransform();
    std::vector<double> splitTimes;
    for (const Annotation& annotation : annotationStore_->annotations())
        splitTimes.push_back(annotation.startTime);
    const std::filesystem::path folder =
        deps_.temporaryFolder.empty() ? TempFolder::privateFolder() : deps_.temporaryFolder;

    auto task = std::make_shared<EncodingTask>();
    encodingTask_ = task;
    std::shared_ptr<RecorderSlot> slot = screenRecorder_;
    const uint64_t session = sessionId_;
    std::stop_token cancel = task->stop.get_token();
    runOnWorker([this, flow, slot, session, cancel, fps, loopCount, frameDiffing, format, transform,
                 splitTimes, folder](std::stop_token workerStop) -> std::function<void()> {
        // Either the encoding task's cancel or the controller's end stops the work.
        std::stop_source combined;
        std::stop_callback fromTask(cancel, [&combined] { combined.request_stop(); });
        std::stop_callback fromWorker(workerStop, [&combined] { combined.request_stop(); });
        CurrentTask::Scope scope(combined.get_token());

        std::filesystem::path file;
        try {
            slot->waitForStart();
            CollectedFrames frames = slot->recorder->stopAndCollectFrameStore();
            const int64_t frameCount = frames.store ? frames.store->count() : 0;
            const int64_t lost = slot->recorder->lostFrames();
            if (lost > 0) {
                deps_.executor.post([this, alive = std::weak_ptr<bool>(alive_)] {
                    if (auto live = alive.lock(); live && *live) reportFrameLoss();
                });
            }
            file = folder / RecordingFileName::make(format);
            int passes = 1;
            bool ok = encodePasses(frames, fps, loopCount, frameDiffing, format, file, transform, splitTimes,
                                   session, &passes);
            Encoded encoded{file, format, frameCount, frameCount, frameDiffing};
            // A later pass keeps fewer frames than were captured: the user is told what the file
            // holds.
            if (ok && passes > 1) encoded.writtenFrames = framesInFile(file).value_or(frameCount);
            return [this, flow, session, encoded, ok] { finishEncoding(flow, session, encoded, ok); };
        } catch (...) {
            std::exception_ptr error = std::current_exception();
            return [this, flow, session, file, format, error] {
                handleEncodingError(flow, session, file, format, error);
            };
        }
    });
}

void RecordingState::reportFrameLoss() {
    std::string message = Localizer::text(
        "recording.warning.framesLost", "Some frames were lost while recording because the disk filled up.");
    Announcer::shared().announce(message, AnnouncementPriority::high);
    deps_.services.notifyError(message);
}

void RecordingState::reportEncodingFailure(const std::exception_ptr& error, OutputFormat format) {
    if (phase() != RecordingPhase::encoding) return;
    std::string message = encodingFailureMessage(error, format);
    Announcer::shared().announce(message, AnnouncementPriority::high);
    deps_.services.notifyError(message);
}

void RecordingState::handleEncodingError(StopFlow flow, uint64_t session, const std::filesystem::path& file,
                                         OutputFormat format, std::exception_ptr error) {
    const bool current = isCurrent(session);
    if (!isCancellation(error)) {
        const std::string name = flow == StopFlow::copy   ? "stopAndCopy"
                                 : flow == StopFlow::save ? "stopAndSaveToFile"
                                                          : "stopAndShare";
        const std::string description = describe(error);
        log::error("Movlark: encoding error (" + name + "): " + description);
        deps_.services.recordError(description, name + " encoding");
    }
    if (!file.empty()) removeQuietly(file);
    if (!current) return;
    if (flow == StopFlow::copy && pendingAppend_) {
        AppendSession append = std::move(*pendingAppend_);
        pendingAppend_.reset();
        if (append.onCancelled) append.onCancelled();
    }
    if (!isCancellation(error)) reportEncodingFailure(error, format);
    if (phase() == RecordingPhase::encoding) cleanup();
}

void RecordingState::putAwayCaptureWindows() {
    closeOverlay();
    if (controlPanel_) controlPanel_->dismiss();
}

void RecordingState::finishEncoding(StopFlow flow, uint64_t session, const Encoded& encoded, bool ok) {
    const std::filesystem::path& file = encoded.file;
    const OutputFormat format = encoded.format;
    if (phase() != RecordingPhase::encoding || !isCurrent(session)) {
        removeQuietly(file);
        return;
    }
    putAwayCaptureWindows();
    if (flow == StopFlow::copy && pendingAppend_) {
        AppendSession append = std::move(*pendingAppend_);
        pendingAppend_.reset();
        cleanup();
        if (ok) {
            if (append.onSegmentReady) append.onSegmentReady(file);
        } else {
            removeQuietly(file);
            if (append.onCancelled) append.onCancelled();
        }
        return;
    }
    if (!ok) return failEncoding(flow, file, encoded.capturedFrames, format);
    if (storedBoolean(PreferenceKey::showPreviewAfterCapture) && format != OutputFormat::mp4) {
        cleanup();
        Trace::record("output", {{"path", file.string()},
                                 {"format", std::string(rawValue(format))},
                                 {"frames", encoded.writtenFrames}});
        deps_.services.showPreview(file, encoded.writtenFrames, format);
        return;
    }
    switch (flow) {
    case StopFlow::copy:
        handOverCopy(encoded);
        break;
    case StopFlow::save:
        handOverSave(encoded);
        break;
    case StopFlow::share:
        handOverShare(encoded);
        break;
    }
}

void RecordingState::failEncoding(StopFlow flow, const std::filesystem::path& file, int64_t frameCount,
                                  OutputFormat format) {
    removeQuietly(file);
    switch (flow) {
    case StopFlow::copy:
        log::error("Movlark: Failed to encode GIF (" + frameCountText(frameCount) + " frames)");
        break;
    case StopFlow::save:
        log::error("Movlark: Failed to encode GIF for save (" + frameCountText(frameCount) + " frames)");
        break;
    case StopFlow::share:
        log::error("Movlark: Failed to encode GIF for share (" + frameCountText(frameCount) + " frames)");
        break;
    }
    reportEncodingFailure(nullptr, format);
    cleanup();
}

void RecordingState::handOverCopy(const Encoded& encoded) {
    const std::filesystem::path& file = encoded.file;
    const OutputFormat format = encoded.format;
    std::vector<uint8_t> bytes;
    std::ifstream in(file, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        log::error("Movlark: encode reported success but reading back " + file.filename().string() +
                   " failed");
        return failEncoding(StopFlow::copy, file, encoded.capturedFrames, format);
    }
    in.close();
    std::optional<CopyHandOver::Analytics> analytics;
    if (analyticsOn()) analytics = CopyHandOver::Analytics{encoded.capturedFrames, encoded.frameDiffing};
    CopyHandOver::run(deps_.services, bytes, file, encoded.writtenFrames, format, analytics);
    cleanup();
}

void RecordingState::handOverSave(const Encoded& encoded) {
    const std::filesystem::path& file = encoded.file;
    const OutputFormat format = encoded.format;
    const int64_t frameCount = encoded.writtenFrames;
    isSavingToDisk_.set(true);
    std::optional<std::filesystem::path> saved = deps_.services.saveFile(file, format);
    isSavingToDisk_.set(false);
    if (saved) {
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(*saved, error);
        if (error) size = 0;
        if (analyticsOn())
            deps_.services.writeAnalytics("save_action", {{"format", std::string(rawValue(format))},
                                                          {"fileSize", std::to_string(size)},
                                                          {"frameCount", frameCountText(encoded.capturedFrames)}});
        deps_.services.createLibraryEntry(*saved, true);
        deps_.services.notifySavedToFile(*saved, frameCount);
        deps_.services.showFloatingThumbnail(*saved, format, false);
        Trace::record(
            "output",
            {{"path", saved->string()}, {"format", std::string(rawValue(format))}, {"frames", frameCount}});
    }
    log::info("Movlark: GIF save dialog shown (" + frameCountText(frameCount) + " frames)");
    deps_.services.recordCompletion();
    if (saved)
        Announcer::shared().announce("GIF saved. " + frameCountText(frameCount) + " frames.",
                                     AnnouncementPriority::high);
    cleanup();
}

void RecordingState::handOverShare(const Encoded& encoded) {
    const std::filesystem::path& file = encoded.file;
    const OutputFormat format = encoded.format;
    const int64_t frameCount = encoded.writtenFrames;
    transition(RecordingPhase::idle);
    deps_.services.activateApplication();
    std::optional<std::filesystem::path> committed = deps_.services.commitEphemeralCapture(file);
    const std::filesystem::path shared = committed ? *committed : file;
    const uint64_t session = sessionId_;
    std::weak_ptr<bool> alive = alive_;
    sharingSession_ = session;
    sharingAnchor_ = deps_.services.showSharePicker(shared, std::nullopt, [this, alive, session](bool) {
        auto live = alive.lock();
        if (!live || !*live) return;
        // Only this share's picker is taken away, and its capture cleaned up only while no
        // later capture has begun; a picker already gone has been dealt with.
        if (!sharingAnchor_ || sharingSession_ != session) return;
        sharingAnchor_->close();
        sharingAnchor_.reset();
        if (isCurrent(session)) cleanup();
    });
    Trace::record(
        "output",
        {{"path", shared.string()}, {"format", std::string(rawValue(format))}, {"frames", frameCount}});
    if (analyticsOn())
        deps_.services.writeAnalytics("share_action", {{"format", std::string(rawValue(format))},
                                                       {"frameCount", frameCountText(encoded.capturedFrames)}});
    deps_.services.recordCompletion();
    Announcer::shared().announce("GIF ready to share. " + frameCountText(frameCount) + " frames.",
                                 AnnouncementPriority::high);
}

void RecordingState::cancelEncoding() {
    if (phase() != RecordingPhase::encoding) return;
    if (analyticsOn()) deps_.services.writeAnalytics("encoding_cancelled", {});
    if (encodingTask_) encodingTask_->stop.request_stop();
    encodingTask_.reset();
    if (pendingAppend_) {
        AppendSession append = std::move(*pendingAppend_);
        pendingAppend_.reset();
        if (append.onCancelled) append.onCancelled();
    }
    cleanup();
}

} // namespace movlark
