#pragma once

#include "Processing/FrameTransform.hpp"

namespace movlark {

// Cuts a window's title bar off the top of every frame: the top round(titleBarHeight ×
// scaleFactor) pixel rows go, so frames come out that much shorter. Keeps the frame count and
// order with natural delays; frames no taller than the bar pass unchanged.
class TitleBarCropper : public FrameTransform {
public:
    TitleBarCropper(int titleBarHeight, double scaleFactor)
        : titleBarHeight_(titleBarHeight), scaleFactor_(scaleFactor) {}

    int titleBarHeight() const { return titleBarHeight_; } // points
    double scaleFactor() const { return scaleFactor_; }    // pixels per point

    // The image below the bar; the input itself when there is nothing to cut or it cannot be cut.
    Image crop(const Image& image) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    int titleBarHeight_;
    double scaleFactor_;
};

} // namespace movlark
