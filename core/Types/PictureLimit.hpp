#pragma once

#include <cstdint>

namespace movlark {

// The largest single picture the system builds from a file's own numbers: a decoder's canvas,
// one image of an animation, a frame produced on demand. 256 MiB of 4-byte pixels (8192 × 8192,
// or any other shape of as many pixels). Sizes in image headers are untrusted and a few bytes
// can declare gigabytes, so anything above this is refused before memory is committed for it;
// real recordings and screenshots stay far below.
struct PictureLimit {
    static constexpr std::uint64_t maxBytes = std::uint64_t{256} << 20;
    static constexpr std::uint64_t bytesPerPixel = 4;
    static constexpr std::uint64_t maxPixels = maxBytes / bytesPerPixel;

    // True when width × height pixels are positive and within the limit; every product checked.
    static constexpr bool allows(std::int64_t width, std::int64_t height) {
        if (width <= 0 || height <= 0) return false;
        if (static_cast<std::uint64_t>(width) > maxPixels || static_cast<std::uint64_t>(height) > maxPixels)
            return false;
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= maxPixels;
    }
};

} // namespace movlark
