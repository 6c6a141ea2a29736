#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/FitMode.hpp"
#include "Processing/FrameTransform.hpp"

namespace movlark {

// Brings images to exactly width × height pixels by padding (contain), centred cropping (cover)
// or stretching. `padColor` fills the padding and shows under transparent pixels in every mode.
// Keeps frame count and order with natural delays and each frame's own capture time.
class SizeFitter : public FrameTransform {
public:
    SizeFitter(int width, int height, FitMode mode, Color padColor)
        : width_(width), height_(height), mode_(mode), padColor_(padColor) {}

    int width() const { return width_; }
    int height() const { return height_; }
    FitMode mode() const { return mode_; }
    const Color& padColor() const { return padColor_; }

    // Where a sourceWidth × sourceHeight image is drawn on the target canvas (canvas pixels; the
    // rectangle is centred, so it reads the same in y-up and y-down space). Not rounded; for
    // cover it reaches past the canvas edges.
    Rect placement(int sourceWidth, int sourceHeight) const;

    // The fitted image; the input itself when the target size is not positive, the image already
    // has that size, or no canvas can be made.
    Image fit(const Image& image) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    int width_;
    int height_;
    FitMode mode_;
    Color padColor_;
};

} // namespace movlark
