/*
 * Turns the overlay's mouse and key input into one rectangle and a set of callbacks. Each handler
 * checks recording first, then ready, and otherwise treats the input as selecting. While
 * selecting, the rectangle comes from a mouse drag or from keyboard placement; in ready mode it is
 * moved, resized or nudged within the bounds. During recording it stays put: the mouse goes to the
 * annotation input and keys become commands. Mouse drags in ready mode are worked out from a
 * snapshot taken at the press, so a press must come before its drags.
 */
#include "Recording/SelectionModel.hpp"

#include "Recording/AnnotationInput.hpp"
#include "Recording/AnnotationStore.hpp"
#include "Recording/OverlayGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace movlark {

namespace {

// A corner counts for both of its sides, so dragging one runs a horizontal and a vertical branch
// in mouseDragged. The four helpers share this scheme.
bool touchesLeft(SelectionModel::ResizeEdge e) {
    using E = SelectionModel::ResizeEdge;
    return e == E::topLeft || e == E::left || e == E::bottomLeft;
}
bool touchesRight(SelectionModel::ResizeEdge e) {
    using E = SelectionModel::ResizeEdge;
    return e == E::topRight || e == E::right || e == E::bottomRight;
}
bool touchesTop(SelectionModel::ResizeEdge e) {
    using E = SelectionModel::ResizeEdge;
    return e == E::topLeft || e == E::top || e == E::topRight;
}
bool touchesBottom(SelectionModel::ResizeEdge e) {
    using E = SelectionModel::ResizeEdge;
    return e == E::bottomLeft || e == E::bottom || e == E::bottomRight;
}

// Drops the fraction instead of rounding: 412.7 reads as "412".
std::string wholePoints(double value) {
    return std::to_string(static_cast<long long>(value));
}

} // namespace

// The clamping code compares minimum and maximum edges, so the bounds are put in standard form
// once, here.
SelectionModel::SelectionModel(Rect bounds) : bounds_(bounds.standardized()) {}

// Keeps currentRect_, which is what ready mode then adjusts.
void SelectionModel::enterReadyMode() {
    readyMode_ = true;
    keyboardMode_ = false;
    redraw();
}

// One way: nothing in the class clears recordingMode_, and since the handlers test it first, the
// earlier phases cannot come back on the same model.
void SelectionModel::enterRecordingMode() {
    readyMode_ = false;
    recordingMode_ = true;
    redraw();
}

// Finds the grab zone under a point, reaching 8 points to either side of each edge, limits
// included. For a rectangle from (100, 100) to (500, 400), the point (104, 395) is 4 from the left
// and 5 from the top, giving topLeft. Nothing is hit without a rectangle.
std::optional<SelectionModel::ResizeEdge> SelectionModel::hitTestEdge(Point p) const {
    if (!currentRect_) return std::nullopt;
    const Rect& r = *currentRect_;
    const double t = kEdgeTolerance;
    const bool nearL = std::fabs(p.x - r.minX()) <= t, nearR = std::fabs(p.x - r.maxX()) <= t;
    const bool nearB = std::fabs(p.y - r.minY()) <= t, nearT = std::fabs(p.y - r.maxY()) <= t;
    const bool xBand = p.x >= r.minX() - t && p.x <= r.maxX() + t;
    const bool yBand = p.y >= r.minY() - t && p.y <= r.maxY() + t;
    // Corners go first because the bands of the plain edges also cover them; tested later, a
    // corner could never be grabbed.
    if (nearL && nearT) return ResizeEdge::topLeft;
    if (nearR && nearT) return ResizeEdge::topRight;
    if (nearL && nearB) return ResizeEdge::bottomLeft;
    if (nearR && nearB) return ResizeEdge::bottomRight;
    if (nearT && xBand) return ResizeEdge::top;
    if (nearB && xBand) return ResizeEdge::bottom;
    if (nearL && yBand) return ResizeEdge::left;
    if (nearR && yBand) return ResizeEdge::right;
    return std::nullopt;
}

SelectionModel::Cursor SelectionModel::cursorForEdge(ResizeEdge edge) {
    switch (edge) {
    case ResizeEdge::topLeft:
    case ResizeEdge::bottomRight:
        return Cursor::resizeDiagonalTopLeft;
    case ResizeEdge::topRight:
    case ResizeEdge::bottomLeft:
        return Cursor::resizeDiagonalTopRight;
    case ResizeEdge::top:
    case ResizeEdge::bottom:
        return Cursor::resizeVertical;
    case ResizeEdge::left:
    case ResizeEdge::right:
        return Cursor::resizeHorizontal;
    }
    // Every enumerator returns above; this only gives the function a value for anything else.
    return Cursor::arrow;
}

void SelectionModel::mouseMoved(Point p) {
    if (recordingMode_) return;
    if (!readyMode_) return setCursor(Cursor::crosshair);
    // Edges come before the inside, since their zones reach into the rectangle.
    if (auto edge = hitTestEdge(p)) return setCursor(cursorForEdge(*edge));
    if (currentRect_ && currentRect_->contains(p)) return setCursor(Cursor::openHand);
    setCursor(Cursor::arrow);
}

void SelectionModel::mouseDown(Point p) {
    if (recordingMode_) {
        if (annotationMode_ && annotationInput_) annotationInput_->mouseDown(p);
        return;
    }
    if (readyMode_) {
        if (!currentRect_) return;
        if (auto edge = hitTestEdge(p)) {
            dragAction_ = DragAction::resize;
            resizeEdge_ = *edge;
            setCursor(cursorForEdge(*edge));
        } else if (currentRect_->contains(p)) {
            dragAction_ = DragAction::move;
            setCursor(Cursor::closedHand);
        } else {
            // A press outside leaves dragAction_ at none, so the drags that follow change nothing.
            return;
        }
        // Drags measure from this point and rectangle, not from the previous event, so movement
        // lost to clamping is regained when the pointer comes back.
        readyDragStart_ = p;
        readyDragOriginalRect_ = *currentRect_;
        return;
    }
    setCursor(Cursor::crosshair);
    keyboardMode_ = false;
    dragStart_ = p;
    // Dropping the old rectangle means a click without a drag leaves nothing for mouseUp to
    // report.
    currentRect_.reset();
}

// Takes the smaller coordinate as origin, so a drag may go in any direction: from (300, 200) to
// (100, 260) gives origin (100, 200) and size 200 by 60.
void SelectionModel::selectingDrag(Point p) {
    if (!dragStart_) return;
    currentRect_ = Rect{std::min(dragStart_->x, p.x), std::min(dragStart_->y, p.y),
                        std::fabs(p.x - dragStart_->x), std::fabs(p.y - dragStart_->y)};
    redraw();
}

// Shifts a rectangle without changing its size and stops it at the bounds. With bounds 0 to 1000
// wide, x 700, width 200 and dx 150, the target 850 becomes 800. The outer max wins, so a
// rectangle larger than the bounds lines up with their minimum edge.
Rect SelectionModel::clampedMove(Rect o, double dx, double dy) const {
    const Rect& b = bounds_;
    double x = std::max(b.minX(), std::min(o.x + dx, b.maxX() - o.width));
    double y = std::max(b.minY(), std::min(o.y + dy, b.maxY() - o.height));
    return Rect{x, y, o.width, o.height};
}

void SelectionModel::mouseDragged(Point p) {
    if (recordingMode_) {
        if (annotationMode_ && annotationInput_) annotationInput_->mouseDragged(p);
        return;
    }
    if (!readyMode_) return selectingDrag(p);
    const double dx = p.x - readyDragStart_.x, dy = p.y - readyDragStart_.y;
    const Rect& o = readyDragOriginalRect_;
    switch (dragAction_) {
    case DragAction::none:
        return;
    case DragAction::newSelection:
        return selectingDrag(p);
    case DragAction::move:
        currentRect_ = clampedMove(o, dx, dy);
        break;
    case DragAction::resize: {
        // Starts from the press-time rectangle; a side whose new length would fall below the
        // minimum keeps its press-time value.
        Rect c = o;
        if (touchesLeft(resizeEdge_)) {
            double x = o.minX() + dx;
            double width = o.maxX() - x;
            // Origin and width change together so the opposite edge stays put: x 100 and width 300
            // with dx 50 become 150 and 250, the right edge still at 400.
            if (width >= OverlayGeometry::kMinimumSelection) c.x = x, c.width = width;
        }
        if (touchesRight(resizeEdge_)) {
            double width = o.width + dx;
            if (width >= OverlayGeometry::kMinimumSelection) c.width = width;
        }
        if (touchesTop(resizeEdge_)) {
            double height = o.height + dy;
            if (height >= OverlayGeometry::kMinimumSelection) c.height = height;
        }
        if (touchesBottom(resizeEdge_)) {
            double y = o.minY() + dy;
            double height = o.maxY() - y;
            if (height >= OverlayGeometry::kMinimumSelection) c.y = y, c.height = height;
        }
        // Clipping to the bounds can shrink the result again, hence the second size check; if it
        // fails, the last accepted rectangle stays.
        Rect clipped = c.intersection(bounds_);
        if (clipped.width >= OverlayGeometry::kMinimumSelection &&
            clipped.height >= OverlayGeometry::kMinimumSelection)
            currentRect_ = clipped;
        break;
    }
    }
    redraw();
}

void SelectionModel::mouseUp(Point p) {
    if (recordingMode_) {
        if (annotationMode_ && annotationInput_) annotationInput_->mouseUp(p);
        return;
    }
    if (readyMode_ && (dragAction_ == DragAction::move || dragAction_ == DragAction::resize)) {
        // Cleared before the callback, so a listener that asks for dragAction() sees the drag as
        // over.
        dragAction_ = DragAction::none;
        if (auto edge = hitTestEdge(p))
            setCursor(cursorForEdge(*edge));
        else if (currentRect_ && currentRect_->contains(p))
            setCursor(Cursor::openHand);
        else
            setCursor(Cursor::crosshair);
        // Reported once per drag, on release, for moves and resizes alike; the steps in between
        // only redraw.
        if (currentRect_ && callbacks_.onSelectionMoved) callbacks_.onSelectionMoved(*currentRect_);
        return;
    }
    dragAction_ = DragAction::none;
    if (currentRect_ && callbacks_.onSelectionComplete) callbacks_.onSelectionComplete(*currentRect_);
}

// Leaves keyboardSize_ alone, so the next Space centres a rectangle of the last size used. No
// selection callback fires.
void SelectionModel::clearSelection() {
    dragStart_.reset();
    currentRect_.reset();
    keyboardMode_ = false;
    dragAction_ = DragAction::none;
    accessibilityValue_.clear();
    redraw();
}

void SelectionModel::keyDown(const KeyEvent& event) {
    if (recordingMode_) return handleRecordingKey(event);
    if (readyMode_) return handleReadyKey(event);
    handleSelectionKey(event);
}

void SelectionModel::handleSelectionKey(const KeyEvent& event) {
    const bool shift = event.modifierFlags & KeyEvent::shiftFlag;
    const bool option = event.modifierFlags & KeyEvent::optionFlag;
    const double s = shift ? kSelectingShiftStep : kSelectingStep;
    switch (event.keyCode) {
    case KeyEvent::keySpace:
        if (!keyboardMode_) enterKeyboardMode();
        return;
    case KeyEvent::keyReturn:
        // Confirms only a rectangle placed by keyboard; a mouse selection completes on release.
        if (keyboardMode_ && currentRect_ && callbacks_.onSelectionComplete)
            callbacks_.onSelectionComplete(*currentRect_);
        return;
    case KeyEvent::keyEscape:
        if (callbacks_.onCancel) callbacks_.onCancel();
        return;
    case KeyEvent::keyLeftArrow:
        if (!keyboardMode_) return;
        // With Alt the arrows change the size and leave the origin, without it they move the
        // origin. Shrinking stops at the minimum here; the upper limits are left to
        // updateKeyboardRect.
        if (option)
            keyboardSize_.width = std::max(keyboardSize_.width - s, OverlayGeometry::kMinimumSelection);
        else
            keyboardOrigin_.x -= s;
        break;
    case KeyEvent::keyRightArrow:
        if (!keyboardMode_) return;
        if (option)
            keyboardSize_.width += s;
        else
            keyboardOrigin_.x += s;
        break;
    case KeyEvent::keyDownArrow:
        if (!keyboardMode_) return;
        if (option)
            keyboardSize_.height += s;
        else
            keyboardOrigin_.y -= s;
        break;
    case KeyEvent::keyUpArrow:
        if (!keyboardMode_) return;
        if (option)
            keyboardSize_.height = std::max(keyboardSize_.height - s, OverlayGeometry::kMinimumSelection);
        else
            keyboardOrigin_.y += s;
        break;
    default:
        return;
    }
    // Only arrow keys in keyboard mode get this far; every other case has returned.
    updateKeyboardRect();
}

// Centres the rectangle: in bounds of 1600 by 900 from the origin, 400 by 300 lands at (600, 300).
void SelectionModel::enterKeyboardMode() {
    keyboardMode_ = true;
    keyboardOrigin_ =
        Point{bounds_.midX() - keyboardSize_.width / 2, bounds_.midY() - keyboardSize_.height / 2};
    // Must precede the announcement, since it may cut the size to fit the bounds and the spoken
    // size has to be the final one.
    updateKeyboardRect();
    if (callbacks_.announce) {
        // One sentence with the size in it, as the screen reader should speak it.
        std::string text =
            "Keyboard selection mode. " + wholePoints(keyboardSize_.width) + " by " +
            wholePoints(keyboardSize_.height) +
            ". Arrow keys to move, Alt+arrow to resize, Shift for larger steps. Return to confirm.";
        callbacks_.announce(text, 50);
    }
}

// Brings size and origin back within the bounds, then publishes them as the current rectangle. The
// size is capped first because the origin's limit depends on it. The clamped values are stored
// back, so presses against an edge do not pile up: with bounds 0 to 1000 and width 400, 595 plus
// 10 stops at 600, and the next step left gives 590.
void SelectionModel::updateKeyboardRect() {
    keyboardSize_.width = std::min(keyboardSize_.width, bounds_.width);
    keyboardSize_.height = std::min(keyboardSize_.height, bounds_.height);
    keyboardOrigin_.x =
        std::max(bounds_.minX(), std::min(keyboardOrigin_.x, bounds_.maxX() - keyboardSize_.width));
    keyboardOrigin_.y =
        std::max(bounds_.minY(), std::min(keyboardOrigin_.y, bounds_.maxY() - keyboardSize_.height));
    currentRect_ = Rect{keyboardOrigin_.x, keyboardOrigin_.y, keyboardSize_.width, keyboardSize_.height};
    redraw();
    accessibilityValue_ = wholePoints(keyboardSize_.width) + " by " + wholePoints(keyboardSize_.height);
}

void SelectionModel::handleReadyKey(const KeyEvent& event) {
    const double s = (event.modifierFlags & KeyEvent::shiftFlag) ? kReadyShiftStep : kReadyStep;
    switch (event.keyCode) {
    case KeyEvent::keyReturn:
    case KeyEvent::keySpace:
        if (callbacks_.onReadyConfirm) callbacks_.onReadyConfirm();
        return;
    case KeyEvent::keyEscape:
        if (callbacks_.onCancel) callbacks_.onCancel();
        return;
    case KeyEvent::keyLeftArrow:
        return nudgeSelection(-s, 0);
    case KeyEvent::keyRightArrow:
        return nudgeSelection(s, 0);
    case KeyEvent::keyDownArrow:
        return nudgeSelection(0, -s);
    case KeyEvent::keyUpArrow:
        return nudgeSelection(0, s);
    default:
        return;
    }
}

// Unlike a drag, every key press reports the rectangle at once, even when the bounds kept it in
// place.
void SelectionModel::nudgeSelection(double dx, double dy) {
    if (!currentRect_) return;
    currentRect_ = clampedMove(*currentRect_, dx, dy);
    redraw();
    if (callbacks_.onSelectionMoved) callbacks_.onSelectionMoved(*currentRect_);
}

void SelectionModel::handleRecordingKey(const KeyEvent& event) {
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    const uint16_t key = event.keyCode;
    if (countdownMode_) {
        if (key == KeyEvent::keyReturn || key == KeyEvent::keySpace)
            call(callbacks_.onCountdownSkip);
        else if (key == KeyEvent::keyEscape)
            call(callbacks_.onCancel);
        // The countdown swallows all other keys, so none of the recording commands below can fire
        // before it ends.
        return;
    }
    if (key == KeyEvent::keyZ && (event.modifierFlags & KeyEvent::commandFlag)) {
        call(callbacks_.onAnnotationUndo);
        // Redraws after the callback so that the overlay shows the annotations as the undo left
        // them.
        return redraw();
    }
    switch (key) {
    case KeyEvent::keyA:
        return call(callbacks_.onAnnotationToggle);
    case KeyEvent::keyS:
        return call((event.modifierFlags & KeyEvent::shiftFlag) ? callbacks_.onShare : callbacks_.onSave);
    case KeyEvent::keyReturn:
        return call(callbacks_.onStop);
    case KeyEvent::keyEscape:
        // Escape backs out one level: the first press leaves annotation mode, and only outside it
        // does the key cancel.
        return call(annotationMode_ ? callbacks_.onAnnotationToggle : callbacks_.onCancel);
    case KeyEvent::keySpace:
        return call(callbacks_.onPauseResume);
    default:
        break;
    }
    // Digits count only while annotating with a store set. The store is a plain pointer that the
    // model does not own, so it must stay alive until it is replaced or cleared.
    if (key >= KeyEvent::keyDigit1 && key <= KeyEvent::keyDigit4 && annotationMode_ && annotationStore_) {
        // 1-4 pick the tools in the toolbar's order.
        static_assert(KeyEvent::keyDigit4 - KeyEvent::keyDigit1 + 1 == allAnnotationTools.size());
        // The range check and the assertion together keep the index inside the tool list:
        // keyDigit3 gives index 2. Adding a tool without widening the digit range fails the build.
        annotationStore_->setActiveTool(allAnnotationTools[key - KeyEvent::keyDigit1]);
    }
}

void SelectionModel::setCursor(Cursor cursor) {
    if (callbacks_.setCursor) callbacks_.setCursor(cursor);
}

void SelectionModel::redraw() {
    if (callbacks_.redraw) callbacks_.redraw();
}

} // namespace movlark
