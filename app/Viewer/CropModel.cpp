/*
 * Keeps a crop selection in overlay points and converts it to image pixels and fractions. layout()
 * sets the image rectangle that the limits and conversions rest on, so it has to run before
 * gestures mean anything. mouseDown() picks a handle and stores an anchor, mouseDragged() rebuilds
 * the selection from that anchor, and mouseUp() applies the minimum size and ends the gesture.
 * moveEdge() changes one side in whole pixels without a gesture. Points count upwards but pixel
 * rows and fractions count from the top, hence the subtractions from maxY().
 */
#include "Viewer/CropModel.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace movlark {

// An image height of zero or less gives an aspect of 1 instead of a division by zero.
CropModel::CropModel(Size imagePixelSize)
    : pixelSize_(imagePixelSize),
      aspect_(imagePixelSize.height > 0 ? imagePixelSize.width / imagePixelSize.height : 1) {}

Size CropModel::layout(Size b) {
    if (aspect_ > 0 && b.width > 0 && b.height > 0) {
        // Bounds wider than the image leave bars at the sides, otherwise above and below. For an
        // aspect of 2, bounds of 400 × 100 give a 200 × 100 image at x = 100, and 400 × 400 give
        // 400 × 200 at y = 100.
        if (b.width / b.height > aspect_) {
            double width = aspect_ * b.height;
            imageRect_ = {(b.width - width) / 2, 0, width, b.height};
        } else {
            double height = b.width / aspect_;
            imageRect_ = {0, (b.height - height) / 2, b.width, height};
        }
    } else {
        imageRect_ = {0, 0, b.width, b.height};
    }
    // The selection is clipped in overlay points, not scaled with the image, so after a resize it
    // may cover different pixels.
    selection_ = selection_.isEmpty() ? imageRect_ : selection_.intersection(imageRect_);
    return reportedSize();
}

// Corners are tested before the inside, so a press within the slop of a corner resizes even when
// it lies in the selection. In a selection 30 points square the centre is 15 from all four
// corners, and the first in the list, topLeft, wins.
CropModel::Handle CropModel::hitTest(Point p) const {
    const Rect& s = selection_;
    const std::array<std::pair<Point, Handle>, 4> corners = {{{{s.minX(), s.maxY()}, Handle::topLeft},
                                                              {{s.maxX(), s.maxY()}, Handle::topRight},
                                                              {{s.minX(), s.minY()}, Handle::bottomLeft},
                                                              {{s.maxX(), s.minY()}, Handle::bottomRight}}};
    for (const auto& [corner, handle] : corners) {
        if (std::fabs(p.x - corner.x) <= kHitSlop && std::fabs(p.y - corner.y) <= kHitSlop) return handle;
    }
    if (selection_.contains(p)) return Handle::move;
    if (imageRect_.contains(p)) return Handle::newDrag;
    return Handle::none;
}

Point CropModel::clampToImage(Point p) const {
    return {std::min(std::max(p.x, imageRect_.minX()), imageRect_.maxX()),
            std::min(std::max(p.y, imageRect_.minY()), imageRect_.maxY())};
}

// The anchor's meaning depends on the handle: for a move it is the pointer's offset from the
// selection's origin, for a new drag the starting point, and for a corner the opposite corner,
// which stays fixed.
void CropModel::mouseDown(Point p) {
    active_ = hitTest(p);
    const Rect& s = selection_;
    switch (active_) {
    case Handle::none: break;
    case Handle::move: anchor_ = {p.x - s.x, p.y - s.y}; break;
    case Handle::newDrag:
        anchor_ = clampToImage(p);
        selection_ = {anchor_.x, anchor_.y, 0, 0};
        break;
    case Handle::topLeft: anchor_ = {s.maxX(), s.minY()}; break;
    case Handle::topRight: anchor_ = {s.minX(), s.minY()}; break;
    case Handle::bottomLeft: anchor_ = {s.maxX(), s.maxY()}; break;
    case Handle::bottomRight: anchor_ = {s.minX(), s.maxY()}; break;
    }
}

std::optional<Size> CropModel::mouseDragged(Point p) {
    if (active_ == Handle::none) return std::nullopt;
    Point c = clampToImage(p);
    if (active_ == Handle::move) {
        // The limits hold the whole selection inside the image without changing its size. With an
        // image from 0 to 200, a width of 50 and an anchor of 10, a pointer at 190 asks for 180
        // and gets 150.
        double x = std::max(c.x - anchor_.x, imageRect_.minX());
        x = std::min(x, imageRect_.maxX() - selection_.width);
        double y = std::max(c.y - anchor_.y, imageRect_.minY());
        y = std::min(y, imageRect_.maxY() - selection_.height);
        selection_.x = x;
        selection_.y = y;
    } else {
        // Minimum and absolute difference let the pointer cross the anchor: anchor 100 and pointer
        // 60 give x = 60 and width 40.
        Rect spanned{std::min(anchor_.x, c.x), std::min(anchor_.y, c.y), std::fabs(c.x - anchor_.x),
                     std::fabs(c.y - anchor_.y)};
        // A rectangle of no width or height has no intersection; it stays a line at the anchor.
        selection_ = spanned.isEmpty() ? spanned : spanned.intersection(imageRect_);
    }
    return reportedSize();
}

std::optional<Size> CropModel::mouseUp() {
    std::optional<Size> report;
    // Corner drags count as drawing too, so a selection shrunk by its corner also grows back, and
    // a mere click in the image becomes a small selection.
    bool drawing = active_ != Handle::none && active_ != Handle::move;
    if (drawing && (selection_.width < kMinSelection || selection_.height < kMinSelection)) {
        Rect grown{selection_.x, selection_.y, std::max(kMinSelection, selection_.width),
                   std::max(kMinSelection, selection_.height)};
        // Growth goes right and up from the lower-left corner, so clipping can leave less than the
        // minimum: at x = 190 in an image ending at 200, the width is 10.
        selection_ = grown.intersection(imageRect_);
        report = reportedSize();
    }
    active_ = Handle::none;
    return report;
}

Size CropModel::pointsPerPixel() const {
    // The negated comparisons also reject NaN. Both scales are set together or both are zero,
    // which is why callers test only the width.
    if (!(imageRect_.width > 0) || !(imageRect_.height > 0) || !(pixelSize_.width >= 1) || !(pixelSize_.height >= 1))
        return {};
    return {imageRect_.width / pixelSize_.width, imageRect_.height / pixelSize_.height};
}

// Gives 0 when nothing is laid out. For 1000 rows shown 200 points high the scale is 0.2, so a top
// edge 50 points below the image's upper side is row 250.
int64_t CropModel::edgePixel(Edge edge) const {
    const Size scale = pointsPerPixel();
    if (!(scale.width > 0)) return 0;
    const Rect s = selection_.intersection(imageRect_);
    const Rect& image = imageRect_;
    switch (edge) {
    case Edge::left: return std::llround((s.minX() - image.minX()) / scale.width);
    case Edge::right: return std::llround((s.maxX() - image.minX()) / scale.width);
    case Edge::top: return std::llround((image.maxY() - s.maxY()) / scale.height);
    case Edge::bottom: return std::llround((image.maxY() - s.minY()) / scale.height);
    }
    return 0;
}

// The limits follow the opposite edge's current pixel: with the right edge at 600, the left may go
// from 0 to 599. A right edge at 0 gives a highest of -1, below the lowest.
CropModel::PixelRange CropModel::edgeRange(Edge edge) const {
    const int64_t width = std::llround(pixelSize_.width), height = std::llround(pixelSize_.height);
    switch (edge) {
    case Edge::left: return {0, edgePixel(Edge::right) - 1};
    case Edge::right: return {edgePixel(Edge::left) + 1, width};
    case Edge::top: return {0, edgePixel(Edge::bottom) - 1};
    case Edge::bottom: return {edgePixel(Edge::top) + 1, height};
    }
    return {};
}

std::optional<Size> CropModel::moveEdge(Edge edge, int64_t pixel) {
    const Size scale = pointsPerPixel();
    const Rect s = selection_.intersection(imageRect_);
    if (!(scale.width > 0) || s.isEmpty()) return std::nullopt;
    const PixelRange range = edgeRange(edge);
    // std::clamp needs its upper bound no lower than its lower one, so an inverted range is
    // collapsed to its lowest value.
    const int64_t to = std::clamp(pixel, range.lowest, std::max(range.lowest, range.highest));
    // Compared in whole pixels, so an edge lying between pixels is not snapped when asked for the
    // pixel it already rounds to.
    if (to == edgePixel(edge)) return std::nullopt;
    const Rect& image = imageRect_;
    double left = s.minX(), right = s.maxX(), bottom = s.minY(), top = s.maxY();
    switch (edge) {
    // These reverse edgePixel(): at 0.2 points per row, row 250 puts the top 50 points below the
    // image's upper side.
    case Edge::left: left = image.minX() + double(to) * scale.width; break;
    case Edge::right: right = image.minX() + double(to) * scale.width; break;
    case Edge::top: top = image.maxY() - double(to) * scale.height; break;
    case Edge::bottom: bottom = image.maxY() - double(to) * scale.height; break;
    }
    selection_ = {left, bottom, right - left, top - bottom};
    return reportedSize();
}

Rect CropModel::normalizedCropRect() const {
    const Rect& image = imageRect_;
    if (!(image.width > 0) || !(image.height > 0)) return {0, 0, 1, 1};
    Rect s = selection_.intersection(image);
    if (!(s.width > 0) || !(s.height > 0)) return {0, 0, 1, 1};
    return {(s.minX() - image.minX()) / image.width, (image.maxY() - s.maxY()) / image.height,
            s.width / image.width, s.height / image.height};
}

// Goes through the normalized rectangle, so an empty selection, as when a drag returns to its
// anchor, reports the full image size.
Size CropModel::reportedSize() const {
    Rect n = normalizedCropRect();
    return {std::round(n.width * pixelSize_.width), std::round(n.height * pixelSize_.height)};
}

} // namespace movlark
