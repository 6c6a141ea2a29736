/*
 * Converts between frame indices and x positions along a track inset by one knob width at each
 * end.
 */
#include "Viewer/FrameTrack.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

Rect FrameTrack::trackRect() const {
    return {kKnobWidth, (bounds.height - kTrackHeight) / 2, std::max(0.0, bounds.width - 2 * kKnobWidth),
            kTrackHeight};
}

Rect FrameTrack::knobRect(double centreX) const {
    return {centreX - kKnobWidth / 2, (bounds.height - kKnobHeight) / 2, kKnobWidth, kKnobHeight};
}

double FrameTrack::xForFrame(int64_t frame) const {
    Rect track = trackRect();
    if (frameCount < 2) return track.minX();
    // The last frame lies on the right edge: 5 frames over a width of 200 are 50 apart.
    return track.minX() + track.width * static_cast<double>(frame) / static_cast<double>(frameCount - 1);
}

int64_t FrameTrack::frameForX(double x) const {
    Rect track = trackRect();
    if (frameCount < 2 || !(track.width > 0)) return 0;
    double f = std::round(static_cast<double>(frameCount - 1) * ((x - track.minX()) / track.width));
    // std::clamp would let NaN through, and converting that to an integer is undefined.
    if (!std::isfinite(f)) return 0;
    return static_cast<int64_t>(std::clamp(f, 0.0, static_cast<double>(frameCount - 1)));
}

} // namespace movlark
