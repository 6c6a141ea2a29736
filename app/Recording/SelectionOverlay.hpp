#pragma once

#include "Types/Geometry.hpp"

#include <functional>
#include <optional>

namespace movlark {

class AnnotationStore;
class AnnotationDrawingHandler;

// The full-screen region selection overlay of one capture, as the recording controller drives
// it. Rectangles are in the overlay's own coordinates (bottom-left origin, global points). The
// overlay reports its events through the callbacks it was made with; the controller's
// callbacks hold the controller weakly.
class SelectionOverlay {
public:
    // What the overlay tells the controller.
    struct Events {
        std::function<void()> selectionCancelled;
        // A confirmed selection at least 20 × 20 points, converted to display-local points
        // (top-left origin); the overlay picks ready or immediate recording by the preference.
        std::function<void(Rect)> selectionConfirmedForReady;
        std::function<void(Rect)> selectionConfirmedForRecording;
        std::function<void()> readyConfirmed;
        // The selection moved or resized in ready mode, converted like the confirmations.
        std::function<void(Rect)> selectionMoved;
    };

    // The controller's answers to the recording keys and controls of the overlay.
    struct RecordingCallbacks {
        std::function<void()> onPauseResume;
        std::function<void()> onStop;
        std::function<void()> onSave;
        std::function<void()> onShare;
        std::function<void()> onCancel;
        std::function<void()> onAnnotationToggle;
        std::function<void()> onAnnotationUndo;
    };

    virtual ~SelectionOverlay() = default;

    // Shows the overlay as key window, pushes the crosshair, installs its Escape monitor and
    // announces its instructions.
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;
    virtual void removeEscapeMonitor() = 0;
    virtual bool crosshairPushed() const = 0;
    // Pops the crosshair the overlay pushed and clears the flag.
    virtual void popCrosshair() = 0;

    // Ready mode on, keyboard selection off, redisplayed.
    virtual void enterReadyMode() = 0;
    // Recording border, click-through, crosshair popped, Escape monitor removed.
    virtual void transitionToRecordingMode() = 0;
    virtual void setAnnotationMode(bool on) = 0;
    virtual void setCountdownMode(bool on) = 0;
    virtual void setCountdownSkip(std::function<void()> skip) = 0;
    virtual void setRecordingCallbacks(RecordingCallbacks callbacks) = 0;
    // The objects the overlay draws annotations with (they outlive the overlay).
    virtual void setAnnotationObjects(AnnotationStore* store, AnnotationDrawingHandler* handler) = 0;

    // The selection in overlay coordinates, if any; and whether the overlay is on a screen.
    virtual std::optional<Rect> currentRect() const = 0;
    virtual bool isOnScreen() const = 0;
};

} // namespace movlark
