#pragma once

#include "Types/Image.hpp"
#include "Types/ProcessedFrame.hpp"

#include <cstddef>
#include <vector>

namespace movlark {

// Finds where the picture changes scene, by sampling about 200 pixels per frame pair.
struct SceneChangeDetector {
    // A half-open range of frame indexes [begin, end).
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };

    // The scenes in order, covering every frame: a new one starts at each frame that
    // isSceneChange() says differs from the frame before it. Empty for no frames.
    static std::vector<Range> detectSegments(const std::vector<ProcessedFrame>& frames);

    // True when `current` begins a new scene after `previous`: different sizes, an unreadable
    // image, or (of about 200 evenly spread pixels) more than 50 whose blue, green or red byte
    // differs by more than 30. Frames under 200 pixels compare every pixel and need more than a
    // quarter of them to differ.
    static bool isSceneChange(const Image& previous, const Image& current);
};

} // namespace movlark
