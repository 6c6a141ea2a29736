/*
 * Checks AnimatedImageSource against independent decoders. External programs generate APNG, WebP,
 * GIF and JPEG files, whose bytes go to open(); the format, canvas size, frame delays and
 * composited pixels are then compared with what ffmpeg or Pillow gives for the same file. Damaged
 * input is made by patching chunks of a good APNG, which separates faults that cost one frame from
 * those that refuse the whole source. A last table checks the canvas size arithmetic without any
 * file.
 */
#include "Platform/AnimatedImageSource.hpp"

#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"

#include <zlib.h>

#include <cstring>

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Six translucent frames with every dispose and blend operation, written by Pillow's APNG
// writer (which also crops frames to what changed, so offsets are exercised).
constexpr const char* kPillowAPNG = R"(import sys
from PIL import Image, ImageDraw
frames = []
for i in range(6):
    im = Image.new('RGBA', (40, 30), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rectangle([i * 3, i * 2, i * 3 + 15, i * 2 + 10], fill=(255, 40 * i, 0, 128 + 20 * i))
    d.ellipse([20 - i, 5, 35 - i, 25], fill=(0, 0, 255, 200))
    frames.append(im)
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=[100, 50, 200, 100, 70, 30],
               loop=0, disposal=[0, 1, 2, 0, 2, 1], blend=[0, 1, 1, 0, 1, 1], default_image=False)
)";

// Frames with alpha for img2webp.
constexpr const char* kPillowFrames = R"(import sys
from PIL import Image, ImageDraw
for i in range(5):
    im = Image.new('RGBA', (48, 32), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rectangle([i * 4, 4, i * 4 + 20, 24], fill=(30 * i, 200, 90, 255))
    d.ellipse([10, i * 3, 30, i * 3 + 12], fill=(250, 0, 120, 140))
    im.save('%s/f%d.png' % (sys.argv[1], i))
)";

// The counts must agree before the loop, since the index is used on both sides. A mean difference
// below 1.0, not equality, leaves room for decoders that round blended pixels differently. A
// failed ASSERT leaves only this helper, and the calling test carries on.
void expectFramesMatch(AnimatedImageSource& source, const std::vector<test::ReferenceFrame>& reference) {
    ASSERT_EQ(source.count(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        Image image = source.imageAt(i);
        ASSERT_TRUE(image);
        EXPECT_LT(test::meanAbsoluteDifference(image, reference[i]), 1.0);
    }
}

// A frame without a delay is reported as -1, which no real delay can be, so tables can expect "no
// delay" in the same list as real values.
std::vector<double> frameDelays(const AnimatedImageSource& source) {
    std::vector<double> delays;
    for (std::size_t i = 0; i < source.count(); ++i)
        delays.push_back(source.propertiesAt(i)->frameDelaySeconds.value_or(-1));
    return delays;
}

// APNG pixels are checked against ffmpeg's decoder (Pillow 9.4 mis-composites some APNGs).
TEST(APNGImageSource, CompositesLikeFFmpeg) {
    test::requireProgram("ffmpeg", "ffmpeg");
    fs::path dir = test::makeTempDir();
    fs::path recording = dir / "testsrc.png", translucent = dir / "translucent.png";
    // ffmpeg's own APNG writer picks dispose and blend operations per frame to save bytes.
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=10", "-t", "2",
                      "-plays", "0", "-f", "apng", recording.string()});
    test::runChecked({"/usr/bin/python3", "-c", kPillowAPNG, translucent.string()});

    // Two seconds at 10 frames per second give 20 delays of 0.1 s. The translucent row repeats the
    // script's millisecond durations in seconds, all different, so a shifted or swapped delay
    // would show.
    struct Row {
        fs::path file;
        int width, height;
        std::vector<double> delays;
    } rows[] = {
        {recording, 96, 64, std::vector<double>(20, 0.1)},
        {translucent, 40, 30, {0.1, 0.05, 0.2, 0.1, 0.07, 0.03}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.filename().string());
        std::vector<uint8_t> bytes = test::readFileBytes(row.file);
        auto source = AnimatedImageSource::open(bytes);
        ASSERT_TRUE(source);
        // An animated PNG reports the plain png format; there is no separate value for the
        // animated kind here.
        EXPECT_EQ(source->format(), AnimatedImageFormat::png);
        EXPECT_EQ(source->canvasWidth(), row.width);
        EXPECT_EQ(source->canvasHeight(), row.height);
        std::vector<double> delays = frameDelays(*source);
        ASSERT_EQ(delays.size(), row.delays.size());
        for (std::size_t i = 0; i < delays.size(); ++i)
            EXPECT_NEAR(delays[i], row.delays[i], 1e-9) << i;
        expectFramesMatch(*source, test::ffmpegFrames(row.file, row.width, row.height));
    }
}

// PNG stores its integers with the high byte first. The first byte is widened to unsigned before
// the shift, because a value of 128 or more shifted by 24 would not fit a signed int; the other
// three fit.
uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Byte offset of the n-th chunk of the given type.
std::size_t findChunk(const std::vector<uint8_t>& png, const char* type, int nth = 0) {
    // Chunks start after the 8-byte signature, and each holds a 4-byte length, a 4-byte type, the
    // data and a 4-byte checksum, hence the step of 12 plus the length. The count goes down only
    // when the type matches, so nth = 1 finds the second such chunk.
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + be32(&png[at]))
        if (std::memcmp(&png[at + 4], type, 4) == 0 && nth-- == 0) return at;
    // Throwing keeps a caller from patching bytes at a made-up offset when the chunk is absent.
    throw std::runtime_error(std::string("no chunk ") + type);
}

// The damage cases each patch their own copy of the same six-frame file, so they don't influence
// one another and can be reordered.
TEST(APNGImageSource, StillsAndDamagedAnimations) {
    test::requireProgram("ffmpeg", "ffmpeg");
    fs::path dir = test::makeTempDir();
    fs::path file = dir / "a.png";
    test::runChecked({"/usr/bin/python3", "-c", kPillowAPNG, file.string()});
    const std::vector<uint8_t> original = test::readFileBytes(file);

    {
        SCOPED_TRACE("a still PNG is one image without a frame delay");
        fs::path still = dir / "still.png";
        test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=30x20", "-frames:v",
                          "1", still.string()});
        std::vector<uint8_t> bytes = test::readFileBytes(still);
        auto source = AnimatedImageSource::open(bytes);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->count(), 1u);
        // A still has no delay at all, which is different from a delay of zero.
        EXPECT_FALSE(source->propertiesAt(0)->frameDelaySeconds);
        expectFramesMatch(*source, test::ffmpegFrames(still, 30, 20));
    }
    {
        SCOPED_TRACE("a frame whose data fails its checksum is skipped; the others still decode");
        std::vector<uint8_t> bytes = original;
        std::size_t fdat = findChunk(bytes, "fdAT", 1);
        // Chunk data begins at offset 8, and an fdAT chunk's first 4 data bytes are its sequence
        // number, so offset 12 is the first byte of compressed pixels. The stored checksum is left
        // as it was and no longer matches.
        bytes[fdat + 12] ^= 0xFF;
        auto source = AnimatedImageSource::open(bytes);
        // The count stays at six although one frame can't be decoded: a bad frame gives an empty
        // image and doesn't shift the indices of the others.
        ASSERT_EQ(source->count(), 6u);
        int decoded = 0;
        for (std::size_t i = 0; i < 6; ++i)
            decoded += source->imageAt(i) ? 1 : 0;
        EXPECT_EQ(decoded, 5);
    }
    {
        SCOPED_TRACE("a frame reaching past the canvas is refused");
        std::vector<uint8_t> bytes = original;
        // The first frame has an fcTL chunk of its own, so index 2 belongs to frame 2.
        std::size_t fctl = findChunk(bytes, "fcTL", 2);
        // The x offset follows the 4-byte sequence number, width and height, so it starts 12 bytes
        // into the data, and + 3 is its lowest byte. An offset of 200 lies outside the 40-pixel
        // canvas whatever the frame's width.
        bytes[fctl + 8 + 12 + 3] = 200; // x offset
        // The checksum covers the 4 type bytes and the 26 data bytes but not the length. It has to
        // be made valid again, or the frame would be refused for its checksum and the bounds check
        // would go untested.
        uint32_t crc = static_cast<uint32_t>(crc32(0, &bytes[fctl + 4], 4 + 26));
        for (int i = 0; i < 4; ++i)
            bytes[fctl + 8 + 26 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        auto source = AnimatedImageSource::open(bytes);
        ASSERT_EQ(source->count(), 6u);
        // The neighbours on both sides still decode, so the refusal is limited to the one frame.
        EXPECT_TRUE(source->imageAt(1));
        EXPECT_FALSE(source->imageAt(2));
        EXPECT_TRUE(source->imageAt(3));
    }
    {
        SCOPED_TRACE("a broken header chunk means no source at all");
        std::vector<uint8_t> bytes = original;
        // Eight signature bytes plus eight for length and type lead to the first data byte of
        // IHDR. Without that chunk there is no canvas size to work with, so open() itself has to
        // refuse.
        bytes[8 + 8] ^= 0x01;
        EXPECT_FALSE(AnimatedImageSource::open(bytes));
        // The signature alone, with no chunk after it, is refused too.
        EXPECT_FALSE(AnimatedImageSource::open(std::span(original).first(8)));
    }
}

TEST(WebPImageSource, AnimationsMatchPillowWithTheirDurations) {
    test::requireProgram("img2webp", "webp");
    test::requireProgram("gif2webp", "webp");
    fs::path dir = test::makeTempDir();
    test::runChecked({"/usr/bin/python3", "-c", kPillowFrames, dir.string()});
    fs::path mixed = dir / "mixed.webp";
    // The options apply to the images named after them, so this one file mixes lossless frames
    // (f0, f1, f4) with lossy ones (f2, f3) and gives the durations 100, 40, 250, 100 and 60 ms.
    test::runChecked({"img2webp",
                      "-loop",
                      "0",
                      "-lossless",
                      "-d",
                      "100",
                      (dir / "f0.png").string(),
                      "-d",
                      "40",
                      (dir / "f1.png").string(),
                      "-lossy",
                      "-q",
                      "80",
                      "-d",
                      "250",
                      (dir / "f2.png").string(),
                      "-d",
                      "100",
                      (dir / "f3.png").string(),
                      "-lossless",
                      "-d",
                      "60",
                      (dir / "f4.png").string(),
                      "-o",
                      mixed.string()});
    // One and a half seconds at 10 frames per second make 15 frames. GIF counts delays in
    // hundredths of a second, so 0.1 s is stored exactly and survives the conversion to WebP.
    fs::path gif = dir / "t.gif", converted = dir / "t.webp";
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1.5",
                      gif.string()});
    test::runChecked({"gif2webp", "-quiet", gif.string(), "-o", converted.string()});
    fs::path still = dir / "still.webp";
    test::runChecked({"img2webp", "-lossless", (dir / "f3.png").string(), "-o", still.string()});

    struct Row {
        fs::path file;
        std::vector<double> delays; // -1: no frame delay property
    } rows[] = {
        {mixed, {0.1, 0.04, 0.25, 0.1, 0.06}},
        {converted, std::vector<double>(15, 0.1)},
        {still, {-1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.filename().string());
        std::vector<uint8_t> bytes = test::readFileBytes(row.file);
        auto source = AnimatedImageSource::open(bytes);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->format(), AnimatedImageFormat::webp);
        std::vector<double> delays = frameDelays(*source);
        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(delays.size(), row.delays.size());
        for (std::size_t i = 0; i < delays.size(); ++i)
            EXPECT_NEAR(delays[i], row.delays[i], 1e-9) << i;
        expectFramesMatch(*source, test::pillowFrames(row.file));
        // Going back starts the animation decoder over.
        Image again = source->imageAt(0);
        // The comparison above has just read through to the last frame, so asking for frame 0 is a
        // real step backwards for an animation.
        ASSERT_TRUE(again);
    }
}

// The source sees bytes only, never a file name, so the format has to be found from the content.
TEST(AnimatedImageSource, OpensByContent) {
    test::requireProgram("ffmpeg", "ffmpeg");
    fs::path dir = test::makeTempDir();
    fs::path jpeg = dir / "x.jpg";
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=50x30", "-frames:v", "1",
                      jpeg.string()});
    std::vector<uint8_t> bytes = test::readFileBytes(jpeg);
    auto source = AnimatedImageSource::open(bytes);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->format(), AnimatedImageFormat::jpeg);
    EXPECT_EQ(source->count(), 1u);
    EXPECT_EQ(source->canvasWidth(), 50);
    Image image = source->imageAt(0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.height(), 30);
    // An index past the end gives an empty image instead of failing.
    EXPECT_FALSE(source->imageAt(1));

    using namespace std::string_literals;
    const std::string notImages[] = {
        ""s, "GIF8"s, "hello, world"s, "RIFF\x10\0\0\0WEBPVP8 "s, "\xFF\xD8\xFF\xE0"s, "\x89PNG\r\n\x1A\n"s};
    // The samples are std::string literals so that embedded zero bytes count: the RIFF one is 16
    // bytes long, where a C string would end after the fifth. Several begin with a genuine
    // signature and then stop, so matching the signature alone is not enough to open.
    for (const std::string& text : notImages) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(
            AnimatedImageSource::open(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
    }
}

// Sizes come from the file: their products must not wrap around.
TEST(AnimatedImageSource, CanvasSizesAreCheckedForOverflow) {
    // A canvas takes 4 bytes per pixel, so 100 × 100 needs exactly 40000 and a budget of 39999
    // refuses it. Rows with the budget ~0 take the budget out of play, leaving the refusal to the
    // size limits: a width of 0x20000000 makes a row of 2^31 bytes, one more than a signed 32-bit
    // int holds. 65535 squared needs about 17.2 billion bytes.
    struct Row {
        const char* name;
        std::int64_t width, height;
        std::uint64_t budget;
        bool fits;
    } rows[] = {
        {"exactly the budget", 100, 100, 40000, true},
        {"one byte over", 100, 100, 39999, false},
        {"zero width", 0, 100, 1u << 30, false},
        {"too wide for a row", 0x20000000, 1, ~std::uint64_t{0}, false},
        {"area wraps 64 bits", 0x7FFFFFFF, 0x7FFFFFFF, ~std::uint64_t{0}, false},
        {"65535 squared under the default budget", 65535, 65535,
         AnimatedImageSource::kDefaultMemoryBudgetBytes, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AnimatedImageSource::canAllocateCanvas(row.width, row.height, row.budget), row.fits);
    }
}

} // namespace
} // namespace movlark
