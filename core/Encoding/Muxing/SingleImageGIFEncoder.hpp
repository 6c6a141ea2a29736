#pragma once

#include "Encoding/Muxing/GIFLZWWriter.hpp"
#include "Encoding/RGBColor.hpp"
#include "Types/Image.hpp"

#include <cstdint>
#include <optional>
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

// A whole frame as written: its table, one index per pixel in raster order, and the transparent
// index when it has one.
struct IndexedFrame {
    std::vector<RGBColor> palette;
    std::vector<uint8_t> indices;
    std::optional<uint8_t> transparentIndex;
};

// The same as encode(image), also giving the frame as written. A caller that may not need what is
// shown after it (the next frame is written whole too) draws it later with drawShown, or never.
std::vector<uint8_t> encode(const Image& image, IndexedFrame& written);

// Brings `shown` (BGRA in raster order) to what a viewer shows after the frame `written` of
// `image` (from the encode above): per pixel the table colour drawn, opaque, and where it is
// transparent what `shown` held when it already had the image's size (the frame drawn over a
// picture shown), else the pixel. Throws MuxError::encoderFailed when they do not match.
void drawShown(const Image& image, const IndexedFrame& written, std::vector<uint8_t>& shown);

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
};

// A diff frame: a rectangle of the canvas written over what the viewer shows. The pictures are
// canvas-sized; `shown` holds BGRA rows of the canvas's width.
struct DiffFrame {
    const Image* current = nullptr;  // the new picture
    const Image* previous = nullptr; // the picture of the frame written before
    uint8_t* shown = nullptr;        // what the viewer shows now; updated to what it shows after
    int x = 0, y = 0, width = 0, height = 0;
    int tolerance = 0;
};

// Whether a diff frame draws a pixel (BGRA): the picture changed it (`now` against `before`)
// and it is beyond `tolerance`, on some channel, of what the viewer shows.
inline bool isDrawn(const uint8_t* now, const uint8_t* before, const uint8_t* shown, int tolerance) {
    auto beyond = [tolerance](int a, int b) { return a - b > tolerance || b - a > tolerance; };
    return (now[0] != before[0] || now[1] != before[1] || now[2] != before[2]) &&
           (beyond(now[0], shown[0]) || beyond(now[1], shown[1]) || beyond(now[2], shown[2]));
}

// A one-image GIF of the rectangle of a diff frame. A pixel the picture did not change (against
// `previous`) stays transparent; a changed one is drawn with its nearest table entry unless what
// is shown is within `tolerance` (on every channel) and at least as near to it. The table is made
// from every pixel of the rectangle of `current` as encode() makes it, with room for the
// transparent index where some pixel there is unchanged or within the tolerance of what is shown.
// The LZW writer (GIFLZWWriter, in stretches) may take the other of the two, or another table
// colour within the tolerance (half of it for an unchanged pixel), where that lets the string
// going on grow and is no more than 3/10 of tolerance² farther in squared distance from the pixel
// than the better choice. `shown` is then updated to the table colour each drawn pixel was written
// as. Throws as encode() does; the rectangle must lie inside the pictures.
std::vector<uint8_t> encodeDiff(const DiffFrame& frame, DiffScratch& scratch);

} // namespace movlark::SingleImageGIFEncoder
