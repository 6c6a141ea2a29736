#include "Platform/StillImageSource.hpp"

#include "Platform/ImageCodec.hpp"

#include <turbojpeg.h>

#include <memory>

namespace movlark {

namespace {
struct TurboJPEGDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
} // namespace

bool StillImageSource::hasJPEGSignature(std::span<const uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

StillImageSource::StillImageSource(std::span<const uint8_t> bytes, const Options& options, std::int64_t width,
                                   std::int64_t height)
    : bytes_(bytes), options_(options), width_(width), height_(height) {}

std::unique_ptr<StillImageSource> StillImageSource::openJPEG(std::span<const uint8_t> bytes,
                                                             const Options& options) {
    if (!hasJPEGSignature(bytes)) return nullptr;
    std::unique_ptr<void, TurboJPEGDeleter> handle(tjInitDecompress());
    if (!handle) return nullptr;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                            &height, &subsampling, &colorspace) != 0 ||
        width <= 0 || height <= 0)
        return nullptr;
    return std::unique_ptr<StillImageSource>(new StillImageSource(bytes, options, width, height));
}

Image StillImageSource::imageAt(std::size_t index) {
    if (index != 0 || !canAllocateCanvas(width_, height_, options_.memoryBudgetBytes)) return {};
    return ImageCodec::decodeFirstImage(bytes_);
}

std::optional<AnimatedImageProperties> StillImageSource::propertiesAt(std::size_t index) const {
    if (index != 0) return std::nullopt;
    return AnimatedImageProperties{};
}

} // namespace movlark
