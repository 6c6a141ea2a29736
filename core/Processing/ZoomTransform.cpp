/*
 * Turns zoom markers into time-ordered keyframes, from which the zoom at any moment is computed
 * afresh, with nothing remembered between frames. state() gives scale and centre, and placement()
 * turns them into a drawing position. Both the drawing and pictureToOutput() go through
 * placement(), so marks mapped by the latter stay aligned with the zoomed picture.
 */
#include "Processing/ZoomTransform.hpp"

#include "Platform/Canvas.hpp"
#include "Processing/DemoEasing.hpp"
#include "Processing/TimedEffectFrames.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace movlark {

ZoomTransform::ZoomTransform(const std::vector<DemoVisualEvent>& events, const Rect& windowFrame,
                             double scaleFactor)
    : mapper_{windowFrame, scaleFactor} {
    for (const DemoVisualEvent& event : events) {
        const auto* zoom = std::get_if<DemoVisualEvent::Zoom>(&event.kind);
        if (!zoom) continue;
        const Point center = mapper_.screenToFramePixel(event.screenRect.midX(), event.screenRect.midY());
        keyframes_.push_back({event.startTime, event.duration, zoom->scale, center});
    }
    // state() stops at the first keyframe that has not begun, so it relies on this order.
    std::stable_sort(keyframes_.begin(), keyframes_.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

ZoomTransform::State ZoomTransform::state(double t, Size imageSize) const {
    const Point imageCenter{imageSize.width / 2, imageSize.height / 2};
    State current{1.0, imageCenter};
    for (const Keyframe& keyframe : keyframes_) {
        const Point target = keyframe.scale <= 1.0 ? imageCenter : keyframe.center;
        if (t < keyframe.time) break;
        // A keyframe of zero duration never enters this branch and takes full effect at its start
        // time. One still moving returns here before later ones are looked at, so when two overlap
        // the earlier one holds until it ends.
        if (t < keyframe.time + keyframe.duration) {
            const double divisor =
                keyframe.duration <= kMinimumDuration ? kMinimumDuration : keyframe.duration;
            const double e = cubicEaseInOut((t - keyframe.time) / divisor);
            // Going from scale 1 to 2, an e of 0.5 gives 1.5, with the centre halfway between the
            // two points.
            return {current.scale + (keyframe.scale - current.scale) * e,
                    {current.center.x + (target.x - current.center.x) * e,
                     current.center.y + (target.y - current.center.y) * e}};
        }
        current = {keyframe.scale, target};
    }
    return current;
}

std::vector<PlannedFrame> ZoomTransform::plan(const std::vector<TimestampedFrame>& frames,
                                              const FramePictures&, const std::vector<InputEvent>&,
                                              int fps) const {
    std::vector<EffectSpan> spans;
    spans.reserve(keyframes_.size());
    for (const Keyframe& keyframe : keyframes_)
        spans.push_back({keyframe.time, keyframe.time + keyframe.duration, true});
    // The drawing functions keep a bare pointer to this transform, so it must outlive their last
    // use.
    return planTimedEffects(frames, fps, spans, [this](double t) -> PlannedFrame::Draw {
        return [this, t](const Image& image) { return zoomed(image, t); };
    });
}

std::optional<ZoomTransform::Placement> ZoomTransform::placement(double t, Size imageSize) const {
    if (keyframes_.empty()) return std::nullopt;
    const double W = imageSize.width, H = imageSize.height;
    const State zoom = state(t, imageSize);
    // A scale of 0 or less (or not a number) has no picture to show: such a frame passes too.
    if (!(std::fabs(zoom.scale - 1) >= kPassThroughThreshold) || !(zoom.scale > 0) ||
        !std::isfinite(zoom.scale))
        return std::nullopt;
    // For a 1000 by 800 picture at scale 2 centred on (900, 100), x would be 500 - 1800 = -1300
    // but is held at -1000, and y would be 400 - 1400 = -1000 but is held at -800. The picture's
    // right and top edges then meet the frame's.
    const double s = zoom.scale;
    // Canvas space is y-up: the centre's row counts from the bottom. For s > 1 the centre
    // lands mid-frame without showing anything beyond the picture's edges; a picture shrunk
    // below 1 sits in the bottom-left corner with transparency around it.
    const double x = std::min(std::max(W - s * W, W / 2 - zoom.center.x * s), 0.0);
    const double y = std::min(std::max(H - s * H, H / 2 - (H - zoom.center.y) * s), 0.0);
    return Placement{x, y, s};
}

Point ZoomTransform::pictureToOutput(double t, Point framePixel, Size imageSize) const {
    const std::optional<Placement> at = placement(t, imageSize);
    if (!at) return framePixel;
    // Picture pixel → canvas (y up) inside the drawn rectangle → frame pixel of the output.
    const double canvasY = at->y + (imageSize.height - framePixel.y) * at->scale;
    // With that placement, row 100 has canvas height -800 + 700 * 2 = 600, which is row 200 from
    // the top.
    return {at->x + framePixel.x * at->scale, imageSize.height - canvasY};
}

Image ZoomTransform::zoomed(const Image& image, double t) const {
    if (!image) return image;
    const double W = image.width(), H = image.height();
    const std::optional<Placement> at = placement(t, {W, H});
    if (!at) return image;
    std::optional<Canvas> canvas = Canvas::create(image.width(), image.height());
    // A canvas or result that cannot be made falls back to the unzoomed picture, so the frame is
    // kept.
    if (!canvas) return image;
    canvas->drawImage(image, {at->x, at->y, at->scale * W, at->scale * H}, Interpolation::high);
    Image result = canvas->makeImage();
    return result ? result : image;
}

} // namespace movlark
