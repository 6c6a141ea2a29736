#pragma once

#include "Capture/GrayImage.hpp"

#include <vector>

namespace movlark {

// Summed-area tables of a gray image and of its squares, so the sum and sum of squares of any
// block come from four reads. Both tables are (width + 1) × (height + 1), row-major, with a
// leading row and column of zeros: entry (y + 1, x + 1) covers rows 0...y and columns 0...x.
struct IntegralImage {
    int width = 0;
    int height = 0;
    std::vector<double> sums;
    std::vector<double> squareSums;

    explicit IntegralImage(const GrayImage& gray);

    // The block with top-left (x, y) and size w × h, which must lie inside the image.
    double blockSum(int x, int y, int w, int h) const { return block(sums, x, y, w, h); }
    double blockSquareSum(int x, int y, int w, int h) const { return block(squareSums, x, y, w, h); }

private:
    double block(const std::vector<double>& table, int x, int y, int w, int h) const {
        const std::size_t stride = static_cast<std::size_t>(width) + 1;
        const std::size_t top = static_cast<std::size_t>(y) * stride,
                          bottom = static_cast<std::size_t>(y + h) * stride;
        return table[bottom + x + w] - table[top + x + w] - table[bottom + x] + table[top + x];
    }
};

} // namespace movlark
