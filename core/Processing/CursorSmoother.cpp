/*
 * Plans a drawn arrow cursor for each frame from the recorded mouse positions. The position in
 * screen points is found while planning because it depends on time alone; the motion and the y
 * flip wait for the draw function, which knows the picture's size. Each draw function holds its
 * own copies and does not refer back to this object.
 */
#include "Processing/CursorSmoother.hpp"

#include "Processing/FrameDelay.hpp"

#include "Processing/FrameMarks.hpp"

namespace movlark {

CursorSmoother::ControlPoint CursorSmoother::interpolatePosition(double t,
                                                                 const std::vector<ControlPoint>& points) {
    // Before the first and after the last recorded position the cursor rests there; the curve is
    // not extended.
    if (t <= points.front().timestamp) return points.front();
    if (t >= points.back().timestamp) return points.back();
    // The last segment start at or before t.
    std::size_t lo = 0, hi = points.size() - 2;
    while (lo < hi) {
        // Rounding up matters: with lo and hi adjacent, rounding down would give mid == lo and the
        // loop could run forever. For times 0, 1, 2, 3 and t = 1.5, mid is 1 (lo becomes 1), then
        // 2 (hi becomes 1), which picks the segment from 1 to 2. The timestamps have to be in
        // ascending order.
        std::size_t mid = (lo + hi + 1) / 2;
        if (points[mid].timestamp <= t)
            lo = mid;
        else
            hi = mid - 1;
    }
    return MouseTrack::catmullRom(points, lo, t);
}

std::vector<PlannedFrame> CursorSmoother::plan(const std::vector<TimestampedFrame>& frames,
                                               const FramePictures&, const std::vector<InputEvent>& events,
                                               int fps) const {
    const double defaultDelay = 1.0 / fps;
    const std::vector<ControlPoint> points = MouseTrack::controlPoints(events);

    std::vector<PlannedFrame> out;
    out.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TimestampedFrame& frame = frames[i];
        PlannedFrame result{i, frameDelay(frames, i, defaultDelay), std::nullopt, {}};
        // With fewer than two positions there is no curve, so the frame is still planned but gets
        // no draw function.
        if (points.size() >= 2) {
            const ControlPoint position = interpolatePosition(frame.timestamp, points);
            if (mapper_.isInsideFrame(position.x, position.y)) {
                const Point recorded = mapper_.screenToFramePixel(position.x, position.y);
                result.draw = [recorded, motion = motion_, t = frame.timestamp](const Image& image) {
                    const Size size{static_cast<double>(image.width()), static_cast<double>(image.height())};
                    const Point pixel = motion ? motion(t, recorded, size) : recorded;
                    // Zoomed out of view: the content it points at is not in the picture.
                    if (!(pixel.x >= 0 && pixel.x <= size.width && pixel.y >= 0 && pixel.y <= size.height))
                        return image;
                    const Point tip = CoordinateMapper::framePixelToContext(pixel.x, pixel.y, image.height());
                    return drawMarksOnFrame(image, [&](Canvas& canvas) {
                        // The outline is rebuilt for each pass, so the fill does not depend on the
                        // path surviving the stroke.
                        auto addShape = [&] {
                            canvas.beginPath();
                            canvas.moveTo({tip.x + cursorShape[0].x, tip.y + cursorShape[0].y});
                            for (std::size_t k = 1; k < cursorShape.size(); ++k)
                                canvas.lineTo({tip.x + cursorShape[k].x, tip.y + cursorShape[k].y});
                            canvas.closePath();
                        };
                        // The white outline is stroked first and the body filled over it, so one
                        // pixel of white shows around the black arrow.
                        addShape();
                        canvas.strokePath(Color{1, 1, 1, 1}, 2.0);
                        addShape();
                        canvas.fillPath(Color{0, 0, 0, 1});
                    });
                };
            }
        }
        out.push_back(std::move(result));
    }
    return out;
}

} // namespace movlark
