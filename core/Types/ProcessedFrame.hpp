#pragma once

#include "Types/Image.hpp"

#include <optional>

namespace movlark {

// One frame ready for output. Copying it shares the image, never the pixels.
struct ProcessedFrame {
    Image image;
    // Seconds this frame is shown before the next one.
    double delay = 0;
    // Capture-clock seconds of the captured frame this one shows; absent when it shows none.
    std::optional<double> sourceTimestamp;
};

} // namespace movlark
