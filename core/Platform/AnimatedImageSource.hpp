#pragma once

#include "Foundation/FileContents.hpp"
#include "Types/Image.hpp"
#include "Types/PictureLimit.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
// images in ascending order costs one decode each; going back restarts from the first image,
// or from a state saved on the way (saveState/restoreState, for the sources that can).
class AnimatedImageSource {
public:
    // Largest pixel memory a source (and the GIF decoder above it) will commit to, by default.
    static constexpr std::uint64_t kDefaultMemoryBudgetBytes = std::uint64_t{2} << 30;

    struct Options {
        // A source refuses to allocate a canvas (4 bytes per pixel) larger than this; images
        // of such a file fail to decode instead of exhausting memory.
        std::uint64_t memoryBudgetBytes = kDefaultMemoryBudgetBytes;
        // Images a source keeps a record of, at most. The walk of a file declaring more stops at
        // the first image past the bound, which count() includes (count() is then maxImages + 1,
        // whatever the file declares) and which reads as an image that does not decode: a record
        // takes a few dozen bytes and a file can declare an image in a dozen, so a large file of
        // tiny images would otherwise cost several times its size, and its whole walk, before
        // any pixel is decoded.
        std::size_t maxImages = std::size_t{1} << 20;
    };
    // The options of a reader that wants the first image alone (a thumbnail, a check): the walk
    // stops at the second, so a file of millions of frames opens as quickly as a still.
    static Options firstImageOnly();

    // Opens the bytes by their content. Cheap: reads the file's structure, decodes no pixels.
    // Null when the bytes are not a file of a supported format (empty, unknown signature, or a
    // header that does not parse).
    static std::unique_ptr<AnimatedImageSource> open(std::span<const uint8_t> bytes);
    static std::unique_ptr<AnimatedImageSource> open(std::span<const uint8_t> bytes, const Options& options);

    // Whether the bytes start as a file of a supported format does (the first
    // kSignatureBytes decide): the test open() makes before anything else.
    static constexpr std::size_t kSignatureBytes = 12;
    static bool hasSignature(std::span<const uint8_t> bytes);

    // The file at `path` when it is a regular file of at most `maxBytes` that starts with a
    // supported signature; none otherwise. Anything else costs one small read: a large file of
    // another kind (a movie, zeros named .gif) is never read into memory. A large file is
    // mapped, not read (FileContents): opening it touches only the blocks the source walks.
    static std::optional<FileContents> readFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

    virtual ~AnimatedImageSource() = default;

    virtual AnimatedImageFormat format() const = 0;
    // The canvas every image is drawn on, in pixels (GIF logical screen, PNG header, WebP canvas,
    // JPEG frame). May be larger than any image can be allocated for: check before decoding.
    virtual std::int64_t canvasWidth() const = 0;
    virtual std::int64_t canvasHeight() const = 0;
    // Every image the file declares, decodable or not; at most Options::maxImages + 1.
    virtual std::size_t count() const = 0;
    // Image `index` as displayed at that frame (canvas size, BGRA premultiplied). No image when
    // the index is out of range, that image cannot be decoded, or its canvas is over budget.
    // An image that fails leaves no trace on the following ones.
    virtual Image imageAt(std::size_t index) = 0;
    // Properties of image `index`; none when the index is out of range.
    virtual std::optional<AnimatedImageProperties> propertiesAt(std::size_t index) const = 0;
    // Why imageAt(index) gave no image, in words for a message, as far as the file's structure
    // tells without decoding again ("it holds no image data"); by default that its data does
    // not decode. Only meaningful after imageAt(index) failed on a canvas within budget.
    virtual std::string whyImageFails(std::size_t /*index*/) const { return "its image data does not decode"; }

    // Bytes of one canvas (width × height × 4), or none when that product overflows 64 bits.
    std::optional<std::uint64_t> canvasByteCount() const;

    // True when the canvas and every image the file declares lie within PictureLimit. A source
    // never allocates a picture beyond it (its images fail instead); a caller that must decode
    // every image refuses the file when this is false.
    virtual bool withinPictureLimit() const { return PictureLimit::allows(canvasWidth(), canvasHeight()); }

    // Pixels the source expands to produce every image once, visible or not: the work of a full
    // decode, known before decoding. By default a canvas per image; saturates at the maximum.
    virtual std::uint64_t decodedPixelCount() const;

    // Pixels the source expands for its most expensive single image: the work one imageAt()
    // may add on top of drawing. By default a canvas.
    virtual std::uint64_t largestImagePixelCount() const;

    // Compositing state, so that a reader can come back to a point of the animation without
    // drawing everything before it again. nextImage() is the image the source is ready to draw
    // (the images before it are on the canvas). A saved state holds the canvas, the next index
    // and the disposal still to apply; restoring it makes the source continue from there as if
    // it had drawn its way to it. Sources that cannot save return an empty state; restoring an
    // empty state (or one that does not fit this source) rewinds to the first image.
    virtual std::size_t nextImage() const { return 0; }
    // True when imageAt(index) can be answered without starting over: `index` lies at or after
    // the point the source has reached, or it is one the source has already drawn and kept.
    virtual bool reachesWithoutRewind(std::size_t index) const { return index >= nextImage(); }
    // Draws the images before `next` (from where the source stands, or from the start when it
    // is past them) without making a picture: afterwards the source is ready for `next`.
    virtual void drawUpTo(std::size_t next) {
        if (next > 0) imageAt(next - 1);
    }
    // Into `state` (cleared first; its memory is reused, a canvas is megabytes).
    virtual void saveState(std::vector<std::uint8_t>& state) const { state.clear(); }
    virtual bool restoreState(std::span<const std::uint8_t> /*state*/) { return false; }

    // True when a width × height picture of 4 bytes per pixel can be held as an Image, lies
    // within PictureLimit and takes no more than `budgetBytes`. Sizes come from untrusted
    // headers: every product is checked.
    static bool canAllocateCanvas(std::int64_t width, std::int64_t height, std::uint64_t budgetBytes);

protected:
    // Plain little helpers for saveState()/restoreState(): values and vectors of values in
    // memory order (the state never leaves the process).
    class StateWriter {
    public:
        explicit StateWriter(std::vector<std::uint8_t>& into) : bytes(into) { bytes.clear(); }
        template <typename T> void put(const T& value) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
            bytes.insert(bytes.end(), p, p + sizeof(T));
        }
        template <typename T> void putVector(const std::vector<T>& values) {
            put<std::uint64_t>(values.size());
            const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
            bytes.insert(bytes.end(), p, p + values.size() * sizeof(T));
        }
        std::vector<std::uint8_t>& bytes;
    };
    class StateReader {
    public:
        explicit StateReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
        template <typename T> bool get(T& value) {
            if (bytes_.size() - position_ < sizeof(T)) return false;
            std::memcpy(&value, bytes_.data() + position_, sizeof(T));
            position_ += sizeof(T);
            return true;
        }
        // Only a vector of exactly `expected` elements is accepted.
        template <typename T> bool getVector(std::vector<T>& values, std::size_t expected) {
            std::uint64_t count = 0;
            if (!get(count) || count != expected || (bytes_.size() - position_) / sizeof(T) < count)
                return false;
            values.resize(count);
            if (count > 0) std::memcpy(values.data(), bytes_.data() + position_, count * sizeof(T));
            position_ += count * sizeof(T);
            return true;
        }
        bool atEnd() const { return position_ == bytes_.size(); }

    private:
        std::span<const std::uint8_t> bytes_;
        std::size_t position_ = 0;
    };

    AnimatedImageSource() = default;
    AnimatedImageSource(const AnimatedImageSource&) = delete;
    AnimatedImageSource& operator=(const AnimatedImageSource&) = delete;
};

} // namespace movlark
