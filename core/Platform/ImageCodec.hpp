#pragma once

#include "Types/Image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace movlark::ImageCodec {

// Still-image codecs: PNG through libpng, JPEG through TurboJPEG. The role of the platform's
// single-image writer and "image decoder".

// PNG bytes of the image (8-bit RGBA, straight alpha; an indexed image may be written as a
// palette PNG). None on failure.
std::optional<std::vector<uint8_t>> encodePNG(const Image& image);

// How much colour detail a JPEG keeps. 4:2:0 halves the colour resolution both ways (photos);
// 4:4:4 keeps every pixel's colour, which screen content needs: coloured text and thin lines
// lose about 20 dB at 4:2:0, and the colour noise multiplies the colours a GIF palette must
// hold. Every recorded frame blob is written 4:4:4.
enum class JPEGChroma { subsampled420, full444 };

// JPEG bytes at `quality` in 0...1 (0.85 → TurboJPEG quality 85) with the given chroma. Alpha is
// dropped after compositing onto black (premultiplied colour as stored). None on failure.
std::optional<std::vector<uint8_t>> encodeJPEG(const Image& image, double quality,
                                               JPEGChroma chroma = JPEGChroma::subsampled420);

// The first image of a byte blob, by content (PNG or JPEG signature). No image when the bytes
// are neither or do not decode.
Image decodeFirstImage(std::span<const uint8_t> bytes);

// Whole-file helpers. writePNG/writeJPEG replace an existing file through a part file
// (PartFile::replaceWith); false on failure.
bool writePNG(const Image& image, const std::filesystem::path& path);
bool writeJPEG(const Image& image, const std::filesystem::path& path, double quality);
Image readImage(const std::filesystem::path& path);

} // namespace movlark::ImageCodec
