#pragma once

#include "Types/Image.hpp"

#include <optional>

namespace movlark {

// One frame as it came from a capture source. Copying it shares the image, never the pixels.
struct TimestampedFrame {
    Image image;
    // Seconds on the recording clock; the screen recorders start it at 0.0 on the first frame they keep.
    double timestamp = 0;
    // Seconds on the source's own clock: what later stages map output time back to. Never absent:
    // a frame built without one stores `timestamp` here.
    double sourceTimestamp = 0;
    // Seconds the frame stays on screen, when the source knows it.
    std::optional<double> duration;

    TimestampedFrame(Image image, double timestamp, std::optional<double> sourceTimestamp = std::nullopt,
                     std::optional<double> duration = std::nullopt)
        : image(std::move(image)), timestamp(timestamp), sourceTimestamp(sourceTimestamp.value_or(timestamp)),
          duration(duration) {}
};

} // namespace movlark
