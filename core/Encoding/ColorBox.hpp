#pragma once

#include "Encoding/RGBColor.hpp"

#include <utility>
#include <vector>

namespace movlark {

// One box of the median cut: a bag of colours (duplicates kept, so frequent colours weigh more).
struct ColorBox {
    enum class Channel { red, green, blue };

    std::vector<RGBColor> colors;

    // Maximum minus minimum of one channel over the colours; 0 for an empty box.
    int range(Channel channel) const;
    // Red when its range is at least green's and blue's; else green when at least blue's and
    // red's; else blue.
    Channel widestChannel() const;
    // The largest of the three ranges.
    int largestRange() const;
    // Orders the colours by the widest channel (stable) and cuts them in two: the lower half
    // gets n / 2 colours, the upper half the rest. A box of fewer than 2 colours gives itself
    // and an empty box.
    std::pair<ColorBox, ColorBox> split() const;
    // The average colour (each channel's sum divided by the count, rounded down); black when
    // empty.
    RGBColor average() const;
};

} // namespace movlark
