#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/CoordinateMapper.hpp"
#include "Processing/FrameTransform.hpp"

namespace movlark {

// Draws a short expanding, fading ring where each mouse button went down: radius 5 → 25 frame
// pixels and alpha 0.6 → 0 over `duration` seconds, coloured by button. Keeps frame count and
// order with natural delays; frames without a visible ring pass on untouched.
class ClickIndicator : public FrameTransform {
public:
    struct Click {
        double timestamp = 0; // capture clock
        double x = 0;         // screen points
        double y = 0;
        MouseButton button = MouseButton::left;
    };

    // One ring as drawn on a frame, in canvas pixels (y up).
    struct Ring {
        Point center;
        double radius = 0;
        double alpha = 0;
        Color fill; // the button's colour at `alpha`
    };

    ClickIndicator(const Rect& windowFrame, double scaleFactor) : mapper_{windowFrame, scaleFactor} {}

    const CoordinateMapper& mapper() const { return mapper_; }
    double duration() const { return duration_; }

    // Red, green and blue of a button's ring (alpha 1).
    static Color ringColor(MouseButton button);

    // Every mouse-down event, in recording order.
    static std::vector<Click> extractClicks(const std::vector<InputEvent>& events);
    // The rings to draw on a frame at time `t` of a frame `imageHeight` pixels tall, in drawing order.
    std::vector<Ring> ringsAt(double t, const std::vector<Click>& clicks, int imageHeight) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    CoordinateMapper mapper_;
    double duration_ = 0.3;
};

} // namespace movlark
