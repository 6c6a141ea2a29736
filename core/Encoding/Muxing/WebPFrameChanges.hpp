#pragma once

#include <cstdint>

namespace movlark {

// How an animated WebP frame is cut from the canvas: the rectangle of what changed from the
// picture before, and which unchanged pixels inside it may be left transparent so that the
// frame below shows through. Canvases are ARGB words (A in the top byte), `stride` words a row,
// all of one size.
namespace webpframe {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width == 0 || height == 0; }
    int64_t area() const { return static_cast<int64_t>(width) * height; }
    bool operator==(const Rect&) const = default;
};

// The largest change per colour channel a lossy frame treats as none: 31 at quality 0, falling
// to 1 at quality 100 with the square root of the quality (75 → 5, 90 → 3, 50 → 10).
int lossyUnchangedWithin(float quality);

// Whether `after` shows the same as `before` to a lossy frame: alpha equal, and no colour
// channel apart by more than `within`, weighted by the alpha of `after`.
inline bool similar(uint32_t before, uint32_t after, int within) {
    if ((before >> 24) != (after >> 24)) return false;
    const int alpha = static_cast<int>(after >> 24);
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((before >> shift) & 0xFF);
        const int b = static_cast<int>((after >> shift) & 0xFF);
        if ((a > b ? a - b : b - a) * alpha > within * 255) return false;
    }
    return true;
}

// The smallest rectangle inside `within` that holds every pixel where `after` differs from
// `before`: exactly when `lossless`, else by more than `similar` allows with `unchangedWithin`.
// Empty when nothing differs.
Rect changedRect(const uint32_t* before, const uint32_t* after, int stride, Rect within, bool lossless,
                 int unchangedWithin);

// Grows `rect` so that it starts on even coordinates, which is all a frame offset can store.
void snapToEven(Rect& rect);

// Whether every pixel of `rect` that is not opaque in `after` is the same in `before` (exactly
// when `lossless`, else `similar`): only then may unchanged pixels be left to the frame below.
bool blendingPossible(const uint32_t* before, const uint32_t* after, int stride, Rect rect, bool lossless,
                      int unchangedWithin);

// Lossless: every pixel of `rect` in `frame` equal to `before` (and not already transparent
// black) becomes transparent black, which costs next to nothing to store.
void clearUnchangedPixels(const uint32_t* before, uint32_t* frame, int stride, Rect rect);

// Lossy: every 8×8 block on the 8-pixel grid strictly inside `rect` whose pixels are all opaque
// in `before` and `similar` in `frame` becomes one transparent colour, the block's average,
// which the lossy coder stores in a few bits and which shows the frame below.
void clearUnchangedBlocks(const uint32_t* before, uint32_t* frame, int stride, Rect rect, int unchangedWithin);

} // namespace webpframe
} // namespace movlark
