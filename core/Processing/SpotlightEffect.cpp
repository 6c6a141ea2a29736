/*
 * Darkens frames with translucent black layers at the times their effects are active. plan() turns
 * the annotations into time spans, planTimedEffects() cuts the frames at them, and each cut with
 * active effects gets a draw function. That function later runs applyEffects(), which asks
 * spotlightRect() for the lit area at the cut's time. The draw functions point back to this
 * object, so it must outlive them.
 */
#include "Processing/SpotlightEffect.hpp"

#include "Processing/DemoEasing.hpp"
#include "Processing/FrameMarks.hpp"
#include "Processing/TimedEffectFrames.hpp"

#include <algorithm>

namespace movlark {

namespace {

// The end is excluded: with effects over 1–2 s and 2–3 s, only the second is active at 2 s, so a
// piece cut at an effect's end is drawn without it.
bool isActive(const EffectAnnotation& effect, double t) {
    return effect.startTime <= t && t < effect.startTime + effect.duration;
}

Rect interpolated(const Rect& a, const Rect& b, double e) {
    return {a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e, a.width + (b.width - a.width) * e,
            a.height + (b.height - a.height) * e};
}

} // namespace

std::optional<Rect> SpotlightEffect::spotlightRect(const EffectAnnotation& effect, double timestamp) {
    if (const auto* spotlight = std::get_if<EffectAnnotation::Spotlight>(&effect.kind))
        return spotlight->rect;
    if (const auto* shift = std::get_if<EffectAnnotation::SpotlightShift>(&effect.kind)) {
        // Progress through the shift: start 2, duration 4 and timestamp 3 give 0.25. A zero
        // duration would divide by zero, but such an effect is never active, so plan() never draws
        // it.
        const double p = (timestamp - effect.startTime) / effect.duration;
        return interpolated(shift->from, shift->to, cubicEaseInOut(p));
    }
    return std::nullopt;
}

Image SpotlightEffect::applyEffects(const Image& image, const std::vector<EffectAnnotation>& effects,
                                    double timestamp) const {
    const double W = image.width(), H = image.height();
    return drawMarksOnFrame(image, [&](Canvas& canvas) {
        for (const EffectAnnotation& effect : effects) {
            if (const auto* dim = std::get_if<EffectAnnotation::Dim>(&effect.kind)) {
                canvas.fillRect({0, 0, W, H}, {0, 0, 0, dim->level});
                continue;
            }
            const std::optional<Rect> r = spotlightRect(effect, timestamp);
            if (!r) continue;
            // The whole picture with the spotlight cut out (even-odd), in y-up canvas space.
            canvas.beginPath();
            canvas.addRect({0, 0, W, H});
            // The rectangle counts y from the top, the canvas from the bottom: in a picture 100
            // high, y 10 and height 30 become y 60.
            canvas.addRoundedRect({r->x, H - r->y - r->height, r->width, r->height},
                                  kCornerRadiusRatio * std::min(r->width, r->height));
            // Each spotlight lays its own layer, so with two active at once only their overlap
            // stays fully lit.
            canvas.fillPath({0, 0, 0, dimAlpha_}, true);
        }
    });
}

std::vector<PlannedFrame> SpotlightEffect::plan(const std::vector<TimestampedFrame>& frames,
                                                const FramePictures&, const std::vector<InputEvent>&,
                                                int fps) const {
    std::vector<EffectSpan> spans;
    spans.reserve(effects_.size());
    for (const EffectAnnotation& effect : effects_)
        spans.push_back({effect.startTime, effect.startTime + effect.duration,
                         std::holds_alternative<EffectAnnotation::SpotlightShift>(effect.kind)});
    return planTimedEffects(frames, fps, spans, [this](double t) -> PlannedFrame::Draw {
        // The active effects are copied at planning time, so drawing needs no second time check.
        std::vector<EffectAnnotation> active;
        for (const EffectAnnotation& effect : effects_)
            if (isActive(effect, t)) active.push_back(effect);
        if (active.empty()) return {};
        return [this, active = std::move(active), t](const Image& image) {
            return applyEffects(image, active, t);
        };
    });
}

} // namespace movlark
