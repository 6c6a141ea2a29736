/*
 * Chooses the decoder for an image by its leading bytes and holds the size arithmetic the format
 * sources share. hasSignature() runs the same tests that open() dispatches on, so bytes that
 * readFile() lets through reach one of the openers, which may still return null. Sizes come from
 * file headers, so their products are checked for overflow: pixel counts saturate,
 * canvasByteCount() gives none and canAllocateCanvas() refuses.
 */
#include "Platform/AnimatedImageSource.hpp"

#include "Foundation/FileBytes.hpp"
#include "Platform/APNGImageSource.hpp"
#include "Platform/GIFImageSource.hpp"
#include "Platform/StillImageSource.hpp"
#include "Platform/WebPImageSource.hpp"

#include <limits>

namespace movlark {

std::unique_ptr<AnimatedImageSource> AnimatedImageSource::open(std::span<const uint8_t> bytes) {
    return open(bytes, Options{});
}

std::unique_ptr<AnimatedImageSource> AnimatedImageSource::open(std::span<const uint8_t> bytes,
                                                               const Options& options) {
    // The first matching signature decides: a null from that format's opener is returned as it is,
    // and no later format is tried.
    if (GIFImageSource::hasSignature(bytes)) return GIFImageSource::open(bytes, options);
    if (APNGImageSource::hasSignature(bytes)) return APNGImageSource::open(bytes, options);
    if (WebPImageSource::hasSignature(bytes)) return WebPImageSource::open(bytes, options);
    if (StillImageSource::hasJPEGSignature(bytes)) return StillImageSource::openJPEG(bytes, options);
    return nullptr;
}

AnimatedImageSource::Options AnimatedImageSource::firstImageOnly() {
    Options options;
    options.maxImages = 1;
    return options;
}

bool AnimatedImageSource::hasSignature(std::span<const uint8_t> bytes) {
    return GIFImageSource::hasSignature(bytes) || APNGImageSource::hasSignature(bytes) ||
           WebPImageSource::hasSignature(bytes) || StillImageSource::hasJPEGSignature(bytes);
}

std::optional<FileContents> AnimatedImageSource::readFile(const std::filesystem::path& path,
                                                          std::uintmax_t maxBytes) {
    // Thrown by the head check to stop the read early. Its own type keeps it apart from
    // FileReadError; both end as no file, while other exceptions, such as std::bad_alloc, reach
    // the caller.
    struct NotAnImage {};
    try {
        return FileContents::read(path, maxBytes, FileHeadCheck{kSignatureBytes, [](std::span<const uint8_t> head) {
                                                                    if (!hasSignature(head)) throw NotAnImage{};
                                                                }});
    } catch (const FileReadError&) {
        return std::nullopt;
    } catch (const NotAnImage&) {
        return std::nullopt;
    }
}

bool AnimatedImageSource::canAllocateCanvas(std::int64_t width, std::int64_t height,
                                            std::uint64_t budgetBytes) {
    if (!PictureLimit::allows(width, height)) return false;
    // A row's byte count must fit in an int. Dividing the limit avoids a product that could itself
    // overflow; at 4 bytes per pixel the widest row that passes is 536870911 pixels.
    if (width > std::numeric_limits<int>::max() / Image::kBytesPerPixel) return false;
    if (height > std::numeric_limits<int>::max()) return false;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(width) * Image::kBytesPerPixel,
                               static_cast<std::uint64_t>(height), &bytes))
        return false;
    return bytes <= budgetBytes && bytes <= std::numeric_limits<std::size_t>::max();
}

std::uint64_t AnimatedImageSource::decodedPixelCount() const {
    std::uint64_t pixels = 0;
    // Tested before the casts below, which would turn a negative size into a huge unsigned one.
    if (canvasWidth() <= 0 || canvasHeight() <= 0) return 0;
    // A 1000 × 500 canvas with 20 images gives 10000000. On overflow the maximum is returned, so a
    // caller comparing against a limit never sees a small wrapped number.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(canvasWidth()),
                               static_cast<std::uint64_t>(canvasHeight()), &pixels) ||
        __builtin_mul_overflow(pixels, static_cast<std::uint64_t>(count()), &pixels))
        return std::numeric_limits<std::uint64_t>::max();
    return pixels;
}

std::uint64_t AnimatedImageSource::largestImagePixelCount() const {
    if (canvasWidth() <= 0 || canvasHeight() <= 0) return 0;
    std::uint64_t pixels = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(canvasWidth()),
                               static_cast<std::uint64_t>(canvasHeight()), &pixels))
        return std::numeric_limits<std::uint64_t>::max();
    return pixels;
}

std::optional<std::uint64_t> AnimatedImageSource::canvasByteCount() const {
    std::int64_t width = canvasWidth();
    std::int64_t height = canvasHeight();
    // Zero passes here and gives 0 bytes; only a negative size has no answer.
    if (width < 0 || height < 0) return std::nullopt;
    std::uint64_t area = 0;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), &area))
        return std::nullopt;
    if (__builtin_mul_overflow(area, std::uint64_t{4}, &bytes)) return std::nullopt;
    return bytes;
}

} // namespace movlark
