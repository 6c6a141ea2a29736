#pragma once

#include "Recording/KeyEvent.hpp"
#include "Types/Geometry.hpp"

#include <functional>
#include <optional>
#include <string>

namespace movlark {

class AnnotationInput;
class AnnotationStore;

// The rectangle a person chooses on the selection overlay and every mouse and key input of the
// overlay in its four phases (selecting, ready, countdown, recording). Points are the overlay's
// view coordinates: y grows upward, and `bounds` is the covered screen. The form feeds it
// pointer positions and virtual key codes and draws what it holds; the model tells what
// happened through its callbacks, each optional. Main thread only.
class SelectionModel {
public:
    // The grab zones around a ready-mode rectangle; the top edge is the one at maximum y.
    enum class ResizeEdge { topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight };
    enum class DragAction { none, move, resize, newSelection };
    // The pointer shapes the overlay asks for.
    enum class Cursor {
        arrow,
        crosshair,
        openHand,
        closedHand,
        resizeDiagonalTopLeft,  // top-left and bottom-right corners
        resizeDiagonalTopRight, // top-right and bottom-left corners
        resizeVertical,
        resizeHorizontal,
    };

    struct Callbacks {
        std::function<void(Rect)> onSelectionComplete;
        std::function<void()> onCancel;
        std::function<void()> onPauseResume;
        std::function<void()> onStop;
        std::function<void()> onSave;
        std::function<void()> onShare;
        std::function<void(Rect)> onSelectionMoved;
        std::function<void()> onReadyConfirm;
        std::function<void()> onAnnotationToggle;
        std::function<void()> onAnnotationUndo;
        std::function<void()> onCountdownSkip;
        std::function<void(Cursor)> setCursor;
        // Text for screen readers, priority 50 (medium) or 90 (high).
        std::function<void(const std::string&, int)> announce;
        std::function<void()> redraw;
    };

    static constexpr double kEdgeTolerance = 8;
    static constexpr double kSelectingStep = 10;
    static constexpr double kSelectingShiftStep = 50;
    static constexpr double kReadyStep = 1;
    static constexpr double kReadyShiftStep = 10;
    static constexpr Size kKeyboardDefaultSize{400, 300};

    explicit SelectionModel(Rect bounds);

    Callbacks& callbacks() { return callbacks_; }
    const Rect& bounds() const { return bounds_; }
    const std::optional<Rect>& currentRect() const { return currentRect_; }

    bool isReadyMode() const { return readyMode_; }
    bool isRecordingMode() const { return recordingMode_; }
    bool isAnnotationMode() const { return annotationMode_; }
    bool isCountdownMode() const { return countdownMode_; }
    bool isKeyboardMode() const { return keyboardMode_; }
    DragAction dragAction() const { return dragAction_; }
    // What a screen reader reads as the rectangle's value ("400 by 300"); empty until the
    // keyboard placed one.
    const std::string& accessibilityValue() const { return accessibilityValue_; }

    // Ready on, keyboard placement off.
    void enterReadyMode();
    // Ready off, recording on.
    void enterRecordingMode();
    void setAnnotationMode(bool on) { annotationMode_ = on; }
    void setCountdownMode(bool on) { countdownMode_ = on; }
    // Mouse input while annotating goes here; the digit keys choose the store's tool.
    void setAnnotationInput(AnnotationInput* input) { annotationInput_ = input; }
    void setAnnotationStore(AnnotationStore* store) { annotationStore_ = store; }

    std::optional<ResizeEdge> hitTestEdge(Point p) const;
    static Cursor cursorForEdge(ResizeEdge edge);

    void mouseMoved(Point p);
    void mouseDown(Point p);
    void mouseDragged(Point p);
    void mouseUp(Point p);
    // Every key reaches the model; none is passed on.
    void keyDown(const KeyEvent& event);
    // Forgets the rectangle being chosen (a refused one): the next drag or Space starts afresh.
    void clearSelection();

private:
    void selectingDrag(Point p);
    void handleSelectionKey(const KeyEvent& event);
    void handleReadyKey(const KeyEvent& event);
    void handleRecordingKey(const KeyEvent& event);
    void enterKeyboardMode();
    void nudgeSelection(double dx, double dy);
    void updateKeyboardRect();
    Rect clampedMove(Rect original, double dx, double dy) const;
    void setCursor(Cursor cursor);
    void redraw();

    Rect bounds_;
    Callbacks callbacks_;
    std::optional<Point> dragStart_;
    std::optional<Rect> currentRect_;
    bool recordingMode_ = false;
    bool readyMode_ = false;
    bool annotationMode_ = false;
    bool countdownMode_ = false;
    DragAction dragAction_ = DragAction::none;
    ResizeEdge resizeEdge_ = ResizeEdge::top;
    Point readyDragStart_;
    Rect readyDragOriginalRect_;
    bool keyboardMode_ = false;
    Point keyboardOrigin_;
    Size keyboardSize_ = kKeyboardDefaultSize;
    std::string accessibilityValue_;
    AnnotationInput* annotationInput_ = nullptr;
    AnnotationStore* annotationStore_ = nullptr;
};

} // namespace movlark
