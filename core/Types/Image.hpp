#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace movlark {

// An optional palette form of a picture, kept beside its BGRA pixels: a GIF frame decoded
// from a palette, or a picture an encoder quantized. Encoders that can write a colour table
// use it as is instead of quantizing again.
struct IndexedPixels {
    std::vector<std::array<uint8_t, 3>> palette; // RGB, at most 256 entries
    std::vector<uint8_t> indices;                // width * height, rows top to bottom
    std::optional<uint8_t> transparentIndex;     // palette entry that means "fully transparent"
};

// The pixels behind an Image. Always 8-bit BGRA, premultiplied alpha, first row at the top:
// the memory layout of Cairo's ARGB32 and Qt's Format_ARGB32_Premultiplied on little-endian
// machines, so both can wrap it without a copy.
struct ImageData {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<uint8_t> pixels;
    std::optional<IndexedPixels> indexed;
};

// An immutable, shared picture (the role of a platform image handle). Copying an Image
// shares its pixels; nothing ever changes them after construction. A default-constructed
// Image is "no image".
class Image {
public:
    static constexpr int kBitsPerPixel = 32;
    static constexpr int kBytesPerPixel = 4;

    Image() = default;

    // Takes ownership of `pixels` (no copy). Returns no image when the sizes are not
    // positive, `bytesPerRow` is below width * 4, or `pixels` is too short.
    static Image adopt(int width, int height, int bytesPerRow, std::vector<uint8_t> pixels,
                       std::optional<IndexedPixels> indexed = std::nullopt);
    // Tightly packed (bytesPerRow = width * 4).
    static Image adopt(int width, int height, std::vector<uint8_t> pixels,
                       std::optional<IndexedPixels> indexed = std::nullopt);
    // A fully transparent picture; no image when a size is not positive or too large.
    static Image transparent(int width, int height);

    explicit operator bool() const { return data_ != nullptr; }
    bool isNull() const { return data_ == nullptr; }

    int width() const { return data_ ? data_->width : 0; }
    int height() const { return data_ ? data_->height : 0; }
    int bytesPerRow() const { return data_ ? data_->bytesPerRow : 0; }
    int bitsPerPixel() const { return kBitsPerPixel; }
    const uint8_t* bytes() const { return data_ ? data_->pixels.data() : nullptr; }
    std::size_t byteCount() const { return data_ ? data_->pixels.size() : 0; }
    const uint8_t* row(int y) const { return bytes() + static_cast<std::size_t>(y) * bytesPerRow(); }
    // B, G, R, A (premultiplied) of one pixel; (x, y) from the top-left, must be inside.
    std::array<uint8_t, 4> pixelBGRA(int x, int y) const {
        const uint8_t* p = row(y) + static_cast<std::size_t>(x) * kBytesPerPixel;
        return {p[0], p[1], p[2], p[3]};
    }
    const IndexedPixels* indexed() const { return data_ && data_->indexed ? &*data_->indexed : nullptr; }

    // Two images are the same picture object when they share storage: the check that
    // passing a frame on did not copy it.
    bool sharesStorageWith(const Image& other) const { return data_ && data_ == other.data_; }
    const ImageData* storage() const { return data_.get(); }

private:
    explicit Image(std::shared_ptr<const ImageData> data) : data_(std::move(data)) {}
    std::shared_ptr<const ImageData> data_;
};

} // namespace movlark
