/*
 * Measures, splits and averages a box of colours for a median cut. A split takes the channel with
 * the widest range, orders the colours by it and halves them by count, not by value. Nothing is
 * cached, so each range query walks all the colours again.
 */
#include "Encoding/ColorBox.hpp"

#include <algorithm>
#include <array>

namespace movlark {

namespace {

uint8_t channelOf(const RGBColor& c, ColorBox::Channel channel) {
    switch (channel) {
    case ColorBox::Channel::red:
        return c.r;
    case ColorBox::Channel::green:
        return c.g;
    case ColorBox::Channel::blue:
        return c.b;
    }
    return 0;
}

} // namespace

int ColorBox::range(Channel channel) const {
    if (colors.empty()) return 0;
    // Starting from the opposite extremes lets the first colour set both; without the empty check
    // above, the result would be -255.
    int low = 255, high = 0;
    for (const RGBColor& c : colors) {
        int v = channelOf(c, channel);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return high - low;
}

ColorBox::Channel ColorBox::widestChannel() const {
    const int r = range(Channel::red), g = range(Channel::green), b = range(Channel::blue);
    if (r >= g && r >= b) return Channel::red;
    if (g >= b && g >= r) return Channel::green;
    return Channel::blue;
}

int ColorBox::largestRange() const {
    return std::max({range(Channel::red), range(Channel::green), range(Channel::blue)});
}

std::pair<ColorBox, ColorBox> ColorBox::split() const {
    if (colors.size() < 2) return {*this, ColorBox{}};
    const Channel channel = widestChannel();
    // A stable counting sort on the one channel: the order a stable comparison sort gives, in
    // two passes over the colours.
    std::array<std::size_t, 257> start{};
    // Counts go one slot up, so after the running sum start[v] is the number of colours below v,
    // the first free place for v. Values 5, 3, 5 give start[3] = 0 and start[5] = 1, and land at
    // places 1, 0, 2. Value 255 needs the 257th slot.
    for (const RGBColor& c : colors)
        ++start[channelOf(c, channel) + 1u];
    for (std::size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];
    std::vector<RGBColor> sorted(colors.size());
    for (const RGBColor& c : colors)
        sorted[start[channelOf(c, channel)]++] = c;
    // Five colours split into 2 and 3; with at least two, neither half is empty.
    const auto half = static_cast<std::ptrdiff_t>(sorted.size() / 2);
    ColorBox lower{std::vector<RGBColor>(sorted.begin(), sorted.begin() + half)};
    ColorBox upper{std::vector<RGBColor>(sorted.begin() + half, sorted.end())};
    return {std::move(lower), std::move(upper)};
}

RGBColor ColorBox::average() const {
    if (colors.empty()) return {};
    uint64_t r = 0, g = 0, b = 0;
    for (const RGBColor& c : colors) {
        r += c.r;
        g += c.g;
        b += c.b;
    }
    const uint64_t n = colors.size();
    return {static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n), static_cast<uint8_t>(b / n)};
}

} // namespace movlark
