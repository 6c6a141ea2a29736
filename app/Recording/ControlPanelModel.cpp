/*
 * Holds the state and rules of the capture control panel and leaves the drawing to a form that
 * listens through two handlers. Button clicks go out through the stored callbacks, except the
 * annotate button, which is handled here first. Changes to texts or looks end in contentChanged(),
 * and changes of position or size end in setFrame(), so the form redraws from state that is
 * already complete. The countdown and the recording clock are each a chain of one-second tasks on
 * the injected executor, guarded by a running flag. The clock's tick also decides on automatic
 * stops. Because a stop report may destroy the model, nothing here touches a member after making
 * one.
 */
#include "Recording/ControlPanelModel.hpp"

#include "Shell/Localizer.hpp"
#include "Recording/CaptureRecorder.hpp"
#include "Settings/PreferenceValues.hpp"
#include "Settings/SettingsManager.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace movlark {

namespace {

using Button = ControlPanelModel::Button;
using Action = Button::Action;
using Tint = ControlPanelModel::Tint;

// Centres the buttons in the 44-point bar: 6 below, 32 of button, 6 above.
constexpr double kButtonY = 6;
constexpr double kButtonHeight = 32;
// The header's widths are sums of these values, so change them together. The ready bar is 10 + 72
// + 10 + 72 + 10 = 174, and the annotate button adds 34 + 10 = 44 to the recording bar.
constexpr double kButtonGap = 10;
constexpr double kTitledWidth = 72;
constexpr double kIconWidth = 34;
constexpr double kTransitionSeconds = 0.2;
constexpr double kToolbarResizeSeconds = 0.15;

std::string text(std::string_view key, std::string_view english) {
    return Localizer::text(key, english);
}

// The initialiser is positional and must follow the field order of Button. Its last seven fields
// are all strings, so two swapped values would still compile. The accessibility key is passed
// twice: raw as the control's identifier, then looked up for the label.
Button startButton() {
    return {Action::start,
            {10, kButtonY, kTitledWidth, kButtonHeight},
            Tint::green,
            text("controlPanel.button.start", "Start"),
            text("controlPanel.hint.space", "space"),
            "play.circle.fill",
            text("controlPanel.tooltip.start", "Start recording"),
            "controlPanel.accessibility.startRecording",
            text("controlPanel.accessibility.startRecording", "Start recording"),
            text("controlPanel.accessibility.startHelp", "Begin recording the selected region.")};
}

// Starts at 92, which is Start's left edge 10 plus its width 72 and the gap 10. The ready layout
// uses fixed positions, not the running x of the recording layout.
Button cancelSelectionButton() {
    return {Action::cancel,
            {92, kButtonY, kTitledWidth, kButtonHeight},
            Tint::secondaryLabel,
            text("controlPanel.button.cancel", "Cancel"),
            text("controlPanel.hint.esc", "esc"),
            "xmark.circle.fill",
            text("controlPanel.tooltip.cancelSelection", "Cancel selection"),
            "controlPanel.accessibility.cancelSelection",
            text("controlPanel.accessibility.cancelSelection", "Cancel selection"),
            text("controlPanel.accessibility.cancelSelectionHelp", "Cancel the region selection.")};
}

// Shares its action, size and hint with resumeLook(), so the two can replace each other in place
// without moving the neighbouring buttons or changing what a click reports.
Button pauseLook(double x) {
    return {
        Action::pauseResume,
        {x, kButtonY, kTitledWidth, kButtonHeight},
        Tint::yellow,
        text("controlPanel.button.pause", "Pause"),
        text("controlPanel.hint.space", "space"),
        "pause.circle.fill",
        text("controlPanel.tooltip.pause", "Pause recording"),
        "controlPanel.accessibility.pauseRecording",
        text("controlPanel.accessibility.pauseRecording", "Pause recording"),
        text("controlPanel.accessibility.pauseHelp", "Pause the current recording. Press again to resume.")};
}

Button resumeLook(double x) {
    return {
        Action::pauseResume,
        {x, kButtonY, kTitledWidth, kButtonHeight},
        Tint::green,
        text("controlPanel.button.resume", "Resume"),
        text("controlPanel.hint.space", "space"),
        "play.circle.fill",
        text("controlPanel.tooltip.resume", "Resume recording"),
        "controlPanel.accessibility.resumeRecording",
        text("controlPanel.accessibility.resumeRecording", "Resume recording"),
        text("controlPanel.accessibility.resumeHelp", "Resume the current recording. Press again to pause.")};
}

// The recording bar's buttons left to right, each at the running x; their frames are filled in
// by the layout.
std::vector<Button> recordingButtons(bool annotationsEnabled) {
    std::vector<Button> buttons;
    buttons.push_back(pauseLook(0));
    buttons.push_back(
        {Action::stop,
         {0, kButtonY, kTitledWidth, kButtonHeight},
         Tint::red,
         text("controlPanel.button.stop", "Stop"),
         "\u23CE",
         "stop.circle.fill",
         text("controlPanel.tooltip.stop", "Stop & copy GIF to clipboard"),
         "controlPanel.accessibility.stopRecording",
         text("controlPanel.accessibility.stopRecording", "Stop recording"),
         text("controlPanel.accessibility.stopHelp", "Stop recording and copy the GIF to the clipboard.")});
    buttons.push_back({Action::save,
                       {0, kButtonY, kTitledWidth, kButtonHeight},
                       Tint::blue,
                       text("controlPanel.button.save", "Save"),
                       "S",
                       "square.and.arrow.down.fill",
                       text("controlPanel.tooltip.save", "Stop & save GIF to file"),
                       "controlPanel.accessibility.saveToFile",
                       text("controlPanel.accessibility.saveToFile", "Save recording to file"),
                       text("controlPanel.accessibility.saveHelp",
                            "Stop recording and save the GIF to a file. Does not copy to clipboard.")});
    // With neither title nor hint the button is drawn as an image alone, so it takes the narrow
    // icon width. The tooltip carries the key hint instead.
    buttons.push_back({Action::share,
                       {0, kButtonY, kIconWidth, kButtonHeight},
                       Tint::label,
                       "",
                       "",
                       "square.and.arrow.up",
                       text("controlPanel.tooltip.share", "Stop & share GIF") + " (Shift+S)",
                       "controlPanel.accessibility.shareRecording",
                       text("controlPanel.accessibility.shareRecording", "Share recording"),
                       text("controlPanel.accessibility.shareHelp",
                            "Stop recording and share the GIF from the Share menu.")});
    // Inserted before Cancel, so Cancel stays the last button and moves right by 44 points, from
    // 360 to 404. panelWidth() must be given the same flag, or the bar will not fit its buttons.
    if (annotationsEnabled)
        buttons.push_back({Action::annotate,
                           {0, kButtonY, kIconWidth, kButtonHeight},
                           Tint::purple,
                           "",
                           "",
                           "pencil.tip.crop.circle",
                           text("controlPanel.tooltip.annotate", "Toggle annotation mode (A)"),
                           "controlPanel.accessibility.annotate",
                           text("controlPanel.accessibility.annotate", "Toggle annotation mode"),
                           text("controlPanel.accessibility.annotateHelp",
                                "Draw annotations on the recording. Press A to toggle.")});
    buttons.push_back({Action::cancel,
                       {0, kButtonY, kTitledWidth, kButtonHeight},
                       Tint::secondaryLabel,
                       text("controlPanel.button.cancel", "Cancel"),
                       text("controlPanel.hint.esc", "esc"),
                       "xmark.circle.fill",
                       text("controlPanel.tooltip.cancel", "Cancel & discard recording"),
                       "controlPanel.accessibility.cancelRecording",
                       text("controlPanel.accessibility.cancelRecording", "Cancel recording"),
                       text("controlPanel.accessibility.cancelHelp",
                            "Stop recording and discard the GIF. Nothing is saved or copied.")});
    // The first 70 points hold no button. From there Pause lands at 70, Stop at 152, Save at 234,
    // Share at 316 and Cancel at 360. Cancel ends at 432, and a 10-point margin gives the
    // recording width of 442.
    double x = 70;
    for (Button& button : buttons) {
        button.frame.x = x;
        x += button.frame.width + kButtonGap;
    }
    return buttons;
}

// Applies the motion preference once, here, so the form can use the duration it receives as it is.
// Zero means the frame changes at once.
double animationSeconds(double seconds) {
    return MotionPreference::shouldAnimate() ? seconds : 0;
}

} // namespace

// width() reads mode_ and settings_, so both must be initialised before the body places the frame.
// The frame is assigned directly, not through setFrame(), because no handler can be attached yet.
// A form therefore has to read the initial state itself.
ControlPanelModel::ControlPanelModel(Dependencies dependencies, const ControlPanel::Settings& settings,
                                     Rect visibleFrame)
    : deps_(std::move(dependencies)), settings_(settings), visibleFrame_(visibleFrame), mode_(settings.mode) {
    frame_ = placedFrame(width());
    layout();
}

ControlPanelModel::~ControlPanelModel() {
    // Ticks already queued are cancelled, so they never reach a destroyed model.
    countdownTick_.cancel();
    displayTick_.cancel();
}

double ControlPanelModel::panelWidth(Mode mode, bool annotationsEnabled) {
    if (mode == Mode::ready) return readyWidth;
    return recordingWidth + (annotationsEnabled ? annotateButtonWidth : 0);
}

// Converts between two spaces: the region is measured down from the display's top-left corner, the
// result up from the bottom in global points.
Rect ControlPanelModel::panelFrame(Rect selectionRegion, Rect screenFrame, double panelWidth) {
    const Rect& r = selectionRegion;
    const Rect& f = screenFrame;
    // The free height under the region, which is also the height of the region's bottom edge above
    // the display's bottom. On a 900-point display, a region at y 100 with height 300 leaves 500,
    // so the panel sits at 500 - 44 - 12 = 444 and its top edge at 488 is 12 under the region.
    const double belowRegion = f.height - (r.y + r.height);
    double y = f.minY() + belowRegion - barHeight - regionGap;
    // Below the display's bottom edge, so the panel goes over the region's top edge. With height
    // 900 and a region at y 500 of height 380, the free height is 20 and the first y is -36. The
    // new y is 20 + 380 + 12 = 412.
    if (f.minY() > y) y = f.minY() + belowRegion + r.height + regionGap;
    // A region with no room above or below (as tall as the display) would push the panel off the
    // top; keep it inside the display, over the region, so its buttons stay reachable.
    y = std::max(f.minY(), std::min(y, f.maxY() - barHeight - regionGap));
    // Centres on the region, then clamps. A 100-point region at the left edge would give a
    // 442-point panel x = -171, which becomes the display's left edge. The outer max means that
    // the left edge wins if the panel is wider than the display.
    double x = f.minX() + r.x + (r.width - panelWidth) / 2;
    x = std::max(f.minX(), std::min(x, f.maxX() - panelWidth));
    return {x, y, panelWidth, barHeight};
}

Rect ControlPanelModel::fullScreenFrame(Rect visibleFrame, double panelWidth) {
    return {visibleFrame.minX() + (visibleFrame.width - panelWidth) / 2, visibleFrame.minY() + regionGap,
            panelWidth, barHeight};
}

std::vector<Button> ControlPanelModel::readyLayout() {
    return {startButton(), cancelSelectionButton()};
}

std::vector<Button> ControlPanelModel::recordingLayout(bool annotationsEnabled) {
    return recordingButtons(annotationsEnabled);
}

// The 70 repeats the starting x in recordingButtons(), where Pause is the first button. Change
// both together.
Button ControlPanelModel::pauseResumeButton(bool isPaused) {
    return isPaused ? resumeLook(70) : pauseLook(70);
}

std::string ControlPanelModel::clockText(double elapsedSeconds) {
    // Drops the fraction, so a second shows once it is complete: 3725.9 gives "62:05". The minutes
    // are padded to two digits but can grow wider, as in "100:00".
    const long long s = std::max(0LL, static_cast<long long>(std::trunc(elapsedSeconds)));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", s / 60, s % 60);
    return buffer;
}

std::string ControlPanelModel::clockAccessibilityValue(double elapsedSeconds) {
    // Splits the time as clockText() does, so the spoken and the drawn value agree: 125.9 gives "2
    // minutes 5 seconds" beside "02:05".
    const long long s = std::max(0LL, static_cast<long long>(std::trunc(elapsedSeconds)));
    return std::to_string(s / 60) + " minutes " + std::to_string(s % 60) + " seconds";
}

std::string ControlPanelModel::countdownAccessibilityValue(int seconds) {
    return std::to_string(seconds) + " " +
           text("controlPanel.accessibility.countdownRemaining", "seconds remaining until recording starts");
}

std::string ControlPanelModel::contentAccessibilityLabel(Mode mode) {
    return mode == Mode::ready ? text("controlPanel.accessibility.selectionControls", "Selection controls")
                               : text("controlPanel.accessibility.recordingControls", "Recording controls");
}

// A region panel is placed against the whole screen frame, because the region is measured from the
// display's own corner. A full-screen panel uses the visible frame instead, and the selection
// region has no effect on it.
Rect ControlPanelModel::placedFrame(double width) const {
    if (settings_.isFullScreen) return fullScreenFrame(visibleFrame_, width);
    return panelFrame(settings_.selectionRegion, settings_.screen.frame, width);
}

// Stores the frame before notifying, so a handler that calls frame() gets the new value.
void ControlPanelModel::setFrame(Rect frame, double animateSeconds) {
    frame_ = frame;
    if (onFrameChanged) onFrameChanged(animateSeconds);
}

// Rebuilds the buttons and resets the label for the current mode_. It does not notify, so callers
// that run after construction follow it with contentChanged(). The fresh recording layout holds
// the Pause look, which is why pausedLook_ is cleared with it.
void ControlPanelModel::layout() {
    if (mode_ == Mode::ready) {
        buttons_ = readyLayout();
        timerText_.clear();
        timerAccessibilityValue_.clear();
    } else {
        buttons_ = recordingLayout(settings_.annotationsEnabled);
        timerText_ = "00:00";
        timerAccessibilityValue_.clear();
    }
    pausedLook_ = false;
}

void ControlPanelModel::contentChanged() {
    if (onContentChanged) onContentChanged();
}

void ControlPanelModel::repositionBelow(Rect region) {
    settings_.selectionRegion = region;
    setFrame(placedFrame(width()), 0);
}

// mode_ must change first, since layout() and width() both read it. The new width, 442 in place of
// 174 without annotations, then goes through placement again, so the wider bar is centred and
// clamped afresh. settings_.mode keeps the mode the panel was created with.
void ControlPanelModel::transitionToRecordingMode() {
    mode_ = Mode::recording;
    layout();
    contentChanged();
    setFrame(placedFrame(width()), animationSeconds(kTransitionSeconds));
}

// ---- countdown ----

void ControlPanelModel::startCountdown(int seconds, std::function<void()> completion) {
    // Drops a countdown still in progress without running its completion, so two tick chains never
    // share the counter.
    cancelCountdown();
    countdownRemaining_ = seconds;
    countdownCompletion_ = std::move(completion);
    countdownAppearance_ = true;
    countdownRunning_ = true;
    showCountdownNumber();
    scheduleCountdownTick();
}

// Used for the starting number and for each later one, so the label and its spoken value change
// together before the form is told.
void ControlPanelModel::showCountdownNumber() {
    timerText_ = std::to_string(countdownRemaining_);
    timerAccessibilityValue_ = countdownAccessibilityValue(countdownRemaining_);
    contentChanged();
}

void ControlPanelModel::scheduleCountdownTick() {
    countdownTick_ = deps_.executor.postAfter(1.0, [this] { countdownTick(); });
}

// A count of 3 shows 3, 2 and 1 for a second each and finishes on the third tick. A count of 0
// shows "0" for one second, then finishes on the first tick, because the test is made after the
// decrement.
void ControlPanelModel::countdownTick() {
    if (!countdownRunning_) return;
    if (--countdownRemaining_ <= 0) {
        finishCountdown();
        return;
    }
    showCountdownNumber();
    scheduleCountdownTick();
}

// Reached from the last tick or called directly to skip the remaining seconds. Pending tick and
// flags are cleared before the form is notified, so it draws the normal look. The label keeps the
// last number until a layout or clock update replaces it. A second call finds no completion and
// runs nothing.
void ControlPanelModel::finishCountdown() {
    countdownTick_.cancel();
    countdownRunning_ = false;
    countdownAppearance_ = false;
    // Taken out first: the completion may start another countdown.
    std::function<void()> completion = std::move(countdownCompletion_);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly. Otherwise
    // a later call could run the completion again.
    countdownCompletion_ = nullptr;
    contentChanged();
    if (completion) completion();
}

void ControlPanelModel::cancelCountdown() {
    countdownTick_.cancel();
    countdownCompletion_ = nullptr;
    // Read before the flags are cleared. A call with no countdown active, as on most first starts,
    // then causes no redraw.
    const bool changed = countdownRunning_ || countdownAppearance_;
    countdownRunning_ = false;
    countdownAppearance_ = false;
    if (changed) contentChanged();
}

// ---- clock ----

void ControlPanelModel::startTimer() {
    stopDisplayTimer();
    // Restarting discards the pause bookkeeping of an earlier run. Both limits are read once here,
    // so a settings change during a recording takes effect at the next startTimer(). A limit of
    // zero turns its check off.
    recordingStart_ = deps_.now();
    totalPaused_ = 0;
    pauseStart_.reset();
    maxRecordingDuration_ = static_cast<double>(rawValue(SettingsManager::maxRecordingDuration()));
    inactivityTimeout_ = static_cast<double>(rawValue(SettingsManager::inactivityTimeout()));
    // Scheduled first, so an automatic stop found by the first update cancels the clock.
    scheduleDisplayTick();
    // Shows the clock without waiting a second and also runs the stop checks, so onStop may be
    // called before startTimer() returns.
    updateTimerDisplay();
}

// Each tick posts the next one. The displayed time is computed from now(), not by counting ticks,
// so a late tick delays the label but adds no lasting error.
void ControlPanelModel::scheduleDisplayTick() {
    displayRunning_ = true;
    displayTick_ = deps_.executor.postAfter(1.0, [this] {
        if (!displayRunning_) return;
        // Rescheduled first, so a tick that stops the clock cancels its own successor.
        scheduleDisplayTick();
        updateTimerDisplay();
    });
}

void ControlPanelModel::stopDisplayTimer() {
    displayTick_.cancel();
    displayRunning_ = false;
}

// Stopping the ticks also suspends the automatic stop checks, which run as part of the clock
// update.
void ControlPanelModel::pauseTimer() {
    pauseStart_ = deps_.now();
    stopDisplayTimer();
}

// Moves the finished pause into totalPaused_, so several pauses add up. Started at 100, paused at
// 110 and resumed at 130, the clock reads 135 - 100 - 20 = 15 at time 135.
void ControlPanelModel::resumeTimer() {
    if (pauseStart_) {
        totalPaused_ += deps_.now() - *pauseStart_;
        pauseStart_.reset();
    }
    scheduleDisplayTick();
}

void ControlPanelModel::invalidateDisplayTimer() {
    stopDisplayTimer();
}

void ControlPanelModel::updateTimerDisplay() {
    // Before the first startTimer() there is no start time to measure from, so neither the label
    // nor the stop checks run.
    if (!recordingStart_) return;
    const double now = deps_.now();
    double elapsed = now - *recordingStart_ - totalPaused_;
    // Leaves out a pause still in progress, which freezes the time if this is called while paused.
    // Started at 100 and paused at 110, it gives 25 - 15 = 10 at time 125.
    if (pauseStart_) elapsed -= now - *pauseStart_;
    // Copied: a stop report may drop the panel.
    const ControlPanel::Callbacks callbacks = callbacks_;

    // The checks run in a fixed order and the first match returns, so one update reports at most
    // one stop. Each branch stops the clock before calling out, because the model may be gone
    // afterwards. Paused time is already subtracted, so the limit applies to recorded time.
    if (maxRecordingDuration_ > 0 && elapsed >= maxRecordingDuration_) {
        stopDisplayTimer();
        if (callbacks.onStop) callbacks.onStop();
        return;
    }
    // onStop comes first and the reason second, the order ControlPanel::Callbacks promises. Both
    // come from the local copy, so the second call works even if the first destroyed the panel.
    if (recorder_ && recorder_->isDiskCritical()) {
        stopDisplayTimer();
        if (callbacks.onStop) callbacks.onStop();
        if (callbacks.onDiskCriticalStop) callbacks.onDiskCriticalStop();
        return;
    }
    if (recorder_ && recorder_->isTargetGone()) {
        stopDisplayTimer();
        if (callbacks.onStop) callbacks.onStop();
        if (callbacks.onTargetGoneStop) callbacks.onTargetGoneStop();
        return;
    }
    // Measured by the recorder, not by this clock. Time spent paused should not trigger it, since
    // the recorder's resume() is specified to restart the inactivity count.
    if (inactivityTimeout_ > 0 && recorder_ && recorder_->secondsSinceLastChange() >= inactivityTimeout_) {
        stopDisplayTimer();
        if (callbacks.onStop) callbacks.onStop();
        return;
    }
    timerText_ = clockText(elapsed);
    timerAccessibilityValue_ = clockAccessibilityValue(elapsed);
    contentChanged();
}

// Moves the clock and the button's look together. In ready mode there is no Pause button or
// running clock, so the call is ignored.
void ControlPanelModel::updatePauseButton(bool isPaused) {
    if (mode_ != Mode::recording) return;
    if (isPaused)
        pauseTimer();
    else
        resumeTimer();
    pausedLook_ = isPaused;
    // Replaces the whole button, because title, tint, symbol and accessibility texts all differ
    // between the looks. The current x is passed on, so it stays in place.
    for (Button& button : buttons_)
        if (button.action == Action::pauseResume)
            button = isPaused ? resumeLook(button.frame.x) : pauseLook(button.frame.x);
    contentChanged();
}

void ControlPanelModel::dismiss() {
    cancelCountdown();
    stopDisplayTimer();
}

// ---- annotation toolbar ----

void ControlPanelModel::toggleAnnotationToolbar() {
    const bool on = toolbar_.toggle();
    if (callbacks_.onAnnotationModeToggled) callbacks_.onAnnotationModeToggled(on);
    // Read again: the report may have changed the mode.
    if (toolbar_.isVisible()) {
        toolbar_.open();
        resizePanelHeight(AnnotationToolbarModel::openHeight);
    } else {
        toolbar_.close();
        resizePanelHeight(AnnotationToolbarModel::barHeight);
    }
    contentChanged();
}

// Unlike the toggle, this does not report the change through onAnnotationModeToggled, so an owner
// can call it without hearing its own request back. A call while the mode is off changes nothing.
void ControlPanelModel::hideAnnotationMode() {
    if (!toolbar_.isVisible()) return;
    toolbar_.setMode(false);
    toolbar_.close();
    resizePanelHeight(AnnotationToolbarModel::barHeight);
    contentChanged();
}

// The y origin is at the bottom, so y has to move for the top edge to stay. A 44-point bar at y
// 444 has its top at 488, and opening it to 86 puts y at 402.
void ControlPanelModel::resizePanelHeight(double height) {
    setFrame(AnnotationToolbarModel::resizedKeepingTop(frame_, height),
             animationSeconds(kToolbarResizeSeconds));
}

// Marks without reporting, so the owner can mirror a selection made elsewhere without a callback
// loop. toolButtonClicked() adds the report for clicks.
void ControlPanelModel::updateToolSelection(AnnotationTool tool) {
    toolbar_.markTool(tool);
    contentChanged();
}

void ControlPanelModel::updateColorSelection(AnnotationColor color) {
    toolbar_.markColor(color);
    contentChanged();
}

void ControlPanelModel::toolButtonClicked(AnnotationTool tool) {
    updateToolSelection(tool);
    if (callbacks_.onAnnotationToolSelected) callbacks_.onAnnotationToolSelected(tool);
}

// Marks the colour before reporting it, so a callback that reads the toolbar already sees the new
// selection.
void ControlPanelModel::colorButtonClicked(AnnotationColor color) {
    updateColorSelection(color);
    if (callbacks_.onAnnotationColorSelected) callbacks_.onAnnotationColorSelected(color);
}

void ControlPanelModel::buttonClicked(Action action) {
    // Copied: a callback may replace the callbacks (or drop the panel) while it runs.
    const ControlPanel::Callbacks callbacks = callbacks_;
    // Calling an empty std::function throws std::bad_function_call, so a callback that was not set
    // is skipped.
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    switch (action) {
    case Action::start:
        call(callbacks.onStart);
        break;
    case Action::pauseResume:
        call(callbacks.onPauseResume);
        break;
    case Action::stop:
        call(callbacks.onStop);
        break;
    case Action::save:
        call(callbacks.onStopAndSave);
        break;
    case Action::share:
        call(callbacks.onShare);
        break;
    // Handled by the model because the row and the panel height change too. The report to the
    // owner is made inside the toggle.
    case Action::annotate:
        toggleAnnotationToolbar();
        break;
    case Action::cancel:
        call(callbacks.onCancel);
        break;
    }
}

} // namespace movlark
