#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>

namespace movlark {

// The horizontal track the editor's frame bars share (the trim bar and the frame scrubber): the
// track runs between two half-knob margins, centred vertically in `bounds`, and frame 0 … count − 1
// lie evenly along it. A track of fewer than 2 frames, or of no width, maps everything to frame 0.
struct FrameTrack {
    static constexpr double kKnobWidth = 10;
    static constexpr double kKnobHeight = 20;
    static constexpr double kTrackHeight = 6;

    int64_t frameCount = 1;
    Size bounds;

    Rect trackRect() const;
    // The knob centred at `centreX`.
    Rect knobRect(double centreX) const;
    double xForFrame(int64_t frame) const;
    // The nearest frame, clamped to the track.
    int64_t frameForX(double x) const;
};

} // namespace movlark
