#include "Platform/AnimatedImageSource.hpp"
#include "Types/PixelBufferPool.hpp"

#include "support/GIFFixtureWriter.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using test::GIFFixture;
using test::GIFFixtureImage;
using test::solidGIFImage;
using BGRA = std::array<uint8_t, 4>;

constexpr BGRA kClear{0, 0, 0, 0};

// Index i: a colour of its own, opaque in every table below.
std::vector<std::array<uint8_t, 3>> palette(int entries, int seed = 0) {
    std::vector<std::array<uint8_t, 3>> colors;
    for (int i = 0; i < entries; ++i)
        colors.push_back({static_cast<uint8_t>((i * 37 + seed) & 0xFF),
                          static_cast<uint8_t>((i * 91 + 50) & 0xFF),
                          static_cast<uint8_t>((i * 13 + 200 + seed) & 0xFF)});
    return colors;
}

BGRA opaque(const std::array<uint8_t, 3>& rgb) {
    return {rgb[2], rgb[1], rgb[0], 255};
}

// An image whose indexes vary across it, never using `avoid` unless `holes` asks for it.
GIFFixtureImage patterned(int left, int top, int width, int height, int colors, int seed,
                          std::optional<uint8_t> holes = std::nullopt) {
    GIFFixtureImage image = solidGIFImage(left, top, width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t index = static_cast<uint8_t>(1 + (x + 2 * y + seed) % (colors - 1));
            if (holes && (x + y) % 3 == 0) index = *holes;
            image.indices[static_cast<std::size_t>(y) * width + x] = index;
        }
    return image;
}

std::vector<Image> decodeAll(AnimatedImageSource& source) {
    std::vector<Image> images;
    for (std::size_t i = 0; i < source.count(); ++i)
        images.push_back(source.imageAt(i));
    return images;
}

void expectMatchesPillow(const fs::path& file, const std::vector<uint8_t>& bytes) {
    auto source = AnimatedImageSource::open(bytes);
    ASSERT_TRUE(source);
    std::vector<test::ReferenceFrame> reference = test::pillowFrames(file);
    ASSERT_EQ(source->count(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        Image image = source->imageAt(i);
        ASSERT_TRUE(image);
        EXPECT_LT(test::meanAbsoluteDifference(image, reference[i]), 1.0);
    }
}

// Recordings of other tools, with the partial frames and transparency gifsicle's optimiser
// produces, composite to the same pixels as Pillow's decoder.
TEST(GIFImageSource, OtherToolsRecordingsMatchPillow) {
    test::requireProgram("ffmpeg", "ffmpeg");
    test::requireProgram("gifsicle", "gifsicle");
    test::requireProgram("giftext", "giflib-tools");
    fs::path dir = test::makeTempDir();
    fs::path plain = dir / "t.gif", optimised = dir / "t3.gif";
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "3",
                      plain.string()});
    test::runChecked({"gifsicle", "-O3", plain.string(), "-o", optimised.string()});
    // The optimiser's output must really hold partial frames, or this test proves little.
    std::istringstream listing(test::runChecked({"giftext", optimised.string()}));
    int partialImages = 0;
    for (std::string line; std::getline(listing, line);)
        if (line.find("Image Size") != std::string::npos &&
            line.find("Width = 160, Height = 120") == std::string::npos)
            ++partialImages;
    EXPECT_GT(partialImages, 0);

    for (const fs::path& file : {plain, optimised}) {
        SCOPED_TRACE(file.filename().string());
        std::vector<uint8_t> bytes = test::readFileBytes(file);
        expectMatchesPillow(file, bytes);
        auto source = AnimatedImageSource::open(bytes);
        EXPECT_EQ(source->count(), 30u);
        EXPECT_EQ(source->canvasWidth(), 160);
        EXPECT_EQ(source->canvasHeight(), 120);
        EXPECT_DOUBLE_EQ(*source->propertiesAt(7)->gifUnclampedDelaySeconds, 0.1);
    }
}

// Hand-made files that exercise each disposal method, transparency, interlacing and local
// colour tables, checked against Pillow frame by frame. Every first image carries a transparent
// index so that Pillow composites in RGBA, as we do.
TEST(GIFImageSource, DisposalTransparencyAndInterlaceMatchPillow) {
    struct Row {
        const char* name;
        GIFFixture fixture;
    };
    std::vector<Row> rows;
    {
        GIFFixture f{48, 40, palette(16)};
        GIFFixtureImage background = patterned(0, 0, 48, 40, 16, 0);
        background.transparentIndex = 15;
        GIFFixtureImage square = patterned(5, 6, 20, 14, 16, 3, uint8_t{0});
        square.transparentIndex = 0;
        square.disposal = 2;
        GIFFixtureImage later = patterned(30, 20, 10, 12, 16, 5);
        f.images = {background, square, later, patterned(0, 0, 6, 6, 16, 1)};
        rows.push_back({"restore to background", f});
    }
    {
        GIFFixture f{48, 40, palette(16)};
        GIFFixtureImage background = patterned(0, 0, 48, 40, 16, 2);
        background.transparentIndex = 15;
        GIFFixtureImage first = patterned(4, 4, 24, 20, 16, 7, uint8_t{3});
        first.transparentIndex = 3;
        first.disposal = 3;
        GIFFixtureImage overlapping = patterned(14, 10, 24, 20, 16, 9, uint8_t{4});
        overlapping.transparentIndex = 4;
        overlapping.disposal = 3;
        GIFFixtureImage last = patterned(10, 30, 30, 8, 16, 11);
        f.images = {background, first, overlapping, last, patterned(40, 0, 8, 8, 16, 4)};
        rows.push_back({"restore to previous", f});
    }
    {
        GIFFixture f{40, 30, palette(8)};
        GIFFixtureImage corner = patterned(10, 8, 12, 10, 8, 0, uint8_t{7});
        corner.transparentIndex = 7;
        GIFFixtureImage second = patterned(20, 14, 16, 12, 8, 2, uint8_t{7});
        second.transparentIndex = 7;
        second.disposal = 2;
        f.images = {corner, second, patterned(0, 0, 8, 8, 8, 3)};
        rows.push_back({"transparent first frame over an empty canvas", f});
    }
    {
        GIFFixture f{33, 29, palette(4)};
        GIFFixtureImage first = patterned(0, 0, 33, 29, 4, 0);
        first.transparentIndex = 3;
        first.interlaced = true;
        GIFFixtureImage local = patterned(3, 2, 17, 13, 32, 1, uint8_t{0});
        local.localPalette = palette(32, 99);
        local.transparentIndex = 0;
        local.interlaced = true;
        GIFFixtureImage oneRow = patterned(1, 27, 31, 1, 4, 2);
        oneRow.interlaced = true;
        GIFFixtureImage fiveRows = patterned(20, 20, 9, 5, 32, 4);
        fiveRows.localPalette = palette(32, 17);
        fiveRows.interlaced = true;
        f.images = {first, local, oneRow, fiveRows};
        rows.push_back({"interlaced images and local colour tables", f});
    }
    fs::path dir = test::makeTempDir();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        std::vector<uint8_t> bytes = rows[i].fixture.bytes();
        fs::path file = dir / ("fixture" + std::to_string(i) + ".gif");
        test::writeFileBytes(file, bytes);
        expectMatchesPillow(file, bytes);
    }
}

// The disposal rules pinned by pixel, independently of any other decoder.
TEST(GIFImageSource, DisposalMethodsByPixel) {
    auto colors = palette(4);
    GIFFixture f{4, 1, colors};
    GIFFixtureImage base = solidGIFImage(0, 0, 4, 1, 1);
    GIFFixtureImage keep = solidGIFImage(0, 0, 1, 1, 2);
    keep.disposal = 1;
    GIFFixtureImage clear = solidGIFImage(1, 0, 1, 1, 2);
    clear.disposal = 2;
    GIFFixtureImage restore = solidGIFImage(2, 0, 1, 1, 3);
    restore.disposal = 3;
    GIFFixtureImage holes = solidGIFImage(0, 0, 4, 1, 0);
    holes.transparentIndex = 0;
    f.images = {base, keep, clear, restore, holes};
    std::vector<uint8_t> bytes = f.bytes();
    auto source = AnimatedImageSource::open(bytes);
    ASSERT_TRUE(source);
    std::vector<Image> images = decodeAll(*source);
    ASSERT_EQ(images.size(), 5u);
    auto row = [](const Image& image) {
        std::vector<BGRA> pixels;
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(image.pixelBGRA(x, 0));
        return pixels;
    };
    const BGRA c1 = opaque(colors[1]), c2 = opaque(colors[2]), c3 = opaque(colors[3]);
    EXPECT_EQ(row(images[1]), (std::vector<BGRA>{c2, c1, c1, c1}));
    EXPECT_EQ(row(images[2]), (std::vector<BGRA>{c2, c2, c1, c1}));
    // Image 2's pixel was cleared to transparent; image 3 draws over the pixel it will restore.
    EXPECT_EQ(row(images[3]), (std::vector<BGRA>{c2, kClear, c3, c1}));
    // A fully transparent image shows the canvas after image 3 was undone.
    EXPECT_EQ(row(images[4]), (std::vector<BGRA>{c2, kClear, c1, c1}));
}

TEST(GIFImageSource, DamagedAndUnusualFiles) {
    auto colors = palette(4);
    const BGRA c1 = opaque(colors[1]), c2 = opaque(colors[2]), c3 = opaque(colors[3]);

    {
        SCOPED_TRACE("an image that does not decode is skipped and leaves no trace");
        GIFFixture f{2, 1, colors};
        GIFFixtureImage broken = solidGIFImage(0, 0, 2, 1, 2);
        broken.rawCodes = {256, 400, 257};
        f.images = {solidGIFImage(0, 0, 2, 1, 1), broken, solidGIFImage(1, 0, 1, 1, 3)};
        std::vector<uint8_t> bytes = f.bytes();
        auto source = AnimatedImageSource::open(bytes);
        ASSERT_EQ(source->count(), 3u);
        EXPECT_TRUE(source->imageAt(0));
        EXPECT_FALSE(source->imageAt(1));
        Image last = source->imageAt(2);
        ASSERT_TRUE(last);
        EXPECT_EQ(last.pixelBGRA(0, 0), c1);
        EXPECT_EQ(last.pixelBGRA(1, 0), c3);
    }
    {
        SCOPED_TRACE("images are clipped to the logical screen");
        GIFFixture f{3, 3, colors};
        f.images = {solidGIFImage(0, 0, 3, 3, 1), solidGIFImage(2, 2, 40, 40, 2),
                    solidGIFImage(5, 5, 2, 2, 3)};
        std::vector<uint8_t> bytes = f.bytes();
        auto source = AnimatedImageSource::open(bytes);
        ASSERT_EQ(source->count(), 3u);
        Image clipped = source->imageAt(1);
        ASSERT_TRUE(clipped);
        EXPECT_EQ(clipped.width(), 3);
        EXPECT_EQ(clipped.pixelBGRA(2, 2), c2);
        EXPECT_EQ(clipped.pixelBGRA(1, 2), c1);
        Image outside = source->imageAt(2); // wholly off the canvas: decodes, changes nothing
        ASSERT_TRUE(outside);
        EXPECT_EQ(outside.pixelBGRA(2, 2), c2);
    }
    {
        SCOPED_TRACE("a logical screen of 0 x 0 takes the first image's extent");
        GIFFixture f{0, 0, colors};
        f.images = {solidGIFImage(1, 2, 3, 4, 1)};
        std::vector<uint8_t> bytes = f.bytes();
        auto source = AnimatedImageSource::open(bytes);
        EXPECT_EQ(source->canvasWidth(), 4);
        EXPECT_EQ(source->canvasHeight(), 6);
        EXPECT_EQ(source->imageAt(0).pixelBGRA(3, 5), c1);
    }
    {
        SCOPED_TRACE("a file cut after its last data block still decodes; one cut inside the data does not");
        GIFFixture f{8, 8, colors};
        f.trailer = false;
        f.images = {solidGIFImage(0, 0, 8, 8, 1), patterned(0, 0, 8, 8, 4, 1)};
        std::vector<uint8_t> bytes = f.bytes();
        bytes.pop_back(); // the block terminator of the last image
        auto source = AnimatedImageSource::open(bytes);
        ASSERT_EQ(source->count(), 2u);
        EXPECT_TRUE(source->imageAt(1));
        bytes.resize(bytes.size() - 20);
        source = AnimatedImageSource::open(bytes);
        ASSERT_EQ(source->count(), 2u);
        EXPECT_TRUE(source->imageAt(0));
        EXPECT_FALSE(source->imageAt(1));
    }
    {
        SCOPED_TRACE("indexes past the colour table are black; no table at all gives a grey ramp");
        GIFFixture f{2, 1, palette(2)};
        GIFFixtureImage image = solidGIFImage(0, 0, 2, 1, 0);
        image.indices = {1, 9};
        GIFFixtureImage noTable = solidGIFImage(0, 0, 2, 1, 0);
        noTable.indices = {0, 200};
        GIFFixture bare{2, 1, {}};
        bare.images = {noTable};
        f.images = {image};
        std::vector<uint8_t> bytes = f.bytes();
        auto source = AnimatedImageSource::open(bytes);
        EXPECT_EQ(source->imageAt(0).pixelBGRA(1, 0), (BGRA{0, 0, 0, 255}));
        std::vector<uint8_t> bareBytes = bare.bytes();
        auto bareSource = AnimatedImageSource::open(bareBytes);
        EXPECT_EQ(bareSource->imageAt(0).pixelBGRA(1, 0), (BGRA{200, 200, 200, 255}));
    }
}

// A file long and tall enough to be read in several batches, each drawn in several horizontal
// bands: images straddle the band edges with every disposal method, so that a restore saved in
// one batch is applied in the next. Pictures read in order match Pillow's, and reading backwards
// (each picture drawn again from the start) gives the same ones.
GIFFixture bandedFixture() {
    GIFFixture f{40, 120, palette(16)};
    GIFFixtureImage background = patterned(0, 0, 40, 120, 16, 0);
    background.transparentIndex = 15;
    f.images.push_back(background);
    for (int i = 1; i < 40; ++i) {
        const int top = (i * 23) % 90, height = 8 + (i * 11) % 30;
        GIFFixtureImage image = patterned((i * 7) % 20, top, 12 + (i * 5) % 20, height, 16, i, uint8_t{0});
        image.transparentIndex = 0;
        image.disposal = 1 + i % 3;
        f.images.push_back(image);
    }
    return f;
}

TEST(GIFImageSource, BatchesDrawnInBandsMatchPillow) {
    const GIFFixture f = bandedFixture();
    const std::vector<uint8_t> bytes = f.bytes();
    const fs::path file = test::makeTempDir() / "banded.gif";
    test::writeFileBytes(file, bytes);
    expectMatchesPillow(file, bytes);

    auto source = AnimatedImageSource::open(bytes);
    const std::vector<Image> inOrder = decodeAll(*source);
    for (std::size_t index = inOrder.size(); index-- > 0;) {
        SCOPED_TRACE(index);
        auto fresh = AnimatedImageSource::open(bytes);
        const Image again = fresh->imageAt(index);
        ASSERT_TRUE(again);
        EXPECT_EQ(std::memcmp(again.bytes(), inOrder[index].bytes(), again.byteCount()), 0);
    }
}

// An image that does not decode in the middle of a batch is skipped by every band alike: the
// pictures after it are those of the same file without it.
TEST(GIFImageSource, BrokenImageInABandedBatchLeavesNoTrace) {
    const GIFFixture whole = bandedFixture();
    GIFFixture broken = whole;
    GIFFixtureImage bad = patterned(0, 10, 40, 100, 16, 3);
    bad.rawCodes = {256, 400, 257};
    broken.images.insert(broken.images.begin() + 13, bad);
    const std::vector<uint8_t> brokenBytes = broken.bytes(), wholeBytes = whole.bytes();
    auto brokenSource = AnimatedImageSource::open(brokenBytes);
    auto wholeSource = AnimatedImageSource::open(wholeBytes);
    const std::vector<Image> expected = decodeAll(*wholeSource);
    const std::vector<Image> got = decodeAll(*brokenSource);
    ASSERT_EQ(got.size(), expected.size() + 1);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 13) {
            EXPECT_FALSE(got[i]);
            continue;
        }
        const Image& want = expected[i < 13 ? i : i - 1];
        ASSERT_TRUE(got[i]);
        EXPECT_EQ(std::memcmp(got[i].bytes(), want.bytes(), want.byteCount()), 0);
    }
}

// Pictures of a batch are drawn into pooled buffers that still hold an earlier frame's bytes:
// every byte of each one must be drawn again, also where the first image, smaller than the
// canvas, leaves the canvas transparent, where images are transparent and where disposal clears
// or restores. The pool is stocked with buffers full of a byte no GIF pixel has (alpha 0xCD).
TEST(GIFImageSource, PooledPicturesAreDrawnWhole) {
    constexpr int kWidth = 320, kHeight = 240; // large enough for the pool to keep
    constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 4;
    // Buffers earlier tests left may fill the pool: empty it first (a take hands out pooled
    // buffers of up to twice its size, so doubling sizes reach them all).
    for (std::size_t probe = 256 * 1024; probe <= (std::size_t{128} << 20); probe *= 2)
        for (std::size_t held = PixelBufferPool::heldBytes(); held > 0;) {
            (void)PixelBufferPool::takeForOverwrite(probe);
            const std::size_t now = PixelBufferPool::heldBytes();
            if (now == held) break;
            held = now;
        }
    {
        std::vector<std::vector<uint8_t>> stale;
        for (int i = 0; i < 40; ++i)
            stale.emplace_back(kBytes, uint8_t{0xCD});
        for (std::vector<uint8_t>& buffer : stale)
            PixelBufferPool::recycle(std::move(buffer));
    }
    {
        // A buffer taken for overwrite keeps what it held.
        std::vector<uint8_t> taken = PixelBufferPool::takeForOverwrite(kBytes);
        ASSERT_EQ(taken.size(), kBytes);
        ASSERT_EQ(taken[kBytes / 2], 0xCD) << "the pool handed out no stale buffer; the test would prove nothing";
        PixelBufferPool::recycle(std::move(taken));
    }

    GIFFixture f{kWidth, kHeight, palette(16)};
    GIFFixtureImage first = patterned(40, 30, 100, 80, 16, 0, uint8_t{15});
    first.transparentIndex = 15;
    f.images.push_back(first);
    for (int i = 1; i < 40; ++i) {
        GIFFixtureImage image =
            patterned((i * 37) % 250, (i * 23) % 190, 20 + (i * 13) % 60, 10 + (i * 7) % 50, 16, i, uint8_t{0});
        image.transparentIndex = 0;
        image.disposal = 1 + i % 3;
        f.images.push_back(image);
    }
    const std::vector<uint8_t> bytes = f.bytes();
    const fs::path file = test::makeTempDir() / "pooled.gif";
    test::writeFileBytes(file, bytes);
    expectMatchesPillow(file, bytes);

    auto source = AnimatedImageSource::open(bytes);
    ASSERT_TRUE(source);
    const std::vector<Image> inOrder = decodeAll(*source);
    ASSERT_EQ(inOrder.size(), 40u);
    for (std::size_t index = 0; index < inOrder.size(); ++index) {
        SCOPED_TRACE(index);
        const Image& image = inOrder[index];
        ASSERT_TRUE(image);
        ASSERT_EQ(image.byteCount(), kBytes);
        std::size_t stale = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const BGRA pixel = image.pixelBGRA(x, y);
                if (pixel[3] == 255 || pixel == kClear) continue;
                ++stale;
            }
        EXPECT_EQ(stale, 0u);
        // The same picture drawn on its own, into a buffer of its own.
        auto fresh = AnimatedImageSource::open(bytes);
        const Image alone = fresh->imageAt(index);
        ASSERT_TRUE(alone);
        EXPECT_EQ(std::memcmp(alone.bytes(), image.bytes(), kBytes), 0);
    }
}

// Going back restarts from the first image and gives the same pictures as reading in order.
TEST(GIFImageSource, RandomAccessMatchesSequentialReading) {
    GIFFixture f{16, 16, palette(16)};
    for (int i = 0; i < 6; ++i) {
        GIFFixtureImage image = patterned(i, i * 2, 8, 6, 16, i, uint8_t{0});
        image.transparentIndex = 0;
        image.disposal = 1 + i % 3;
        f.images.push_back(image);
    }
    std::vector<uint8_t> bytes = f.bytes();
    auto source = AnimatedImageSource::open(bytes);
    std::vector<Image> inOrder = decodeAll(*source);
    for (std::size_t index : {4u, 1u, 5u, 0u, 3u, 3u}) {
        SCOPED_TRACE(index);
        Image again = source->imageAt(index);
        ASSERT_TRUE(again);
        EXPECT_EQ(std::memcmp(again.bytes(), inOrder[index].bytes(), again.byteCount()), 0);
    }
    EXPECT_FALSE(source->imageAt(6));
    EXPECT_FALSE(source->propertiesAt(6));
}

TEST(GIFImageSource, DelayProperties) {
    struct Row {
        const char* name;
        bool hasControl;
        int centiseconds;
        std::optional<double> unclamped, clamped;
    } rows[] = {
        {"no control block", false, 0, std::nullopt, std::nullopt},
        {"zero", true, 0, 0.0, 0.1},
        {"one hundredth", true, 1, 0.01, 0.1},
        {"two hundredths", true, 2, 0.02, 0.02},
        {"a long one", true, 65535, 655.35, 655.35},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GIFFixture f{1, 1, palette(2)};
        GIFFixtureImage image = solidGIFImage(0, 0, 1, 1, 1);
        image.hasControl = row.hasControl;
        image.delayCentiseconds = row.centiseconds;
        f.images = {image};
        std::vector<uint8_t> bytes = f.bytes();
        auto properties = AnimatedImageSource::open(bytes)->propertiesAt(0);
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->gifUnclampedDelaySeconds, row.unclamped);
        EXPECT_EQ(properties->gifDelaySeconds, row.clamped);
        EXPECT_FALSE(properties->frameDelaySeconds);
    }
}

// A canvas over the memory budget is never allocated: its images fail instead.
TEST(GIFImageSource, CanvasOverTheBudgetIsNotAllocated) {
    GIFFixture f{65535, 65535, palette(2)};
    f.images = {solidGIFImage(0, 0, 1, 1, 1)};
    std::vector<uint8_t> bytes = f.bytes();
    auto source = AnimatedImageSource::open(bytes);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 1u);
    EXPECT_EQ(source->canvasByteCount(), std::uint64_t{65535} * 65535 * 4);
    EXPECT_FALSE(source->imageAt(0));

    GIFFixture small{10, 10, palette(2)};
    small.images = {solidGIFImage(0, 0, 10, 10, 1)};
    bytes = small.bytes();
    EXPECT_FALSE(AnimatedImageSource::open(bytes, {.memoryBudgetBytes = 399})->imageAt(0));
    EXPECT_TRUE(AnimatedImageSource::open(bytes, {.memoryBudgetBytes = 400})->imageAt(0));
}

} // namespace
} // namespace movlark
