// RecordingState: selecting what to record, the countdown and the start of a capture.
#include "Recording/RecordingStateSupport.hpp"

#include "Accessibility/Announcer.hpp"
#include "Platform/Log.hpp"
#include "Recording/AnnotationDrawingHandler.hpp"
#include "Recording/AnnotationStore.hpp"
#include "Recording/RecordingWindows.hpp"
#include "Recording/ScreenCoordinates.hpp"
#include "Settings/SettingsManager.hpp"
#include "Shell/Localizer.hpp"

namespace movlark {

// ---- selection and start ----

void RecordingState::gatedStart(bool endsAppend, std::function<void(RecordingScreen)> start) {
    // Leads a capture from the request to a running recorder. Each kind of start passes the
    // permission gate, which gives it a new session number, and then sets up its screen, region or
    // window. A region may stop at a ready step first; then the three kinds meet in
    // runCountdownOrStart and performCapture. The phase decides which keys and triggers count, so
    // it is changed before the key monitor is installed. Work that finishes later, such as a
    // countdown or a failed recorder start, compares its session number with the current one
    // before it acts.
    RecordingServices& services = deps_.services;
    // The worker does nothing but ask for the permission, which may take a while; the steps that
    // change the recording's state are in the closure it returns.
    runOnWorker(
        [this, &services, endsAppend, start = std::move(start)](std::stop_token) -> std::function<void()> {
            RecordingServices::PermissionResult result = services.ensureScreenCapturePermission();
            return [this, result, endsAppend, start] {
                // Ends a refused start. Only a region selection answers the pending append; window
                // and full screen starts pass false and leave it untouched.
                auto stopHere = [this, endsAppend] {
                    if (endsAppend && pendingAppend_) {
                        // Emptied before the callback runs, so a callback that asks for another
                        // append at once finds the place free.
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
                // Checked again here because another capture may have begun while the permission
                // was being asked for.
                if (phase() != RecordingPhase::idle) return stopHere();
                std::optional<RecordingScreen> screen = deps_.windows.mainScreen();
                if (!screen) return stopHere();
                // Raised only after every check has passed, so a refused start does not make the
                // callbacks of an existing session stale: at session 4 a refusal leaves 4, a
                // granted start makes it 5.
                ++sessionId_;
                start(*screen);
            };
        });
}

// Passes true to the gate because an append is recorded through this selection, and its caller
// must hear of a refusal.
void RecordingState::startSelection() {
    gatedStart(true, [this](RecordingScreen screen) {
        selectedScreen_ = screen;
        transition(RecordingPhase::selecting);
        SelectionOverlay::Events events;
        events.selectionCancelled = weakly([](RecordingState& self) { self.cancelSelection(); });
        // The overlay can outlast this object, so the handler looks at the alive flag before it
        // touches any member.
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
        // The phase is already selecting and the events are complete before the overlay exists, so
        // its first event finds both in place.
        overlayWindow_ = deps_.windows.makeSelectionOverlay(screen, std::move(events));
        overlayWindow_->makeKeyAndOrderFront();
    });
}

void RecordingState::startWindowSelection() {
    gatedStart(false, [this](RecordingScreen screen) {
        selectedScreen_ = screen;
        // handleKey and toggleAnnotationMode read this mode: outside region mode the monitor
        // handles the countdown's keys itself, and annotation cannot be switched on.
        captureMode_ = CaptureMode::window;
        transition(RecordingPhase::selecting);
        WindowPicker::Events events;
        events.windowChosen = [this, alive = std::weak_ptr<bool>(alive_)](CaptureWindow window) {
            auto live = alive.lock();
            if (!live || !*live) return;
            // The picker leaves the screen before the recording is set up, because with no
            // countdown the capture starts within the call below.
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
        // The region is relative to the screen, so the origin of its frame is dropped: a 1920 by
        // 1080 screen placed at x 1920 gives 0, 0, 1920, 1080.
        selectedRegion_ = Rect{0, 0, screen.frame.width, screen.frame.height};
        ControlPanel::Settings settings{ControlPanel::Mode::recording, selectedRegion_, screen, true, false};
        controlPanel_ = makePanel(settings, false);
        screenRecorder_ = makeRecorderSlot();
        controlPanel_->setRecorder(screenRecorder_->recorder);
        controlPanel_->orderFront();
        int fps = effectiveFrameRate();
        CaptureTarget target{CaptureTarget::Kind::fullScreen, selectedRegion_, screen, {}};
        // Neither hook is needed, as this kind of capture has no selection overlay to switch into
        // countdown mode.
        runCountdownOrStart(true, {}, {}, [this, target, fps] { performCapture("fullScreen", target, fps); });
    });
}

// The recorder is built on the annotation store's clock, so frames and annotations share one time
// base. Each capture gets a new slot, and a start still running on the worker keeps hold of its
// own.
std::shared_ptr<RecordingState::RecorderSlot> RecordingState::makeRecorderSlot() {
    auto slot = std::make_shared<RecorderSlot>();
    slot->recorder = deps_.makeRecorder(annotationStore_->clock());
    return slot;
}

// Keeps the stored region in step with the overlay, so a start that cannot ask the overlay still
// uses the latest rectangle.
void RecordingState::selectionMoved(Rect region) {
    selectedRegion_ = region;
    if (controlPanel_) controlPanel_->repositionBelow(region);
}

// Shows the chosen region with a start panel and waits. Calling it again while ready only moves
// the region and the panel, without a new panel or phase change.
void RecordingState::enterReadyState(Rect region) {
    // Completed again while ready (a click outside the rectangle): the panel it has follows.
    if (phase() == RecordingPhase::ready && controlPanel_) return selectionMoved(region);
    selectedRegion_ = region;
    if (!selectedScreen_) return cancelSelection();
    // A panel left from before is dismissed here, since the member is about to be given a new one.
    if (controlPanel_) controlPanel_->dismiss();
    if (overlayWindow_) {
        overlayWindow_->enterReadyMode();
        // Popped only if it was pushed, which keeps the cursor stack balanced.
        if (overlayWindow_->crosshairPushed()) overlayWindow_->popCrosshair();
    }
    transition(RecordingPhase::ready);
    ControlPanel::Settings settings{ControlPanel::Mode::ready, region, *selectedScreen_, false, false};
    controlPanel_ = makePanel(settings, true);
    // The overlay takes the keys while it has the focus; the window manager may hand the focus
    // back to another window of ours, where the ready step's keys must still start or cancel.
    installKeyboardMonitor();
}

// Needs selectedScreen_ to be set, as it is dereferenced unchecked; startRecordingFromReady tests
// it first.
Rect RecordingState::overlayToDisplay(Rect r) const {
    return ScreenCoordinates(*selectedScreen_).viewToLocal(r);
}

void RecordingState::startRecordingFromReady() {
    // The panel, the overlay and the key monitor can all ask for this start. The first request
    // moves the phase on to countdown or recording, so a second one ends here.
    if (phase() != RecordingPhase::ready) return;
    // The overlay's rectangle is in view coordinates and is converted to the display's. If the
    // overlay is off screen or has no rectangle, the last stored region is used.
    if (overlayWindow_ && selectedScreen_ && overlayWindow_->isOnScreen()) {
        if (std::optional<Rect> rect = overlayWindow_->currentRect())
            selectedRegion_ = overlayToDisplay(*rect);
    }
    startRecording(selectedRegion_);
}

// Takes a region in display coordinates, either from the ready step or straight from the
// selection. Overlay, recorder and panel are all wired before the countdown, because with no delay
// the capture begins inside this call.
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
    // The drawing handler works in the overlay's view coordinates, so the region is converted
    // back, the reverse of overlayToDisplay.
    annotationDrawingHandler_->captureRegion = ScreenCoordinates(*selectedScreen_).localToView(region);
    // The overlay gets plain pointers and no ownership, so the store and the handler must live as
    // long as it uses them.
    if (overlayWindow_)
        overlayWindow_->setAnnotationObjects(annotationStore_.get(), annotationDrawingHandler_.get());
    // Made before the panel is touched, since both branches below hand this recorder to the panel.
    screenRecorder_ = makeRecorderSlot();
    // A panel exists when the ready step came first and is then reused; a region confirmed
    // directly for recording gets a new one.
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
    // Both hooks run only when there is a countdown: this one turns the overlay's countdown mode
    // on, the next turns it off just before the capture begins.
    auto before = weakly([](RecordingState& self) {
        if (!self.overlayWindow_) return;
        self.overlayWindow_->setCountdownMode(true);
        // Lets the overlay end the countdown early. The panel is looked up when the skip happens,
        // and one whose countdown is already over is left alone.
        self.overlayWindow_->setCountdownSkip(self.weakly([](RecordingState& inner) {
            if (inner.controlPanel_ && inner.controlPanel_->isCountdownRunning())
                inner.controlPanel_->finishCountdown();
        }));
    });
    auto after = weakly([](RecordingState& self) {
        if (self.overlayWindow_) self.overlayWindow_->setCountdownMode(false);
    });
    // The overlay takes the keys while it holds the keyboard; the monitor takes the recording's
    // keys once it lets go, wherever among our windows the focus then is (handleKey).
    runCountdownOrStart(true, before, after, [this, target, fps] {
        // The store starts recording before the recorder does, so its clock is already running
        // when the first frame arrives.
        annotationStore_->beginRecording();
        performCapture("region", target, fps);
    });
}

// The window's frame at the time of choosing becomes the region and places the panel; the target
// carries the window as well.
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

// The two modes differ only in onStart. The recording set replaces the ready one in
// startRecording, so the start button's action is gone once a capture is under way.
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
    // Only the ready panel is shown here. A recording panel must first be given its recorder, so
    // those callers bring it to the front themselves.
    if (readyMode) panel->orderFront();
    return panel;
}

// Begins the capture at once or after the chosen delay. The callers set controlPanel_ first,
// because the countdown runs on the panel. The before and after hooks are skipped when the delay
// is none.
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
    // A local copy keeps the panel alive through the calls below, even if one of them clears the
    // member.
    std::shared_ptr<ControlPanel> panel = controlPanel_;
    if (seconds == 0) {
        // With no delay the phase is recording before beginCapture runs, so performCapture finds
        // no countdown to end and does not start the timer again.
        transition(RecordingPhase::recording);
        if (installMonitor) installKeyboardMonitor();
        if (panel) panel->startTimer();
        beginCapture();
        return;
    }
    // Set before the monitor is installed, because handleKey chooses by phase: in a countdown
    // Return skips the wait, in a recording it stops.
    transition(RecordingPhase::countdown);
    if (installMonitor) installKeyboardMonitor();
    if (before) before();
    uint64_t session = sessionId_;
    std::weak_ptr<bool> alive = alive_;
    // With a delay of three the panel counts 3 seconds and then calls this. If the capture was
    // replaced in the meantime, its session number no longer matches and nothing starts.
    panel->startCountdown(seconds, [this, alive, session, after, beginCapture] {
        auto live = alive.lock();
        if (!live || !*live || !isCurrent(session)) return;
        if (after) after();
        beginCapture();
    });
}

void RecordingState::performCapture(const std::string& modeName, CaptureTarget target, int fps) {
    // True only after a countdown, where the switch to recording and the timer have been left
    // until now.
    if (phase() == RecordingPhase::countdown) {
        transition(RecordingPhase::recording);
        if (controlPanel_) controlPanel_->startTimer();
    }
    if (RecordingStateSupport::analyticsOn())
        deps_.services.writeAnalytics("recording_started", {{"captureMode", modeName}});
    if (!screenRecorder_) return;
    captureFps_ = fps;
    // The worker holds this slot itself, so the recorder outlives a cancel that clears
    // screenRecorder_ while the start is still running.
    std::shared_ptr<RecorderSlot> slot = screenRecorder_;
    uint64_t session = sessionId_;
    bool showCursor = SettingsManager::showCursor();
    // Marked before the work is queued, so the slot already counts as starting while the worker
    // has not yet picked it up.
    slot->beginStart();
    runOnWorker([this, slot, session, target, fps, showCursor](std::stop_token) -> std::function<void()> {
        std::exception_ptr error;
        try {
            slot->recorder->start(target, fps, showCursor);
        } catch (...) {
            error = std::current_exception();
        }
        slot->endStart();
        // A successful start has nothing left to do, so an empty function is returned; only a
        // failure needs a follow-up.
        if (!error) return {};
        return [this, session, error] {
            std::string description = RecordingStateSupport::describe(error);
            log::error("Movlark: Failed to start recording: " + description);
            // A capture that has ended meanwhile has discarded its recorder already.
            if (!isCurrent(session) || phase() == RecordingPhase::idle) return;
            std::string message =
                Localizer::text("recording.error.startFailed", "Failed to start recording: ") + description;
            Announcer::shared().announce(message, AnnouncementPriority::high);
            deps_.services.notifyError(message);
            // Comes last, so the person has been told the reason before the capture is taken down.
            cancelSelection();
        };
    });
}

// An append needs an idle state: during another capture it is answered at once through
// onCancelled, and that capture goes on undisturbed.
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
    // Stored before the selection starts, because a refusal in gatedStart looks for it here to
    // call its onCancelled.
    pendingAppend_ = std::move(session);
    startSelection();
}

} // namespace movlark
