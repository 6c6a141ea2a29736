#include "Encoding/Muxing/SingleImagePNGEncoder.hpp"

#include "Encoding/Muxing/MuxError.hpp"

#include <png.h>

#include <csetjmp>

namespace movlark::SingleImagePNGEncoder {

namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// libpng reports errors by longjmp; keep the state the jump may cross trivially destructible.
bool writePNG(const Image& image, Layout layout, const ChangedRegion::PixelRegion& region,
              std::vector<uint8_t>& out, std::vector<uint8_t>& row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendToVector, flushNothing);
    // Speed over the last few per cent of size: frames arrive at recording rates.
    png_set_compression_level(png, 3);
    const int width = region.width, height = region.height;
    // The region's first pixel on row y of the picture.
    auto source = [&](int y) { return image.row(region.y + y) + static_cast<std::size_t>(region.x) * 4; };
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 layout == Layout::opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    if (layout == Layout::opaque) {
        // Memory holds B, G, R, A: let libpng swap to RGB and drop the fourth byte.
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        for (int y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(source(y)));
    } else {
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = source(y);
            for (int x = 0; x < width; ++x, in += 4) {
                uint8_t* px = &row[static_cast<std::size_t>(x) * 4];
                const unsigned a = in[3];
                if (a == 255 || a == 0) {
                    px[0] = in[2], px[1] = in[1], px[2] = in[0];
                } else {
                    auto straight = [a](unsigned c) {
                        return static_cast<uint8_t>(c >= a ? 255 : (c * 255 + a / 2) / a);
                    };
                    px[0] = straight(in[2]), px[1] = straight(in[1]), px[2] = straight(in[0]);
                }
                px[3] = static_cast<uint8_t>(a);
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool isOpaque(const Image& image) {
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* px = image.row(y);
        for (int x = 0; x < image.width(); ++x)
            if (px[static_cast<std::size_t>(x) * 4 + 3] != 255) return false;
    }
    return true;
}

std::vector<uint8_t> encode(const Image& image, Layout layout) {
    return encode(image, layout, {0, 0, image.width(), image.height()});
}

std::vector<uint8_t> encode(const Image& image, Layout layout, const ChangedRegion::PixelRegion& region) {
    if (!image || region.x < 0 || region.y < 0 || region.width <= 0 || region.height <= 0 ||
        region.x + region.width > image.width() || region.y + region.height > image.height())
        throw MuxError::encoderFailed();
    std::vector<uint8_t> out;
    std::vector<uint8_t> row(static_cast<std::size_t>(region.width) * 4);
    if (!writePNG(image, layout, region, out, row)) throw MuxError::encoderFailed();
    return out;
}

} // namespace movlark::SingleImagePNGEncoder
