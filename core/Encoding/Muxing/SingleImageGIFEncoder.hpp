#pragma once

#include "Encoding/Muxing/GIFLZWWriter.hpp"
#include "Encoding/RGBColor.hpp"
#include "Types/Image.hpp"

#include <cstdint>
#include <vector>

namespace movlark::SingleImageGIFEncoder {

// A complete one-image GIF of `image`, in memory, written with giflib: a global colour table,
// no local one, and a graphic control extension with a transparent index when the image has
// fully transparent pixels. No delay and no looping block.
//
// Colours: an indexed image keeps its own palette and indices; an image with at most 256
// colours (255 when one index is needed for transparency) gets an exact table; anything else
// is reduced with a variance cut (VarianceCutPalette) over up to 65536 evenly spread samples and
// mapped to the nearest entry, without dithering. Translucent pixels are written with their un-premultiplied colour, opaque.
//
// Throws MuxError::encoderFailed when giflib fails or the image cannot be written (no image,
// a side above 65535).
std::vector<uint8_t> encode(const Image& image);
// The same, also giving in `shown` (when not null) what a viewer shows of it: per pixel, BGRA in
// raster order, the table colour drawn, opaque, or the pixel itself where it is transparent.
std::vector<uint8_t> encode(const Image& image, std::vector<uint8_t>* shown);

// Buffers of encodeDiff kept from one frame to the next by a caller that writes many: per-pixel
// tables of a frame-sized rectangle and the LZW dictionaries. Allocated afresh for every frame they
// cost more in page faults and clearing than the encoding itself.
struct DiffScratch {
    std::vector<uint8_t> indices;
    std::vector<RGBColor> colors;
    std::vector<int16_t> slack;
    std::vector<uint8_t> mayBeTransparent;
    std::vector<uint8_t> anchor;
    std::vector<uint8_t> written;
    std::vector<GIFLZWWriter::Dictionary> dictionaries;
    // Filled by the caller before encodeDiff, per pixel of the rectangle in raster order, or
    // left empty: `shown`, BGRA, what the viewer shows there now; `changed`, nonzero where the
    // picture changed since the frame before.
    std::vector<uint8_t> shown;
    std::vector<uint8_t> changed;
    // After encodeDiff: BGRA per pixel of the rectangle, raster order: alpha 0 where the frame is
    // transparent, else the table colour the viewer shows from now, alpha 255.
    std::vector<uint8_t> drawn;
};

// A one-image GIF of a diff frame: `diff` is opaque where the picture changed beyond the
// tolerance of what the viewer shows and fully transparent elsewhere; `current` is the same
// rectangle of the new picture. The table is made from every pixel of `current` as encode()
// makes it. With `scratch.shown` and `scratch.changed` filled, each pixel is judged: one the
// picture did not change stays transparent; a changed one is drawn with its nearest table entry
// unless what is shown is within `tolerance` (on every channel) and at least as near to it.
// The LZW writer (GIFLZWWriter, in stretches) may take the other of the two, or another table
// colour within the tolerance (half of it for an unchanged pixel), where that lets the string
// going on grow and is no more than tolerance²/2 farther in squared distance from the pixel than
// the better choice. Without them, every pixel opaque in `diff` is drawn (or with a table colour
// within the tolerance) and the others stay transparent (or take one within half of it). What
// each pixel was drawn as is left in `scratch.drawn`. Throws as encode() does; `current` must have `diff`'s size.
std::vector<uint8_t> encodeDiff(const Image& diff, const Image& current, int tolerance, DiffScratch& scratch);

} // namespace movlark::SingleImageGIFEncoder
