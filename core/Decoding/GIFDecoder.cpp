#include "Decoding/GIFDecoder.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/FileContents.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace movlark {

GIFDecoder::DecodingError::DecodingError(Kind kind, std::string path, int64_t frameCount,
                                         std::string description)
    : kind_(kind), path_(std::move(path)), frameCount_(frameCount), description_(std::move(description)) {}

GIFDecoder::DecodingError GIFDecoder::DecodingError::fileNotFound(std::string path) {
    std::string description = "File not found: " + path;
    return DecodingError(Kind::fileNotFound, std::move(path), 0, std::move(description));
}
GIFDecoder::DecodingError GIFDecoder::DecodingError::tooManyFrames(int64_t count) {
    // The walk of the file stops at the first frame past the maximum, so how many more there
    // are is not known: a count just past it says "more than".
    const std::string counted =
        count == maxFrameCount + 1 ? "more than " + std::to_string(maxFrameCount) : std::to_string(count);
    return DecodingError(Kind::tooManyFrames, {}, count,
                         "GIF has too many frames (" + counted + "). Maximum allowed is " +
                             std::to_string(maxFrameCount) + ".");
}
GIFDecoder::DecodingError GIFDecoder::DecodingError::invalidData() {
    return DecodingError(Kind::invalidData, {}, 0, "Could not read GIF data.");
}
GIFDecoder::DecodingError GIFDecoder::DecodingError::noFrames() {
    return DecodingError(Kind::noFrames, {}, 0, "GIF has no frames.");
}

namespace {

bool positive(const std::optional<double>& value) {
    return value && *value > 0;
}

} // namespace

double GIFDecoder::delayFor(const std::optional<AnimatedImageProperties>& properties) {
    if (!properties) return defaultDelay;
    if (positive(properties->gifUnclampedDelaySeconds)) return *properties->gifUnclampedDelaySeconds;
    if (positive(properties->gifDelaySeconds)) return *properties->gifDelaySeconds;
    if (positive(properties->frameDelaySeconds)) return *properties->frameDelaySeconds;
    return defaultDelay;
}

GIFFile GIFDecoder::decode(const std::filesystem::path& url) {
    return decode(url, Options{});
}

GIFFile GIFDecoder::decode(std::span<const uint8_t> bytes) {
    return decode(bytes, Options{});
}

GIFFile GIFDecoder::decode(const std::filesystem::path& url, const Options& options) {
    // A loop of links is no missing file: the read below names the system's reason.
    if (isMissing(url)) throw DecodingError::fileNotFound(url.string());
    std::shared_ptr<FileContents> contents;
    try {
        // The signature first: a large file of another kind is refused after one small read,
        // not after reading (and holding) all of it. A large file is mapped: opening it touches
        // only the blocks the source walks, so a file damaged early is refused at once.
        contents = std::make_shared<FileContents>(FileContents::read(
            url, maximumFileBytes, FileHeadCheck{AnimatedImageSource::kSignatureBytes, [](std::span<const uint8_t> head) {
                                                     if (!AnimatedImageSource::hasSignature(head))
                                                         throw DecodingError::invalidData();
                                                 }}));
    } catch (const FileReadError& failure) {
        // Gone since the check above, or no memory for it: the errors the caller knows. A pipe, a
        // device, a folder or an oversized file keeps its own reason.
        if (failure.code() == std::errc::no_such_file_or_directory)
            throw DecodingError::fileNotFound(url.string());
        if (failure.code() == std::errc::not_enough_memory) throw DecodingError::invalidData();
        throw;
    } catch (const std::bad_alloc&) {
        throw DecodingError::invalidData();
    }
    const std::span<const uint8_t> bytes = contents->bytes();
    return decodeOwned(std::move(contents), bytes, options);
}

GIFFile GIFDecoder::decode(std::span<const uint8_t> bytes, const Options& options) {
    std::shared_ptr<std::vector<uint8_t>> copy;
    try {
        copy = std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        throw DecodingError::invalidData();
    }
    const std::span<const uint8_t> held(*copy);
    return decodeOwned(std::move(copy), held, options);
}

GIFFile GIFDecoder::decodeOwned(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes,
                                const Options& options) {
    // The checks below keep every allocation within the file's declared sizes and the budget,
    // but memory may still run out (other work, a tight limit): that is a file we cannot open,
    // not a crash.
    try {
        return decodeWithinBudget(std::move(owner), bytes, options);
    } catch (const std::bad_alloc&) {
        throw DecodingError::invalidData();
    } catch (const std::length_error&) {
        throw DecodingError::invalidData();
    }
}

GIFFile GIFDecoder::decodeWithinBudget(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes,
                                       const Options& options) {
    const int64_t fileSize = static_cast<int64_t>(bytes.size());
    AnimatedImageSource::Options sourceOptions;
    sourceOptions.memoryBudgetBytes = options.memoryBudgetBytes;
    // A file of more images is refused below: the source's walk stops at the first one past.
    sourceOptions.maxImages = static_cast<std::size_t>(maxFrameCount);
    std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(bytes, sourceOptions);
    if (!source) throw DecodingError::invalidData();

    const std::size_t count = source->count();
    if (count < 1) throw DecodingError::noFrames();
    if (count > static_cast<std::size_t>(maxFrameCount))
        throw DecodingError::tooManyFrames(static_cast<int64_t>(count));

    // Frames are decoded one at a time on demand, so memory no longer grows with their number:
    // what is refused is one picture, or one image's work, beyond the budget. A few bytes can
    // declare a huge picture, and compressed data can stand for millions of pixels that never
    // reach the canvas (an image far wider than it); both are known before decoding.
    std::optional<uint64_t> canvasBytes = source->canvasByteCount();
    uint64_t imageWork = 0;
    if (!source->withinPictureLimit() || !canvasBytes || *canvasBytes > options.memoryBudgetBytes ||
        __builtin_mul_overflow(source->largestImagePixelCount(), uint64_t{Image::kBytesPerPixel},
                               &imageWork) ||
        imageWork > options.memoryBudgetBytes)
        throw DecodingError::invalidData();
    uint64_t canvasWork = 0;
    if (__builtin_mul_overflow(*canvasBytes / Image::kBytesPerPixel, uint64_t{2} * count, &canvasWork))
        canvasWork = UINT64_MAX;
    if (source->decodedPixelCount() > std::max(options.fileWorkPixels, canvasWork))
        throw DecodingError::invalidData();

    std::vector<double> delays;
    delays.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        delays.push_back(delayFor(source->propertiesAt(i)));

    auto frames = std::make_shared<DecodedFrames>(std::move(owner), std::move(source), std::move(delays), options.frames);
    Image first = frames->open();
    if (!first) throw DecodingError::noFrames();

    GIFFile file;
    file.pixelWidth = first.width();
    file.pixelHeight = first.height();
    file.frames = FrameList(std::shared_ptr<const FrameSource>(std::move(frames)));
    file.fileSize = fileSize;
    return file;
}

} // namespace movlark
