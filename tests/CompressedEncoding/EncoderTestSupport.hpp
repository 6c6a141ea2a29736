#pragma once

#include "Encoding/CompressedFrameStore.hpp"
#include "Platform/ImageCodec.hpp"
#include "Types/Image.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace movlark::test {

using Bytes = std::vector<uint8_t>;
using RGB = std::array<uint8_t, 3>;

// An opaque picture in one colour (exact through PNG and through a GIF table).
inline Image solidImage(RGB rgb, int width = 16, int height = 12) {
    return solidBGRA(width, height, {rgb[2], rgb[1], rgb[0], 255});
}

inline Bytes pngBlob(RGB rgb, int width = 16, int height = 12) {
    auto png = ImageCodec::encodePNG(solidImage(rgb, width, height));
    EXPECT_TRUE(png.has_value());
    return png.value_or(Bytes{});
}

// Colours far enough apart that no two count as the same frame.
inline RGB distinctColor(int i) {
    static constexpr RGB colors[] = {{230, 40, 40},  {40, 180, 70},  {40, 90, 230},  {230, 200, 20},
                                     {200, 70, 200}, {20, 200, 200}, {230, 130, 20}, {128, 128, 128}};
    return colors[i % 8];
}

// A store over blobs in memory that counts its reads and can fail one of them: the n-th read of
// blob `failIndex` throws.
class ScriptedStore : public CompressedFrameStore {
public:
    explicit ScriptedStore(std::vector<Bytes> blobs) : blobs_(std::move(blobs)) {}

    int64_t count() const override { return static_cast<int64_t>(blobs_.size()); }
    std::vector<uint8_t> data(int64_t index) const override {
        ++reads;
        if (index == failIndex && ++readsOfFailIndex == failOnRead) throw std::runtime_error("disk on fire");
        return blobs_.at(static_cast<std::size_t>(index));
    }

    int64_t failIndex = -1;
    int failOnRead = 1;
    mutable std::atomic<int> reads{0};

private:
    std::vector<Bytes> blobs_;
    mutable int readsOfFailIndex = 0;
};

} // namespace movlark::test
