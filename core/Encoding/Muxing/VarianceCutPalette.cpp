#include "Encoding/Muxing/VarianceCutPalette.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace movlark::VarianceCutPalette {

namespace {

// One distinct colour of the histogram with its number of samples.
struct Entry {
  std::array<uint8_t, 3> channels; // r, g, b
  uint32_t count;
};

// Weighted counts, sums and sums of squares of the three channels. Kept as
// integers and turned into doubles only for the error terms: the values are
// exact either way, so the order in which entries are added never shows, and
// entries need no particular order inside a box.
struct Moments {
  uint64_t n = 0;
  std::array<uint64_t, 3> sum{}, squares{};

  void add(const Entry &e) {
    n += e.count;
    for (std::size_t a = 0; a < 3; ++a) {
      const uint64_t v = e.channels[a];
      sum[a] += v * e.count;
      squares[a] += v * v * e.count;
    }
  }
  void add(const Moments &m) {
    n += m.n;
    for (std::size_t a = 0; a < 3; ++a) {
      sum[a] += m.sum[a];
      squares[a] += m.squares[a];
    }
  }
  // The squared error around the mean along one channel.
  double spread(std::size_t a) const {
    const double s = static_cast<double>(sum[a]);
    return static_cast<double>(squares[a]) - s * s / static_cast<double>(n);
  }
};

// A run of histogram entries with its weighted statistics.
struct Box {
  std::size_t begin = 0, end = 0;
  double error =
      0;        // total squared error around the mean, over the three channels
  int axis = 0; // channel of the largest variance
  Moments moments; // of the box's entries, summed once when it is measured
};

void measure(const std::vector<Entry> &entries, Box &box) {
  Moments &m = box.moments;
  m = {};
  for (std::size_t i = box.begin; i < box.end; ++i)
    m.add(entries[i]);
  box.error = 0;
  box.axis = 0;
  double widest = -1;
  for (int a = 0; a < 3; ++a) {
    const double spread = m.spread(static_cast<std::size_t>(a));
    box.error += spread;
    if (spread > widest) {
      widest = spread;
      box.axis = a;
    }
  }
  if (box.end - box.begin < 2)
    box.error = 0;
}

// Where to cut a box across `axis`: the value v such that the entries below
// or at v go to the lower half, chosen between two different values of that
// channel where the two halves keep the smallest total squared error (over all
// three channels); the lowest such value on ties. The entries are counted into
// one bucket per channel value, so no sorting is needed: the halves are the
// same as cutting the box sorted along the axis.
int bestCutValue(const std::vector<Entry> &entries, const Box &box,
                 std::size_t axis) {
  std::array<Moments, 256> buckets{};
  for (std::size_t i = box.begin; i < box.end; ++i)
    buckets[entries[i].channels[axis]].add(entries[i]);
  const Moments &all = box.moments;
  Moments left;
  int best = -1;
  double bestError = -1;
  for (int v = 0; v < 256; ++v) {
    const Moments &bucket = buckets[static_cast<std::size_t>(v)];
    if (bucket.n == 0)
      continue;
    if (left.n > 0) {
      // A cut between the values so far and this one.
      const double leftN = static_cast<double>(left.n);
      const double rightN = static_cast<double>(all.n - left.n);
      double error = 0;
      for (std::size_t a = 0; a < 3; ++a) {
        const double leftSum = static_cast<double>(left.sum[a]);
        const double leftSquares = static_cast<double>(left.squares[a]);
        const double rightSum = static_cast<double>(all.sum[a] - left.sum[a]);
        error += leftSquares - leftSum * leftSum / leftN;
        error += static_cast<double>(all.squares[a] - left.squares[a]) -
                 rightSum * rightSum / rightN;
      }
      if (bestError < 0 || error < bestError) {
        bestError = error;
        // Entries up to the previous present value go below; no entry lies
        // between it and v, so v - 1 splits the same way.
        best = v - 1;
      }
    }
    left.add(bucket);
  }
  return best;
}

RGBColor mean(const Box &box) {
  const Moments &m = box.moments;
  auto channel = [&](std::size_t a) {
    return static_cast<uint8_t>(std::clamp(
        std::lround(static_cast<double>(m.sum[a]) / static_cast<double>(m.n)),
        0L, 255L));
  };
  return {channel(0), channel(1), channel(2)};
}

// The keys in ascending order: three stable counting passes, one per byte.
void radixSort(std::vector<uint32_t> &keys) {
  std::vector<uint32_t> scratch(keys.size());
  for (int shift = 0; shift < 24; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (uint32_t k : keys)
      ++start[((k >> shift) & 0xFF) + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
      start[i] += start[i - 1];
    for (uint32_t k : keys)
      scratch[start[(k >> shift) & 0xFF]++] = k;
    keys.swap(scratch);
  }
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
  radixSort(keys);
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
    const auto first = entries.begin() + static_cast<std::ptrdiff_t>(box.begin);
    const auto last = entries.begin() + static_cast<std::ptrdiff_t>(box.end);
    const int cutValue = bestCutValue(entries, box, axis);
    std::vector<Entry>::iterator middle;
    if (cutValue >= 0) {
      middle = std::partition(first, last, [&](const Entry &e) {
        return e.channels[axis] <= cutValue;
      });
    } else {
      // Every entry has the same value along the axis (which a positive error
      // rules out): the smallest colour alone goes below.
      std::iter_swap(first, std::min_element(first, last, [](const Entry &a, const Entry &b) {
                       return a.channels < b.channels;
                     }));
      middle = first + 1;
    }
    const std::size_t cut = box.begin + static_cast<std::size_t>(middle - first);
    Box lower{box.begin, cut}, upper{cut, box.end};
    measure(entries, lower);
    measure(entries, upper);
    boxes[chosen] = lower;
    boxes.push_back(upper);
  }

  std::vector<RGBColor> palette;
  palette.reserve(boxes.size());
  for (const Box &box : boxes)
    palette.push_back(mean(box));
  return palette;
}

} // namespace movlark::VarianceCutPalette
