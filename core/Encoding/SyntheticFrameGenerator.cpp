/*
 * Draws test pictures purely from pattern, size and index, so any frame can be made alone and in
 * any order. generate calls makeFrame once per index and stamps the times; makeFrame checks the
 * size, allocates a Bitmap and passes it to one of the three draw functions. These compute colours
 * as 0...1 components, convert them through toPixel and paint with Bitmap::fill, which does the
 * clipping and the row flip. No state outlives a call.
 */
#include "Encoding/SyntheticFrameGenerator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace movlark {

namespace {

constexpr int kNoiseBlock = 16;
constexpr uint64_t kSeedMultiplier = 6364136223846793005ULL; // Knuth's MMIX LCG
constexpr uint64_t kSeedIncrement = 1442695040888963407ULL;

struct Pixel {
    uint8_t b, g, r, a;
};

// Clamping comes after rounding, so a component slightly outside 0...1 cannot wrap around in the
// byte: 0.5 gives lround(127.5) = 128, and 1.01 gives 258, held at 255.
Pixel toPixel(double red, double green, double blue) {
    auto byte = [](double c) { return static_cast<uint8_t>(std::clamp(std::lround(c * 255), 0L, 255L)); };
    return {byte(blue), byte(green), byte(red), 255};
}

// A zero-filled BGRA bitmap that takes rectangles in canvas coordinates (bottom-left origin, y up),
// clipped to its edges.
class Bitmap {
public:
    Bitmap(int width, int height)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4, 0) {}

    void fill(int x, int y, int w, int h, Pixel colour) {
        // The right and top edges are summed in 64 bits so that they cannot overflow before being
        // clipped. A rectangle wholly outside leaves an empty range and draws nothing.
        const int x0 = std::max(x, 0), x1 = std::min<int64_t>(int64_t(x) + w, width_);
        const int y0 = std::max(y, 0), y1 = std::min<int64_t>(int64_t(y) + h, height_);
        for (int cy = y0; cy < y1; ++cy) {
            // Canvas row cy (from the bottom) is stored row height - 1 - cy (from the top).
            uint8_t* row = pixels_.data() + static_cast<std::size_t>(height_ - 1 - cy) * width_ * 4;
            for (int cx = x0; cx < x1; ++cx) {
                uint8_t* p = row + static_cast<std::size_t>(cx) * 4;
                p[0] = colour.b;
                p[1] = colour.g;
                p[2] = colour.r;
                p[3] = colour.a;
            }
        }
    }

    // Hands over the pixel buffer, so nothing may be drawn afterwards.
    Image take() { return Image::adopt(width_, height_, std::move(pixels_)); }

private:
    int width_, height_;
    std::vector<uint8_t> pixels_;
};

Pixel hueColour(double hue) {
    constexpr double chroma = 0.63, floor = 0.27;
    const double q = hue / 60;
    // The remainder of q divided by 2, which makes x rise and fall once every 120°. Hue 90 gives q
    // = m = 1.5 and x = 0.315, so the colour is (0.585, 0.9, 0.27).
    const double m = q - 2 * std::trunc(q * 0.5);
    const double x = (1 - std::fabs(m - 1)) * chroma;
    double r = 0, g = 0, b = 0;
    if (hue < 60)
        r = chroma, g = x;
    else if (hue < 120)
        r = x, g = chroma;
    else if (hue < 180)
        g = chroma, b = x;
    else if (hue < 240)
        g = x, b = chroma;
    else if (hue < 300)
        r = x, b = chroma;
    else
        r = chroma, b = x;
    return toPixel(r + floor, g + floor, b + floor);
}

void drawSolid(Bitmap& bitmap, int width, int height, int index) {
    // The second remainder brings negative indexes into range: -1 becomes 7, the last colour.
    const auto& c = SyntheticFrameGenerator::solidColors[static_cast<std::size_t>(((index % 8) + 8) % 8)];
    bitmap.fill(0, 0, width, height, toPixel(c.red, c.green, c.blue));
}

void drawGradient(Bitmap& bitmap, int width, int height, int index) {
    const double shift = std::fmod(2.0 * index, 360.0);
    // A width below 64 would divide to 0 and the loop would never advance. At width 200 the
    // stripes are 3 wide and the last, starting at 198, is clipped to 2.
    const int stripe = width >= 64 ? width / 64 : 1;
    for (int x = 0; x < width; x += stripe) {
        const double hue = std::fmod(double(x) / width * 360 + shift, 360.0);
        bitmap.fill(x, 0, stripe, height, hueColour(hue));
    }
}

void drawNoise(Bitmap& bitmap, int width, int height, int index) {
    uint64_t s = static_cast<uint64_t>(index) * kSeedMultiplier + kSeedIncrement;
    // Zero is a fixed point of the shifts and xors below; from it every block would be black.
    if (s == 0) s = 1;
    auto nextComponent = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return double(s & 0xFF) / 255;
    };
    for (int y = 0; y < height; y += kNoiseBlock) {
        for (int x = 0; x < width; x += kNoiseBlock) {
            // Separate statements fix the order of the draws, which argument evaluation would
            // leave open.
            const double red = nextComponent();
            const double green = nextComponent();
            const double blue = nextComponent();
            bitmap.fill(x, y, kNoiseBlock, kNoiseBlock, toPixel(red, green, blue));
        }
    }
}

} // namespace

Image SyntheticFrameGenerator::makeFrame(Pattern pattern, int width, int height, int index) {
    if (width <= 0 || height <= 0) return {};
    // Keeps the bytes of one row, width × 4, within an int.
    if (width > std::numeric_limits<int>::max() / 4) return {};
    std::optional<Bitmap> bitmap;
    try {
        bitmap.emplace(width, height);
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    switch (pattern) {
    case Pattern::solid:
        drawSolid(*bitmap, width, height, index);
        break;
    case Pattern::gradient:
        drawGradient(*bitmap, width, height, index);
        break;
    case Pattern::noise:
        drawNoise(*bitmap, width, height, index);
        break;
    }
    return bitmap->take();
}

std::vector<TimestampedFrame> SyntheticFrameGenerator::generate(Pattern pattern, int width, int height,
                                                                int frameCount, int fps) {
    std::vector<TimestampedFrame> frames;
    if (frameCount <= 0) return frames;
    const double dt = 1.0 / std::max(fps, 1);
    frames.reserve(static_cast<std::size_t>(frameCount));
    for (int i = 0; i < frameCount; ++i) {
        Image image = makeFrame(pattern, width, height, i);
        if (!image) continue;
        // Multiplied rather than accumulated, so rounding errors do not build up: at 4 fps, index
        // 6 is at 1.5 s.
        const double time = i * dt;
        frames.emplace_back(std::move(image), time, time);
    }
    return frames;
}

std::string_view rawValue(SyntheticFrameGenerator::Pattern pattern) {
    switch (pattern) {
    case SyntheticFrameGenerator::Pattern::solid:
        return "solid";
    case SyntheticFrameGenerator::Pattern::gradient:
        return "gradient";
    case SyntheticFrameGenerator::Pattern::noise:
        return "noise";
    }
    return "solid";
}

std::optional<SyntheticFrameGenerator::Pattern> syntheticPatternFromRawValue(std::string_view raw) {
    // Searches through rawValue, so a new pattern needs both an entry in allPatterns and a case
    // there.
    for (auto pattern : SyntheticFrameGenerator::allPatterns)
        if (rawValue(pattern) == raw) return pattern;
    return std::nullopt;
}

} // namespace movlark
