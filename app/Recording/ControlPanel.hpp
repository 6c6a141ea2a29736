#pragma once

#include "Processing/AnnotationStyle.hpp"
#include "Processing/AnnotationTool.hpp"
#include "Recording/RecordingScreen.hpp"
#include "Types/Geometry.hpp"

#include <functional>
#include <memory>

namespace movlark {

class CaptureRecorder;

// The floating control bar of a capture: ready mode (Start, Cancel) or recording mode (clock,
// pause, stop, save, share, cancel, optional annotation toolbar). Its timers run on the main
// thread and call back there.
class ControlPanel {
public:
    enum class Mode { ready, recording };

    struct Settings {
        Mode mode = Mode::recording;
        Rect selectionRegion; // display-local points, top-left origin
        RecordingScreen screen;
        bool isFullScreen = false;
        bool annotationsEnabled = false;
    };

    struct Callbacks {
        std::function<void()> onStart;
        std::function<void()> onPauseResume;
        std::function<void()> onStop;
        std::function<void()> onStopAndSave;
        std::function<void()> onShare;
        std::function<void()> onCancel;
        // After an automatic stop for critically low disk space (onStop has run already).
        std::function<void()> onDiskCriticalStop;
        // The recorded window was closed and the recording stopped (after onStop): says why.
        std::function<void()> onTargetGoneStop;
        std::function<void(bool)> onAnnotationModeToggled;
        std::function<void(AnnotationTool)> onAnnotationToolSelected;
        std::function<void(AnnotationColor)> onAnnotationColorSelected;
    };

    virtual ~ControlPanel() = default;

    virtual void setCallbacks(Callbacks callbacks) = 0;
    // The recorder whose disk, inactivity and loss figures the panel watches (shared).
    virtual void setRecorder(std::shared_ptr<CaptureRecorder> recorder) = 0;

    virtual void orderFront() = 0;
    // Cancels a running countdown without running its completion, stops the timers, orders out.
    virtual void dismiss() = 0;
    virtual void repositionBelow(Rect region) = 0;
    virtual void transitionToRecordingMode() = 0;

    virtual void startTimer() = 0;
    // Stops the elapsed-time display timer (the stop flows).
    virtual void invalidateDisplayTimer() = 0;
    // Counts down once a second; `completion` runs at zero or on finishCountdown(), never after
    // dismiss().
    virtual void startCountdown(int seconds, std::function<void()> completion) = 0;
    virtual void finishCountdown() = 0;
    virtual bool isCountdownRunning() const = 0;

    virtual void updatePauseButton(bool isPaused) = 0;

    virtual bool isAnnotationToolbarVisible() const = 0;
    virtual void hideAnnotationMode() = 0;
    virtual void toggleAnnotationToolbar() = 0;
    virtual void updateToolSelection(AnnotationTool tool) = 0;
    virtual void updateColorSelection(AnnotationColor color) = 0;
};

} // namespace movlark
