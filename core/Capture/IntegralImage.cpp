/*
 * Fills both summed-area tables in a single pass over the image. Each entry is the entry above it
 * plus the running sum of its own row.
 */
#include "Capture/IntegralImage.hpp"

namespace movlark {

IntegralImage::IntegralImage(const GrayImage& gray) : width(gray.width), height(gray.height) {
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    // The extra zero row and column let block() read at x = 0 or y = 0 without a special case.
    sums.assign(stride * (static_cast<std::size_t>(height) + 1), 0.0);
    squareSums.assign(sums.size(), 0.0);
    for (int y = 0; y < height; ++y) {
        double rowSum = 0, rowSquareSum = 0;
        for (int x = 0; x < width; ++x) {
            const double g = gray.at(x, y);
            rowSum += g;
            rowSquareSum += g * g;
            const std::size_t below = (static_cast<std::size_t>(y) + 1) * stride + x + 1;
            const std::size_t above = static_cast<std::size_t>(y) * stride + x + 1;
            sums[below] = sums[above] + rowSum;
            squareSums[below] = squareSums[above] + rowSquareSum;
        }
    }
}

} // namespace movlark
