#pragma once

#include "Processing/CoordinateMapper.hpp"
#include "Processing/DemoVisualEvent.hpp"
#include "Processing/FrameTransform.hpp"

#include <optional>
#include <vector>

namespace movlark {

// Zooms the picture smoothly toward the centre of an element and back, driven by the zoom markers
// of a segment. Each keyframe eases (cubic in-out, over its duration) from the state the previous
// keyframes left to its own scale and centre; a keyframe of scale 1 or less heads back to the
// image centre. Frames keep their natural delays; a frame that stands while a zoom moves is shown
// again every 1/fps of the movement (see planTimedEffects); frames at scale 1 pass through
// unchanged.
class ZoomTransform : public FrameTransform {
public:
    static constexpr double kMinimumDuration = 0.0001;     // divisor for shorter durations
    static constexpr double kPassThroughThreshold = 0.001; // |scale − 1| below this draws nothing

    struct Keyframe {
        double time = 0;     // seconds on the segment's recording clock
        double duration = 0; // seconds
        double scale = 1;
        Point center; // frame pixels, origin top-left
        friend bool operator==(const Keyframe&, const Keyframe&) = default;
    };

    struct State {
        double scale = 1;
        Point center; // frame pixels, origin top-left
    };

    // Keeps the zoom markers (either mode), their element centres mapped to frame pixels, sorted
    // by time (equal times keep their order).
    ZoomTransform(const std::vector<DemoVisualEvent>& events, const Rect& windowFrame, double scaleFactor);

    const std::vector<Keyframe>& keyframes() const { return keyframes_; }
    const CoordinateMapper& mapper() const { return mapper_; }

    // The zoom at time t on an image of imageSize pixels.
    State state(double t, Size imageSize) const;

    // Where the picture's point `framePixel` (origin top-left) shows in the zoomed frame at time t,
    // for a picture of `imageSize` pixels: the motion that marks drawn after the zoom follow.
    Point pictureToOutput(double t, Point framePixel, Size imageSize) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    // Where the picture is drawn for a zoom: its bottom-left corner in canvas space (y up) and
    // the scale; none when the frame passes unchanged.
    struct Placement {
        double x = 0, y = 0, scale = 1;
    };
    std::optional<Placement> placement(double t, Size imageSize) const;

    // The image as the zoom shows it at time t (the image itself at scale 1 or when it cannot be drawn).
    Image zoomed(const Image& image, double t) const;

    std::vector<Keyframe> keyframes_;
    CoordinateMapper mapper_;
};

} // namespace movlark
