#pragma once

#include "Types/Image.hpp"
#include "Types/PictureLimit.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace movlark {

// What a source knows about one image without decoding it.
struct AnimatedImageProperties {
    // GIF only, from the graphic control extension before the image; both absent when the image
    // has none. The unclamped delay is the stored hundredths of a second as they are; the clamped
    // one follows the common player convention that a stored 0 or 1 hundredth means 0.1 s.
    std::optional<double> gifUnclampedDelaySeconds;
    std::optional<double> gifDelaySeconds;
    // APNG (the frame control chunk's fraction) and WebP (the frame's duration): the frame's own
    // display time in seconds, 0 when the file stores 0. Absent for GIF and still images.
    std::optional<double> frameDelaySeconds;
};

enum class AnimatedImageFormat { gif, png, webp, jpeg };

// An opened image file of any format the system reads (GIF, PNG/APNG, WebP, JPEG): the number
// of images it declares and each image as the full picture shown at that frame, with the file's
// own compositing applied (GIF disposal and transparency, APNG dispose and blend operations,
// WebP blending). The platform's "image source" for animations.
//
// Ownership and threads: a source reads the bytes given to open() and never copies them: they
// must outlive the source. One source is used by one thread at a time; separate sources are
// independent. Images it returns are immutable and may be passed to any thread.
//
// Decoding is sequential by nature (a frame is drawn over its predecessors), so reading the
// images in ascending order costs one decode each; going back restarts from the first image.
class AnimatedImageSource {
public:
    // Largest pixel memory a source (and the GIF decoder above it) will commit to, by default.
    static constexpr std::uint64_t kDefaultMemoryBudgetBytes = std::uint64_t{2} << 30;

    struct Options {
        // A source refuses to allocate a canvas (4 bytes per pixel) larger than this; images
        // of such a file fail to decode instead of exhausting memory.
        std::uint64_t memoryBudgetBytes = kDefaultMemoryBudgetBytes;
    };

    // Opens the bytes by their content. Cheap: reads the file's structure, decodes no pixels.
    // Null when the bytes are not a file of a supported format (empty, unknown signature, or a
    // header that does not parse).
    static std::unique_ptr<AnimatedImageSource> open(std::span<const uint8_t> bytes);
    static std::unique_ptr<AnimatedImageSource> open(std::span<const uint8_t> bytes, const Options& options);

    virtual ~AnimatedImageSource() = default;

    virtual AnimatedImageFormat format() const = 0;
    // The canvas every image is drawn on, in pixels (GIF logical screen, PNG header, WebP canvas,
    // JPEG frame). May be larger than any image can be allocated for: check before decoding.
    virtual std::int64_t canvasWidth() const = 0;
    virtual std::int64_t canvasHeight() const = 0;
    // Every image the file declares, decodable or not.
    virtual std::size_t count() const = 0;
    // Image `index` as displayed at that frame (canvas size, BGRA premultiplied). No image when
    // the index is out of range, that image cannot be decoded, or its canvas is over budget.
    // An image that fails leaves no trace on the following ones.
    virtual Image imageAt(std::size_t index) = 0;
    // Properties of image `index`; none when the index is out of range.
    virtual std::optional<AnimatedImageProperties> propertiesAt(std::size_t index) const = 0;

    // Bytes of one canvas (width × height × 4), or none when that product overflows 64 bits.
    std::optional<std::uint64_t> canvasByteCount() const;

    // True when the canvas and every image the file declares lie within PictureLimit. A source
    // never allocates a picture beyond it (its images fail instead); a caller that must decode
    // every image refuses the file when this is false.
    virtual bool withinPictureLimit() const { return PictureLimit::allows(canvasWidth(), canvasHeight()); }

    // Pixels the source expands to produce every image once, visible or not: the work of a full
    // decode, known before decoding. By default a canvas per image; saturates at the maximum.
    virtual std::uint64_t decodedPixelCount() const;

    // True when a width × height picture of 4 bytes per pixel can be held as an Image, lies
    // within PictureLimit and takes no more than `budgetBytes`. Sizes come from untrusted
    // headers: every product is checked.
    static bool canAllocateCanvas(std::int64_t width, std::int64_t height, std::uint64_t budgetBytes);

protected:
    AnimatedImageSource() = default;
    AnimatedImageSource(const AnimatedImageSource&) = delete;
    AnimatedImageSource& operator=(const AnimatedImageSource&) = delete;
};

} // namespace movlark
