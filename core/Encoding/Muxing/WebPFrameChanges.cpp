/*
 * Compares two canvases of packed ARGB words to reduce what an animation frame has to carry. The
 * changed rectangle is found first and widened to even offsets. A check over it then tells whether
 * the frame below may show through, and only after that may unchanged pixels or blocks be
 * overwritten with transparent ones. The clearing functions don't repeat that check, so the order
 * is up to the caller. Nothing is kept between calls, and rectangles aren't checked against the
 * canvas, so they must lie inside it.
 */
#include "Encoding/Muxing/WebPFrameChanges.hpp"

#include <cmath>
#include <cstddef>

namespace movlark::webpframe {

namespace {

constexpr uint32_t kTransparentBlack = 0;

// The row number is widened before the multiplication, so the offset into a very large canvas
// doesn't overflow int.
const uint32_t* rowOf(const uint32_t* canvas, int stride, int y) {
    return canvas + static_cast<std::ptrdiff_t>(y) * stride;
}
uint32_t* rowOf(uint32_t* canvas, int stride, int y) {
    return canvas + static_cast<std::ptrdiff_t>(y) * stride;
}

// `within` has no effect when `lossless` is set; even a difference of one in a single channel then
// counts as a change.
bool same(uint32_t before, uint32_t after, bool lossless, int within) {
    return lossless ? before == after : similar(before, after, within);
}

// Whether pixels [from, to) of a row are all the same in both canvases.
bool rowUnchanged(const uint32_t* before, const uint32_t* after, int from, int to, bool lossless, int within) {
    if (lossless) {
        for (int x = from; x < to; ++x)
            if (before[x] != after[x]) return false;
        return true;
    }
    for (int x = from; x < to; ++x)
        if (!similar(before[x], after[x], within)) return false;
    return true;
}

} // namespace

// A blend of 31 and 1 weighted by q, and the added 0.5 makes the cast round to nearest. At quality
// 75, q is about 0.866, the sum is 4.15 + 0.87 + 0.5 = 5.52, and the result is 5. Expects a
// quality from 0 to 100.
int lossyUnchangedWithin(float quality) {
    const double q = std::sqrt(static_cast<double>(quality) / 100.0);
    return static_cast<int>(31.0 * (1.0 - q) + q + 0.5);
}

Rect changedRect(const uint32_t* before, const uint32_t* after, int stride, Rect within, bool lossless,
                 int unchangedWithin) {
    if (within.empty()) return {};
    const int left = within.x;
    const int right = within.x + within.width; // exclusive
    // Rows are read front to back, and each scan stops at the first change it meets: the top
    // and bottom rows first, then in the rows between only the part outside the columns known
    // to have changed.
    int top = within.y;
    const int end = within.y + within.height;
    while (top < end && rowUnchanged(rowOf(before, stride, top), rowOf(after, stride, top), left, right, lossless,
                                     unchangedWithin))
        ++top;
    // Past this point row `top` is known to hold a change, so the upward scan may stop there
    // untested and the column scan is sure to set both edges.
    if (top == end) return {};
    int bottom = end - 1;
    while (bottom > top && rowUnchanged(rowOf(before, stride, bottom), rowOf(after, stride, bottom), left, right,
                                        lossless, unchangedWithin))
        --bottom;
    // Both edges start outside the range, so the first row is scanned from each side until a
    // change is met. Later rows can only widen the span: once it is 3 to 6, only columns left of 3
    // and right of 6 are read.
    int first = right; // the leftmost changed column so far
    int last = left - 1; // the rightmost
    for (int y = top; y <= bottom; ++y) {
        const uint32_t* b = rowOf(before, stride, y);
        const uint32_t* a = rowOf(after, stride, y);
        for (int x = left; x < first; ++x)
            if (!same(b[x], a[x], lossless, unchangedWithin)) {
                first = x;
                break;
            }
        for (int x = right - 1; x > last; --x)
            if (!same(b[x], a[x], lossless, unchangedWithin)) {
                last = x;
                break;
            }
    }
    return Rect{first, top, last - first + 1, bottom - top + 1};
}

// The size must grow before the offset is rounded down, because rounding loses the odd bit. The
// far edge stays put: x 5 with width 4 covers 5 to 8, and becomes x 4 with width 5.
void snapToEven(Rect& rect) {
    rect.width += rect.x & 1;
    rect.height += rect.y & 1;
    rect.x &= ~1;
    rect.y &= ~1;
}

bool blendingPossible(const uint32_t* before, const uint32_t* after, int stride, Rect rect, bool lossless,
                      int unchangedWithin) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const uint32_t* b = rowOf(before, stride, y);
        const uint32_t* a = rowOf(after, stride, y);
        // Blending a see-through pixel can't erase what lies below it, so one changed pixel that
        // isn't opaque rules blending out for the whole rectangle.
        for (int x = rect.x; x < rect.x + rect.width; ++x)
            if ((a[x] >> 24) != 0xFF && !same(b[x], a[x], lossless, unchangedWithin)) return false;
    }
    return true;
}

void clearUnchangedPixels(const uint32_t* before, uint32_t* frame, int stride, Rect rect) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const uint32_t* b = rowOf(before, stride, y);
        uint32_t* f = rowOf(frame, stride, y);
        for (int x = rect.x; x < rect.x + rect.width; ++x)
            if (b[x] == f[x]) f[x] = kTransparentBlack;
    }
}

void clearUnchangedBlocks(const uint32_t* before, uint32_t* frame, int stride, Rect rect, int unchangedWithin) {
    constexpr int kBlock = 8;
    // Blocks start on the grid line after the rectangle's first row and column (even when that
    // one is on the grid) and end inside it.
    const int yStart = (rect.y + kBlock) & ~(kBlock - 1);
    // Rounded down, so a block that would cross the far edge is left out. With y 8 and height 20
    // the rows run from 16 to 24, which is one block; with y 0 and height 8 both limits are 8 and
    // nothing is cleared.
    const int yEnd = (rect.y + rect.height) & ~(kBlock - 1);
    const int xStart = (rect.x + kBlock) & ~(kBlock - 1);
    const int xEnd = (rect.x + rect.width) & ~(kBlock - 1);
    for (int by = yStart; by < yEnd; by += kBlock)
        for (int bx = xStart; bx < xEnd; bx += kBlock) {
            int sums[3] = {0, 0, 0};
            bool all = true;
            // `all` is also tested here because the inner break leaves only one loop. The partial
            // sums of a rejected block are never used.
            for (int y = 0; y < kBlock && all; ++y) {
                const uint32_t* b = rowOf(before, stride, by + y) + bx;
                const uint32_t* f = rowOf(frame, stride, by + y) + bx;
                for (int x = 0; x < kBlock; ++x) {
                    // `similar` demands equal alpha, so an accepted pixel is opaque in the frame
                    // as well as in `before`.
                    if ((b[x] >> 24) != 0xFF || !similar(b[x], f[x], unchangedWithin)) {
                        all = false;
                        break;
                    }
                    sums[0] += static_cast<int>((b[x] >> 16) & 0xFF);
                    sums[1] += static_cast<int>((b[x] >> 8) & 0xFF);
                    sums[2] += static_cast<int>(b[x] & 0xFF);
                }
            }
            if (!all) continue;
            constexpr int kCount = kBlock * kBlock;
            // The top byte stays 0, which makes the colour fully transparent. The average is taken
            // from `before`, not from the frame, and each channel is rounded down.
            const uint32_t colour = static_cast<uint32_t>(sums[0] / kCount) << 16 |
                                    static_cast<uint32_t>(sums[1] / kCount) << 8 |
                                    static_cast<uint32_t>(sums[2] / kCount);
            for (int y = 0; y < kBlock; ++y) {
                uint32_t* f = rowOf(frame, stride, by + y) + bx;
                for (int x = 0; x < kBlock; ++x)
                    f[x] = colour;
            }
        }
}

} // namespace movlark::webpframe
