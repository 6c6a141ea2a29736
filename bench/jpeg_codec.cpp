// TurboJPEG encode and decode of one 1280x800 frame at quality 0.85: the per-frame cost of
// keeping a recording as JPEG blobs and reading them back for encoding.
#include "Platform/ImageCodec.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr double kQuality = 0.85;

// Screen-like content: smooth gradients with sharp-edged blocks and some deterministic noise,
// so the encoder sees both flat areas and detail.
movlark::Image makeFrame() {
    // Widening before the multiplication keeps the size computation in size_t; the buffer holds
    // 1280 * 800 * 4 = 4,096,000 bytes.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same noise on
            // every call, so both benchmarks work on identical pixels.
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the noise runs from -8 to 7.
            int noise = static_cast<int>(seed >> 28) - 8;
            // Cells are 64 x 48 pixels, and those whose column plus row divides by 3 are blocks:
            // (0,0), (3,0) and (2,1), but not (1,0).
            bool block = ((x / 64) + (y / 48)) % 3 == 0;
            auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
            // The addition binds tighter than the conditional, so noise reaches the gradients
            // alone and blocks stay flat. Clamping matters at the edges: x = 1279 gives 254, and
            // noise of 7 makes 261, stored as 255.
            p[0] = clamp(block ? 230 : x * 255 / kWidth + noise);
            p[1] = clamp(block ? 240 : y * 255 / kHeight + noise);
            p[2] = clamp(block ? 245 : static_cast<int>(128 + 100 * std::sin((x + y) / 40.0)) + noise);
            p[3] = 255;
        }
    return movlark::Image::adopt(kWidth, kHeight, std::move(pixels));
}

void BM_JPEGEncode(benchmark::State& state) {
    const movlark::Image frame = makeFrame();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto jpeg = movlark::ImageCodec::encodeJPEG(frame, kQuality, movlark::ImageCodec::JPEGChroma::full444);
        if (!jpeg) {
            state.SkipWithError("encode failed");
            break;
        }
        bytes = jpeg->size();
        benchmark::DoNotOptimize(jpeg->data());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JPEGEncode)->Unit(benchmark::kMillisecond);

void BM_JPEGDecode(benchmark::State& state) {
    // Encoded once ahead of the loop, so the timing covers decoding alone.
    const auto jpeg = movlark::ImageCodec::encodeJPEG(makeFrame(), kQuality, movlark::ImageCodec::JPEGChroma::full444);
    if (!jpeg) {
        state.SkipWithError("encode failed");
        return;
    }
    for (auto _ : state) {
        movlark::Image image = movlark::ImageCodec::decodeFirstImage(*jpeg);
        if (!image) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image.bytes());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JPEGDecode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
