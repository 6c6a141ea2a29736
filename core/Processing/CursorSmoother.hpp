#pragma once

#include "Processing/CoordinateMapper.hpp"
#include "Processing/FrameTransform.hpp"
#include "Processing/MouseTrack.hpp"
#include "Processing/PictureMotion.hpp"

#include <array>
#include <utility>

namespace movlark {

// Draws a synthetic arrow cursor on every frame, gliding along a Catmull-Rom curve through the
// recorded mouse positions so the pointer moves steadily however unevenly the events were
// sampled. Keeps frame count and order with natural delays; frames whose cursor lies outside the
// captured rectangle pass on untouched. Drawn over a moved picture (`motion`), the tip follows the
// content it points at and the arrow keeps its size; a tip moved out of the picture draws nothing.
class CursorSmoother : public FrameTransform {
public:
    using ControlPoint = MouseControlPoint;

    // The cursor outline in canvas pixels relative to the tip (x right, y up); 16 × 26 pixels
    // whatever the frame size or scale factor.
    static constexpr std::array<Point, 7> cursorShape{Point{0, 0},    Point{0, -22},  Point{6, -17},
                                                      Point{11, -26}, Point{15, -24}, Point{10, -15},
                                                      Point{16, -15}};

    CursorSmoother(const Rect& windowFrame, double scaleFactor, PictureMotion motion = {})
        : mapper_{windowFrame, scaleFactor}, motion_(std::move(motion)) {}

    const CoordinateMapper& mapper() const { return mapper_; }

    // The cursor position (screen points) at capture time `t`. Needs at least two points.
    static ControlPoint interpolatePosition(double t, const std::vector<ControlPoint>& points);

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    CoordinateMapper mapper_;
    PictureMotion motion_;
};

} // namespace movlark
