#include "Types/PictureComparison.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace movlark {

namespace {

// Whether a colour byte (B, G or R; alpha, the fourth byte of each pixel, is not compared) of
// the two rows of `pixels` pixels differs by more than `tolerance`. No early exit inside the
// loop, so the compiler turns it into vector code; callers stop between rows.
bool colourBytesDifferBeyond(const uint8_t* a, const uint8_t* b, std::size_t pixels, int tolerance) {
    int beyond = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        uint32_t p, q;
        std::memcpy(&p, a + 4 * i, 4);
        std::memcpy(&q, b + 4 * i, 4);
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF);
            beyond |= int(d > tolerance) | int(-d > tolerance);
        }
    }
    return beyond != 0;
}

} // namespace

bool picturesLookAlike(const Image& a, const Image& b, int channelTolerance) {
    if (!a || !b) return false;
    if (a.width() != b.width() || a.height() != b.height()) return false;
    if (a.width() < 1 || a.height() < 1) return false;
    if (a.sharesStorageWith(b)) return true;
    const int tolerance = std::clamp(channelTolerance, 0, 255);
    const std::size_t rowBytes = static_cast<std::size_t>(a.width()) * Image::kBytesPerPixel;
    // Row by row: a change ends the comparison at the end of its row. Repeated captures are
    // byte for byte the same, so a row is first compared whole (memcmp runs at memory speed) and
    // only a row that differs at all is examined for differences beyond the tolerance.
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), rowBytes) == 0) continue;
        if (colourBytesDifferBeyond(a.row(y), b.row(y), static_cast<std::size_t>(a.width()), tolerance))
            return false;
    }
    return true;
}

} // namespace movlark
