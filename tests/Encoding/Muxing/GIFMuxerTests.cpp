#include "CompressedEncoding/GIFReading.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/GIFByteLayout.hpp"
#include "Encoding/Muxing/GIFLZWWriter.hpp"
#include "Encoding/Muxing/GIFMuxer.hpp"
#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/SingleImageGIFEncoder.hpp"
#include "MuxTestImages.hpp"
#include "Platform/AnimatedImageSource.hpp"
#include "support/TestEnvironment.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <regex>
#include <set>
#include <sstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using muxtest::append;
using muxtest::bytesOf;
using muxtest::makeImage;
using muxtest::Pixel;
using muxtest::solid;

// Two colours in a 2 × 2 picture: red on top, blue below.
Image twoColors() {
    return makeImage(2, 2, [](int, int y) { return y == 0 ? Pixel{0, 0, 255, 255} : Pixel{255, 0, 0, 255}; });
}

std::vector<uint8_t> mux(const std::vector<std::pair<Image, double>>& frames, int64_t loopCount,
                         bool diffing = false, int64_t tolerance = 0) {
    auto sink = std::make_shared<MemoryByteSink>();
    GIFMuxer muxer(sink, loopCount, diffing, tolerance);
    for (const auto& [image, delay] : frames)
        muxer.append(image, delay);
    muxer.finish();
    return sink->takeData();
}

// The frames of a GIF as giflib's decoder reads them: colour indexes and transparency.
struct DecodedGIF {
    std::vector<std::vector<uint8_t>> indices;
    std::vector<int> transparentIndex;
};

DecodedGIF decodeWithGiflib(const std::vector<uint8_t>& bytes) {
    struct Reader {
        const std::vector<uint8_t>* bytes;
        std::size_t position = 0;
    } reader{&bytes};
    auto read = [](GifFileType* gif, GifByteType* out, int length) -> int {
        auto* r = static_cast<Reader*>(gif->UserData);
        const int n = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(length), r->bytes->size() - r->position));
        std::copy_n(r->bytes->begin() + static_cast<std::ptrdiff_t>(r->position), n, out);
        r->position += static_cast<std::size_t>(n);
        return n;
    };
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read, &error);
    EXPECT_NE(gif, nullptr);
    DecodedGIF decoded;
    if (!gif) return decoded;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const auto count = static_cast<std::size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
        decoded.indices.emplace_back(image.RasterBits, image.RasterBits + count);
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        decoded.transparentIndex.push_back(control.TransparentColor);
    }
    DGifCloseFile(gif, &error);
    return decoded;
}

TEST(GIFMuxer, OneFrameFileLayout) {
    const Image image = twoColors();
    const GIFFrameLayout frame = GIFByteLayout::parseSingleFrame(SingleImageGIFEncoder::encode(image));
    const uint8_t s = frame.colorTableSizeBits;

    std::vector<uint8_t> expected{'G',
                                  'I',
                                  'F',
                                  '8',
                                  '9',
                                  'a',
                                  2,
                                  0,
                                  2,
                                  0,
                                  static_cast<uint8_t>(0xF0 | s),
                                  frame.backgroundIndex,
                                  frame.aspectRatio};
    append(expected, frame.colorTable);
    append(expected,
           bytesOf({0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0}));
    append(expected, bytesOf({0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, frame.transparentIndex, 0x00}));
    std::vector<uint8_t> descriptor = frame.imageDescriptor;
    descriptor[9] = static_cast<uint8_t>((descriptor[9] & 0x40) | 0x80 | s);
    append(expected, descriptor);
    append(expected, frame.colorTable);
    expected.push_back(frame.lzwMinimumCodeSize);
    append(expected, frame.lzwSubBlocks);
    expected.push_back(0x3B);

    EXPECT_EQ(mux({{image, 0.1}}, 0), expected);
}

TEST(GIFMuxer, LoopCountsAndDelaysInTheBlocks) {
    const Image image = twoColors();
    const std::size_t tableLength =
        GIFByteLayout::parseSingleFrame(SingleImageGIFEncoder::encode(image)).colorTable.size();
    const std::size_t afterHeader = 13 + tableLength;
    struct Row {
        int64_t loopCount;
        std::optional<uint16_t> repetitions; // none: no looping block
    } rows[] = {{0, 0}, {1, std::nullopt}, {3, 2}, {65535, std::nullopt}, {-1, std::nullopt}, {70000, 65535}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loopCount);
        const auto file = mux({{image, 0.1}}, row.loopCount);
        ASSERT_GT(file.size(), afterHeader + 19);
        const bool hasLoop = file[afterHeader] == 0x21 && file[afterHeader + 1] == 0xFF;
        EXPECT_EQ(hasLoop, row.repetitions.has_value());
        if (hasLoop && row.repetitions) {
            EXPECT_EQ(file[afterHeader + 16] | (file[afterHeader + 17] << 8), *row.repetitions);
        }
    }

    struct DelayRow {
        double seconds;
        uint8_t low, high;
    } delays[] = {{0.1, 0x0A, 0x00}, {0, 0x02, 0x00}, {1000, 0xFF, 0xFF}, {0.05, 0x05, 0x00}};
    for (const DelayRow& row : delays) {
        SCOPED_TRACE(row.seconds);
        const auto file = mux({{image, row.seconds}}, 1);
        EXPECT_EQ(file[afterHeader], 0x21);
        EXPECT_EQ(file[afterHeader + 1], 0xF9);
        EXPECT_EQ(file[afterHeader + 4], row.low);
        EXPECT_EQ(file[afterHeader + 5], row.high);
    }
}

// Delays in hundredths as gifsicle lists them (it leaves out the delay of a frame that has none).
std::vector<int> gifsicleDelays(const std::filesystem::path& gif) {
    const auto gifsicle = test::requireProgram("gifsicle", "gifsicle");
    const auto info = test::runProgram({gifsicle.string(), "--info", gif.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    std::vector<int> delays;
    const std::string& listing = info.out;
    const std::regex delay(R"(delay (\d+)\.(\d\d)s)");
    for (std::size_t at = listing.find("+ image #"); at != std::string::npos;) {
        const std::size_t next = listing.find("+ image #", at + 1);
        const std::string image =
            listing.substr(at, next == std::string::npos ? std::string::npos : next - at);
        std::smatch m;
        delays.push_back(std::regex_search(image, m, delay) ? std::stoi(m[1]) * 100 + std::stoi(m[2]) : 0);
        at = next;
    }
    return delays;
}

std::vector<double> repeated(std::vector<double> pattern, int times) {
    std::vector<double> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

// Delays are rounded on the running time line, not one by one, so the file plays as long as the
// recording; and no frame gets less than 2 hundredths, which viewers would stretch to a tenth:
// frames that come faster are dropped (a GIF shows at most 50 a second) rather than slowing the
// file down. The total stays within one hundredth of the sum, over it only where a last frame
// needs its 2.
TEST(GIFMuxer, DelaysFollowTheRunningTimeLineWithAtLeastTwoHundredths) {
    struct Row {
        const char* name;
        std::vector<double> delays;
        int total;   // hundredths the file should hold
        int written; // frames the file should hold
    } rows[] = {
        {"30 fps for 10 s", std::vector<double>(300, 1.0 / 30), 1000, 300},
        {"50 fps for 10 s: every frame fits", std::vector<double>(500, 0.02), 1000, 500},
        {"60 fps for 10 s: 50 a second", std::vector<double>(600, 1.0 / 60), 1000, 500},
        {"120 fps for 1 s", std::vector<double>(120, 1.0 / 120), 100, 50},
        {"mixed 0.033 and 0.034", repeated({0.033, 0.033, 0.034}, 100), 1000, 300},
        {"changes-only: bursts of 0.01 s frames", repeated({0.01, 0.01, 0.01, 0.01, 0.26}, 20), 600, 60},
        {"one short frame among long ones", {0.5, 0.012, 0.5, 0.5}, 151, 4},
        {"a single short frame", {0.004}, 2, 1},
        {"a single long frame", {1.234}, 123, 1},
        {"below 0.02 s everywhere", std::vector<double>(40, 0.015), 60, 30},
        // The last frame still gets its 2; nothing after it can give the hundredth back.
        {"short frames at the end", {0.5, 0.01, 0.01, 0.01}, 54, 3},
    };
    const auto dir = test::makeTempDir();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<Image, double>> frames;
        for (std::size_t i = 0; i < row.delays.size(); ++i)
            frames.emplace_back(solid(4, 4, static_cast<uint8_t>(i * 37), 90, 200), row.delays[i]);
        const auto file = dir / "timed.gif";
        test::writeFileBytes(file, mux(frames, 0));

        const std::vector<int> delays = test::readGIF(test::readFileBytes(file)).delaysCentiseconds;
        EXPECT_EQ(static_cast<int>(delays.size()), row.written);
        ASSERT_FALSE(delays.empty());
        EXPECT_GE(*std::min_element(delays.begin(), delays.end()), 2);
        const int total = std::accumulate(delays.begin(), delays.end(), 0);
        EXPECT_EQ(total, row.total);
        const double sum = std::accumulate(row.delays.begin(), row.delays.end(), 0.0) * 100;
        EXPECT_GE(total, std::round(sum) - 1);
        EXPECT_EQ(gifsicleDelays(file), delays);
    }
}

// With frame diffing a dropped frame is never drawn, so the frames after it are diffed against
// what the viewer shows. At 60 fps frame 4 is dropped; it is the first of a new picture, and the
// frames after it, equal to it, must still draw that picture.
TEST(GIFMuxer, DroppedFramesDoNotDisturbTheDiffedPictures) {
    std::vector<std::pair<Image, double>> frames;
    for (int i = 0; i < 12; ++i)
        frames.emplace_back(i < 4 ? solid(8, 8, 200, 30, 30) : solid(8, 8, 30, 30, 200), 1.0 / 60);
    const auto dir = test::makeTempDir();
    const auto file = dir / "diffed.gif";
    test::writeFileBytes(file, mux(frames, 0, true, 0));
    const auto gif = test::readGIF(test::readFileBytes(file));
    ASSERT_EQ(gif.delaysCentiseconds.size(), 10u);
    EXPECT_EQ(std::accumulate(gif.delaysCentiseconds.begin(), gif.delaysCentiseconds.end(), 0), 20);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(gif.pixel(gif.framesRGB.size() - 1, x, y), (std::array<uint8_t, 3>{30, 30, 200}))
                << x << "," << y;
}

TEST(GIFMuxer, RefusesFramesOfAnotherSizeAndFinishWithoutFrames) {
    auto sink = std::make_shared<MemoryByteSink>();
    GIFMuxer muxer(sink, 0);
    EXPECT_TRUE(muxtest::throwsMuxError([&] { muxer.finish(); }, MuxError::noFramesAppended()))
        << "finished without frames";
    EXPECT_EQ(sink->offset(), 0);

    muxer.append(solid(4, 4, 10, 20, 30), 0.1);
    const int64_t written = sink->offset();
    EXPECT_TRUE(muxtest::throwsMuxError([&] { muxer.append(solid(4, 5, 10, 20, 30), 0.1); },
                                        MuxError::inconsistentCanvas()))
        << "accepted a frame of another size";
    EXPECT_EQ(sink->offset(), written);
    EXPECT_EQ(muxer.frameCount(), 1);
}

TEST(GIFMuxer, ColourTablesAreExactUpTo256ColoursAndTransparencyGetsAnIndex) {
    auto dir = test::makeTempDir();
    // Exactly 256 colours: an exact table, so a decoder gives back every pixel.
    const Image exact = makeImage(16, 16, [](int x, int y) {
        const int i = y * 16 + x;
        return Pixel{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7),
                     255};
    });
    // 255 colours plus fully transparent pixels: still exact, with a transparent index.
    const Image holes = makeImage(16, 16, [](int x, int y) {
        const int i = y * 16 + x;
        if (i == 255) return Pixel{0, 0, 0, 0};
        return Pixel{static_cast<uint8_t>(i), 9, static_cast<uint8_t>(255 - i), 255};
    });
    // Many colours: the median cut, close but not exact.
    const Image many = muxtest::manyColors(48, 48);

    struct Row {
        const char* name;
        Image image;
        int tolerance;
        bool transparent;
    } rows[] = {{"256 colours", exact, 0, false},
                {"255 colours and holes", holes, 0, true},
                {"many colours", many, 96, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = dir / "frame.gif";
        test::writeFileBytes(file, mux({{row.image, 0.1}}, 0));
        const auto decoded = muxtest::decodeWithPillow(file);
        ASSERT_EQ(decoded.framesRGBA.size(), 1u);
        EXPECT_LE(muxtest::maxChannelDifference(row.image, decoded.framesRGBA[0]), row.tolerance);
        const auto& rgba = decoded.framesRGBA[0];
        EXPECT_EQ(rgba[255 * 4 + 3], row.transparent ? 0 : 255);
    }
}

// A frame of exactly 256 opaque colours with transparent pixels needs 257 table entries; the diff
// path makes such frames whenever that many colours change at once. The file must stay valid,
// keep its transparency and decode to each pixel's colour or a close one, in our decoder and in
// Pillow alike.
TEST(GIFMuxer, FramesOf256ColoursPlusTransparencyDecodeToTheirPixels) {
    // 256 colours 17 apart on a 16 × 16 grid, split in the middle by a row of `below` (inside
    // the rectangle a diff frame is cropped to), with rows of `below` under it: the grid is less
    // than half the picture, so a diff frame that brings it is not written whole.
    auto grid = [](Pixel below) {
        return makeImage(16, 40, [=](int x, int y) {
            if (y == 8 || y > 16) return below;
            const int row = y < 8 ? y : y - 1;
            return Pixel{static_cast<uint8_t>(255 - x * 17), static_cast<uint8_t>(row * 17),
                         static_cast<uint8_t>(x * 17), 255};
        });
    };
    const Pixel grey{128, 128, 128, 255}, clear{0, 0, 0, 0};
    struct Row {
        const char* name;
        std::vector<Image> frames;
        bool diffing;
    } rows[] = {
        {"256 colours and transparent pixels", {grid(clear)}, false},
        // The middle row is unchanged from the grey frame, so the diff leaves it transparent.
        {"a diff frame of 256 colours", {solid(16, 40, 128, 128, 128), grid(grey)}, true},
    };
    constexpr int kTolerance = 9; // half the grid's spacing: two neighbours may share an entry
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<Image, double>> timed;
        for (const Image& frame : row.frames)
            timed.emplace_back(frame, 0.1);
        const auto bytes = mux(timed, 0, row.diffing);
        const auto file = test::makeTempDir() / "colours.gif";
        test::writeFileBytes(file, bytes);

        const DecodedGIF raw = decodeWithGiflib(bytes);
        ASSERT_EQ(raw.transparentIndex.size(), row.frames.size());
        EXPECT_GE(raw.transparentIndex.back(), 0) << "the last frame lost its transparent index";

        const Image& expected = row.frames.back();
        const auto pillow = muxtest::decodeWithPillow(file);
        ASSERT_EQ(pillow.framesRGBA.size(), row.frames.size());
        auto source = AnimatedImageSource::open(bytes);
        ASSERT_TRUE(source);
        ASSERT_EQ(source->count(), row.frames.size());
        const Image ours = source->imageAt(row.frames.size() - 1);
        ASSERT_TRUE(ours);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                const auto want = expected.pixelBGRA(x, y);
                const uint8_t* theirs =
                    &pillow.framesRGBA.back()[(static_cast<std::size_t>(y) * expected.width() + x) * 4];
                const auto mine = ours.pixelBGRA(x, y);
                ASSERT_EQ(theirs[3], want[3]);
                ASSERT_EQ(mine[3], want[3]);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(theirs[c], want[2 - c], kTolerance);
                    EXPECT_NEAR(mine[c], want[c], kTolerance);
                }
            }
    }
}

TEST(GIFMuxer, DiffingWritesUnchangedPixelsTransparent) {
    const Image first = muxtest::manyColors(20, 10);
    const auto file = mux({{first, 0.1}, {first, 0.1}}, 0, true, 0);
    const DecodedGIF decoded = decodeWithGiflib(file);
    ASSERT_EQ(decoded.indices.size(), 2u);
    EXPECT_EQ(decoded.transparentIndex[0], -1); // the first frame is written whole
    ASSERT_GE(decoded.transparentIndex[1], 0);
    const std::set<uint8_t> second(decoded.indices[1].begin(), decoded.indices[1].end());
    EXPECT_EQ(second, std::set<uint8_t>{static_cast<uint8_t>(decoded.transparentIndex[1])});

    // With disposal "leave in place" a viewer keeps showing the first frame.
    auto path = test::makeTempDir() / "diff.gif";
    test::writeFileBytes(path, file);
    const auto pillow = muxtest::decodeWithPillow(path);
    ASSERT_EQ(pillow.framesRGBA.size(), 2u);
    EXPECT_EQ(pillow.framesRGBA[0], pillow.framesRGBA[1]);
}

// Frames of a still scene (64 colours) where a small square moves and, with `jitter`, a stripe of
// pixels changes by at most 8 per channel from frame to frame.
std::vector<Image> nearlyIdenticalFrames(int count, bool jitter) {
    std::vector<Image> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(makeImage(120, 80, [=](int x, int y) {
            if (x >= 4 + i * 3 && x < 12 + i * 3 && y >= 30 && y < 38) return Pixel{20, 220, 250, 255};
            const int cell = ((x / 6) * 7 + (y / 5) * 13) % 64;
            uint8_t b = static_cast<uint8_t>(cell * 4), g = static_cast<uint8_t>(255 - cell * 3),
                    r = static_cast<uint8_t>(60 + cell);
            if (jitter && y < 10 && (i % 2 == 1)) b = static_cast<uint8_t>(b > 200 ? b - 8 : b + 8);
            return Pixel{b, g, r, 255};
        }));
    return frames;
}

TEST(GIFMuxer, DiffedNearlyIdenticalFramesAreSmallerAndDecodeWithinTheTolerance) {
    struct Row {
        const char* name;
        bool jitter;
        int64_t tolerance;
    } rows[] = {{"exact diffs", false, 0}, {"jitter within tolerance", true, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto frames = nearlyIdenticalFrames(20, row.jitter);
        std::vector<std::pair<Image, double>> timed;
        for (const Image& f : frames)
            timed.emplace_back(f, 0.05);
        const auto whole = mux(timed, 0, false);
        const auto diffed = mux(timed, 0, true, row.tolerance);
        EXPECT_LT(diffed.size() * 3, whole.size())
            << "diffed " << diffed.size() << " vs whole " << whole.size();

        auto path = test::makeTempDir() / "diffed.gif";
        test::writeFileBytes(path, diffed);
        const auto decoded = muxtest::decodeWithPillow(path);
        ASSERT_EQ(decoded.framesRGBA.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_LE(muxtest::maxChannelDifference(frames[i], decoded.framesRGBA[i]), row.tolerance);
        }
    }
}

// Diffed frames are made against what the viewer shows and only where the picture changed since
// the frame before: whatever the picture does, every decoded frame stays within the tolerance of
// its source, and small changes cannot add up unseen. A frame where most of the picture changed
// is written whole, and the frames after it are diffed against what it drew.
TEST(GIFMuxer, DiffedFramesStayWithinTheToleranceOfEverySourceFrame) {
    struct Row {
        const char* name;
        int brighten;    // per frame, on a patch
        int move;        // pixels per frame, of a square
        bool sceneFlips; // the background darkens on every 4th frame, and the frame after takes the
                         // left third of it back
    } rows[] = {
        {"a patch brightening by 3 a frame, within the tolerance each time", 3, 0, false},
        {"a patch brightening by 11 a frame, beyond it each time", 11, 0, false},
        {"a square moving over a still background", 0, 3, false},
        {"both at once", 3, 3, false},
        {"the whole background changing, then a third of it changing back", 3, 3, true},
    };
    constexpr int kTolerance = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Image> frames;
        std::vector<std::pair<Image, double>> timed;
        for (int k = 0; k < 16; ++k) {
            const auto patch = static_cast<uint8_t>(std::min(255, 40 + k * row.brighten));
            const int squareX = 4 + k * row.move;
            frames.push_back(makeImage(48, 32, [&](int x, int y) {
                if (x >= squareX && x < squareX + 6 && y >= 20 && y < 26) return Pixel{40, 40, 230, 255};
                if (x >= 8 && x < 20 && y >= 4 && y < 16) return Pixel{80, 60, patch, 255};
                // A background of 64 colours (128 where it flips), so every frame's table is exact.
                const bool dark = row.sceneFlips && (k % 4 == 2 || (k % 4 == 3 && x >= 16));
                return Pixel{static_cast<uint8_t>(dark ? 30 : 90), static_cast<uint8_t>(y / 4 * 30),
                             static_cast<uint8_t>(x / 6 * 30), 255};
            }));
            timed.emplace_back(frames.back(), 0.05);
        }
        const auto file = mux(timed, 0, true, kTolerance);
        const auto path = test::makeTempDir() / "diffed.gif";
        test::writeFileBytes(path, file);
        const auto decoded = muxtest::decodeWithPillow(path);
        ASSERT_EQ(decoded.framesRGBA.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_LE(muxtest::maxChannelDifference(frames[i], decoded.framesRGBA[i]), kTolerance) << "frame " << i;
        if (!row.sceneFlips) continue;
        // The frames where the background flips are whole: every pixel drawn, none transparent.
        const DecodedGIF indexed = decodeWithGiflib(file);
        ASSERT_EQ(indexed.indices.size(), frames.size());
        for (std::size_t i = 2; i < frames.size(); i += 4) {
            EXPECT_EQ(indexed.indices[i].size(), std::size_t{48 * 32}) << "frame " << i;
            EXPECT_EQ(indexed.transparentIndex[i], -1) << "frame " << i;
        }
    }
}

// Two frames in a row written whole, the second leaving a hole transparent: the viewer shows the
// first through the hole, and a diff frame after them that paints the hole in a colour near what
// was shown before both must still be drawn.
TEST(GIFMuxer, AWholeFrameWithAHoleShowsTheWholeFrameBeforeItThrough) {
    constexpr int kTolerance = 10;
    auto inHole = [](int x, int y) { return x >= 8 && x < 20 && y >= 8 && y < 20; };
    auto background = [](int x, int y, int blue) {
        return Pixel{static_cast<uint8_t>(x / 6 * 30), static_cast<uint8_t>(y / 4 * 30), static_cast<uint8_t>(blue), 255};
    };
    const std::vector<Image> frames = {
        makeImage(48, 32, [&](int x, int y) { return background(x, y, 40); }),
        // A small change: a diff frame, after which what is shown is known pixel by pixel.
        makeImage(48, 32, [&](int x, int y) { return background(x, y, x >= 30 && x < 34 && y < 4 ? 250 : 40); }),
        makeImage(48, 32, [&](int x, int y) { return background(x, y, 200); }),
        makeImage(48, 32, [&](int x, int y) { return inHole(x, y) ? Pixel{0, 0, 0, 0} : background(x, y, 120); }),
        makeImage(48, 32, [&](int x, int y) { return background(x, y, inHole(x, y) ? 45 : 120); }),
    };
    std::vector<std::pair<Image, double>> timed;
    for (const Image& frame : frames) timed.emplace_back(frame, 0.05);
    const auto file = mux(timed, 0, true, kTolerance);
    const auto path = test::makeTempDir() / "hole.gif";
    test::writeFileBytes(path, file);
    const auto decoded = muxtest::decodeWithPillow(path);
    ASSERT_EQ(decoded.framesRGBA.size(), frames.size());
    for (std::size_t i : {0, 1, 2})
        EXPECT_LE(muxtest::maxChannelDifference(frames[i], decoded.framesRGBA[i]), kTolerance) << "frame " << i;
    EXPECT_LE(muxtest::maxChannelDifference(frames[4], decoded.framesRGBA[4]), kTolerance)
        << "the hole shows the whole frame before it, not the colour of the frames before that";
    const DecodedGIF indexed = decodeWithGiflib(file);
    ASSERT_EQ(indexed.indices.size(), frames.size());
    EXPECT_LT(indexed.indices[1].size(), std::size_t{48 * 32}) << "the small change is a diff frame";
    EXPECT_EQ(indexed.indices[3].size(), std::size_t{48 * 32}) << "the frame with the hole is written whole";
    EXPECT_LT(indexed.indices[4].size(), std::size_t{48 * 32}) << "the frame after it is a diff frame";
}

// Full motion as a camera gives it: a smooth field of many colours that drifts a little every
// frame, with a few levels of noise per pixel. Diffing may keep what the viewer shows only where
// that is as near as a colour of the frame's own table, so its frames decode about as near to the
// source as whole frames (no more than 0.3 dB below) and the file is no larger.
TEST(GIFMuxer, DiffedFullMotionDecodesAsNearAsWholeFramesAndIsNoLarger) {
    constexpr int kWidth = 96, kHeight = 64, kFrames = 12;
    std::vector<Image> frames;
    std::vector<std::pair<Image, double>> timed;
    for (int k = 0; k < kFrames; ++k) {
        frames.push_back(makeImage(kWidth, kHeight, [k](int x, int y) {
            const uint32_t hash = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u) ^
                                  (static_cast<uint32_t>(k) * 83492791u);
            const int noise = static_cast<int>(hash % 7) - 3;
            auto channel = [&](int value) { return static_cast<uint8_t>(std::clamp(value + noise, 0, 255)); };
            return Pixel{channel(40 + 2 * x + k), channel(30 + 3 * y + 2 * k), channel(200 - x - y + 3 * k), 255};
        }));
        timed.emplace_back(frames.back(), 0.05);
    }
    const auto dir = test::makeTempDir();
    auto squaredError = [&](const std::vector<uint8_t>& bytes, const char* name) {
        const auto path = dir / name;
        test::writeFileBytes(path, bytes);
        const auto decoded = muxtest::decodeWithPillow(path);
        EXPECT_EQ(decoded.framesRGBA.size(), frames.size());
        double sum = 0;
        for (std::size_t i = 0; i < std::min(frames.size(), decoded.framesRGBA.size()); ++i)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const auto p = frames[i].pixelBGRA(x, y);
                    const uint8_t* d = &decoded.framesRGBA[i][(static_cast<std::size_t>(y) * kWidth + x) * 4];
                    for (int c = 0; c < 3; ++c) {
                        const double e = double(p[2 - c]) - double(d[c]);
                        sum += e * e;
                    }
                }
        return sum;
    };
    const auto whole = mux(timed, 0, false);
    const auto diffed = mux(timed, 0, true, 10);
    const double wholeError = squaredError(whole, "whole.gif");
    const double diffedError = squaredError(diffed, "diffed.gif");
    EXPECT_LE(diffedError, wholeError * std::pow(10.0, 0.03))
        << "diffed costs " << 10 * std::log10(diffedError / wholeError) << " dB";
    EXPECT_LE(diffed.size(), whole.size());
}

// A screen being worked on: antialiased text in a few colours on a light page beside a shaded
// panel, its lower part scrolling a few rows at a time and then still, captured with a few levels
// of compression noise around the strokes. What a diff frame draws stays on the screen until the
// text moves again, so any colour the LZW writer takes instead of the nearest one is seen for
// many frames: against the page as drawn, the diffed file must still decode within 0.3 dB of
// whole frames, at a fraction of their size.
TEST(GIFMuxer, DiffedScreenTextDecodesAsNearAsWholeFrames) {
    constexpr int kWidth = 160, kHeight = 96, kPanel = 40, kPaneTop = 56, kFrames = 36;
    const Pixel inks[] = {{66, 58, 56, 255}, {164, 38, 166, 255}, {1, 132, 193, 255}, {79, 161, 80, 255}};
    // The page as drawn, and as a compressed capture gives it: up to `ringing` levels off around
    // the strokes.
    auto page = [&](int scroll, int ringing) {
        return makeImage(kWidth, kHeight, [&, scroll, ringing](int x, int y) {
            if (x < kPanel) // a shaded side panel that never changes
                return Pixel{static_cast<uint8_t>(200 + y / 3), static_cast<uint8_t>(180 + x),
                             static_cast<uint8_t>(150 + (x + y) / 4), 255};
            // Above the pane the text stands still; in it, it scrolls.
            const int at = y < kPaneTop ? y + 500 : y + scroll;
            const int line = at / 11, row = at % 11, cell = (x - kPanel) / 6, column = (x - kPanel) % 6;
            const Pixel paper{250, 252, 253, 255};
            if (row >= 9 || column == 5 || (line * 7 + cell) % 9 == 0) return paper;
            const uint32_t hash = (static_cast<uint32_t>(line * 97 + cell) * 2654435761u) ^
                                  (static_cast<uint32_t>(row * 6 + column) * 40503u);
            const int coverage = std::max(0, static_cast<int>((hash >> 7) % 10) - 3) * 255 / 6;
            const Pixel& ink = inks[(line + cell / 5) % 4];
            const int off = static_cast<int>((hash >> 17) % static_cast<uint32_t>(2 * ringing + 1)) - ringing;
            Pixel out{};
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>(
                    std::clamp((paper[c] * (255 - coverage) + ink[c] * coverage + 127) / 255 + off, 0, 255));
            out[3] = 255;
            return out;
        });
    };
    std::vector<Image> drawn;
    std::vector<std::pair<Image, double>> captured;
    for (int k = 0; k < kFrames; ++k) {
        // Scrolls 3 rows a frame for 4 frames, then stays for 8.
        const int scroll = 3 * (4 * (k / 12) + std::min(k % 12, 4));
        drawn.push_back(page(scroll, 0));
        captured.emplace_back(page(scroll, 3), 0.05);
    }
    // Against the page as drawn, as a recording is judged against the screen.
    const auto dir = test::makeTempDir();
    auto squaredError = [&](const std::vector<uint8_t>& bytes, const char* name) {
        const auto path = dir / name;
        test::writeFileBytes(path, bytes);
        const auto decoded = muxtest::decodeWithPillow(path);
        EXPECT_EQ(decoded.framesRGBA.size(), drawn.size());
        double sum = 0;
        for (std::size_t i = 0; i < std::min(drawn.size(), decoded.framesRGBA.size()); ++i)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const auto p = drawn[i].pixelBGRA(x, y);
                    const uint8_t* d = &decoded.framesRGBA[i][(static_cast<std::size_t>(y) * kWidth + x) * 4];
                    for (int c = 0; c < 3; ++c) {
                        const double e = double(p[2 - c]) - double(d[c]);
                        sum += e * e;
                    }
                }
        return sum;
    };
    const auto whole = mux(captured, 0, false);
    const auto diffed = mux(captured, 0, true, 10);
    const double wholeError = squaredError(whole, "whole.gif");
    const double diffedError = squaredError(diffed, "diffed.gif");
    ASSERT_GT(wholeError, 0.0);
    EXPECT_LE(diffedError, wholeError * std::pow(10.0, 0.03))
        << "diffed costs " << 10 * std::log10(diffedError / wholeError) << " dB";
    EXPECT_LT(diffed.size() * 4, whole.size()) << "diffing keeps most of its saving";
}

// A GIF around LZW data of `count` pixels, so that giflib's decoder reads it: one row, or rows of
// 1000 when longer than a GIF side can be (then `count` is a multiple of 1000).
std::vector<uint8_t> gifAround(const std::vector<uint8_t>& data, int codeSize, std::size_t count,
                               std::optional<uint8_t> transparent) {
    const std::size_t width = count > 65535 ? 1000 : count, height = count / width;
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](std::size_t v) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(width);
    put16(height);
    out.insert(out.end(), {static_cast<uint8_t>(0xF0 | (codeSize - 1)), 0, 0});
    for (int i = 0; i < (1 << codeSize); ++i)
        out.insert(out.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13)});
    if (transparent) out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, *transparent, 0x00});
    out.push_back(0x2C);
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    out.push_back(0x00);
    out.push_back(static_cast<uint8_t>(codeSize));
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0x3B);
    return out;
}

// Pixels whose choices are drawn at random: runs of one colour with noise on the colour, and
// stretches that may stay transparent.
struct WriterCase {
    const char* name;
    int codeSize;
    std::size_t count;
    int colours;   // distinct preferred indexes, below the transparent one
    int noise;     // colour noise around the run's colour
    int slack;     // how far a drawn colour may be from the pixel's
    bool transparency;
};

TEST(GIFLZWWriter, WrittenIndexesDecodeAndStayWithinWhatEachPixelAllows) {
    const WriterCase cases[] = {
        {"one pixel", 2, 1, 2, 0, 0, false},
        {"exact indexes over many dictionary clears", 8, 200000, 255, 0, 0, false},
        {"exact indexes, smallest code size", 2, 5000, 3, 0, 0, true},
        {"noisy runs that may stay transparent", 8, 60000, 40, 6, 8, true},
        {"noisy runs, no transparency", 6, 60000, 40, 6, 8, false},
        {"noisy runs in several stretches", 8, 400000, 40, 6, 8, true},
    };
    std::vector<GIFLZWWriter::Dictionary> keptForStretches;
    // One dictionary kept through every case, as a muxer keeps it from frame to frame: what one
    // image leaves in it (another code size, many clears) must not change the next one's data.
    GIFLZWWriter::Dictionary kept;
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        const int tableSize = 1 << c.codeSize;
        const std::optional<uint8_t> transparent =
            c.transparency ? std::optional<uint8_t>(static_cast<uint8_t>(c.colours)) : std::nullopt;
        // Table colours spread on a grey ramp; pixels are a table colour plus noise.
        std::vector<RGBColor> table;
        for (int k = 0; k < c.colours; ++k) {
            const auto v = static_cast<uint8_t>(k * 255 / std::max(1, c.colours - 1));
            table.push_back({v, v, v});
        }
        std::vector<uint8_t> preferred(c.count), mayBeTransparent(c.count), anchor(c.count);
        std::vector<int16_t> slack(c.count);
        std::vector<RGBColor> colours(c.count);
        int run = 0, base = 0;
        bool clear = false;
        for (std::size_t i = 0; i < c.count; ++i) {
            if (run-- <= 0) {
                run = static_cast<int>(random() % 12);
                base = static_cast<int>(random() % static_cast<unsigned>(c.colours));
                clear = c.transparency && random() % 3 == 0;
            }
            const int noise = c.noise ? static_cast<int>(random() % (2 * c.noise + 1)) - c.noise : 0;
            const auto v = static_cast<uint8_t>(std::clamp(int(table[base].r) + noise, 0, 255));
            colours[i] = {v, v, v};
            // The nearest table colour of a ramp: the entry the noise moved it closest to.
            int nearest = 0;
            for (int k = 1; k < c.colours; ++k)
                if (std::abs(int(table[k].r) - v) < std::abs(int(table[nearest].r) - v)) nearest = k;
            preferred[i] = clear ? *transparent : static_cast<uint8_t>(nearest);
            mayBeTransparent[i] = clear ? 1 : 0;
            slack[i] = static_cast<int16_t>(c.slack);
            // An anchor where the nearest entry is close enough for every allowed one to be
            // within twice the slack of it; the slow search elsewhere.
            anchor[i] = std::abs(int(table[nearest].r) - v) + c.slack <= 2 * c.slack ? static_cast<uint8_t>(nearest)
                                                                                   : GIFLZWWriter::kNoAnchor;
        }
        ASSERT_LE(c.colours + (c.transparency ? 1 : 0), tableSize);

        std::vector<uint8_t> written;
        const GIFLZWWriter::Pixels pixels{preferred, colours, slack, mayBeTransparent, table, transparent};
        const auto data = GIFLZWWriter::encode(pixels, c.codeSize, written);
        ASSERT_EQ(written.size(), c.count);
        std::vector<uint8_t> writtenAgain;
        EXPECT_EQ(GIFLZWWriter::encode(pixels, c.codeSize, writtenAgain, kept), data);
        EXPECT_EQ(writtenAgain, written);
        // Anchors only shorten the search: the same choices, the same data.
        GIFLZWWriter::Pixels anchored = pixels;
        anchored.anchor = anchor;
        anchored.anchorReach = 2 * c.slack;
        std::vector<uint8_t> writtenAnchored;
        EXPECT_EQ(GIFLZWWriter::encode(anchored, c.codeSize, writtenAnchored, kept), data);
        EXPECT_EQ(writtenAnchored, written);

        // giflib reads back exactly the indexes the writer says it chose.
        const DecodedGIF decoded = decodeWithGiflib(gifAround(data, c.codeSize, c.count, transparent));
        ASSERT_EQ(decoded.indices.size(), 1u);
        EXPECT_EQ(decoded.indices[0], written);

        // In stretches: the same data up to one stretch; beyond, data giflib reads back as the
        // indexes chosen, which are allowed as the single stream's are (checked below), and as
        // small within a few per cent.
        std::vector<uint8_t> writtenInStretches;
        const auto stretched = GIFLZWWriter::encodeInStretches(anchored, c.codeSize, writtenInStretches,
                                                               keptForStretches);
        if (c.count <= GIFLZWWriter::kStretchPixels) {
            EXPECT_EQ(stretched, data);
            EXPECT_EQ(writtenInStretches, written);
        } else {
            EXPECT_NE(stretched, data);
            EXPECT_LT(stretched.size() * 100, data.size() * 103) << stretched.size() << " vs " << data.size();
            const DecodedGIF decodedStretches =
                decodeWithGiflib(gifAround(stretched, c.codeSize, c.count, transparent));
            ASSERT_EQ(decodedStretches.indices.size(), 1u);
            EXPECT_EQ(decodedStretches.indices[0], writtenInStretches);
        }

        // Each is one the pixel allows: its own, transparent where allowed, or a colour within the slack.
        for (const std::vector<uint8_t>* chosen : {&written, &writtenInStretches}) {
            for (std::size_t i = 0; i < c.count; ++i) {
                const uint8_t index = (*chosen)[i];
                if (index == preferred[i]) continue;
                if (transparent && index == *transparent) {
                    ASSERT_TRUE(mayBeTransparent[i]) << "pixel " << i;
                    continue;
                }
                ASSERT_LT(index, table.size()) << "pixel " << i;
                ASSERT_LE(std::abs(int(table[index].r) - int(colours[i].r)), c.slack) << "pixel " << i;
            }
        }

        // Where pixels have a choice, taking it makes the data clearly smaller than writing each
        // pixel's preferred index, which is all the writer does then.
        if (c.slack > 0) {
            const std::vector<uint8_t> opaque(c.count, 0);
            const std::vector<int16_t> none(c.count, -1);
            std::vector<uint8_t> strictWritten;
            const GIFLZWWriter::Pixels strict{preferred, colours, none, opaque, table, transparent};
            const auto strictData = GIFLZWWriter::encode(strict, c.codeSize, strictWritten);
            EXPECT_EQ(strictWritten, preferred);
            EXPECT_LT(data.size() * 10, strictData.size() * 9) << data.size() << " vs " << strictData.size();
        }
    }
}

} // namespace
} // namespace movlark
