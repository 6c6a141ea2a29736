#pragma once

#include "Processing/CoordinateMapper.hpp"
#include "Processing/FrameTransform.hpp"
#include "Processing/MouseTrack.hpp"

namespace movlark {

// Turns every frame into a smaller window (zoomWidth × zoomHeight frame pixels) that follows the
// cursor: the window stays still while the cursor moves inside a margin of min(half the window,
// padding) pixels from its edges and moves just far enough to keep it at that margin otherwise.
// The window never leaves the frame.
class CursorZoom : public FrameTransform {
public:
    using ControlPoint = MouseControlPoint;

    // zoomHeight follows the source's aspect ratio (zoomSize × sourceHeight / sourceWidth,
    // truncated), or is zoomSize when sourceWidth is not positive.
    CursorZoom(const Rect& windowFrame, double scaleFactor, int zoomSize, int padding, int sourceWidth,
               int sourceHeight);

    const CoordinateMapper& mapper() const { return mapper_; }
    int zoomWidth() const { return zoomWidth_; }
    int zoomHeight() const { return zoomHeight_; }
    int padding() const { return padding_; }

    // The cursor position (screen points) at capture time `t`. Needs at least two points.
    static ControlPoint interpolatePosition(double t, const std::vector<ControlPoint>& points);

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    CoordinateMapper mapper_;
    int zoomWidth_;
    int zoomHeight_;
    int padding_;
};

} // namespace movlark
