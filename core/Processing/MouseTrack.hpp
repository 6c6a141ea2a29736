#pragma once

#include "Types/InputEvent.hpp"

#include <vector>

namespace movlark {

// A recorded mouse position: capture-clock seconds and screen points.
struct MouseControlPoint {
    double timestamp = 0;
    double x = 0;
    double y = 0;
    friend bool operator==(const MouseControlPoint&, const MouseControlPoint&) = default;
};

// The mouse path of a recording, as the cursor effects follow it.
namespace MouseTrack {

// One point per mouse event of any kind (move, down, up), key events ignored, stably sorted by
// time so that events with equal times keep their recording order.
std::vector<MouseControlPoint> controlPoints(const std::vector<InputEvent>& events);

// The uniform Catmull-Rom position at `t`, given the segment [points[lo], points[lo + 1]] that
// contains t. The ends repeat the first and last points as their outer neighbours, so the curve
// passes through every point. Needs lo + 1 < points.size().
MouseControlPoint catmullRom(const std::vector<MouseControlPoint>& points, std::size_t lo, double t);

} // namespace MouseTrack
} // namespace movlark
