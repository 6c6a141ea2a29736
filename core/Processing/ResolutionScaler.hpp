#pragma once

#include "Processing/FrameTransform.hpp"

namespace movlark {

// Caps image width at `maxWidth` pixels, keeping the aspect ratio; never enlarges. Both output
// sides are even (video encoders need that), so an odd maxWidth gives one pixel less. Keeps
// frame count and order with natural delays.
class ResolutionScaler : public FrameTransform {
public:
    explicit ResolutionScaler(int maxWidth) : maxWidth_(maxWidth) {}

    int maxWidth() const { return maxWidth_; }

    // The size an image of sourceWidth × sourceHeight is scaled to; none when it is left as it is.
    std::optional<std::pair<int, int>> scaledSize(int sourceWidth, int sourceHeight) const;
    // The scaled image; the input itself when it is narrow enough or cannot be scaled.
    Image scale(const Image& image) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    int maxWidth_;
};

} // namespace movlark
