#include "Encoding/MedianCutQuantizer.hpp"

#include "Encoding/ColorBox.hpp"
#include "Encoding/NearestPaletteIndex.hpp"

#include <algorithm>
#include <unordered_set>

namespace movlark::MedianCutQuantizer {

namespace {

RGBColor colorAt(const uint8_t* pixel) {
    return {pixel[2], pixel[1], pixel[0]};
}

} // namespace

std::vector<RGBColor> sampleColors(const Image& image, int maxSamples) {
    std::vector<RGBColor> samples;
    if (!image || maxSamples <= 0) return samples;
    const int64_t width = image.width();
    const int64_t pixels = width * image.height();
    if (pixels <= 0 || image.byteCount() == 0) return samples;
    const int64_t k = std::min<int64_t>(pixels, maxSamples);
    const int64_t step = std::max<int64_t>(1, pixels / k);
    const uint8_t* bytes = image.bytes();
    const auto byteCount = static_cast<int64_t>(image.byteCount());
    samples.reserve(static_cast<std::size_t>(pixels / step + 1));
    for (int64_t s = 0; s < pixels; s += step) {
        const int64_t offset = (s / width) * image.bytesPerRow() + (s % width) * Image::kBytesPerPixel;
        if (offset + 2 >= byteCount) break;
        samples.push_back(colorAt(bytes + offset));
    }
    return samples;
}

std::vector<RGBColor> buildPalette(const std::vector<RGBColor>& colors, int maxColors) {
    if (colors.empty()) return {};
    if (maxColors >= 0 && static_cast<std::size_t>(maxColors) >= colors.size()) {
        std::vector<RGBColor> distinct;
        std::unordered_set<RGBColor> seen;
        for (const RGBColor& c : colors)
            if (seen.insert(c).second) distinct.push_back(c);
        return distinct;
    }

    std::vector<ColorBox> boxes{ColorBox{colors}};
    std::vector<int> ranges{boxes.front().largestRange()};
    while (maxColors >= 2 && boxes.size() < static_cast<std::size_t>(maxColors)) {
        int chosen = -1;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].colors.size() < 2) continue;
            if (chosen < 0 || ranges[i] > ranges[static_cast<std::size_t>(chosen)])
                chosen = static_cast<int>(i);
        }
        if (chosen < 0) break;
        auto [lower, upper] = boxes[static_cast<std::size_t>(chosen)].split();
        ranges[static_cast<std::size_t>(chosen)] = lower.largestRange();
        boxes[static_cast<std::size_t>(chosen)] = std::move(lower);
        ranges.push_back(upper.largestRange());
        boxes.push_back(std::move(upper));
    }

    std::vector<RGBColor> palette;
    palette.reserve(boxes.size());
    for (const ColorBox& box : boxes)
        palette.push_back(box.average());
    return palette;
}

std::optional<Image> quantize(const Image& image, const std::vector<RGBColor>& palette) {
    if (palette.empty() || !image || image.byteCount() == 0) return std::nullopt;
    const int width = image.width(), height = image.height();
    const int64_t pixels = int64_t{width} * height;
    if (pixels <= 0) return std::nullopt;

    IndexedPixels indexed;
    const std::size_t tableSize = std::min<std::size_t>(palette.size(), 256);
    indexed.palette.reserve(tableSize);
    for (std::size_t i = 0; i < tableSize; ++i)
        indexed.palette.push_back({palette[i].r, palette[i].g, palette[i].b});
    indexed.indices.assign(static_cast<std::size_t>(pixels), 0);

    NearestPaletteIndex nearest(palette);
    const uint8_t* bytes = image.bytes();
    const auto byteCount = static_cast<int64_t>(image.byteCount());
    for (int64_t i = 0; i < pixels; ++i) {
        const int64_t offset = (i / width) * image.bytesPerRow() + (i % width) * Image::kBytesPerPixel;
        if (offset + 2 >= byteCount) break;
        indexed.indices[static_cast<std::size_t>(i)] = nearest(colorAt(bytes + offset));
    }

    // The BGRA form shows the palette colours, opaque, so every consumer can read the frame.
    std::vector<uint8_t> bgra(static_cast<std::size_t>(pixels) * 4);
    for (int64_t i = 0; i < pixels; ++i) {
        const auto& entry = indexed.palette[indexed.indices[static_cast<std::size_t>(i)]];
        uint8_t* out = &bgra[static_cast<std::size_t>(i) * 4];
        out[0] = entry[2];
        out[1] = entry[1];
        out[2] = entry[0];
        out[3] = 255;
    }
    Image result = Image::adopt(width, height, std::move(bgra), std::move(indexed));
    if (!result) return std::nullopt;
    return result;
}

} // namespace movlark::MedianCutQuantizer
