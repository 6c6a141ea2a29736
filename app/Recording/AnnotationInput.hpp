#pragma once

#include "Processing/AnnotationColor.hpp"
#include "Types/Geometry.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace movlark {

class AnnotationStore;
class AnnotationDrawingHandler;

// Turns the overlay's mouse input while annotating into annotations of the recording's store,
// and places what the overlay previews. Points are the overlay's view coordinates (y up); the
// drawing handler's capture region is the recorded rectangle in the same space. Main thread
// only.
class AnnotationInput {
public:
    struct Callbacks {
        // Opens the text field with the given frame (view coordinates) in the colour; the form
        // drops any field already open first.
        std::function<void(Rect, AnnotationColor)> openTextField;
        std::function<void()> closeTextField;
        std::function<void()> redraw;
    };

    static constexpr double kTextFieldWidth = 200;
    static constexpr double kTextFieldHeight = 24;
    static constexpr double kTextFieldDrop = 12;

    Callbacks& callbacks() { return callbacks_; }
    // The store and the handler of the recording (not owned; either may be null: input is
    // ignored then).
    void setObjects(AnnotationStore* store, AnnotationDrawingHandler* handler);

    void mouseDown(Point p);
    void mouseDragged(Point p);
    void mouseUp(Point p);
    // The open text field's Return: an empty text closes it without an annotation; any other
    // text becomes a text annotation at the click point, stamped now.
    void confirmText(const std::string& text);
    // The click point of the open text field, if one is open.
    const std::optional<Point>& textFieldPoint() const { return textPoint_; }

    // Normalised point (top-left origin of the recorded region) back to view coordinates.
    Point denormalize(Point normalised) const;

    // The arrow head as drawn in the recording (AnnotationRenderer::arrowHeadCorners) with the
    // tip first; none for a shaft of length 0.
    static std::optional<std::array<Point, 3>> arrowHead(Point start, Point end, double lineWidth);
    // The text field opened by a click at p and the rounded background of a text preview of
    // the given size drawn at p (both view coordinates).
    static Rect textFieldFrame(Point p) {
        return {p.x, p.y - kTextFieldDrop, kTextFieldWidth, kTextFieldHeight};
    }
    static Rect textBackground(Point p, Size text) {
        return {p.x - 4, p.y - 2, text.width + 8, text.height + 4};
    }

private:
    Callbacks callbacks_;
    AnnotationStore* store_ = nullptr;
    AnnotationDrawingHandler* handler_ = nullptr;
    std::optional<Point> textPoint_;
};

} // namespace movlark
