#include "Encoding/Muxing/VarianceCutPalette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

double totalError(const std::vector<RGBColor> &samples,
                  const std::vector<RGBColor> &palette) {
  double error = 0;
  for (const RGBColor &s : samples) {
    int best = -1;
    for (const RGBColor &p : palette) {
      const int dr = s.r - p.r, dg = s.g - p.g, db = s.b - p.b;
      const int d = dr * dr + dg * dg + db * db;
      if (best < 0 || d < best)
        best = d;
    }
    error += best;
  }
  return error;
}

TEST(VarianceCutPalette, FewColoursComeBackExactly) {
  const std::vector<RGBColor> samples = {
      {9, 9, 9}, {1, 2, 3}, {9, 9, 9}, {200, 0, 0}};
  EXPECT_EQ(VarianceCutPalette::build(samples, 3),
            (std::vector<RGBColor>{{1, 2, 3}, {9, 9, 9}, {200, 0, 0}}));
  EXPECT_TRUE(VarianceCutPalette::build({}, 256).empty());
  EXPECT_TRUE(VarianceCutPalette::build(samples, 0).empty());
}

// Entries go where the pixels are: with two entries, one is the mean of a dense
// cluster and the other serves the sparse outliers that span a wider range.
TEST(VarianceCutPalette, FollowsThePixelsNotTheRange) {
  std::vector<RGBColor> samples;
  for (int i = 0; i < 1000; ++i)
    samples.push_back({static_cast<uint8_t>(100 + i % 3), 50, 50});
  for (int i = 0; i < 10; ++i)
    samples.push_back({255, static_cast<uint8_t>(i * 25), 0});
  const auto two = VarianceCutPalette::build(samples, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(std::find(two.begin(), two.end(), RGBColor{101, 50, 50}),
            two.end());
}

// On a smooth ramp with more colours than entries the error falls as entries
// are added, the palette never exceeds the limit, and the same samples give the
// same palette.
TEST(VarianceCutPalette, ErrorFallsWithMoreEntries) {
  std::vector<RGBColor> samples;
  for (int i = 0; i < 4096; ++i)
    samples.push_back({static_cast<uint8_t>(i % 256),
                       static_cast<uint8_t>((i / 16) % 256),
                       static_cast<uint8_t>((i * 7) % 256)});
  double previous = 1e300;
  for (std::size_t size : {2u, 16u, 64u, 256u}) {
    SCOPED_TRACE(size);
    const auto palette = VarianceCutPalette::build(samples, size);
    EXPECT_EQ(palette.size(), size);
    const double error = totalError(samples, palette);
    EXPECT_LT(error, previous);
    previous = error;
    EXPECT_EQ(VarianceCutPalette::build(samples, size), palette);
  }
}

} // namespace
} // namespace movlark
