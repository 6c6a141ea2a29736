#include "Encoding/Muxing/VarianceCutPalette.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace movlark::VarianceCutPalette {

namespace {

struct Entry {
  std::array<uint8_t, 3> channels; // r, g, b
  uint32_t count;
};

// A run of histogram entries with its weighted statistics.
struct Box {
  std::size_t begin = 0, end = 0;
  double error =
      0;        // total squared error around the mean, over the three channels
  int axis = 0; // channel of the largest variance
};

void measure(const std::vector<Entry> &entries, Box &box) {
  double n = 0;
  std::array<double, 3> sum{}, squares{};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    const Entry &e = entries[i];
    n += e.count;
    for (int a = 0; a < 3; ++a) {
      const double v = e.channels[static_cast<std::size_t>(a)];
      sum[static_cast<std::size_t>(a)] += v * e.count;
      squares[static_cast<std::size_t>(a)] += v * v * e.count;
    }
  }
  box.error = 0;
  box.axis = 0;
  double widest = -1;
  for (int a = 0; a < 3; ++a) {
    const auto k = static_cast<std::size_t>(a);
    const double spread = squares[k] - sum[k] * sum[k] / n;
    box.error += spread;
    if (spread > widest) {
      widest = spread;
      box.axis = a;
    }
  }
  if (box.end - box.begin < 2)
    box.error = 0;
}

// Where to cut a box sorted along `axis`: between two different values of that
// channel, at the place that leaves the smallest total squared error in the two
// halves (over all three channels), found with running sums in one pass.
std::size_t bestCut(const std::vector<Entry> &entries, const Box &box,
                    std::size_t axis) {
  double n = 0;
  std::array<double, 3> sum{}, squares{};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    n += entries[i].count;
    for (std::size_t a = 0; a < 3; ++a) {
      const double v = entries[i].channels[a];
      sum[a] += v * entries[i].count;
      squares[a] += v * v * entries[i].count;
    }
  }
  double leftN = 0;
  std::array<double, 3> leftSum{}, leftSquares{};
  std::size_t best = box.begin + 1;
  double bestError = -1;
  for (std::size_t cut = box.begin + 1; cut < box.end; ++cut) {
    const Entry &moved = entries[cut - 1];
    leftN += moved.count;
    for (std::size_t a = 0; a < 3; ++a) {
      const double v = moved.channels[a];
      leftSum[a] += v * moved.count;
      leftSquares[a] += v * v * moved.count;
    }
    if (entries[cut].channels[axis] == moved.channels[axis])
      continue;
    const double rightN = n - leftN;
    double error = 0;
    for (std::size_t a = 0; a < 3; ++a) {
      const double rightSum = sum[a] - leftSum[a];
      error += leftSquares[a] - leftSum[a] * leftSum[a] / leftN;
      error += (squares[a] - leftSquares[a]) - rightSum * rightSum / rightN;
    }
    if (bestError < 0 || error < bestError) {
      bestError = error;
      best = cut;
    }
  }
  return best;
}

RGBColor mean(const std::vector<Entry> &entries, const Box &box) {
  double n = 0;
  std::array<double, 3> sum{};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    n += entries[i].count;
    for (std::size_t a = 0; a < 3; ++a)
      sum[a] += double(entries[i].channels[a]) * entries[i].count;
  }
  auto channel = [&](std::size_t a) {
    return static_cast<uint8_t>(std::clamp(std::lround(sum[a] / n), 0L, 255L));
  };
  return {channel(0), channel(1), channel(2)};
}

} // namespace

std::vector<RGBColor> build(const std::vector<RGBColor> &samples,
                            std::size_t maxColors) {
  if (samples.empty() || maxColors == 0)
    return {};

  // Histogram, in colour order (which also makes every later step
  // deterministic).
  std::vector<uint32_t> keys;
  keys.reserve(samples.size());
  for (const RGBColor &c : samples)
    keys.push_back(c.packed());
  std::sort(keys.begin(), keys.end());
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i;
    while (j < keys.size() && keys[j] == keys[i])
      ++j;
    entries.push_back(
        {{static_cast<uint8_t>(keys[i] >> 16),
          static_cast<uint8_t>(keys[i] >> 8), static_cast<uint8_t>(keys[i])},
         static_cast<uint32_t>(j - i)});
    i = j;
  }
  if (entries.size() <= maxColors) {
    std::vector<RGBColor> exact;
    exact.reserve(entries.size());
    for (const Entry &e : entries)
      exact.push_back({e.channels[0], e.channels[1], e.channels[2]});
    return exact;
  }

  std::vector<Box> boxes{{0, entries.size()}};
  measure(entries, boxes.front());
  while (boxes.size() < maxColors) {
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < boxes.size(); ++i)
      if (boxes[i].error > boxes[chosen].error)
        chosen = i;
    const Box box = boxes[chosen];
    if (box.error <= 0)
      break;

    const auto axis = static_cast<std::size_t>(box.axis);
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(box.begin),
              entries.begin() + static_cast<std::ptrdiff_t>(box.end),
              [axis](const Entry &a, const Entry &b) {
                if (a.channels[axis] != b.channels[axis])
                  return a.channels[axis] < b.channels[axis];
                return a.channels < b.channels;
              });
    const std::size_t cut = bestCut(entries, box, axis);
    Box lower{box.begin, cut}, upper{cut, box.end};
    measure(entries, lower);
    measure(entries, upper);
    boxes[chosen] = lower;
    boxes.push_back(upper);
  }

  std::vector<RGBColor> palette;
  palette.reserve(boxes.size());
  for (const Box &box : boxes)
    palette.push_back(mean(entries, box));
  return palette;
}

} // namespace movlark::VarianceCutPalette
