#include "Encoding/MedianCutQuantizer.hpp"

#include "Encoding/ColorBox.hpp"
#include "Encoding/NearestPaletteIndex.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>

namespace movlark::MedianCutQuantizer {

namespace {

RGBColor colorAt(const uint8_t* pixel) {
    return {pixel[2], pixel[1], pixel[0]};
}

} // namespace

std::vector<RGBColor> sampleColors(const Image& image, int maxSamples, std::size_t pass) {
    std::vector<RGBColor> samples;
    if (!image || maxSamples <= 0) return samples;
    const int64_t width = image.width(), height = image.height();
    const int64_t pixels = width * height;
    if (pixels <= 0 || image.byteCount() == 0) return samples;
    const uint8_t* bytes = image.bytes();
    const auto byteCount = static_cast<int64_t>(image.byteCount());
    const int64_t wanted = maxSamples;

    if (pixels <= wanted) {
        samples.reserve(static_cast<std::size_t>(pixels));
        for (int64_t s = 0; s < pixels; ++s) {
            const int64_t offset = (s / width) * image.bytesPerRow() + (s % width) * Image::kBytesPerPixel;
            if (offset + 2 >= byteCount) break;
            samples.push_back(colorAt(bytes + offset));
        }
        return samples;
    }

    // A grid, not every n-th pixel in raster order: when that step comes near a multiple of the
    // row's width, the samples line up in a few columns (often the window's plain border) and
    // miss what lies between them in every frame alike.
    int64_t columns = std::clamp<int64_t>(
        std::llround(std::sqrt(static_cast<double>(wanted) * static_cast<double>(width) /
                               static_cast<double>(height))),
        1, std::min(width, wanted));
    const int64_t rows = std::clamp<int64_t>((wanted + columns - 1) / columns, 1, height);
    if (columns * rows < wanted) columns = std::min(width, (wanted + rows - 1) / rows);

    // Each sample lies somewhere else in its cell, from cell to cell and from pass to pass
    // (a fixed hash of both, so the same call gives the same samples): over the passes of a still
    // scene the samples cover its thin lines and small spots instead of the same few rows.
    auto placeInCell = [&](int64_t row, int64_t column) {
        uint64_t z = (static_cast<uint64_t>(pass) * static_cast<uint64_t>(rows) + static_cast<uint64_t>(row)) *
                         static_cast<uint64_t>(columns) +
                     static_cast<uint64_t>(column) + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        constexpr double unit = 1.0 / 4294967296.0;
        return std::pair<double, double>{static_cast<double>(z & 0xffffffffULL) * unit,
                                         static_cast<double>(z >> 32) * unit};
    };

    // Cells of whole pixels (each at least one wide and high), so no pixel is sampled twice.
    samples.reserve(static_cast<std::size_t>(columns * rows));
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t top = r * height / rows, bottom = (r + 1) * height / rows;
        for (int64_t c = 0; c < columns; ++c) {
            const int64_t left = c * width / columns, right = (c + 1) * width / columns;
            const auto [inColumn, inRow] = placeInCell(r, c);
            const int64_t x = left + static_cast<int64_t>(inColumn * static_cast<double>(right - left));
            const int64_t y = top + static_cast<int64_t>(inRow * static_cast<double>(bottom - top));
            const int64_t offset = y * image.bytesPerRow() + x * Image::kBytesPerPixel;
            if (offset + 2 >= byteCount) return samples;
            samples.push_back(colorAt(bytes + offset));
        }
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
