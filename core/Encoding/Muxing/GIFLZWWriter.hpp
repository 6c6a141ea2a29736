#pragma once

#include "Encoding/RGBColor.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace movlark::GIFLZWWriter {

// What each pixel of an image may be written as: its preferred index, any other index of the
// table whose colour is within the pixel's slack of `color` on every channel and within twice its
// square in squared distance (so one channel may be off by the slack, not all three; none when
// the slack is negative), and the transparent index where the pixel may stay as the viewer shows
// it.
struct Pixels {
    std::span<const uint8_t> preferred;
    std::span<const RGBColor> color;
    std::span<const int16_t> slack;
    std::span<const uint8_t> mayBeTransparent; // nonzero where the transparent index is allowed
    std::span<const RGBColor> table;           // the colour of every index below the transparent one
    std::optional<uint8_t> transparentIndex;
    // Optional, to speed the search up without changing its answer: per pixel a table index
    // within `anchorReach` − slack of the pixel's colour on every channel (so every index the
    // pixel allows is within `anchorReach` of the anchor's colour), or kNoAnchor. Empty: none.
    std::span<const uint8_t> anchor;
    int anchorReach = 0;
};

// An anchor entry that says "search the slow way".
inline constexpr uint8_t kNoAnchor = 255;

// The LZW image data of one GIF image. The encoder is greedy: a string grows by the next pixel
// whenever the dictionary holds it extended by an index the pixel allows (its preferred index
// first, else the allowed one nearest its colour in squared distance), so a pixel that may be
// transparent or one of a few close colours joins whichever run is going on. A new string starts
// with the index the pixel before was written as when this pixel allows it, else with its
// preferred index. The dictionary is cleared when it is full, as giflib does.
//
// Returns the data sub-blocks (each with its length byte) and the 0x00 terminator, not the
// minimum code size byte before them. `written` receives the index chosen for each pixel.
// `minimumCodeSize` is 2 to 8 and every index is below 2^minimumCodeSize.
std::vector<uint8_t> encode(const Pixels& pixels, int minimumCodeSize, std::vector<uint8_t>& written);

// The string table of the encoder, kept between images by a caller that writes many, so it is
// not allocated and cleared for every image. An encode leaves it empty again, whatever the code
// size.
class Dictionary {
public:
    Dictionary();
    ~Dictionary();
    Dictionary(Dictionary&&) noexcept;
    Dictionary& operator=(Dictionary&&) noexcept;

    struct Tables {
        // The strings, keyed by their prefix's code and last index: open addressing, small
        // enough to stay in a core's cache (a direct table of every code and index is 2 MiB,
        // and each lookup in it missed the cache).
        std::vector<uint32_t> slots;
        // Per code, a bit for each index it is extended by: most lookups are answered here.
        std::vector<uint64_t> extendedBy;
        std::vector<uint16_t> firstChild, sibling;
        std::vector<uint8_t> suffix;
        std::vector<uint32_t> added;
    };

private:
    friend std::vector<uint8_t> encode(const Pixels&, int, std::vector<uint8_t>&, Dictionary&);
    friend std::vector<uint8_t> encodeInStretches(const Pixels&, int, std::vector<uint8_t>&,
                                                  std::vector<Dictionary>&);
    std::unique_ptr<Tables> tables_;
};

// The same with a dictionary that outlives the call; the data are the same.
std::vector<uint8_t> encode(const Pixels& pixels, int minimumCodeSize, std::vector<uint8_t>& written,
                            Dictionary& dictionary);

// Pixels per stretch of encodeInStretches, about.
inline constexpr std::size_t kStretchPixels = std::size_t{1} << 17;

// The same choices and data as encode() for an image of up to kStretchPixels pixels. A larger one
// is cut into stretches of equal length (their number fixed by the pixel count alone) that are
// coded at once on the worker pool, each after a clear code, as if the dictionary had filled
// there: a string never crosses into the next stretch, and the first pixel of a stretch starts a
// new string with its preferred index. The data are a few bytes larger than one stretch's; any
// decoder reads them. `dictionaries` grows to one per stretch coded at once and is kept by the
// caller as a single Dictionary is.
std::vector<uint8_t> encodeInStretches(const Pixels& pixels, int minimumCodeSize, std::vector<uint8_t>& written,
                                       std::vector<Dictionary>& dictionaries);

} // namespace movlark::GIFLZWWriter
