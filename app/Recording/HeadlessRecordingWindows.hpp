/*
 * Declares a set of capture windows that exist only as recorded state. Control runs in two
 * directions: the capture code calls the overridden methods, which set flags and append to the
 * call log, and the driver calls the extra public methods, which invoke the handlers the capture
 * code supplied. The driver finds a window through overlay(), picker() or panel() once the capture
 * code has created it. The getters then show what the window was last told.
 */
#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Recording/RecordingWindows.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// Capture windows without a screen presence: each keeps what it was told and lets its owner
// fire the events a person would cause. The developer tool and the tests drive a capture
// through them; the application shows the Qt forms (QtRecordingWindows). The control panel counts down on the executor, once a second.
// Main thread only.
class HeadlessRecordingWindows : public RecordingWindows {
public:
    // Only declared here because the factory's signatures need the names. Monitor is defined in
    // the source file, as callers see it only as a KeyMonitor.
    class Overlay;
    class Picker;
    class Panel;
    class Monitor;

    // `screen`: what mainScreen() answers (none: no screen).
    HeadlessRecordingWindows(MainExecutor& executor, std::optional<RecordingScreen> screen);
    ~HeadlessRecordingWindows() override;

    std::optional<RecordingScreen> mainScreen() override { return screen_; }
    std::unique_ptr<SelectionOverlay> makeSelectionOverlay(const RecordingScreen& screen,
                                                           SelectionOverlay::Events events) override;
    std::unique_ptr<WindowPicker> makeWindowPicker(const RecordingScreen& screen,
                                                   WindowPicker::Events events) override;
    std::unique_ptr<ControlPanel> makeControlPanel(const ControlPanel::Settings& settings) override;
    std::unique_ptr<KeyMonitor> installKeyMonitor(KeyHandler handler) override;

    // Changes what later mainScreen() calls answer; an overlay already made keeps the screen it
    // was built with.
    void setMainScreen(std::optional<RecordingScreen> screen) { screen_ = std::move(screen); }

    // The windows alive now (null when none).
    Overlay* overlay() const;
    // These pointers are borrowed: the window belongs to whoever received it from the factory.
    // Fetch them again after any step that may close or replace a window.
    Picker* picker() const;
    Panel* panel() const;
    // Falls by one when a KeyMonitor returned by installKeyMonitor() is destroyed, so a test can
    // tell whether a capture gave its monitors up.
    int installedKeyMonitors() const;
    // Hands a key to the installed monitors, newest first; true when one consumed it.
    bool pressKey(const KeyEvent& event);

    // Every call the windows received, in order ("overlay.makeKeyAndOrderFront",
    // "panel.dismiss", …), for tests and traces.
    const std::vector<std::string>& calls() const { return *calls_; }
    // Empties the list in place, so windows already alive go on logging into the same one.
    void clearCalls() { calls_->clear(); }

private:
    // Held by reference here and in each panel, so the executor must outlive them all.
    MainExecutor& executor_;
    std::optional<RecordingScreen> screen_;
    std::shared_ptr<std::vector<std::string>> calls_;
    // The type is completed in the source file; shared_ptr can hold it while it is still
    // incomplete.
    std::shared_ptr<struct HeadlessRegistry> registry_;
};

class HeadlessRecordingWindows::Overlay : public SelectionOverlay {
public:
    Overlay(std::shared_ptr<std::vector<std::string>> calls, std::shared_ptr<HeadlessRegistry> registry,
            RecordingScreen screen, Events events);
    ~Overlay() override;

    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void removeEscapeMonitor() override;
    bool crosshairPushed() const override { return crosshairPushed_; }
    void popCrosshair() override;
    void enterReadyMode() override;
    void transitionToRecordingMode() override;
    void setAnnotationMode(bool on) override;
    void setCountdownMode(bool on) override;
    // The overlay does not call the skip handler itself; a driver fetches it through
    // countdownSkip() and calls it.
    void setCountdownSkip(std::function<void()> skip) override { countdownSkip_ = std::move(skip); }
    void setRecordingCallbacks(RecordingCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
    void setAnnotationObjects(AnnotationStore* store, AnnotationDrawingHandler* handler) override;
    std::optional<Rect> currentRect() const override { return currentRect_; }
    bool isOnScreen() const override { return visible_; }

    // A person's actions. Rectangles are in overlay coordinates (bottom-left origin); a
    // confirmed selection under 20 × 20 points is refused with the announcement, and the overlay
    // stays open for another try.
    void select(Rect overlayRect, bool autoStart);
    void moveSelection(Rect overlayRect);
    // Does nothing unless the overlay is in ready mode, so enterReadyMode() has to come first.
    void confirmReady();
    void pressEscape();
    const Events& events() const { return events_; }
    const RecordingCallbacks& recordingCallbacks() const { return callbacks_; }
    const std::function<void()>& countdownSkip() const { return countdownSkip_; }
    bool isRecordingMode() const { return recordingMode_; }
    bool isReadyMode() const { return readyMode_; }
    bool isAnnotationMode() const { return annotationMode_; }
    bool isCountdownMode() const { return countdownMode_; }
    bool hasEscapeMonitor() const { return escapeMonitor_; }
    AnnotationStore* annotationStore() const { return store_; }

private:
    std::optional<Rect> toDisplay(Rect overlayRect) const;
    void log(const std::string& call) const;

    std::shared_ptr<std::vector<std::string>> calls_;
    std::shared_ptr<HeadlessRegistry> registry_;
    RecordingScreen screen_;
    Events events_;
    RecordingCallbacks callbacks_;
    std::function<void()> countdownSkip_;
    std::optional<Rect> currentRect_;
    // Borrowed from the caller and not dereferenced here; it is kept only to be handed back.
    AnnotationStore* store_ = nullptr;
    bool visible_ = false;
    bool crosshairPushed_ = false;
    // Checked first by pressEscape(): while it is true, Escape cancels the selection whatever the
    // other modes say.
    bool escapeMonitor_ = false;
    bool readyMode_ = false;
    // Stays true once set, since an overlay that has begun recording has no way back to selecting.
    bool recordingMode_ = false;
    bool annotationMode_ = false;
    bool countdownMode_ = false;
};

class HeadlessRecordingWindows::Picker : public WindowPicker {
public:
    Picker(std::shared_ptr<std::vector<std::string>> calls, std::shared_ptr<HeadlessRegistry> registry,
           Events events);
    ~Picker() override;

    void makeKeyAndOrderFront() override;
    void removeEscapeMonitor() override;
    void orderOut() override;

    // Fires the event for whichever window is passed in, without a hit test or a check that the
    // picker is visible.
    void choose(const CaptureWindow& window);
    void pressEscape();
    bool isVisible() const { return visible_; }
    bool hasEscapeMonitor() const { return escapeMonitor_; }

private:
    std::shared_ptr<std::vector<std::string>> calls_;
    std::shared_ptr<HeadlessRegistry> registry_;
    Events events_;
    bool visible_ = false;
    bool escapeMonitor_ = false;
};

class HeadlessRecordingWindows::Panel : public ControlPanel {
public:
    Panel(MainExecutor& executor, std::shared_ptr<std::vector<std::string>> calls,
          std::shared_ptr<HeadlessRegistry> registry, Settings settings);
    ~Panel() override;

    void setCallbacks(Callbacks callbacks) override { callbacks_ = std::move(callbacks); }
    // Shares ownership, so the recorder lives at least as long as the panel or until another is
    // set.
    void setRecorder(std::shared_ptr<CaptureRecorder> recorder) override { recorder_ = std::move(recorder); }
    void orderFront() override;
    void dismiss() override;
    void repositionBelow(Rect region) override;
    void transitionToRecordingMode() override;
    void startTimer() override;
    void invalidateDisplayTimer() override;
    void startCountdown(int seconds, std::function<void()> completion) override;
    void finishCountdown() override;
    // The stored completion doubles as the running flag, so a countdown started with an empty
    // completion counts as not running and ends at its first tick.
    bool isCountdownRunning() const override { return countdownCompletion_ != nullptr; }
    void updatePauseButton(bool isPaused) override;
    bool isAnnotationToolbarVisible() const override { return toolbarVisible_; }
    void hideAnnotationMode() override;
    void toggleAnnotationToolbar() override;
    void updateToolSelection(AnnotationTool tool) override;
    void updateColorSelection(AnnotationColor color) override;

    const Settings& settings() const { return settings_; }
    const Callbacks& callbacks() const { return callbacks_; }
    Mode mode() const { return mode_; }
    Rect position() const { return position_; }
    bool isVisible() const { return visible_; }
    bool isTimerRunning() const { return timerRunning_; }
    bool isPausedShown() const { return pausedShown_; }
    int countdownRemaining() const { return remaining_; }
    const std::shared_ptr<CaptureRecorder>& recorder() const { return recorder_; }

private:
    void tick();

    MainExecutor& executor_;
    std::shared_ptr<std::vector<std::string>> calls_;
    std::shared_ptr<HeadlessRegistry> registry_;
    // Must stay declared before mode_ and position_: members are initialised in this order, and
    // both take their first values from settings_.
    Settings settings_;
    Callbacks callbacks_;
    std::shared_ptr<CaptureRecorder> recorder_;
    Mode mode_;
    Rect position_;
    std::function<void()> countdownCompletion_;
    // The one pending tick. Each tick schedules the next, so cancelling this task stops the whole
    // countdown.
    ScheduledTask countdownTick_;
    // Seconds left. finishCountdown() sets it to 0, while dismiss() leaves the value at which the
    // count stopped.
    int remaining_ = 0;
    bool visible_ = false;
    // Set by startTimer() or by a resume, and cleared by a pause, invalidateDisplayTimer() or
    // dismiss(). It is only a flag; no elapsed time is measured here.
    bool timerRunning_ = false;
    bool pausedShown_ = false;
    bool toolbarVisible_ = false;
};

} // namespace movlark
