// Files made to cost the decoder as much time as they can for their size, each under 10 MB; every
// one must be decoded or refused within 2 s (release build). Each case runs once: real time is
// the answer, and `result` says whether it decoded (1) or was refused (0).
//
//   build/release/bench/hostile_decode
//
// - webp_frames/N: an animated WebP of N 1×1 frames (40 bytes each), up to 10 MB;
// - gif_lzw/N: N images of 8192 × 8192 of one colour on a 1 × 8192 screen, LZW-coded as tightly
//   as the format allows (about 1500 pixels a byte): every row lands on the screen, so every
//   pixel is expanded; the budget lets 8 of them through;
// - gif_canvas/N: a 8192 × 8192 screen with N one-pixel images: the compositing and copying of
//   full canvases, up to the budget's 8.
#include "Decoding/GIFDecoder.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

void putU16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putU32(std::vector<uint8_t>& out, unsigned value) {
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

std::vector<uint8_t> webpAnimation(unsigned frames) {
    const uint8_t lossless[] = {0x2F, 0, 0, 0, 0, 0x88, 0x88, 0x08}; // 1×1, all zero
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    putU32(out, 4 + (8 + 10) + (8 + 6) + frames * (8 + 16 + 8 + sizeof lossless));
    out.insert(out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'});
    putU32(out, 10);
    out.insert(out.end(), {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}); // animated, 1×1 canvas
    out.insert(out.end(), {'A', 'N', 'I', 'M'});
    putU32(out, 6);
    out.insert(out.end(), 6, 0);
    for (unsigned i = 0; i < frames; ++i) {
        out.insert(out.end(), {'A', 'N', 'M', 'F'});
        putU32(out, 16 + 8 + sizeof lossless);
        out.insert(out.end(), 12, 0);
        out.insert(out.end(), {100, 0, 0, 0});
        out.insert(out.end(), {'V', 'P', '8', 'L'});
        putU32(out, sizeof lossless);
        out.insert(out.end(), std::begin(lossless), std::end(lossless));
    }
    return out;
}

// The LZW data of `pixels` zeros with a minimum code size of 2, coded greedily (each code the
// longest run in the table), clearing when the table is full.
std::vector<uint8_t> solidLZW(uint64_t pixels) {
    constexpr int kClear = 4, kEnd = 5, kMaxCode = 4095;
    std::vector<uint8_t> packed;
    uint32_t buffer = 0;
    int bits = 0, width = 3, next = kEnd + 1;
    auto emit = [&](int code) {
        buffer |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<uint8_t>(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
        if (next >= (1 << width) && code <= kMaxCode && width < 12) ++width;
    };
    std::array<int, 4096> extended{}; // code of "string of `code` + one more zero", 0 if none
    emit(kClear);
    int current = 0;
    for (uint64_t i = 1; i < pixels; ++i) {
        if (extended[current] != 0) {
            current = extended[current];
            continue;
        }
        emit(current);
        if (next >= kMaxCode) {
            emit(kClear);
            next = kEnd + 1;
            width = 3;
            extended.fill(0);
        } else {
            extended[current] = next++;
        }
        current = 0;
    }
    emit(current);
    emit(kEnd);
    if (bits > 0) packed.push_back(static_cast<uint8_t>(buffer & 0xFF));
    return packed;
}

std::vector<uint8_t> gif(unsigned screenWidth, unsigned screenHeight, unsigned images, unsigned imageWidth,
                         unsigned imageHeight) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    putU16(out, screenWidth);
    putU16(out, screenHeight);
    out.insert(out.end(), {0x81, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0}); // four colours
    const std::vector<uint8_t> data = solidLZW(uint64_t{imageWidth} * imageHeight);
    for (unsigned i = 0; i < images; ++i) {
        out.insert(out.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});
        out.push_back(0x2C);
        putU16(out, 0);
        putU16(out, 0);
        putU16(out, imageWidth);
        putU16(out, imageHeight);
        out.push_back(0);
        out.push_back(2);
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

void decodeOnce(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    double decoded = 0;
    for (auto _ : state) {
        try {
            // Frames decode on demand: every one is read, as a viewer playing the file would.
            movlark::GIFFile file = movlark::GIFDecoder::decode(std::span<const uint8_t>(bytes));
            for (std::size_t i = 0; i < file.frameCount(); ++i)
                benchmark::DoNotOptimize(file.frames.image(i).bytes());
            decoded = static_cast<double>(file.frameCount());
        } catch (const movlark::GIFDecoder::DecodingError&) {
            decoded = 0;
        }
    }
    state.counters["result"] = decoded > 0 ? 1 : 0;
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void webpFrames(benchmark::State& state) {
    decodeOnce(state, webpAnimation(static_cast<unsigned>(state.range(0))));
}
BENCHMARK(webpFrames)
    ->Arg(2000)
    ->Arg(100000)
    ->Arg(250000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void gifLZW(benchmark::State& state) {
    decodeOnce(state, gif(1, 8192, static_cast<unsigned>(state.range(0)), 8192, 8192));
}
BENCHMARK(gifLZW)->Arg(1)->Arg(8)->Arg(9)->Arg(200)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

void gifCanvas(benchmark::State& state) {
    decodeOnce(state, gif(8192, 8192, static_cast<unsigned>(state.range(0)), 1, 1));
}
BENCHMARK(gifCanvas)->Arg(1)->Arg(8)->Arg(9)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
