#include "CompressedEncoding/GIFReading.hpp"
#include "Decoding/GIFDecoder.hpp"
#include "Encoding/Muxing/APNGMuxer.hpp"
#include "Encoding/Muxing/ChangedRegion.hpp"
#include "Encoding/Muxing/GIFMuxer.hpp"
#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Encoding/Muxing/PNGChunkLayout.hpp"
#include "MuxTestImages.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using ChangedRegion::PixelRegion;
using muxtest::makeImage;
using muxtest::Pixel;

constexpr int kWidth = 64, kHeight = 48;

// Frames where a known part changes each time; every frame has well under 256 colours, so a GIF
// written without diffing decodes to its source exactly and any difference is the diffing's.
struct Scene {
    const char* what;
    std::function<Pixel(int, int)> paint;
};

Pixel background(int x, int y) {
    const int cell = (x / 8 + 3 * (y / 6)) % 16;
    return {static_cast<uint8_t>(30 + cell * 12), static_cast<uint8_t>(200 - cell * 9),
            static_cast<uint8_t>(90 + cell * 5), 255};
}

bool inside(int x, int y, int left, int top, int width, int height) {
    return x >= left && x < left + width && y >= top && y < top + height;
}

std::vector<Image> sceneFrames() {
    const Pixel red{20, 20, 230, 255}, white{255, 255, 255, 255}, black{0, 0, 0, 255};
    auto square = [=](int left) {
        return [=](int x, int y) { return inside(x, y, left, 12, 8, 8) ? red : background(x, y); };
    };
    auto withCorner = [=](int x, int y) { return x == 63 && y == 47 ? white : square(14)(x, y); };
    // A stripe that brightens by 6 per channel: a change for APNG, within the GIF tolerance of 10.
    auto withStripe = [=](int x, int y) {
        Pixel p = withCorner(x, y);
        if (inside(x, y, 0, 0, 20, 4))
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(p[c] + 6);
        return p;
    };
    auto farCorners = [=](int x, int y) {
        if ((x == 0 && y == 0) || (x == 63 && y == 47)) return black;
        return withStripe(x, y);
    };
    const std::vector<std::function<Pixel(int, int)>> paints{background, square(10), square(10), square(14),
                                                             withCorner, withStripe, farCorners};
    std::vector<Image> frames;
    for (const auto& paint : paints)
        frames.push_back(makeImage(kWidth, kHeight, paint));
    return frames;
}

// What each frame after the first must be written as, the same rectangles in both formats except
// where the GIF tolerance hides a change.
const PixelRegion kWhole{0, 0, kWidth, kHeight}, kOnePixel{0, 0, 1, 1};
const std::vector<PixelRegion> kAPNGRegions{kWhole,         {10, 12, 8, 8}, kOnePixel, {10, 12, 12, 8},
                                            {63, 47, 1, 1}, {0, 0, 20, 4},  kWhole};
const std::vector<PixelRegion> kGIFRegions{kWhole,         {10, 12, 8, 8}, kOnePixel, {10, 12, 12, 8},
                                           {63, 47, 1, 1}, kOnePixel,      kWhole};
const std::vector<bool> kGIFEmpty{false, false, true, false, false, true, false};

TEST(ChangedRegion, BoundsOfDrawnAndDifferingPixels) {
    const Pixel clear{0, 0, 0, 0}, drawn{1, 2, 3, 255}, half{1, 2, 3, 128};
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> marked; // pixels drawn / changed in a 10 × 6 picture
        std::optional<PixelRegion> expected;
    } rows[] = {
        {"nothing", {}, std::nullopt},
        {"one pixel in the middle", {{4, 3}}, PixelRegion{4, 3, 1, 1}},
        {"the top-left and bottom-right corners", {{0, 0}, {9, 5}}, PixelRegion{0, 0, 10, 6}},
        {"a later row further left than the first", {{7, 1}, {8, 1}, {2, 4}}, PixelRegion{2, 1, 7, 4}},
        {"a later row inside the columns already found", {{1, 0}, {8, 0}, {4, 5}}, PixelRegion{1, 0, 8, 6}},
        {"the right edge only", {{9, 2}, {9, 3}}, PixelRegion{9, 2, 1, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto isMarked = [&](int x, int y) {
            return std::find(row.marked.begin(), row.marked.end(), std::pair{x, y}) != row.marked.end();
        };
        // A translucent pixel is not drawn by a diff frame; it must not widen the rectangle.
        const Image diff = makeImage(10, 6, [&](int x, int y) {
            return isMarked(x, y) ? drawn : y == 5 && x == 0 ? half : clear;
        });
        EXPECT_EQ(ChangedRegion::opaqueBounds(diff), row.expected);
        const Image before = makeImage(10, 6, [](int x, int y) { return background(x, y); });
        // Only the alpha byte differs on marked pixels: every byte counts as a change.
        const Image after = makeImage(10, 6, [&](int x, int y) {
            Pixel p = background(x, y);
            if (isMarked(x, y)) p[3] = 254;
            return p;
        });
        EXPECT_EQ(ChangedRegion::differingBounds(before, after), row.expected);
    }
}

struct Descriptor {
    PixelRegion region;
    bool allTransparent = false;
};

// Image descriptors as giflib reads them, and whether each frame's pixels are all transparent.
std::vector<Descriptor> gifDescriptors(const std::vector<uint8_t>& bytes) {
    test::detail::GifSource source{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, test::detail::GifCloser> gif(
        DGifOpen(&source, test::detail::readFromSpan, &error));
    EXPECT_TRUE(gif);
    std::vector<Descriptor> out;
    if (!gif || DGifSlurp(gif.get()) != GIF_OK) return out;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif.get(), i, &control);
        const auto* raster = gif->SavedImages[i].RasterBits;
        const bool allTransparent = control.TransparentColor != NO_TRANSPARENT_COLOR &&
                                    std::all_of(raster, raster + d.Width * d.Height,
                                                [&](uint8_t v) { return v == control.TransparentColor; });
        out.push_back({{d.Left, d.Top, d.Width, d.Height}, allTransparent});
    }
    return out;
}

// Frame control rectangles and operations as the file holds them.
struct FrameControl {
    PixelRegion region;
    int dispose = -1, blend = -1;
};

std::vector<FrameControl> apngFrameControls(const std::vector<uint8_t>& bytes) {
    std::vector<FrameControl> out;
    for (const PNGChunk& chunk : PNGChunkLayout::parse(bytes)) {
        if (chunk.type != "fcTL") continue;
        auto be = [&](std::size_t at) {
            return static_cast<int>((uint32_t{chunk.payload[at]} << 24) |
                                    (uint32_t{chunk.payload[at + 1]} << 16) |
                                    (uint32_t{chunk.payload[at + 2]} << 8) | chunk.payload[at + 3]);
        };
        out.push_back({{be(12), be(16), be(4), be(8)}, chunk.payload[24], chunk.payload[25]});
    }
    return out;
}

std::vector<uint8_t> rgbaOf(const Image& image) {
    std::vector<uint8_t> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const auto p = image.pixelBGRA(x, y);
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    return out;
}

// Every frame as each reader composites it: ours, giflib (GIF only), Pillow and ffmpeg, RGBA.
std::map<std::string, std::vector<std::vector<uint8_t>>>
decodedByEveryReader(const std::vector<uint8_t>& bytes, const std::string& name, bool gif) {
    const auto path = test::makeTempDir("rect") / name;
    test::writeFileBytes(path, bytes);
    std::map<std::string, std::vector<std::vector<uint8_t>>> out;
    for (const ProcessedFrame& frame : GIFDecoder::decode(bytes).frames)
        out["ours"].push_back(rgbaOf(frame.image));
    if (gif)
        for (const auto& rgb : test::readGIF(bytes).framesRGB) {
            std::vector<uint8_t> rgba;
            for (std::size_t i = 0; i < rgb.size(); i += 3)
                rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
            out["giflib"].push_back(rgba);
        }
    out["pillow"] = muxtest::decodeWithPillow(path).framesRGBA;
    for (const auto& frame : test::ffmpegFrames(path, kWidth, kHeight))
        out["ffmpeg"].push_back(frame.rgba);
    return out;
}

template <typename Muxer> std::vector<uint8_t> muxScene(const std::vector<Image>& frames, Muxer&& make) {
    auto sink = std::make_shared<MemoryByteSink>();
    auto muxer = make(sink);
    for (const Image& frame : frames)
        muxer.append(frame, 0.1);
    muxer.finish();
    return sink->takeData();
}


// Every reader shows the GIF written without diffing exactly as its source, and the diffed one
// within the diffing tolerance (10 per channel).
void expectEveryReaderShows(const std::vector<Image>& frames, const std::vector<uint8_t>& whole,
                            const std::vector<uint8_t>& diffed, const std::string& name) {
    const auto wholeDecoded = decodedByEveryReader(whole, name + "-whole.gif", true);
    for (const auto& [reader, pictures] : decodedByEveryReader(diffed, name + "-diffed.gif", true)) {
        SCOPED_TRACE(reader);
        ASSERT_EQ(pictures.size(), frames.size());
        ASSERT_EQ(wholeDecoded.at(reader).size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(muxtest::maxChannelDifference(frames[i], wholeDecoded.at(reader)[i]), 0);
            EXPECT_LE(muxtest::maxChannelDifference(frames[i], pictures[i]), 10);
        }
    }
}

TEST(ChangedRectangles, DiffedGIFFramesAreTheirChangedRectanglesAndDecodeAsTheWholeFrames) {
    const auto frames = sceneFrames();
    const auto whole = muxScene(frames, [](auto sink) { return GIFMuxer(sink, 0, false, 0); });
    const auto diffed = muxScene(frames, [](auto sink) { return GIFMuxer(sink, 0, true, 10); });
    EXPECT_LT(diffed.size() * 2, whole.size()) << "diffed " << diffed.size() << " vs whole " << whole.size();

    const auto descriptors = gifDescriptors(diffed);
    ASSERT_EQ(descriptors.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(descriptors[i].region, kGIFRegions[i]);
        EXPECT_EQ(descriptors[i].allTransparent, kGIFEmpty[i]);
    }

    expectEveryReaderShows(frames, whole, diffed, "scene");
}

// A terminal-like scene that scrolls by one text line per frame, with noise on every pixel as a
// JPEG blob leaves it: some pixels move by more than the tolerance from frame to frame, most by
// less. Four base colours times five noise steps keep each frame within 256 colours, so a GIF
// written without diffing decodes to its source exactly.
std::vector<Image> noisyScrollingFrames(int count) {
    const std::array<std::array<int, 3>, 4> bases{{{24, 26, 31}, {98, 209, 99}, {229, 192, 60}, {220, 220, 220}}};
    std::vector<Image> frames;
    for (int n = 0; n < count; ++n)
        frames.push_back(makeImage(kWidth, kHeight, [&](int x, int y) {
            const int line = (y + n * 6) / 6, row = (y + n * 6) % 6;
            const bool ink = row > 0 && row < 5 && ((x * 7 + line * 13) % 11) < 5 && x > 2 + line % 5;
            const auto& base = bases[ink ? 1 + line % 3 : 0];
            uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                         static_cast<uint32_t>(n) * 83492791u;
            h ^= h >> 13;
            const int noise = static_cast<int>((h * 2654435761u) >> 29) % 5 * 3 - 6; // -6 … 6
            auto channel = [&](int c) { return static_cast<uint8_t>(std::clamp(base[c] + noise, 0, 255)); };
            return Pixel{channel(2), channel(1), channel(0), 255};
        }));
    return frames;
}

TEST(ChangedRectangles, NoisyDiffedGIFFramesDecodeWithinTheToleranceInEveryReader) {
    // Diff frames draw unchanged pixels and near colours wherever that keeps the LZW runs going;
    // every reader must still show each frame within the tolerance of its source.
    const auto frames = noisyScrollingFrames(8);
    const auto whole = muxScene(frames, [](auto sink) { return GIFMuxer(sink, 0, false, 0); });
    const auto diffed = muxScene(frames, [](auto sink) { return GIFMuxer(sink, 0, true, 10); });
    expectEveryReaderShows(frames, whole, diffed, "noisy");
}

TEST(ChangedRectangles, LaterAPNGFramesAreTheirChangedRectanglesAndStayLossless) {
    const auto frames = sceneFrames();
    const auto bytes = muxScene(frames, [](auto sink) { return APNGMuxer(sink, 0); });

    const auto controls = apngFrameControls(bytes);
    ASSERT_EQ(controls.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(controls[i].region, kAPNGRegions[i]);
        EXPECT_EQ(controls[i].dispose, 0);
        EXPECT_EQ(controls[i].blend, 0);
    }

    for (const auto& [reader, pictures] : decodedByEveryReader(bytes, "scene.png", false)) {
        SCOPED_TRACE(reader);
        ASSERT_EQ(pictures.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(muxtest::maxChannelDifference(frames[i], pictures[i]), 0);
        }
    }
}

// Blend "source" replaces alpha too: a rectangle over translucent pixels must come back with the
// new frame's alpha, not composited over the old one; a frame after an encoded one is whole again.
TEST(ChangedRectangles, APNGRectanglesReplaceTranslucentPixelsAndFollowEncodedFramesWhole) {
    const Image first = makeImage(6, 4, [](int x, int) {
        return x < 3 ? Pixel{0, 0, 0, 0} : Pixel{0, 64, 128, 128};
    });
    const Image second = makeImage(6, 4, [](int x, int y) {
        return x == 4 && y == 1 ? Pixel{0, 0, 0, 0} : x < 3 ? Pixel{0, 0, 0, 0} : Pixel{0, 64, 128, 128};
    });
    auto sink = std::make_shared<MemoryByteSink>();
    APNGMuxer muxer(sink, 0);
    muxer.append(first, 0.1);
    muxer.append(second, 0.1);
    const auto png = SingleImagePNGEncoder::encode(first, SingleImagePNGEncoder::Layout::withAlpha);
    muxer.appendEncoded(png, 6, 4, 0.1);
    muxer.append(first, 0.1);
    muxer.finish();
    const auto bytes = sink->takeData();

    const auto controls = apngFrameControls(bytes);
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_EQ(controls[1].region, (PixelRegion{4, 1, 1, 1}));
    EXPECT_EQ(controls[2].region, (PixelRegion{0, 0, 6, 4}));
    EXPECT_EQ(controls[3].region, (PixelRegion{0, 0, 6, 4}));

    const auto decoded = GIFDecoder::decode(bytes).frames;
    ASSERT_EQ(decoded.size(), 4u);
    const std::vector<Image> expected{first, second, first, first};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(rgbaOf(decoded[i].image), rgbaOf(expected[i]));
    }
}

} // namespace
} // namespace movlark
