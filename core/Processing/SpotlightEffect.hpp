#pragma once

#include "Processing/EffectAnnotation.hpp"
#include "Processing/FrameTransform.hpp"

#include <optional>
#include <vector>

namespace movlark {

// Darkens the picture outside a rounded rectangle (a spotlight), moves that rectangle smoothly
// from one place to another (a spotlight shift), or darkens the whole picture (dim), for the
// time each effect annotation is active (startTime ≤ frame timestamp < startTime + duration, on
// the segment's recording clock). Frames keep their natural delays; a frame that stands while an
// effect begins, ends or moves is shown again at those moments (see planTimedEffects); frames
// without an active effect pass through unchanged.
class SpotlightEffect : public FrameTransform {
public:
    static constexpr double kCornerRadiusRatio = 0.05; // of the spotlight's shorter side

    // dimAlpha: the opacity of the black laid outside a spotlight.
    SpotlightEffect(std::vector<EffectAnnotation> effects, double dimAlpha)
        : effects_(std::move(effects)), dimAlpha_(dimAlpha) {}

    const std::vector<EffectAnnotation>& effects() const { return effects_; }
    double dimAlpha() const { return dimAlpha_; }

    // The lit rectangle of a spotlight or spotlight shift at `timestamp`, in frame pixels (origin
    // top-left); none for a dim.
    static std::optional<Rect> spotlightRect(const EffectAnnotation& effect, double timestamp);

    // Draws `effects` (the active ones, in order, each over what the earlier ones drew) on the
    // image; the input image when it cannot be drawn.
    Image applyEffects(const Image& image, const std::vector<EffectAnnotation>& effects,
                       double timestamp) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    std::vector<EffectAnnotation> effects_;
    double dimAlpha_;
};

} // namespace movlark
