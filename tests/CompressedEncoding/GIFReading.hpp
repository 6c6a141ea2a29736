/*
 * A byte span goes in and full-canvas RGB pictures come out. giflib pulls the bytes through a
 * callback, the file is decoded whole, and each frame is then painted over one running canvas. The
 * canvas is copied out before the frame's disposal is applied, so disposal shows up only in later
 * frames. Bad input throws std::runtime_error, and the giflib handle is closed on the way out
 * either way.
 */
#pragma once

// Reads a GIF back with giflib and composites its frames (transparency and disposal), so tests
// can check what a viewer shows without going through our own muxer code.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace movlark::test {

struct ReadGIF {
    int width = 0;
    int height = 0;
    std::vector<int> delaysCentiseconds;
    std::vector<std::vector<uint8_t>> framesRGB; // composited, width * height * 3 each

    // at() checks the frame number, but x and y must already lie inside the picture. With width
    // 16, pixel (2, 1) starts at byte (1 * 16 + 2) * 3 = 54.
    std::array<uint8_t, 3> pixel(std::size_t frame, int x, int y) const {
        const uint8_t* p = framesRGB.at(frame).data() + (static_cast<std::size_t>(y) * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

namespace detail {
struct GifSource {
    std::span<const uint8_t> bytes;
    std::size_t at = 0;
};
// giflib's read callback. It returns fewer bytes than asked for once the span runs out, which
// giflib takes as the end of the data. `at` never passes the size, so the subtraction cannot wrap.
inline int readFromSpan(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(length), source->bytes.size() - source->at);
    std::copy_n(source->bytes.data() + source->at, n, out);
    source->at += n;
    return static_cast<int>(n);
}
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
} // namespace detail

inline ReadGIF readGIF(std::span<const uint8_t> bytes) {
    // Must be declared before the handle: giflib keeps a pointer to it, and locals are destroyed
    // in reverse order.
    detail::GifSource source{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, detail::GifCloser> gif(DGifOpen(&source, detail::readFromSpan, &error));
    if (!gif) throw std::runtime_error("not a GIF");
    if (DGifSlurp(gif.get()) != GIF_OK) throw std::runtime_error("GIF does not decode");

    ReadGIF out;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    const std::size_t size = static_cast<std::size_t>(out.width) * out.height * 3;
    std::vector<uint8_t> canvas(size, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        // A frame without a graphics control block leaves `control` as set here. A plain zero
        // would make colour index 0 transparent.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif.get(), i, &control);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        if (!map) throw std::runtime_error("frame without a colour table");
        // Taken before the frame is painted, because DISPOSE_PREVIOUS has to bring back exactly
        // this state.
        const std::vector<uint8_t> before = canvas;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == control.TransparentColor) continue;
                const int cx = d.Left + x, cy = d.Top + y;
                if (cx >= out.width || cy >= out.height) continue;
                // The modulo keeps an index beyond the table inside it: index 5 in a table of 4
                // reads entry 1.
                const GifColorType c = map->Colors[index % map->ColorCount];
                uint8_t* p = canvas.data() + (static_cast<std::size_t>(cy) * out.width + cx) * 3;
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        out.framesRGB.push_back(canvas);
        out.delaysCentiseconds.push_back(control.DelayTime);
        // Background disposal clears the frame's rectangle to black, the colour the canvas starts
        // with, not the file's own background colour. Other modes leave the frame in place for the
        // next one.
        if (control.DisposalMode == DISPOSE_PREVIOUS)
            canvas = before;
        else if (control.DisposalMode == DISPOSE_BACKGROUND)
            for (int y = d.Top; y < d.Top + d.Height && y < out.height; ++y)
                for (int x = d.Left; x < d.Left + d.Width && x < out.width; ++x)
                    std::fill_n(canvas.data() + (static_cast<std::size_t>(y) * out.width + x) * 3, 3, 0);
    }
    return out;
}

} // namespace movlark::test
