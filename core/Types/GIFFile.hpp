#pragma once

#include "Types/FrameList.hpp"

#include <cstddef>
#include <cstdint>

namespace movlark {

// A decoded animation: its frames in display order and the canvas and file it came from. The
// frames of a file opened by GIFDecoder are decoded on demand; copies share them.
struct GIFFile {
    FrameList frames;
    int64_t pixelWidth = 0;
    int64_t pixelHeight = 0;
    int64_t fileSize = 0; // bytes of the file it was read from

    std::size_t frameCount() const { return frames.size(); }
    // The delays added in frame order, from 0.0.
    double totalDuration() const;
    // A single frame is a still, not an animation.
    bool isAnimated() const { return frames.size() >= 2; }
};

} // namespace movlark
