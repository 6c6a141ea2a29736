#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Recording/AnnotationToolbarModel.hpp"
#include "Recording/ControlPanel.hpp"
#include "Types/Geometry.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

class CaptureRecorder;

// The control panel without a toolkit: where it sits, which buttons its two layouts hold, the
// countdown, the recording clock with its automatic stops, and the annotation toolbar's state.
// A form (the Qt panel) draws what it says and forwards clicks to it.
//
// Spaces: panel frames are global points with a bottom-left origin (y up), like the screen frames
// of RecordingScreen; button frames are points in the panel's content, bottom-left origin; the
// selection region is display-local points with a top-left origin.
//
// Main thread only. Ticks run on the injected executor once a second; times come from the
// injected steady clock (seconds), so tests drive both by hand.
class ControlPanelModel {
public:
    using Mode = ControlPanel::Mode;

    static constexpr double barHeight = 44;
    static constexpr double readyWidth = 174;
    static constexpr double recordingWidth = 442;
    static constexpr double annotateButtonWidth = 44;
    static constexpr double regionGap = 12;
    static constexpr double cornerRadius = 10;

    // The colours the buttons are drawn in, by role; the form maps them to its palette.
    enum class Tint { green, yellow, red, blue, purple, label, secondaryLabel };

    // One button of a layout: everything a form needs to draw it and say what it is.
    struct Button {
        enum class Action { start, pauseResume, stop, save, share, annotate, cancel };
        Action action;
        Rect frame; // content points, bottom-left origin
        Tint tint;
        std::string title;              // localised; empty: image only
        std::string hint;               // key hint shown after the title; empty without a title
        std::string symbol;             // SymbolPainter name
        std::string tooltip;            // localised
        std::string accessibilityKey;   // the accessibility label's key (the control's objectName)
        std::string accessibilityLabel; // localised
        std::string accessibilityHelp;  // localised
    };

    struct Dependencies {
        MainExecutor& executor;
        std::function<double()> now; // steady seconds
    };

    // `visibleFrame`: the screen's frame less panels and docks (global, y up); placement of a
    // full-screen panel uses it.
    ControlPanelModel(Dependencies dependencies, const ControlPanel::Settings& settings, Rect visibleFrame);
    ~ControlPanelModel();
    ControlPanelModel(const ControlPanelModel&) = delete;
    ControlPanelModel& operator=(const ControlPanelModel&) = delete;

    // ---- geometry and layouts ----
    static double panelWidth(Mode mode, bool annotationsEnabled);
    // Centred 12 points under the region, or 12 points over it when the display has no room below;
    // kept on the display horizontally and, when the region leaves no room above either, inside
    // the display's top edge, over the region. `screenFrame` is the display's whole frame.
    static Rect panelFrame(Rect selectionRegion, Rect screenFrame, double panelWidth);
    // Centred, 12 points above the bottom of the visible frame.
    static Rect fullScreenFrame(Rect visibleFrame, double panelWidth);
    static std::vector<Button> readyLayout();
    static std::vector<Button> recordingLayout(bool annotationsEnabled);
    // The Pause/Resume button as it looks in either state (same frame as in the layout).
    static Button pauseResumeButton(bool isPaused);
    // "MM:SS" of whole seconds, minutes not wrapped into hours; negative counts as zero.
    static std::string clockText(double elapsedSeconds);
    static std::string clockAccessibilityValue(double elapsedSeconds);
    static std::string countdownAccessibilityValue(int seconds);
    // The localised accessibility label of the content in each mode.
    static std::string contentAccessibilityLabel(Mode mode);

    // ---- what the form shows ----
    Mode mode() const { return mode_; }
    const ControlPanel::Settings& settings() const { return settings_; }
    // The panel's frame (global, y up), height included: 44, or 86 with the toolbar open.
    Rect frame() const { return frame_; }
    double width() const { return panelWidth(mode_, settings_.annotationsEnabled); }
    const std::vector<Button>& buttons() const { return buttons_; }
    bool isPausedLook() const { return pausedLook_; }
    // The label's text: the clock, or the seconds left while counting down.
    const std::string& timerText() const { return timerText_; }
    const std::string& timerAccessibilityValue() const { return timerAccessibilityValue_; }
    // Counting down: the label is large and accented, and every other control is hidden.
    bool isCountdownAppearance() const { return countdownAppearance_; }
    const AnnotationToolbarModel& toolbar() const { return toolbar_; }
    bool isDisplayTimerRunning() const { return displayRunning_; }

    // The form listens: content changed (layout, texts, looks), or the frame moved. `animate`
    // is the duration the frame change should take (0: at once), already decided by the motion
    // preference.
    std::function<void()> onContentChanged;
    std::function<void(double animateSeconds)> onFrameChanged;

    // ---- operations (the ControlPanel interface) ----
    void setCallbacks(ControlPanel::Callbacks callbacks) { callbacks_ = std::move(callbacks); }
    void setRecorder(std::shared_ptr<CaptureRecorder> recorder) { recorder_ = std::move(recorder); }
    void repositionBelow(Rect region);
    void transitionToRecordingMode();
    void startCountdown(int seconds, std::function<void()> completion);
    void finishCountdown();
    void cancelCountdown();
    bool isCountdownRunning() const { return countdownRunning_; }
    void startTimer();
    void pauseTimer();
    void resumeTimer();
    void invalidateDisplayTimer();
    void updatePauseButton(bool isPaused);
    // Stops the countdown (its completion dropped) and the clock; the form orders out.
    void dismiss();

    // ---- annotation toolbar ----
    void toggleAnnotationToolbar();
    void hideAnnotationMode();
    void updateToolSelection(AnnotationTool tool);
    void updateColorSelection(AnnotationColor color);
    // A tool or colour of the toolbar row was clicked: marks it and reports it.
    void toolButtonClicked(AnnotationTool tool);
    void colorButtonClicked(AnnotationColor color);

    // A button of the layouts was clicked: reports it through its callback.
    void buttonClicked(Button::Action action);

    // One tick of the clock (the timer's step; public for forms that show it at once).
    void updateTimerDisplay();

private:
    Rect placedFrame(double width) const;
    void setFrame(Rect frame, double animateSeconds);
    void layout();
    void scheduleCountdownTick();
    void countdownTick();
    void scheduleDisplayTick();
    void stopDisplayTimer();
    void showCountdownNumber();
    void resizePanelHeight(double height);
    void contentChanged();

    Dependencies deps_;
    ControlPanel::Settings settings_;
    Rect visibleFrame_;
    ControlPanel::Callbacks callbacks_;
    std::shared_ptr<CaptureRecorder> recorder_;
    Mode mode_;
    Rect frame_;
    std::vector<Button> buttons_;
    AnnotationToolbarModel toolbar_;
    bool pausedLook_ = false;
    std::string timerText_;
    std::string timerAccessibilityValue_;
    bool countdownAppearance_ = false;

    ScheduledTask countdownTick_;
    bool countdownRunning_ = false;
    int countdownRemaining_ = 0;
    std::function<void()> countdownCompletion_;

    ScheduledTask displayTick_;
    bool displayRunning_ = false;
    std::optional<double> recordingStart_;
    std::optional<double> pauseStart_;
    double totalPaused_ = 0;
    double maxRecordingDuration_ = 0;
    double inactivityTimeout_ = 0;
};

} // namespace movlark
