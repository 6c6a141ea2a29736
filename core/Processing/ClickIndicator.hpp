#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/CoordinateMapper.hpp"
#include "Processing/FrameTransform.hpp"
#include "Processing/PictureMotion.hpp"

#include <utility>

namespace movlark {

// Draws a short expanding, fading ring where each mouse button went down: radius 5 → 25 frame
// pixels and alpha 0.6 → 0 over `duration` seconds, coloured by button. Keeps frame count and
// order with natural delays; frames without a visible ring pass on untouched. Drawn over a moved
// picture (`motion`), a ring is centred where the clicked content shows, at its usual size.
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

    ClickIndicator(const Rect& windowFrame, double scaleFactor, PictureMotion motion = {})
        : mapper_{windowFrame, scaleFactor}, motion_(std::move(motion)) {}

    const CoordinateMapper& mapper() const { return mapper_; }
    double duration() const { return duration_; }

    // Red, green and blue of a button's ring (alpha 1).
    static Color ringColor(MouseButton button);

    // Every mouse-down event, in recording order.
    static std::vector<Click> extractClicks(const std::vector<InputEvent>& events);
    // The rings to draw at time `t` on a frame of `imageSize` pixels, in drawing order.
    std::vector<Ring> ringsAt(double t, const std::vector<Click>& clicks, Size imageSize) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    CoordinateMapper mapper_;
    double duration_ = 0.3;
    PictureMotion motion_;
};

} // namespace movlark
