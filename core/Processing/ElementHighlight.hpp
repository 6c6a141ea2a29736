#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/CoordinateMapper.hpp"
#include "Processing/DemoVisualEvent.hpp"
#include "Processing/FrameTransform.hpp"

#include <vector>

namespace movlark {

// Draws a fading coloured frame around highlighted elements: a rounded outline, a glowing outline
// or a tinted box, for the time each highlight marker is active (startTime ≤ frame timestamp <
// startTime + duration, on the segment's recording clock), fading in over its first 15 % and out
// over its last 15 %. Frames keep their natural delays; a frame that stands while a highlight
// appears, fades or goes is shown again at those moments (see planTimedEffects); frames without
// an active highlight pass through unchanged.
class ElementHighlight : public FrameTransform {
public:
    static constexpr Color kColor{0.2, 0.55, 1.0, 1};
    static constexpr double kFadeFraction = 0.15;
    static constexpr double kMinimumDuration = 0.0001; // divisor for shorter durations
    static constexpr double kOutlineWidth = 3.0;       // × scale factor; outline and glow
    static constexpr double kBoxLineWidth = 2.5;       // × scale factor
    static constexpr double kGlowBlur = 18.0;          // × scale factor
    static constexpr double kOutset = 4;               // pixels on every side, not scaled
    static constexpr double kCornerRadiusRatio = 0.18; // of the element's shorter side in pixels
    static constexpr double kBoxFillAlpha = 0.18;      // × the current alpha

    // Where one highlight is drawn on a frame, in y-up canvas pixels.
    struct Geometry {
        Rect element;        // the element's rectangle
        Rect outline;        // grown by kOutset on every side: the path that is stroked (and filled)
        double cornerRadius; // of the outline path
        double lineWidth;
    };

    // Keeps the highlight markers, in order; zoom markers are ignored.
    ElementHighlight(const std::vector<DemoVisualEvent>& events, const Rect& windowFrame, double scaleFactor);

    const std::vector<DemoVisualEvent>& events() const { return events_; }
    const CoordinateMapper& mapper() const { return mapper_; }

    // Opacity at progress p (0…1) through a highlight: up over the first 15 %, down over the last.
    static double fadeAlpha(double p);
    // The drawing geometry of an element's screen rectangle on an image imageHeight pixels high.
    Geometry geometry(const Rect& screenRect, HighlightStyle style, int imageHeight) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    void draw(Canvas& canvas, const DemoVisualEvent& event, HighlightStyle style, double t) const;

    std::vector<DemoVisualEvent> events_;
    CoordinateMapper mapper_;
};

} // namespace movlark
