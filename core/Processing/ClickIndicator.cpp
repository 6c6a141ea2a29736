/*
 * Turns mouse-down events into rings that grow and fade over the frames that follow. For each
 * frame, plan calls ringsAt with a zero size just to learn whether a ring shows; the draw function
 * calls it again with the real picture size to place the rings. That draw function captures this
 * object's pointer, so the transform has to outlive the frames it planned.
 */
#include "Processing/ClickIndicator.hpp"

#include "Processing/FrameDelay.hpp"

#include "Processing/FrameMarks.hpp"

#include <variant>

namespace movlark {

Color ClickIndicator::ringColor(MouseButton button) {
    switch (button) {
    case MouseButton::left:
        return {0.0, 0.478, 1.0, 1.0};
    case MouseButton::right:
        return {1.0, 0.231, 0.188, 1.0};
    case MouseButton::other:
        return {0.5, 0.5, 0.5, 1.0};
    }
    return {0.5, 0.5, 0.5, 1.0};
}

std::vector<ClickIndicator::Click> ClickIndicator::extractClicks(const std::vector<InputEvent>& events) {
    std::vector<Click> clicks;
    for (const InputEvent& event : events)
        if (const auto* down = std::get_if<InputEvent::MouseDown>(&event.kind))
            clicks.push_back({event.timestamp, down->x, down->y, down->button});
    return clicks;
}

std::vector<ClickIndicator::Ring> ClickIndicator::ringsAt(double t, const std::vector<Click>& clicks,
                                                          Size imageSize) const {
    std::vector<Ring> rings;
    for (const Click& click : clicks) {
        const double age = t - click.timestamp;
        // A negative age is a click still to come, and at exactly `duration_` the ring is already
        // gone. Written as a negation, the test also skips an age that is not a number.
        if (!(age >= 0 && age < duration_)) continue;
        // Tested on the recorded screen position, before any motion is applied.
        if (!mapper_.isInsideFrame(click.x, click.y)) continue;
        // A click at 2.0 s seen at 2.15 s is halfway through 0.3 s: radius 15, alpha 0.3.
        const double progress = age / duration_;
        const double alpha = 0.6 * (1 - progress);
        Point pixel = mapper_.screenToFramePixel(click.x, click.y);
        // The motion is applied in frame pixels with y down, so it has to come before the flip to
        // canvas space below.
        if (motion_) pixel = motion_(t, pixel, imageSize);
        Color fill = ringColor(click.button);
        fill.alpha = alpha;
        rings.push_back({CoordinateMapper::framePixelToContext(pixel.x, pixel.y, static_cast<int>(imageSize.height)),
                         5 + 20 * progress, alpha, fill});
    }
    return rings;
}

std::vector<PlannedFrame> ClickIndicator::plan(const std::vector<TimestampedFrame>& frames,
                                               const FramePictures&, const std::vector<InputEvent>& events,
                                               int fps) const {
    const double defaultDelay = 1.0 / fps;
    const std::vector<Click> clicks = extractClicks(events);

    std::vector<PlannedFrame> out;
    out.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TimestampedFrame& frame = frames[i];
        PlannedFrame result{i, frameDelay(frames, i, defaultDelay), std::nullopt, {}};
        // Whether a ring shows does not depend on the picture (only where it is drawn does), so the
        // clicks of frames without one are not kept.
        if (!ringsAt(frame.timestamp, clicks, {0, 0}).empty()) {
            // Each draw function keeps just the clicks whose age fits its frame, not a copy of the
            // whole recording. Clicks outside the captured area may be among them; ringsAt drops
            // those when drawing.
            std::vector<Click> near;
            for (const Click& click : clicks)
                if (frame.timestamp - click.timestamp >= 0 && frame.timestamp - click.timestamp < duration_)
                    near.push_back(click);
            result.draw = [this, near = std::move(near), t = frame.timestamp](const Image& image) {
                const std::vector<Ring> rings =
                    ringsAt(t, near, {static_cast<double>(image.width()), static_cast<double>(image.height())});
                if (rings.empty()) return image;
                return drawMarksOnFrame(image, [&](Canvas& canvas) {
                    for (const Ring& ring : rings) {
                        // The ellipse calls take a bounding square: a centre of (100, 100) and
                        // radius 15 give a 30-pixel square from (85, 85). The white outline fades
                        // together with the fill.
                        const Rect square{ring.center.x - ring.radius, ring.center.y - ring.radius,
                                          2 * ring.radius, 2 * ring.radius};
                        canvas.fillEllipse(square, ring.fill);
                        canvas.strokeEllipse(square, Color{1, 1, 1, ring.alpha}, 1.0);
                    }
                });
            };
        }
        out.push_back(std::move(result));
    }
    return out;
}

} // namespace movlark
