/*
 * Exercises ImageCodec by writing and reading PNG and JPEG data and comparing pixels, sizes and
 * failure results. Pictures are built in memory as premultiplied BGRA pixels, encoded, then
 * decoded again through decodeFirstImage or readImage. Where a round trip would hide an error made
 * the same way in both directions, the bytes come from or go to an independent party: Pillow run
 * as a separate program, or libpng driven directly by writeVariant. Damaged, oversized and empty
 * inputs must give an Image that tests false, or an empty optional or false from the writers.
 * Helpers hold no shared state, so tests can run in any order.
 */
#include "Platform/ImageCodec.hpp"

#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

// libpng writes the PNG variants the decoder must read (colour types, bit depths, interlacing)
// that ImageCodec itself never produces; zlib supplies chunk checksums for hand-made headers.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Pixel = std::array<uint8_t, 4>;
using test::makeImage;

// A smooth picture, as screen content mostly is between edges (the same slopes at every size).
Image gradient(int width, int height) {
    // The bytes are blue, green, red, alpha. Blue grows with x and green with y, while red swings
    // between 28 and 228, so a swapped channel or axis shows up. The casts do not wrap while x is
    // at most 400 and y at most 300: x = 319 gives 255 * 319 / 400 = 203.
    return makeImage(width, height, [&](int x, int y) {
        return Pixel{static_cast<uint8_t>(255 * x / 400), static_cast<uint8_t>(255 * y / 300),
                     static_cast<uint8_t>(128 + 100 * std::sin((x + y) / 20.0)), 255};
    });
}

// Pillow, an independent reader and writer, through the system Python that has it.
test::RunResult python(const std::string& script, const std::vector<std::string>& args = {}) {
    // The path is fixed rather than looked up in PATH, so another Python without Pillow cannot be
    // picked up. A missing interpreter throws, which fails the calling test with the install hint
    // instead of skipping it.
    const fs::path interpreter = "/usr/bin/python3";
    if (!fs::exists(interpreter))
        throw std::runtime_error("install the Debian packages 'python3' and 'python3-pil'");
    // With -c, Python puts the extra arguments at sys.argv[1] onwards, which is how the scripts
    // receive their file or folder.
    std::vector<std::string> argv{interpreter.string(), "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(argv);
}

// ---- PNG ------------------------------------------------------------------------------------------

TEST(ImageCodecPNG, RoundTripKeepsOpaquePixelsExactlyAndTranslucentOnesWithinOne) {
    // The first ten rows are opaque, so their colours may take any value, even one that wraps: x *
    // y reaches 324 at x = 36, y = 9. The rows below must obey the premultiplied limit.
    Image original = makeImage(37, 23, [](int x, int y) {
        if (y < 10) return Pixel{uint8_t(x * 7), uint8_t(y * 11), uint8_t(x * y), 255};
        // Premultiplied: every colour at or below its alpha, alpha 0..254 across the rows.
        uint8_t a = static_cast<uint8_t>((x * 23 + y * 7) % 255);
        // Since x runs from 0 to 36, both fractions of a stay at or below a. At x = 1, y = 10 the
        // alpha is 93, giving blue 2, green 90 and red 46.
        return Pixel{uint8_t(a * x / 36), uint8_t(a * (36 - x) / 36), uint8_t(a / 2), a};
    });
    std::optional<std::vector<uint8_t>> png = ImageCodec::encodePNG(original);
    ASSERT_TRUE(png);
    Image decoded = ImageCodec::decodeFirstImage(*png);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded.width(), 37);
    ASSERT_EQ(decoded.height(), 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            Pixel want = original.pixelBGRA(x, y), got = decoded.pixelBGRA(x, y);
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            // Alpha is stored as it is, so it must come back exactly even where the colours may
            // not.
            ASSERT_EQ(got[3], want[3]);
            for (int c = 0; c < 3; ++c) {
                // PNG holds straight alpha, so a translucent colour is divided by its alpha on
                // writing and multiplied by it again on reading. Rounding in those two steps may
                // move it by one; an opaque pixel has no such excuse.
                if (want[3] == 255)
                    ASSERT_EQ(got[c], want[c]);
                else
                    ASSERT_NEAR(got[c], want[c], 1);
            }
        }
}

// A round trip alone would also pass if the encoder stored premultiplied values and the decoder
// took them as such. Reading the file with Pillow settles which form is really in it.
TEST(ImageCodecPNG, WritesStraightAlphaThatOtherReadersSee) {
    // Premultiplied half-transparent red, opaque green, fully transparent.
    Image image = makeImage(3, 1, [](int x, int) {
        // The red pixel holds 128 at alpha 128, so its straight value is 128 * 255 / 128 = 255,
        // the number Pillow has to print.
        return x == 0 ? Pixel{0, 0, 128, 128} : x == 1 ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 0, 0};
    });
    fs::path file = test::makeTempDir() / "straight.png";
    ASSERT_TRUE(ImageCodec::writePNG(image, file));
    test::RunResult result =
        python("import sys; from PIL import Image\n"
               "im = Image.open(sys.argv[1]); print(im.mode, [im.getpixel((x, 0)) for x in range(3)])",
               {file.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "RGBA [(255, 0, 0, 128), (0, 255, 0, 255), (0, 0, 0, 0)]\n");
}

// An Image can carry a palette form beside its BGRA pixels. The test pins that the pixels win: the
// palette is used for the file only if it reproduces them, otherwise the encoder falls back to
// RGBA.
TEST(ImageCodecPNG, PaletteFormIsWrittenOnlyWhenItMatchesThePixels) {
    IndexedPixels indexed;
    // Palette entries are in red, green, blue order, unlike the BGRA pixels, so {255, 0, 0} here
    // corresponds to Pixel{0, 0, 255, 255}.
    indexed.palette = {{255, 0, 0}, {0, 0, 255}, {9, 9, 9}};
    // Index 2 stands for a clear pixel, so its colour 9, 9, 9 must not count as a difference from
    // Pixel{0, 0, 0, 0}.
    indexed.transparentIndex = 2;
    // Row by row for a 3 x 2 picture: the first three indices are the top row.
    indexed.indices = {0, 1, 2, 1, 0, 2};
    const Pixel red{0, 0, 255, 255}, blue{255, 0, 0, 255}, clear{0, 0, 0, 0};
    const std::vector<Pixel> pixels{red, blue, clear, blue, red, clear};
    auto build = [&](std::vector<Pixel> shown) {
        return makeImage(3, 2, [&](int x, int y) { return shown[y * 3 + x]; });
    };
    // The second row turns pixel 1 from blue to red while its index still says 1, blue. One
    // differing pixel is enough to rule out the palette form.
    struct Row {
        const char* name;
        std::vector<Pixel> shown;
        int colorType; // of the written PNG
    } rows[] = {
        {"matching palette", pixels, PNG_COLOR_TYPE_PALETTE},
        {"pixels differ from the palette", {red, red, clear, blue, red, clear}, PNG_COLOR_TYPE_RGB_ALPHA},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Image plain = build(row.shown);
        // The adopted image gets a copy of the plain image's bytes together with the same palette
        // data in both rows, so only the pixels decide the outcome.
        Image image = Image::adopt(
            3, 2, std::vector<uint8_t>(plain.bytes(), plain.bytes() + plain.byteCount()), indexed);
        // The palette form is still attached even when it disagrees with the pixels; the mismatch
        // has to be noticed by the encoder.
        ASSERT_TRUE(image.indexed());
        std::optional<std::vector<uint8_t>> png = ImageCodec::encodePNG(image);
        ASSERT_TRUE(png);
        // Guards the fixed offset read next. The signature takes 8 bytes, the chunk length and
        // type 8, width and height 8, so bit depth is byte 24 and colour type byte 25.
        ASSERT_GT(png->size(), 26u);
        EXPECT_EQ((*png)[25], row.colorType); // IHDR colour type byte
        Image decoded = ImageCodec::decodeFirstImage(*png);
        ASSERT_TRUE(decoded);
        // The index is split into column and row: i = 4 is x = 1, y = 1.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(decoded.pixelBGRA(i % 3, i / 3), row.shown[i]) << "pixel " << i;
    }
}

// One PNG variant written with libpng: samples per pixel at the given depth, from `samples`.
struct PngVariant {
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced;
    // For palette images these are palette indices, not colours. The vector must hold one value
    // per channel of colorType, because writeVariant joins them into a row without checking the
    // count.
    std::function<std::vector<unsigned>(int x, int y)> samples; // channel values at bitDepth
    std::function<Pixel(int x, int y)> expected;                // BGRA premultiplied
    // The defaults let rows without a palette or transparency leave these members out.
    std::vector<png_color> palette = {};
    // May be shorter than the palette; PNG treats entries beyond its end as opaque.
    std::vector<png_byte> paletteAlpha = {};
    // One sample value that is to read as fully transparent, for images that have no alpha
    // channel. It is given at the image's own bit depth.
    std::optional<png_color_16> transparentColor = {};
};

// Encodes one variant into memory with libpng. The order matters: IHDR first, then palette and
// transparency, then png_write_info, which emits those chunks ahead of the pixel data, and only
// then the rows.
std::vector<uint8_t> writeVariant(const PngVariant& v, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> out;
    // The address of out travels through libpng as the I/O pointer, and the callback gets it back
    // to append each piece of output. So out must stay in place until writing has ended.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, v.bitDepth, v.colorType,
                 v.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!v.palette.empty()) png_set_PLTE(png, info, v.palette.data(), static_cast<int>(v.palette.size()));
    if (!v.paletteAlpha.empty())
        png_set_tRNS(png, info, v.paletteAlpha.data(), static_cast<int>(v.paletteAlpha.size()), nullptr);
    if (v.transparentColor) {
        // png_set_tRNS takes a pointer to a non-const colour, hence the local copy of the const
        // variant's value.
        png_color_16 color = *v.transparentColor;
        png_set_tRNS(png, info, nullptr, 0, &color);
    }
    png_write_info(png, info);
    // Pack the samples into raw rows: MSB first below 8 bits, big-endian at 16.
    std::vector<std::vector<uint8_t>> rows(height);
    for (int y = 0; y < height; ++y) {
        std::vector<unsigned> values;
        for (int x = 0; x < width; ++x) {
            std::vector<unsigned> s = v.samples(x, y);
            values.insert(values.end(), s.begin(), s.end());
        }
        std::vector<uint8_t>& row = rows[y];
        // The bit count is rounded up to whole bytes: nine 4-bit samples take (36 + 7) / 8 = 5
        // bytes. The zero fill is needed because narrow samples are merged in with OR.
        row.assign((values.size() * v.bitDepth + 7) / 8, 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (v.bitDepth == 16) {
                row[2 * i] = static_cast<uint8_t>(values[i] >> 8);
                row[2 * i + 1] = static_cast<uint8_t>(values[i]);
            } else {
                std::size_t bit = i * v.bitDepth;
                // Places the sample at its offset from the top of the byte. At 2 bits, sample 2
                // starts at bit 4 and is shifted left by 8 - 2 - 4 = 2. At 8 bits the shift is 0
                // and the sample fills its byte.
                row[bit / 8] |= static_cast<uint8_t>(values[i] << (8 - v.bitDepth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    // Takes full rows even for an interlaced image; libpng itself picks out the pixels of each
    // Adam7 pass. The pointers refer into rows, which must not be resized before this returns.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(ImageCodecPNG, DecodesEveryColourTypeAndDepth) {
    // Differs between neighbouring pixels and wraps within a byte: x = 8, y = 0 gives 320 % 256 =
    // 64. A shifted row or column therefore does not go unnoticed.
    auto level = [](int x, int y) { return static_cast<unsigned>((x * 40 + y * 25) % 256); };
    PngVariant variants[] = {
        {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false,
         [&](int x, int y) {
             return std::vector<unsigned>{level(x, y), 10u, 200u};
         },
         [&](int x, int y) {
             return Pixel{200, 10, uint8_t(level(x, y)), 255};
         }},
        {"RGBA 8-bit, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true,
         [&](int x, int y) {
             return std::vector<unsigned>{255u, 0u, 100u, level(x, y)};
         },
         [&](int x, int y) {
             // The sample is red 255, green 0, blue 100 at alpha a. Premultiplied, red becomes a
             // itself and blue is 100 * a / 255 rounded: for a = 40 that is 4127 / 255 = 16.
             unsigned a = level(x, y);
             return Pixel{uint8_t((100 * a + 127) / 255), 0, uint8_t(a), uint8_t(a)};
         }},
        {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false,
         [&](int x, int y) {
             // Multiplying by 257 repeats the byte in both halves of the 16-bit sample, so 40
             // becomes 0x2828 and reduces to 40 again at 8 bits.
             return std::vector<unsigned>{level(x, y) * 257, 0u, 65535u, 65535u};
         },
         [&](int x, int y) {
             return Pixel{255, 0, uint8_t(level(x, y)), 255};
         }},
        {"RGB 16-bit, interlaced", PNG_COLOR_TYPE_RGB, 16, true,
         [&](int, int y) {
             return std::vector<unsigned>{y * 257u, 65535u, 0u};
         },
         [&](int, int y) {
             return Pixel{0, 255, uint8_t(y), 255};
         }},
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false,
         [&](int x, int y) { return std::vector<unsigned>{unsigned((x + y) % 2)}; },
         [&](int x, int y) {
             uint8_t g = (x + y) % 2 ? 255 : 0;
             return Pixel{g, g, g, 255};
         }},
        {"grey 4-bit, interlaced", PNG_COLOR_TYPE_GRAY, 4, true,
         [&](int x, int) { return std::vector<unsigned>{unsigned(x % 16)}; },
         [&](int x, int) {
             // Scales 0..15 to 0..255 by repeating the four bits: level 8 becomes 136, and 15
             // would become 255.
             uint8_t g = uint8_t(x % 16 * 17);
             return Pixel{g, g, g, 255};
         }},
        {"grey 8-bit with a transparent level",
         PNG_COLOR_TYPE_GRAY,
         8,
         false,
         [&](int x, int) { return std::vector<unsigned>{x == 2 ? 77u : 180u}; },
         [&](int x, int) {
             // Only column 2 holds the level named as transparent, 77. Its colour must vanish
             // along with its alpha, as the pixels are premultiplied.
             return x == 2 ? Pixel{0, 0, 0, 0} : Pixel{180, 180, 180, 255};
         },
         {},
         {},
         png_color_16{0, 0, 0, 0, 77}},
        {"grey and alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false,
         [&](int, int) {
             // White at alpha 128 of 255, so each premultiplied colour is 128 as well.
             return std::vector<unsigned>{65535u, 128u * 257};
         },
         [&](int, int) {
             return Pixel{128, 128, 128, 128};
         }},
        {"palette 2-bit with tRNS, interlaced",
         PNG_COLOR_TYPE_PALETTE,
         2,
         true,
         [&](int x, int) { return std::vector<unsigned>{unsigned(x % 3)}; },
         [&](int x, int) {
             // The three alphas 255, 0 and 128 apply to red, green and blue in turn. Green
             // disappears entirely, and blue 255 at alpha 128 becomes 128.
             switch (x % 3) {
             case 0:
                 return Pixel{0, 0, 255, 255};
             case 1:
                 return Pixel{0, 0, 0, 0};
             default:
                 return Pixel{128, 0, 0, 128};
             }
         },
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
         {255, 0, 128}},
        {"palette 8-bit without tRNS",
         PNG_COLOR_TYPE_PALETTE,
         8,
         false,
         [&](int, int y) { return std::vector<unsigned>{unsigned(y % 2)}; },
         [&](int, int y) {
             // The palette is red, green, blue, so entry 0 with 40, 50, 60 is expected here as 60,
             // 50, 40.
             return y % 2 ? Pixel{30, 20, 10, 255} : Pixel{60, 50, 40, 255};
         },
         {{40, 50, 60}, {10, 20, 30}}},
    };
    // Nine columns leave the last byte of a 1-, 2- or 4-bit row partly filled, and the size is
    // large enough for each of the seven Adam7 passes to contain pixels.
    const int width = 9, height = 7;
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        std::vector<uint8_t> png = writeVariant(variant, width, height);
        Image decoded = ImageCodec::decodeFirstImage(png);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded.width(), width);
        ASSERT_EQ(decoded.height(), height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Pixel want = variant.expected(x, y), got = decoded.pixelBGRA(x, y);
                // One step of slack covers rounding when 16-bit samples are reduced and when
                // colours are multiplied by alpha.
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(got[c], want[c], 1) << "pixel " << x << "," << y << " channel " << c;
            }
    }
}

// A PNG made of a signature and an IHDR chunk (with a correct checksum) and nothing else.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
    // The last four bytes are the big-endian chunk length 13: two 4-byte sides plus five
    // single-byte fields. The length does not include the chunk type or the checksum.
    std::vector<uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    // Kept apart from the signature and length because the checksum covers just the chunk type and
    // its data.
    std::vector<uint8_t> chunk{'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0})
            chunk.push_back(static_cast<uint8_t>(v >> shift));
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    // A wrong checksum would get the header refused for that reason, and the sizes would never be
    // put to the test.
    uLong crc = crc32(0, chunk.data(), static_cast<uInt>(chunk.size()));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    for (int shift : {24, 16, 8, 0})
        bytes.push_back(static_cast<uint8_t>(crc >> shift));
    return bytes;
}

// At four bytes a pixel, 30000 x 30000 comes to 3.6 GB, while 32768 x 1 has a long side but a
// small area. The last pair has a side of zero.
TEST(ImageCodecPNG, AbsurdHeadersGiveNoImage) {
    // Any of these would need gigabytes if believed; the sanitizer build would report the attempt.
    for (auto [w, h] : {std::pair{100000u, 100000u}, {32768u, 1u}, {30000u, 30000u}, {0u, 5u}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        EXPECT_FALSE(ImageCodec::decodeFirstImage(pngHeaderOnly(w, h)));
    }
    // The header of a believable size alone still is not an image: the pixel data is missing.
    EXPECT_FALSE(ImageCodec::decodeFirstImage(pngHeaderOnly(16, 16)));
}

// ---- JPEG -----------------------------------------------------------------------------------------

double meanAbsoluteError(const Image& a, const Image& b) {
    // Averages the difference over blue, green and red, leaving alpha out. The first image sets
    // the range, so b must be at least as large, and a must not be empty or the division is by
    // zero. Callers check the decoded size first.
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c)
                total += std::abs(int(a.pixelBGRA(x, y)[c]) - int(b.pixelBGRA(x, y)[c]));
    return total / (a.width() * a.height() * 3.0);
}

TEST(ImageCodecJPEG, RoundTripOfASmoothPictureStaysClose) {
    // Odd sizes exercise the half-resolution chroma planes' edges.
    for (auto [w, h] : {std::pair{320, 200}, {33, 17}, {1, 1}, {2, 3}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Image original = gradient(w, h);
        std::optional<std::vector<uint8_t>> jpeg = ImageCodec::encodeJPEG(original, 0.85);
        ASSERT_TRUE(jpeg);
        Image decoded = ImageCodec::decodeFirstImage(*jpeg);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded.width(), w);
        ASSERT_EQ(decoded.height(), h);
        // The limit is an average per colour value. For the 1 x 1 picture only three values count,
        // so their differences together must stay below 9.
        EXPECT_LT(meanAbsoluteError(original, decoded), 3.0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(decoded.pixelBGRA(x, y)[3], 255);
    }
}

// Covers how the quality argument is treated at and beyond its limits, which inputs are refused,
// and what becomes of alpha in a format that has none.
TEST(ImageCodecJPEG, QualityChangesTheSizeAndAlphaIsOverBlack) {
    // Abrupt changes between neighbouring pixels give the encoder detail to discard, so quality
    // has a clear effect on size. The formula is fixed, which keeps the result the same on each
    // run.
    Image picture = makeImage(64, 64, [](int x, int y) {
        uint8_t noise = static_cast<uint8_t>((x * 7919 + y * 104729) % 251);
        return Pixel{noise, uint8_t(255 - noise), uint8_t(x * 4), 255};
    });
    auto sizeAt = [&](double quality) { return ImageCodec::encodeJPEG(picture, quality).value().size(); };
    EXPECT_LT(sizeAt(0.2), sizeAt(0.85));
    EXPECT_LT(sizeAt(0.85), sizeAt(1.0));
    EXPECT_EQ(sizeAt(-3), sizeAt(0)); // clamped to TurboJPEG quality 1
    EXPECT_EQ(sizeAt(7), sizeAt(1));
    // NaN compares false with both limits, so it cannot be clamped like the values above and has
    // to be refused.
    EXPECT_FALSE(ImageCodec::encodeJPEG(picture, NAN));
    EXPECT_FALSE(ImageCodec::encodeJPEG(Image(), 0.85));

    // Half-transparent premultiplied red (stored as R 100, A 128) is written as R 100 over black.
    Image translucent = makeImage(16, 16, [](int, int) { return Pixel{0, 0, 100, 128}; });
    Image decoded = ImageCodec::decodeFirstImage(ImageCodec::encodeJPEG(translucent, 0.95).value());
    ASSERT_TRUE(decoded);
    Pixel p = decoded.pixelBGRA(8, 8);
    // The premultiplied 100 is kept. Undoing the alpha first would give about 100 * 255 / 128 =
    // 199, far outside the tolerance.
    EXPECT_NEAR(p[2], 100, 3);
    EXPECT_NEAR(p[1], 0, 3);
    EXPECT_EQ(p[3], 255);
}

TEST(ImageCodecJPEG, AbsurdDimensionsGiveNoImage) {
    std::vector<uint8_t> jpeg = ImageCodec::encodeJPEG(gradient(16, 8), 0.85).value();
    // Patch the frame header (SOF0: FF C0, length, precision, height, width) to 60000 x 60000.
    const uint8_t startOfFrame[] = {0xFF, 0xC0};
    auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(startOfFrame), std::end(startOfFrame));
    ASSERT_NE(sof, jpeg.end());
    // Skips the two marker bytes, two length bytes and one precision byte to reach the height.
    std::size_t at = static_cast<std::size_t>(sof - jpeg.begin()) + 5;
    // The untouched height must read 0, 8 here. This proves that the search found the real frame
    // header before anything is overwritten.
    ASSERT_EQ(jpeg[at], 0);
    ASSERT_EQ(jpeg[at + 1], 8);
    for (std::size_t i : {at, at + 2})
        jpeg[i] = 0xEA, jpeg[i + 1] = 0x60; // 60000
    // Apart from the two sides the stream is still the valid one encoded above, so the refusal
    // comes from the claimed size.
    EXPECT_FALSE(ImageCodec::decodeFirstImage(jpeg));
}

// ---- Sniffing, other writers, files -------------------------------------------------------------

TEST(ImageCodec, DecodesWhatAnotherEncoderWrote) {
    fs::path dir = test::makeTempDir();
    // Red, green and blue bands left to right, on a transparent-bottom PNG and a JPEG.
    test::RunResult result = python("import sys; from PIL import Image\n"
                                    "im = Image.new('RGBA', (30, 10))\n"
                                    "for x in range(30):\n"
                                    "  for y in range(10):\n"
                                    "    c = [(255,0,0), (0,255,0), (0,0,255)][x // 10]\n"
                                    "    im.putpixel((x, y), c + ((255 if y < 5 else 0),))\n"
                                    "im.save(sys.argv[1] + '/bands.png')\n"
                                    "im.convert('RGB').save(sys.argv[1] + '/bands.jpg', quality=95)\n",
                                    {dir.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // In BGRA order: red, green, blue, matching the bands from left to right.
    const Pixel bands[] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}};

    Image png = ImageCodec::readImage(dir / "bands.png");
    ASSERT_TRUE(png);
    for (int band = 0; band < 3; ++band) {
        // Samples the middle column of each band, 5, 15 and 25. Row 2 lies in the opaque half and
        // row 7 in the transparent one.
        EXPECT_EQ(png.pixelBGRA(band * 10 + 5, 2), bands[band]);
        // The file still stores the band's colour beneath alpha 0; premultiplying on reading must
        // clear it.
        EXPECT_EQ(png.pixelBGRA(band * 10 + 5, 7), (Pixel{0, 0, 0, 0}));
    }
    Image jpeg = ImageCodec::readImage(dir / "bands.jpg");
    ASSERT_TRUE(jpeg);
    for (int band = 0; band < 3; ++band) {
        // Converting to RGB dropped the alpha, so the band colours fill the full height. Row 5
        // shows them although it is transparent in the PNG.
        Pixel got = jpeg.pixelBGRA(band * 10 + 5, 5);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], bands[band][c], 12) << "band " << band << " channel " << c;
    }
}

TEST(ImageCodec, BytesThatAreNotAnImageGiveNoImage) {
    std::vector<uint8_t> png = ImageCodec::encodePNG(gradient(20, 20)).value();
    std::vector<uint8_t> jpeg = ImageCodec::encodeJPEG(gradient(20, 20), 0.85).value();
    std::vector<uint8_t> garbage;
    // The unsigned product wraps around, giving scattered bytes that are the same on each run, so
    // a failure can be repeated.
    for (int i = 0; i < 4096; ++i)
        garbage.push_back(static_cast<uint8_t>((i * 2654435761u) >> 13));
    // The prefix makes the data look like a known format, so refusal has to come from decoding and
    // not just from checking the first bytes.
    auto withPrefix = [&](std::vector<uint8_t> prefix) {
        prefix.insert(prefix.end(), garbage.begin(), garbage.end());
        return prefix;
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"empty", {}},
        {"random bytes", garbage},
        {"PNG signature then garbage", withPrefix({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})},
        {"JPEG start then garbage", withPrefix({0xFF, 0xD8, 0xFF})},
        {"PNG cut in half", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"JPEG cut inside its header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40)},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ImageCodec::decodeFirstImage(row.bytes));
    }
}

TEST(ImageCodec, FileHelpersReplaceAndReportFailure) {
    fs::path dir = test::makeTempDir();
    fs::path file = dir / "still.png";
    test::writeFileBytes(file, std::vector<uint8_t>(100000, 'x')); // an existing, longer file
    Image image = gradient(10, 6);
    ASSERT_TRUE(ImageCodec::writePNG(image, file));
    std::vector<uint8_t> written = test::readFileBytes(file);
    // Equal to a fresh encoding, so none of the 100000 old bytes may remain after the new end.
    // This also needs encodePNG to give the same bytes for the same image.
    EXPECT_EQ(written, ImageCodec::encodePNG(image).value());
    Image back = ImageCodec::readImage(file);
    ASSERT_TRUE(back);
    // The bottom right pixel is opaque, so PNG must return it exactly.
    EXPECT_EQ(back.pixelBGRA(9, 5), image.pixelBGRA(9, 5));

    ASSERT_TRUE(ImageCodec::writeJPEG(image, dir / "still.jpg", 0.9));
    Image jpeg = ImageCodec::readImage(dir / "still.jpg");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg.width(), 10);

    // The parent folder does not exist, and the writer is expected to fail rather than create it.
    EXPECT_FALSE(ImageCodec::writePNG(image, dir / "missing" / "x.png"));
    EXPECT_FALSE(ImageCodec::writePNG(Image(), dir / "none.png"));
    EXPECT_FALSE(fs::exists(dir / "none.png"));
    EXPECT_FALSE(ImageCodec::writeJPEG(image, dir, 0.9)); // a folder is not replaced
    EXPECT_FALSE(ImageCodec::readImage(dir / "absent.png"));
    EXPECT_FALSE(ImageCodec::readImage(dir));

    // Nothing but the two stills is left behind.
    EXPECT_EQ(test::fileNames(dir), (std::vector<std::string>{"still.jpg", "still.png"}));
}

} // namespace
} // namespace movlark
