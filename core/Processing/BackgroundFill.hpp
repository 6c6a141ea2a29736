#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/FrameTransform.hpp"

#include <string_view>

namespace movlark {

// Puts every frame on an opaque colour, so the transparent parts of a window capture (rounded
// corners, shadow) become solid. Keeps the frame count and order with natural delays.
class BackgroundFill : public FrameTransform {
public:
    explicit BackgroundFill(const Color& color) : color_(color) {}
    // "#RRGGBB" or "RRGGBB", surrounding white space allowed; opaque black for a text that is not
    // six characters long (TitleCardRenderer::parseHexColor).
    explicit BackgroundFill(std::string_view hex);

    const Color& color() const { return color_; }

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    Color color_;
};

} // namespace movlark
