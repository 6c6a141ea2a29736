/*
 * Turns an animation file into a small set of scaled frames with matching delays. The frame size
 * and the keep-every-n-th step are worked out from the canvas before decoding, then a single pass
 * scales the kept frames and folds the time of the others into them. A null result covers refusal,
 * cancellation and too few frames alike.
 */
#include "Library/HoverFrameDecoder.hpp"

#include "Decoding/GIFDecoder.hpp"
#include "Library/ThumbnailFit.hpp"
#include "Platform/AnimatedImageSource.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/FileContents.hpp"
#include "Processing/ResolutionScaler.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <vector>

namespace movlark::HoverFrameDecoder {

// Looks at the name only, so a still PNG passes here and is turned away by the frame count in
// decode(). The unsigned char matters, as tolower is undefined for negative values.
bool isAnimatable(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".gif" || extension == ".webp" || extension == ".png";
}

std::shared_ptr<const HoverFrames> decode(const std::filesystem::path& file, int maxSide,
                                          std::stop_token stop, std::uint64_t budgetBytes) {
    if (maxSide <= 0 || stop.stop_requested()) return nullptr;
    const std::optional<FileContents> bytes = AnimatedImageSource::readFile(file, kMaxFileBytes);
    if (!bytes) return nullptr;
    std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(*bytes);
    if (!source || source->count() < 2 || !source->withinPictureLimit()) return nullptr;

    const ResolutionScaler scaler(thumbnailFitWidth(source->canvasWidth(), source->canvasHeight(), maxSide));
    // The size every frame will have once scaled, known before any is decoded, so the step is
    // fixed up front and the kept frames are spread evenly over the whole animation.
    int scaledWidth = static_cast<int>(source->canvasWidth());
    int scaledHeight = static_cast<int>(source->canvasHeight());
    if (auto size = scaler.scaledSize(scaledWidth, scaledHeight)) std::tie(scaledWidth, scaledHeight) = *size;
    const std::uint64_t frameBytes =
        std::uint64_t(std::max(scaledWidth, 1)) * std::uint64_t(std::max(scaledHeight, 1)) * 4;
    const std::uint64_t total = frameBytes * source->count();
    // Rounds up. Frames of 200 by 100 take 80,000 bytes, so 300 of them need 24,000,000; against
    // 8,388,608 the step is 3, keeping 100 frames in 8,000,000 bytes. A zero budget means no limit
    // and also avoids the division.
    const std::size_t step = budgetBytes == 0 || total <= budgetBytes
                                 ? 1
                                 : static_cast<std::size_t>((total + budgetBytes - 1) / budgetBytes);

    auto frames = std::make_shared<HoverFrames>();
    for (std::size_t index = 0; index < source->count(); ++index) {
        if (stop.stop_requested()) return nullptr;
        const double delay = GIFDecoder::delayFor(source->propertiesAt(index));
        // Frames are composited in order, so every one is decoded even when only some are kept.
        Image image = source->imageAt(index);
        if (image && index % step == 0) {
            image = scaler.scale(image);
            frames->bytes += image.byteCount();
            frames->images.push_back(std::move(image));
            frames->delays.push_back(delay);
        } else if (!frames->delays.empty()) {
            // Keeps the playing time unchanged: at step 3 with delays of 0.1 s, each kept frame
            // stays 0.3 s. A frame that failed to decode is covered the same way, unless nothing
            // has been kept yet.
            frames->delays.back() += delay;
        }
    }
    // Checked again because failed frames or a step as large as the count can leave a single
    // picture.
    if (frames->count() < 2) return nullptr;
    return frames;
}

} // namespace movlark::HoverFrameDecoder
