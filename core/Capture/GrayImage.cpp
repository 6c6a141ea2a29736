/*
 * Converts a bitmap to gray values and scales gray pictures to exact sizes. Scaling is split by
 * axis: makeTaps works out, once per output column and row, which source samples to mix and how
 * strongly, and resampled applies those weights first across and then down. create() chains
 * luminance and resampled for a caller that needs a single size.
 */
#include "Capture/GrayImage.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

namespace {

// The source samples that make one output sample along one axis, with their weights (sum 1).
struct Tap {
    int first = 0;
    std::vector<double> weights;
};

// Area averaging when shrinking (each output sample covers `ratio` source samples, partial ones
// weighted by coverage); linear interpolation between sample centres when enlarging.
std::vector<Tap> makeTaps(int sourceCount, int targetCount) {
    std::vector<Tap> taps(static_cast<std::size_t>(targetCount));
    const double ratio = static_cast<double>(sourceCount) / targetCount;
    for (int i = 0; i < targetCount; ++i) {
        Tap& tap = taps[static_cast<std::size_t>(i)];
        if (ratio >= 1.0) {
            // Output i covers the source span from begin to end. Shrinking 5 samples to 2 gives a
            // ratio of 2.5, so output 0 takes samples 0, 1 and 2 with weights 0.4, 0.4 and 0.2.
            const double begin = i * ratio, end = (i + 1) * ratio;
            tap.first = static_cast<int>(std::floor(begin));
            // The upper bound keeps a rounding error in end from reaching past the last sample.
            const int last = std::min(sourceCount - 1, static_cast<int>(std::ceil(end)) - 1);
            for (int s = tap.first; s <= last; ++s) {
                double cover = std::min<double>(end, s + 1) - std::max<double>(begin, s);
                tap.weights.push_back(std::max(0.0, cover) / ratio);
            }
        } else {
            // Enlarging 2 samples to 4, output 1 sits at 1.5 × 0.5 − 0.5 = 0.25 and mixes weights
            // 0.75 and 0.25. The clamp makes outputs beyond the outer sample centres repeat the
            // edge sample.
            const double centre =
                std::clamp((i + 0.5) * ratio - 0.5, 0.0, static_cast<double>(sourceCount - 1));
            tap.first = static_cast<int>(std::floor(centre));
            const double fraction = centre - tap.first;
            tap.weights.push_back(1.0 - fraction);
            // On the last sample there is no right neighbour; the clamp has made the fraction zero
            // there, so the single weight is 1.
            if (tap.first + 1 < sourceCount) tap.weights.push_back(fraction);
        }
    }
    return taps;
}

} // namespace

std::optional<GrayImage> GrayImage::luminance(const Image& bitmap) {
    if (!bitmap) return std::nullopt;
    GrayImage gray;
    gray.width = bitmap.width();
    gray.height = bitmap.height();
    gray.pixels.resize(static_cast<std::size_t>(gray.width) * gray.height);
    double* out = gray.pixels.data();
    for (int y = 0; y < gray.height; ++y) {
        // Each row is fetched anew, so nothing is assumed about padding between rows. The weights
        // below take the bytes in the order blue, green, red.
        const uint8_t* p = bitmap.row(y);
        for (int x = 0; x < gray.width; ++x, p += Image::kBytesPerPixel)
            *out++ = (0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]) / 255.0;
    }
    return gray;
}

std::optional<GrayImage> GrayImage::resampled(int targetWidth, int targetHeight, bool quantize) const {
    if (targetWidth <= 0 || targetHeight <= 0 || width <= 0 || height <= 0) return std::nullopt;
    const std::vector<Tap> columns = makeTaps(width, targetWidth);
    const std::vector<Tap> rows = makeTaps(height, targetHeight);

    // Horizontal pass over every source row, then vertical over the narrow intermediate.
    std::vector<double> narrow(static_cast<std::size_t>(targetWidth) * height);
    for (int y = 0; y < height; ++y) {
        const double* source = pixels.data() + static_cast<std::size_t>(y) * width;
        double* target = narrow.data() + static_cast<std::size_t>(y) * targetWidth;
        for (int x = 0; x < targetWidth; ++x) {
            const Tap& tap = columns[static_cast<std::size_t>(x)];
            double sum = 0;
            for (std::size_t k = 0; k < tap.weights.size(); ++k)
                sum += source[tap.first + k] * tap.weights[k];
            target[x] = sum;
        }
    }

    GrayImage result;
    result.width = targetWidth;
    result.height = targetHeight;
    // Must start at zero, because the vertical pass adds weighted rows into it.
    result.pixels.assign(static_cast<std::size_t>(targetWidth) * targetHeight, 0.0);
    for (int y = 0; y < targetHeight; ++y) {
        const Tap& tap = rows[static_cast<std::size_t>(y)];
        double* target = result.pixels.data() + static_cast<std::size_t>(y) * targetWidth;
        // Adds whole source rows one after another instead of walking down columns, so memory is
        // read in order.
        for (std::size_t k = 0; k < tap.weights.size(); ++k) {
            const double* source = narrow.data() + static_cast<std::size_t>(tap.first + k) * targetWidth;
            const double weight = tap.weights[k];
            for (int x = 0; x < targetWidth; ++x)
                target[x] += source[x] * weight;
        }
        // Runs only once the row's sum is complete. A value of 0.5 becomes 128 / 255; the clamp
        // absorbs sums that rounding has pushed just outside 0...1.
        if (quantize)
            for (int x = 0; x < targetWidth; ++x)
                target[x] = std::round(std::clamp(target[x], 0.0, 1.0) * 255.0) / 255.0;
    }
    return result;
}

std::optional<GrayImage> GrayImage::create(const Image& bitmap, int targetWidth, int targetHeight) {
    if (targetWidth <= 0 || targetHeight <= 0) return std::nullopt;
    auto gray = luminance(bitmap);
    if (!gray) return std::nullopt;
    return gray->resampled(targetWidth, targetHeight);
}

} // namespace movlark
