#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>
#include <optional>

namespace movlark {

// The crop overlay without its widget. Works in the overlay's points with the origin at its
// bottom-left corner and y growing upwards (flip Qt's widget coordinates with FlippedSpace). It
// fits the image into the bounds, keeps a selection clipped to the image, and reports the
// selection's size in whole image pixels after each change. Main thread only.
class CropModel {
public:
    enum class Handle { none, move, newDrag, topLeft, topRight, bottomLeft, bottomRight };
    // The selection's sides, which the keyboard moves one at a time, in image pixels.
    enum class Edge { left, top, right, bottom };
    struct PixelRange {
        int64_t lowest = 0;
        int64_t highest = 0;
    };

    static constexpr double kHandleSize = 10;
    static constexpr double kHitSlop = 22;
    static constexpr double kMinSelection = 24;

    explicit CropModel(Size imagePixelSize);

    Size imagePixelSize() const { return pixelSize_; }
    double imageAspect() const { return aspect_; }
    const Rect& selection() const { return selection_; }
    const Rect& imageRect() const { return imageRect_; }
    Handle active() const { return active_; }

    // A new size of the overlay: the image rectangle is fitted again and the selection clipped to
    // it (the whole image when there is none yet). Returns the size to report.
    Size layout(Size bounds);
    Handle hitTest(Point p) const;
    void mouseDown(Point p);
    // The size to report, or none when no gesture is active.
    std::optional<Size> mouseDragged(Point p);
    // A drawn selection below 24 points grows to 24 (clipped to the image); the size to report
    // when it did.
    std::optional<Size> mouseUp();

    // The selection as fractions of the image, origin at its top-left corner, y downwards; the
    // whole image when there is nothing to measure.
    Rect normalizedCropRect() const;
    // The selection's size in image pixels, rounded half away from zero.
    Size reportedSize() const;

    // Where `edge` lies in whole image pixels: left and right counted from the image's left side,
    // top and bottom from its upper side (y downwards, as the picture's rows).
    int64_t edgePixel(Edge edge) const;
    // Where `edge` may go: within the image, and at least one pixel from the opposite edge.
    PixelRange edgeRange(Edge edge) const;
    // Puts `edge` on image pixel `pixel`, clamped to its range; the others stay. The size to
    // report when the edge moved; none when it stayed or there is no laid-out image to crop.
    std::optional<Size> moveEdge(Edge edge, int64_t pixel);

    // For tests and the widget: place the selection directly.
    void setSelection(Rect selection) { selection_ = selection; }

private:
    Point clampToImage(Point p) const;
    // Points per image pixel across and down; zero when there is nothing laid out to measure.
    Size pointsPerPixel() const;
    Size pixelSize_;
    double aspect_;
    Rect selection_;
    Rect imageRect_;
    Handle active_ = Handle::none;
    Point anchor_;
};

// Between a widget's y-down coordinates and the y-up coordinates of the models, for a view
// `height` points high. Each conversion is its own inverse.
namespace FlippedSpace {
inline Point flip(Point p, double height) { return {p.x, height - p.y}; }
inline Rect flip(const Rect& r, double height) {
    Rect s = r.standardized();
    return {s.x, height - s.y - s.height, s.width, s.height};
}
} // namespace FlippedSpace

} // namespace movlark
