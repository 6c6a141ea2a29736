#include "Platform/ImageCodec.hpp"

#include "Foundation/FileBytes.hpp"
#include "Foundation/PartFile.hpp"
#include "Foundation/UniqueFd.hpp"
#include "Types/PixelBufferPool.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <system_error>

namespace movlark::ImageCodec {

namespace {

// Decoded pictures larger than this are refused before any pixel memory is allocated: a
// 30-byte header can claim gigabytes. The side limit is what a canvas can draw; the pixel
// limit (512 MiB of BGRA) is far above any screen or movie frame.
constexpr std::uint32_t kMaxSide = 32767;
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 27;

bool acceptableSize(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// x / 255 rounded to nearest, exact for 0 ≤ x ≤ 255 · 255.
inline uint8_t div255(unsigned x) {
    return static_cast<uint8_t>((x + 128 + ((x + 128) >> 8)) >> 8);
}

// Straight colour from a premultiplied component, rounded; premultiplied data whose colour
// exceeds its alpha (not valid, but possible) saturates.
inline uint8_t unpremultiply(uint8_t c, uint8_t a) {
    return static_cast<uint8_t>(std::min(255u, (c * 255u + a / 2u) / a));
}

// ---- PNG ---------------------------------------------------------------------------------------
//
// libpng reports errors by longjmp to the last setjmp. Each setjmp lives in a small function
// that holds no C++ object with a destructor and does not modify its locals after setjmp; every
// buffer is owned by the caller, outside the jump's reach.

[[noreturn]] void onPngError(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        if (png) info = png_create_info_struct(png);
    }
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        if (png) info = png_create_info_struct(png);
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

struct PngOutput {
    std::vector<uint8_t> bytes;
};

void writeToMemory(png_structp png, png_bytep data, size_t length) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        output->bytes.insert(output->bytes.end(), data, data + length);
    } catch (...) {
        failed = true;
    }
    // Outside the catch block: longjmp must not leave a handler.
    if (failed) png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

struct PngInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t offset = 0;
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (length > input->size - input->offset) png_error(png, "truncated");
    std::memcpy(out, input->data + input->offset, length);
    input->offset += length;
}

// What a PNG is written as: 8-bit RGBA rows, or palette indices with their colour table.
struct PngLayout {
    int width = 0;
    int height = 0;
    png_bytepp rows = nullptr;
    const png_color* palette = nullptr; // palette form when set
    int paletteSize = 0;
    const png_byte* paletteAlpha = nullptr; // tRNS entries, paletteAlphaCount of them
    int paletteAlphaCount = 0;
};

bool writePngProtected(png_structp png, png_infop info, PngOutput* output, const PngLayout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, output, writeToMemory, flushNothing);
    if (layout->palette) {
        int size = layout->paletteSize;
        int depth = size <= 2 ? 1 : size <= 4 ? 2 : size <= 16 ? 4 : 8;
        png_set_IHDR(png, info, layout->width, layout->height, depth, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, layout->palette, size);
        if (layout->paletteAlphaCount > 0)
            png_set_tRNS(png, info, layout->paletteAlpha, layout->paletteAlphaCount, nullptr);
        png_write_info(png, info);
        png_set_packing(png);
    } else {
        png_set_IHDR(png, info, layout->width, layout->height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
    }
    png_write_image(png, layout->rows);
    png_write_end(png, nullptr);
    return true;
}

// The image's palette form, when it has one that PNG can carry and that shows exactly the
// same picture as its pixels (opaque entries, at most one fully transparent index).
bool paletteMatchesPixels(const Image& image, const IndexedPixels& indexed) {
    std::size_t count = indexed.palette.size();
    if (count == 0 || count > 256) return false;
    if (indexed.transparentIndex && *indexed.transparentIndex >= count) return false;
    std::size_t i = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* p = image.row(y);
        for (int x = 0; x < image.width(); ++x, ++i, p += 4) {
            uint8_t index = indexed.indices[i];
            if (index >= count) return false;
            if (indexed.transparentIndex && index == *indexed.transparentIndex) {
                if (p[3] != 0) return false;
                continue;
            }
            const auto& rgb = indexed.palette[index];
            if (p[3] != 255 || p[2] != rgb[0] || p[1] != rgb[1] || p[0] != rgb[2]) return false;
        }
    }
    return true;
}

std::optional<std::vector<uint8_t>> encodePNGChecked(const Image& image) {
    const int width = image.width(), height = image.height();
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    PngLayout layout;
    layout.width = width;
    layout.height = height;

    std::vector<uint8_t> pixels; // straight RGBA, or one index per pixel
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    const IndexedPixels* indexed = image.indexed();
    if (indexed && paletteMatchesPixels(image, *indexed)) {
        for (const auto& rgb : indexed->palette)
            palette.push_back(png_color{rgb[0], rgb[1], rgb[2]});
        if (indexed->transparentIndex) {
            paletteAlpha.assign(*indexed->transparentIndex + std::size_t{1}, 255);
            paletteAlpha.back() = 0;
        }
        layout.palette = palette.data();
        layout.paletteSize = static_cast<int>(palette.size());
        layout.paletteAlpha = paletteAlpha.data();
        layout.paletteAlphaCount = static_cast<int>(paletteAlpha.size());
        pixels = indexed->indices;
        for (int y = 0; y < height; ++y)
            rows[y] = pixels.data() + static_cast<std::size_t>(y) * width;
    } else {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        pixels.resize(rowBytes * height);
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = image.row(y);
            uint8_t* out = pixels.data() + rowBytes * y;
            rows[y] = out;
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                uint8_t a = in[3];
                if (a == 255) {
                    out[0] = in[2], out[1] = in[1], out[2] = in[0];
                } else if (a == 0) {
                    out[0] = out[1] = out[2] = 0;
                } else {
                    out[0] = unpremultiply(in[2], a), out[1] = unpremultiply(in[1], a);
                    out[2] = unpremultiply(in[0], a);
                }
                out[3] = a;
            }
        }
    }
    layout.rows = rows.data();

    PngWriter writer;
    if (!writer.png || !writer.info) return std::nullopt;
    PngOutput output;
    output.bytes.reserve(pixels.size() / 4 + 1024);
    if (!writePngProtected(writer.png, writer.info, &output, &layout)) return std::nullopt;
    return std::move(output.bytes);
}

struct PngShape {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    size_t rowBytes = 0;
    int passes = 1;
    // No alpha channel and no transparent colour: every pixel comes out with alpha 255.
    bool opaque = false;
};

// Reads the header and sets the transforms that turn any PNG into 8-bit B, G, R, A (straight).
bool readPngHeaderProtected(png_structp png, png_infop info, PngShape* shape) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Checked by libpng while it parses IHDR, before anything is allocated for the image.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    const png_byte colorType = png_get_color_type(png, info);
    const png_byte bitDepth = png_get_bit_depth(png, info);
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (hasTransparency) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    shape->opaque = !(colorType & PNG_COLOR_MASK_ALPHA) && !hasTransparency;
    if (shape->opaque) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    shape->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    shape->width = png_get_image_width(png, info);
    shape->height = png_get_image_height(png, info);
    shape->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool readPngRowsProtected(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

Image decodePNG(std::span<const uint8_t> bytes) {
    PngReader reader;
    if (!reader.png || !reader.info) return {};
    PngInput input{bytes.data(), bytes.size(), 0};
    png_set_read_fn(reader.png, &input, readFromMemory);
    PngShape shape;
    if (!readPngHeaderProtected(reader.png, reader.info, &shape)) return {};
    if (!acceptableSize(shape.width, shape.height) || shape.rowBytes != std::size_t{shape.width} * 4)
        return {};

    const int width = static_cast<int>(shape.width), height = static_cast<int>(shape.height);
    const std::size_t rowBytes = shape.rowBytes;
    // A plain image's rows are written whole, one after the other; an interlaced one is filled in
    // over seven passes that merge into what is there.
    std::vector<uint8_t> pixels = shape.passes == 1 ? PixelBufferPool::takeForOverwrite(rowBytes * height)
                                                    : PixelBufferPool::takeZeroed(rowBytes * height);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[y] = pixels.data() + rowBytes * y;
    if (!readPngRowsProtected(reader.png, rows.data())) return {};

    if (shape.opaque) return Image::adopt(width, height, static_cast<int>(rowBytes), std::move(pixels));
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        unsigned a = pixels[i + 3];
        if (a == 255) continue;
        pixels[i] = div255(pixels[i] * a);
        pixels[i + 1] = div255(pixels[i + 1] * a);
        pixels[i + 2] = div255(pixels[i + 2] * a);
    }
    return Image::adopt(width, height, static_cast<int>(rowBytes), std::move(pixels));
}

// ---- JPEG --------------------------------------------------------------------------------------

struct TurboJPEGDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJPEGHandle = std::unique_ptr<void, TurboJPEGDeleter>;

struct TurboJPEGBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

Image decodeJPEG(std::span<const uint8_t> bytes) {
    if (bytes.size() > ULONG_MAX) return {};
    TurboJPEGHandle handle(tjInitDecompress());
    if (!handle) return {};
    const unsigned char* data = bytes.data();
    const auto size = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0)
        return {};
    // libjpeg cannot turn CMYK into RGB.
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return {};
    if (width <= 0 || height <= 0 ||
        !acceptableSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return {};
    const int pitch = width * 4;
    // From the pool, like the canvases: decoded frames are the other frame-sized buffers that come
    // and go once per frame, and an image hands its buffer to the pool when it is released.
    std::vector<uint8_t> pixels = PixelBufferPool::takeZeroed(static_cast<std::size_t>(pitch) * height);
    // TJPF_BGRA fills the alpha byte with 255. A warning (such as a truncated scan, whose rest is
    // filled in) still yields a usable picture, as in other viewers.
    if (tjDecompress2(handle.get(), data, size, pixels.data(), width, pitch, height, TJPF_BGRA, 0) != 0 &&
        tjGetErrorCode(handle.get()) != TJERR_WARNING)
        return {};
    return Image::adopt(width, height, pitch, std::move(pixels));
}

// ---- Files -------------------------------------------------------------------------------------

bool replaceFile(const std::filesystem::path& path, const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes) return false;
    try {
        PartFile::replaceWith(path, *bytes);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::optional<std::vector<uint8_t>> encodePNG(const Image& image) {
    if (!image) return std::nullopt;
    try {
        return encodePNGChecked(image);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> encodeJPEG(const Image& image, double quality, JPEGChroma chroma) {
    if (!image || std::isnan(quality)) return std::nullopt;
    const int tjQuality =
        static_cast<int>(std::clamp(std::lround(std::clamp(quality, 0.0, 1.0) * 100), 1L, 100L));
    TurboJPEGHandle handle(tjInitCompress());
    if (!handle) return std::nullopt;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    int failed = tjCompress2(handle.get(), image.bytes(), image.width(), image.bytesPerRow(), image.height(),
                             TJPF_BGRA, &buffer, &size,
                             chroma == JPEGChroma::full444 ? TJSAMP_444 : TJSAMP_420, tjQuality, 0);
    std::unique_ptr<unsigned char, TurboJPEGBufferDeleter> owned(buffer);
    if (failed != 0 || !buffer || size == 0) return std::nullopt;
    try {
        return std::vector<uint8_t>(buffer, buffer + size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

Image decodeFirstImage(std::span<const uint8_t> bytes) {
    static constexpr uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    try {
        if (bytes.size() >= sizeof kPNGSignature &&
            std::equal(std::begin(kPNGSignature), std::end(kPNGSignature), bytes.begin()))
            return decodePNG(bytes);
        if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
            return decodeJPEG(bytes);
    } catch (const std::bad_alloc&) {
    }
    return {};
}

bool writePNG(const Image& image, const std::filesystem::path& path) {
    return replaceFile(path, encodePNG(image));
}

bool writeJPEG(const Image& image, const std::filesystem::path& path, double quality) {
    return replaceFile(path, encodeJPEG(image, quality));
}

Image readImage(const std::filesystem::path& path) {
    const std::optional<std::vector<uint8_t>> bytes = readFileBytes(path);
    if (!bytes || bytes->empty()) return {};
    return decodeFirstImage(*bytes);
}

} // namespace movlark::ImageCodec
