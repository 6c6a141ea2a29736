#pragma once

#include "Platform/AnimatedImageSource.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace movlark {

// A JPEG: one image, the size its frame header states, decoded by the still-image codec.
class StillImageSource final : public AnimatedImageSource {
public:
    static bool hasJPEGSignature(std::span<const uint8_t> bytes);
    // Null when the JPEG header does not parse.
    static std::unique_ptr<StillImageSource> openJPEG(std::span<const uint8_t> bytes, const Options& options);

    AnimatedImageFormat format() const override { return AnimatedImageFormat::jpeg; }
    std::int64_t canvasWidth() const override { return width_; }
    std::int64_t canvasHeight() const override { return height_; }
    std::size_t count() const override { return 1; }
    Image imageAt(std::size_t index) override;
    std::optional<AnimatedImageProperties> propertiesAt(std::size_t index) const override;

private:
    StillImageSource(std::span<const uint8_t> bytes, const Options& options, std::int64_t width,
                     std::int64_t height);

    std::span<const uint8_t> bytes_;
    Options options_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
};

} // namespace movlark
