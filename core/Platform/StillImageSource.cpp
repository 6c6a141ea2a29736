#include "Platform/StillImageSource.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/ImageCodec.hpp"

#include <turbojpeg.h>

#include <memory>

namespace movlark {

namespace {
struct TurboJPEGDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Whether the segments from the start of the file up to the first scan are whole: each a marker
// (0xFF, a code) and, but for the few that stand alone, a length that fits the file, with a frame
// header before the scan. The codec would skip bytes that are no marker looking for the next
// one, through the whole file when it is garbage; here the first bad segment ends the look.
bool headerSegmentsIntact(std::span<const uint8_t> bytes) {
    constexpr std::size_t kSegmentsBetweenChecks = std::size_t{1} << 16;
    bool sawFrame = false;
    std::size_t position = 2; // after the start-of-image marker
    for (std::size_t segments = 1;; ++segments) {
        if (segments % kSegmentsBetweenChecks == 0) CurrentTask::checkCancelled();
        if (position >= bytes.size() || bytes[position] != 0xFF) return false;
        while (position < bytes.size() && bytes[position] == 0xFF)
            ++position; // fill bytes before the code
        if (position >= bytes.size()) return false;
        const uint8_t code = bytes[position++];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue; // stand alone
        if (code == 0x00 || code == 0xD8 || code == 0xD9) return false;
        if (bytes.size() - position < 2) return false;
        const std::size_t length = std::size_t{bytes[position]} << 8 | bytes[position + 1];
        if (length < 2 || bytes.size() - position < length) return false;
        if (code == 0xDA) return sawFrame; // the first scan: the header is complete
        // Start-of-frame codes: 0xC0…0xCF but for the table (0xC4, 0xCC) and reserved (0xC8) ones.
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) sawFrame = true;
        position += length;
    }
}

} // namespace

bool StillImageSource::hasJPEGSignature(std::span<const uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

StillImageSource::StillImageSource(std::span<const uint8_t> bytes, const Options& options, std::int64_t width,
                                   std::int64_t height)
    : bytes_(bytes), options_(options), width_(width), height_(height) {}

std::unique_ptr<StillImageSource> StillImageSource::openJPEG(std::span<const uint8_t> bytes,
                                                             const Options& options) {
    if (!hasJPEGSignature(bytes) || !headerSegmentsIntact(bytes)) return nullptr;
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
