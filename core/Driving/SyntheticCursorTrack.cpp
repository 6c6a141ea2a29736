/*
 * Builds timed pointer events, a click being three appended in rising time: t = 2 gives 2, 2.001
 * and 2.05.
 */
#include "Driving/SyntheticCursorTrack.hpp"

namespace movlark {

void SyntheticCursorTrack::move(double x, double y, double t) {
    events.push_back({InputEvent::MouseMove{x, y}, t});
}

void SyntheticCursorTrack::click(double x, double y, double t, MouseButton button) {
    move(x, y, t);
    events.push_back({InputEvent::MouseDown{x, y, button}, t + 0.001});
    events.push_back({InputEvent::MouseUp{x, y, button}, t + 0.05});
}

} // namespace movlark
