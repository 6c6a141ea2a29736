// Cost of the whole-picture similarity test that deduplication, idle handling and the encoders'
// keep pass run once per frame. Repeated captures are byte for byte equal, so most rows are
// settled by memcmp; only rows that differ at all are examined per colour byte, the dearest case
// being noise in every row. Target: under a millisecond of CPU for a 1920 × 1080 pair of equal or
// nearly equal captures, and a few milliseconds for noise everywhere, so a 60 fps recording is compared
// faster than real time. Read "items_per_second" as frame pairs per second (CPU time).
//
// Measured on the development VM (-O2, shared with other builds), CPU time per 1920 × 1080 pair:
// alike 0.3 ms, a change near the end 0.35 ms, noise everywhere 1.8 ms.
#include "Types/PictureComparison.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace movlark;

enum class Change { none, nearTheEnd, noiseEverywhere };

Image picture(int width, int height, Change change) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = uint8_t(x * 3), p[1] = uint8_t(y * 2), p[2] = uint8_t(x ^ y), p[3] = 255;
        }
    if (change == Change::nearTheEnd) {
        // One typed character's worth of pixels in the last text line.
        for (int dy = 0; dy < 7; ++dy)
            pixels[(static_cast<std::size_t>(height - 10 + dy) * width + width / 2) * 4 + 1] ^= 0x80;
    } else if (change == Change::noiseEverywhere) {
        // A small difference in every pixel, within the tolerance: every row takes the slow path.
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            pixels[i] = uint8_t(pixels[i] ^ 1);
    }
    return Image::adopt(width, height, std::move(pixels));
}

void comparePair(benchmark::State& state, Change change) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const Image a = picture(width, height, Change::none);
    const Image b = picture(width, height, change);
    for (auto _ : state)
        benchmark::DoNotOptimize(picturesLookAlike(a, b, 10));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(width) * height * 4 * 2);
}

void BM_AlikePair(benchmark::State& state) {
    comparePair(state, Change::none);
}
void BM_ChangeNearTheEnd(benchmark::State& state) {
    comparePair(state, Change::nearTheEnd);
}
void BM_NoiseEverywhere(benchmark::State& state) {
    comparePair(state, Change::noiseEverywhere);
}

BENCHMARK(BM_AlikePair)->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(BM_ChangeNearTheEnd)->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(BM_NoiseEverywhere)->Args({1280, 720})->Args({1920, 1080});

} // namespace

BENCHMARK_MAIN();
