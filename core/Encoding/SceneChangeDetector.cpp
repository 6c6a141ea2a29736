/*
 * Splits a list of frames into scenes by comparing each frame with the one before it at evenly
 * spaced pixels. Only neighbours are compared, so a slow fade can pass without a new scene.
 */
#include "Encoding/SceneChangeDetector.hpp"

#include <cstdlib>

namespace movlark {

std::vector<SceneChangeDetector::Range>
SceneChangeDetector::detectSegments(const std::vector<ProcessedFrame>& frames) {
    std::vector<Range> scenes;
    if (frames.empty()) return scenes;
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (isSceneChange(frames[i - 1].image, frames[i].image)) starts.push_back(i);
    // Each start also ends the scene before it: starts 0, 4 and 9 in 12 frames give [0, 4), [4, 9)
    // and [9, 12).
    for (std::size_t s = 0; s < starts.size(); ++s)
        scenes.push_back({starts[s], s + 1 < starts.size() ? starts[s + 1] : frames.size()});
    return scenes;
}

bool SceneChangeDetector::isSceneChange(const Image& previous, const Image& current) {
    if (previous.width() != current.width() || previous.height() != current.height()) return true;
    if (!previous || !current || previous.byteCount() == 0 || current.byteCount() == 0) return true;
    const int64_t width = current.width();
    const int64_t pixels = width * current.height();
    if (pixels == 0) return true;

    int64_t step = 1, limit = pixels / 4;
    if (pixels >= 200) {
        // 1280 x 720 is 921600 pixels, so every 4608th is read, 200 in all. The division rounds
        // down, so 399 pixels give step 1 and 399 samples against the same limit.
        step = pixels / 200;
        limit = 50;
    }
    int64_t differing = 0;
    for (int64_t s = 0; s < pixels; s += step) {
        const int64_t row = s / width, column = s % width;
        const int64_t a = row * previous.bytesPerRow() + column * Image::kBytesPerPixel;
        const int64_t b = row * current.bytesPerRow() + column * Image::kBytesPerPixel;
        if (a + 2 >= static_cast<int64_t>(previous.byteCount()) ||
            b + 2 >= static_cast<int64_t>(current.byteCount()))
            return false;
        const uint8_t* p = previous.bytes() + a;
        const uint8_t* c = current.bytes() + b;
        bool differs = false;
        // One channel is enough, and a difference of exactly 30 does not count.
        for (int k = 0; k < 3; ++k)
            if (std::abs(int{p[k]} - int{c[k]}) > 30) differs = true;
        if (differs && ++differing > limit) return true;
    }
    return false;
}

} // namespace movlark
