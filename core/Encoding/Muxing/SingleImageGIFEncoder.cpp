#include "Encoding/Muxing/SingleImageGIFEncoder.hpp"

#include "Encoding/MedianCutQuantizer.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/NearestPaletteIndex.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

namespace movlark::SingleImageGIFEncoder {

namespace {

// Colours sampled per frame when the frame has more than 256 and needs the median cut.
constexpr int64_t kMedianCutSamples = 8192;

struct IndexedFrame {
    std::vector<RGBColor> palette;
    std::vector<uint8_t> indices;
    std::optional<uint8_t> transparentIndex;
};

// The colour a GIF can show for a pixel: none when fully transparent, else its straight colour.
std::optional<RGBColor> visibleColor(const uint8_t* bgra) {
    const unsigned a = bgra[3];
    if (a == 0) return std::nullopt;
    if (a == 255) return RGBColor{bgra[2], bgra[1], bgra[0]};
    auto straight = [a](unsigned c) { return static_cast<uint8_t>(std::min(255u, (c * 255 + a / 2) / a)); };
    return RGBColor{straight(bgra[2]), straight(bgra[1]), straight(bgra[0])};
}

template <typename Visit> void forEachPixel(const Image& image, Visit&& visit) {
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.row(y);
        for (int x = 0; x < image.width(); ++x)
            visit(row + static_cast<std::size_t>(x) * 4);
    }
}

IndexedFrame fromIndexedForm(const IndexedPixels& form) {
    IndexedFrame frame;
    for (const auto& entry : form.palette)
        frame.palette.push_back({entry[0], entry[1], entry[2]});
    frame.indices = form.indices;
    frame.transparentIndex = form.transparentIndex;
    return frame;
}

// Exact table when the colours fit, median cut otherwise; the transparent entry goes last.
IndexedFrame quantizeTrueColor(const Image& image) {
    bool hasTransparent = false;
    std::vector<RGBColor> distinct;
    std::unordered_map<uint32_t, uint8_t> seen;
    bool fits = true;
    forEachPixel(image, [&](const uint8_t* px) {
        auto color = visibleColor(px);
        if (!color) {
            hasTransparent = true;
            return;
        }
        if (!fits) return;
        if (seen.try_emplace(color->packed(), 0).second) {
            distinct.push_back(*color);
            if (distinct.size() > 256) fits = false;
        }
    });
    const std::size_t room = hasTransparent ? 255 : 256;
    if (distinct.size() > room) fits = false;

    IndexedFrame frame;
    if (fits) {
        frame.palette = std::move(distinct);
    } else {
        const int64_t pixels = int64_t{image.width()} * image.height();
        const int64_t step = std::max<int64_t>(1, pixels / kMedianCutSamples);
        std::vector<RGBColor> samples;
        samples.reserve(static_cast<std::size_t>(pixels / step + 1));
        for (int64_t s = 0; s < pixels; s += step) {
            const uint8_t* px = image.row(static_cast<int>(s / image.width())) + (s % image.width()) * 4;
            if (auto color = visibleColor(px)) samples.push_back(*color);
        }
        frame.palette = MedianCutQuantizer::buildPalette(samples, static_cast<int>(room));
    }

    frame.indices.reserve(static_cast<std::size_t>(image.width()) * image.height());
    if (frame.palette.empty()) {
        // Every pixel is transparent: one black entry stands in for the table.
        frame.palette.push_back({});
        frame.transparentIndex = 0;
        frame.indices.assign(static_cast<std::size_t>(image.width()) * image.height(), 0);
        return frame;
    }
    const auto transparent = static_cast<uint8_t>(frame.palette.size());
    NearestPaletteIndex nearest(frame.palette);
    forEachPixel(image, [&](const uint8_t* px) {
        auto color = visibleColor(px);
        frame.indices.push_back(color ? nearest(*color) : transparent);
    });
    if (hasTransparent) {
        frame.palette.push_back({});
        frame.transparentIndex = transparent;
    }
    return frame;
}

int writeToVector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
struct MapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

std::vector<uint8_t> writeGIF(int width, int height, IndexedFrame& frame) {
    int tableSize = 2;
    while (tableSize < static_cast<int>(frame.palette.size()))
        tableSize *= 2;
    std::vector<GifColorType> colors(static_cast<std::size_t>(tableSize), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < frame.palette.size(); ++i)
        colors[i] = GifColorType{frame.palette[i].r, frame.palette[i].g, frame.palette[i].b};
    std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(tableSize, colors.data()));
    if (!map) throw MuxError::encoderFailed();

    std::vector<uint8_t> out;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, writeToVector, &error));
    if (!gif) throw MuxError::encoderFailed();
    EGifSetGifVersion(gif.get(), true);
    if (EGifPutScreenDesc(gif.get(), width, height, 8, 0, map.get()) == GIF_ERROR)
        throw MuxError::encoderFailed();
    if (frame.transparentIndex) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.UserInputFlag = false;
        control.DelayTime = 0;
        control.TransparentColor = *frame.transparentIndex;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR)
            throw MuxError::encoderFailed();
    }
    if (EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR)
        throw MuxError::encoderFailed();
    for (int y = 0; y < height; ++y) {
        GifPixelType* row = frame.indices.data() + static_cast<std::size_t>(y) * width;
        if (EGifPutLine(gif.get(), row, width) == GIF_ERROR) throw MuxError::encoderFailed();
    }
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) == GIF_ERROR) throw MuxError::encoderFailed();
    return out;
}

} // namespace

std::vector<uint8_t> encode(const Image& image) {
    if (!image || image.width() > 65535 || image.height() > 65535) throw MuxError::encoderFailed();
    const IndexedPixels* form = image.indexed();
    const bool usableForm =
        form && !form->palette.empty() && form->palette.size() <= 256 &&
        form->indices.size() == static_cast<std::size_t>(image.width()) * image.height() &&
        *std::max_element(form->indices.begin(), form->indices.end()) < form->palette.size() &&
        (!form->transparentIndex || *form->transparentIndex < form->palette.size());
    IndexedFrame frame = usableForm ? fromIndexedForm(*form) : quantizeTrueColor(image);
    return writeGIF(image.width(), image.height(), frame);
}

} // namespace movlark::SingleImageGIFEncoder
