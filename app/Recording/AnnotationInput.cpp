/*
 * Drives two ways of making an annotation. A drag runs through mouseDown(), mouseDragged() and
 * mouseUp() and is kept in the handler's inProgress; a text click keeps its point here in
 * textPoint_ until confirmText() uses it. Both end in the store's append(), which tells the
 * store's observers.
 */
#include "Recording/AnnotationInput.hpp"

#include "Foundation/Uuid.hpp"
#include "Processing/AnnotationRenderer.hpp"
#include "Recording/AnnotationDrawingHandler.hpp"
#include "Recording/AnnotationStore.hpp"

namespace movlark {

void AnnotationInput::setObjects(AnnotationStore* store, AnnotationDrawingHandler* handler) {
    store_ = store;
    handler_ = handler;
}

void AnnotationInput::mouseDown(Point p) {
    if (!store_ || !handler_) return;
    if (store_->activeTool() == AnnotationTool::text) {
        // A second click for text replaces the field that is open; its text is dropped.
        if (textPoint_ && callbacks_.closeTextField) callbacks_.closeTextField();
        // Kept in view coordinates; confirmText() normalises it against the capture region in
        // force at that time.
        textPoint_ = p;
        if (callbacks_.openTextField) callbacks_.openTextField(textFieldFrame(p), store_->activeColor());
        return;
    }
    const Point n = handler_->normalize(p);
    // Colour and width are copied at the press, so changing them in the store during a drag
    // doesn't alter this drawing.
    handler_->inProgress = AnnotationDrawingHandler::InProgressAnnotation{
        store_->activeTool(), AnnotationStyle{store_->activeColor(), store_->activeLineWidth()}, n, n};
}

void AnnotationInput::mouseDragged(Point p) {
    if (!handler_) return;
    if (handler_->inProgress) handler_->inProgress->currentPoint = handler_->normalize(p);
    if (callbacks_.redraw) callbacks_.redraw();
}

void AnnotationInput::mouseUp(Point p) {
    if (!store_ || !handler_) return;
    // A text click starts no drag, so with none in progress its release gets nothing from
    // finishDraw() and adds nothing.
    if (auto annotation = handler_->finishDraw(p, store_->elapsedRecordingTime()))
        store_->append(std::move(*annotation));
    // Runs even when nothing was added, so the preview of a dropped drag can go away.
    if (callbacks_.redraw) callbacks_.redraw();
}

void AnnotationInput::confirmText(const std::string& text) {
    if (!store_ || !handler_ || !textPoint_) return;
    const Point at = *textPoint_;
    // Cleared before the callback: if closing the field calls confirmText() again, that call finds
    // no point and returns, and the text isn't added twice.
    textPoint_.reset();
    if (callbacks_.closeTextField) callbacks_.closeTextField();
    if (text.empty()) return;
    Annotation annotation;
    annotation.id = makeUUIDString();
    annotation.tool = AnnotationTool::text;
    annotation.startTime = store_->elapsedRecordingTime();
    annotation.startPoint = annotation.endPoint = handler_->normalize(at);
    annotation.style = AnnotationStyle{store_->activeColor(), store_->activeLineWidth()};
    annotation.text = text;
    store_->append(std::move(annotation));
    if (callbacks_.redraw) callbacks_.redraw();
}

Point AnnotationInput::denormalize(Point n) const {
    if (!handler_) return {};
    const Rect& s = handler_->captureRegion;
    // Undoes normalize(): in a region at (100, 50) sized 200 × 100, (0.25, 0.25) goes back to x =
    // 100 + 50 and y = 150 - 25.
    return {s.minX() + n.x * s.width, s.maxY() - n.y * s.height};
}

std::optional<std::array<Point, 3>> AnnotationInput::arrowHead(Point start, Point end, double lineWidth) {
    auto corners = AnnotationRenderer::arrowHeadCorners(start, end, lineWidth);
    if (!corners) return std::nullopt;
    return std::array<Point, 3>{end, (*corners)[0], (*corners)[1]};
}

} // namespace movlark
