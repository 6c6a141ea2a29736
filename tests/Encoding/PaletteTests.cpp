/*
 * Follows colour reduction from single steps to a finished GIF: colours are sampled, split into
 * boxes and averaged into a palette, and pixels are mapped to its nearest entry. Scene detection
 * divides a recording into runs of similar frames, and the optimizer decides for a run whether its
 * frames share a palette or stay as they are. The encoder tests then check when this pass runs at
 * all and what a decoded GIF looks like. Progress reporting and the worker pool are tested
 * alongside, as the work is spread over threads. Test pixels are B, G, R, A, palette colours R, G,
 * B.
 */
#include "Concurrency/FixedWorkerPool.hpp"
#include "Encoding/ColorBox.hpp"
#include "Encoding/ColorPaletteOptimizer.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/MedianCutQuantizer.hpp"
#include "Encoding/PaletteProgressReporter.hpp"
#include "Encoding/PaletteStrategy.hpp"
#include "Encoding/RGBColor.hpp"
#include "Encoding/RenderPhase.hpp"
#include "Encoding/SceneChangeDetector.hpp"
#include "Decoding/GIFDecoder.hpp"
#include "Types/FrameList.hpp"
#include "Muxing/MuxTestImages.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using muxtest::makeImage;
using muxtest::Pixel;
using muxtest::solid;

// Gives every frame the same delay and its index as source timestamp, so a test can see whether
// the timestamp survives a pass.
std::vector<ProcessedFrame> framesOf(const std::vector<Image>& images, double delay = 0.1) {
    std::vector<ProcessedFrame> frames;
    for (std::size_t i = 0; i < images.size(); ++i)
        frames.push_back({images[i], delay, static_cast<double>(i)});
    return frames;
}

TEST(PaletteStrategy, RawValuesAreExact) {
    struct Row {
        const char* text;
        std::optional<PaletteStrategy> strategy;
    } rows[] = {{"auto", PaletteStrategy::auto_},
                {"global", PaletteStrategy::global},
                {"per-frame", PaletteStrategy::perFrame},
                {"perFrame", std::nullopt},
                {"Auto", std::nullopt},
                {"", std::nullopt},
                {"per_frame", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(paletteStrategyFromRawValue(row.text), row.strategy);
        // Only spellings that parse have a way back; for the others there is no value to
        // dereference.
        if (row.strategy) {
            EXPECT_EQ(rawValue(*row.strategy), row.text);
        }
    }
    EXPECT_EQ(allPaletteStrategies,
              (std::array<PaletteStrategy, 3>{PaletteStrategy::auto_, PaletteStrategy::global,
                                              PaletteStrategy::perFrame}));
    EXPECT_EQ(label(RenderPhase::palette), "Palette");
    EXPECT_EQ(label(RenderPhase::encode), "Encoding");
}

// Up to maxColors samples, the distinct colours are the palette; beyond that, boxes are split and
// averaged. Four reds with room for two are cut into {0, 10} and {200, 210}, giving 5 and 205.
// Splitting goes on even when a box holds one repeated colour, so 1000 greys fill all 256 entries.
// Averages drop the fraction: green (0 + 3 + 2) / 3 = 1.67 becomes 1.
TEST(MedianCutQuantizer, BuildPaletteCases) {
    const RGBColor grey{90, 90, 90};
    struct Row {
        const char* name;
        std::vector<RGBColor> colors;
        int maxColors;
        std::vector<RGBColor> palette;
    } rows[] = {
        {"no colours", {}, 256, {}},
        {"one colour repeated, split to the end", std::vector<RGBColor>(1000, grey), 256,
         std::vector<RGBColor>(256, grey)},
        {"room for every sample: distinct colours",
         {{1, 2, 3}, {1, 2, 3}, {4, 5, 6}},
         3,
         {{1, 2, 3}, {4, 5, 6}}},
        {"two boxes along red",
         {{0, 0, 0}, {10, 0, 0}, {200, 0, 0}, {210, 0, 0}},
         2,
         {{5, 0, 0}, {205, 0, 0}}},
        {"one box averages, rounding down", {{0, 0, 0}, {1, 3, 5}, {2, 2, 2}}, 1, {{1, 1, 2}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MedianCutQuantizer::buildPalette(row.colors, row.maxColors), row.palette);
    }
}

TEST(MedianCutQuantizer, SplitCutsAlongTheWidestChannelStably) {
    // The ranges are red 1, green 40 and blue 9, so green decides. Sorted by green the order is
    // 10, 20, 30, 30, 50, and the cut at 5 / 2 = 2 leaves two colours below and three above.
    ColorBox five{{{0, 50, 0}, {0, 10, 0}, {1, 30, 0}, {0, 30, 9}, {0, 20, 0}}};
    EXPECT_EQ(five.widestChannel(), ColorBox::Channel::green);
    auto [lower, upper] = five.split();
    EXPECT_EQ(lower.colors, (std::vector<RGBColor>{{0, 10, 0}, {0, 20, 0}}));
    EXPECT_EQ(upper.colors,
              (std::vector<RGBColor>{{1, 30, 0}, {0, 30, 9}, {0, 50, 0}})); // equal greens keep their order

    ColorBox tie{{{0, 0, 0}, {10, 10, 10}}};
    // With equal ranges red is taken first, which keeps the result repeatable.
    EXPECT_EQ(tie.widestChannel(), ColorBox::Channel::red);
    ColorBox one{{{7, 7, 7}}};
    // A box of one colour cannot be divided: the first half keeps it and the second is empty, so
    // callers must be ready for an empty box.
    auto [same, empty] = one.split();
    EXPECT_EQ(same.colors, one.colors);
    EXPECT_TRUE(empty.colors.empty());
    EXPECT_EQ(ColorBox{}.range(ColorBox::Channel::blue), 0);
}

// A picture whose every pixel tells where it is: red and green the low bytes of x and y, blue
// their high parts.
Image positions(int width, int height) {
    return makeImage(width, height, [](int x, int y) {
        return Pixel{static_cast<uint8_t>((x >> 8) * 16 + (y >> 8)), static_cast<uint8_t>(y),
                     static_cast<uint8_t>(x), 255};
    });
}

// Undoes positions(): red 232, green 188, blue 50 gives x = 232 + 256 × 3 = 1000 and y = 188 + 256
// × 2 = 700.
std::pair<int, int> positionOf(const RGBColor& color) {
    return {color.r + 256 * (color.b / 16), color.g + 256 * (color.b % 16)};
}

TEST(MedianCutQuantizer, SampleColorsSpreadOverBothDirectionsAndMoveWithThePass) {
    // Sizes whose raster step (pixels / 500) is the row's width, or close to it, once put every
    // sample in one column or a few thin diagonals.
    struct Row {
        int width, height;
        // The limits depend on shape: 400 × 500 has a raster step of 200000 / 500 = 400, exactly
        // its width, while a picture one pixel high can offer many columns but a single row.
        std::size_t minimumColumns, minimumRows; // distinct ones among the samples
    } rows[] = {{400, 500, 18, 18}, {364, 496, 18, 18}, {1280, 800, 25, 15},
                {1999, 1, 500, 1},  {1, 1000, 1, 500},  {100, 100, 20, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        const Image image = positions(row.width, row.height);
        const auto samples = MedianCutQuantizer::sampleColors(image, 500);
        // The count requested is a minimum. The number returned may exceed it but must stay below
        // twice as many, which bounds the work of the median cut.
        EXPECT_GE(samples.size(), 500u);
        EXPECT_LT(samples.size(), 1000u);
        std::set<int> columns, lines;
        std::set<std::pair<int, int>> seen;
        for (const RGBColor& color : samples) {
            const auto [x, y] = positionOf(color);
            // Decoded coordinates outside the picture would mean a wrong read, so the test stops
            // there.
            ASSERT_LT(x, row.width);
            ASSERT_LT(y, row.height);
            columns.insert(x);
            lines.insert(y);
            seen.insert({x, y});
        }
        EXPECT_GE(columns.size(), row.minimumColumns);
        EXPECT_GE(lines.size(), row.minimumRows);
        // Twenty passes over a still picture see far more of it than one.
        for (std::size_t pass = 1; pass < 20; ++pass)
            for (const RGBColor& color : MedianCutQuantizer::sampleColors(image, 500, pass))
                seen.insert(positionOf(color));
        // Twenty passes could see at most twenty times the samples of one, and half of that is
        // required. Small pictures run out of pixels first, so there half the picture is enough:
        // 5000 for 100 × 100.
        EXPECT_GE(seen.size(), std::min<std::size_t>(samples.size() * 10,
                                                     static_cast<std::size_t>(row.width) * row.height / 2));
    }

    // 16 pixels are fewer than the 500 asked for, so each is taken once without repeats, whatever
    // the pass number.
    const auto small = MedianCutQuantizer::sampleColors(solid(4, 4, 9, 8, 7), 500, 3);
    EXPECT_EQ(small, std::vector<RGBColor>(16, RGBColor{9, 8, 7})); // every pixel, read as B, G, R
    EXPECT_TRUE(MedianCutQuantizer::sampleColors(Image{}, 500).empty());
    EXPECT_TRUE(MedianCutQuantizer::sampleColors(solid(4, 4, 1, 1, 1), 0).empty());
}

TEST(MedianCutQuantizer, QuantizeMapsToTheNearestLowestIndex) {
    std::vector<RGBColor> palette(8, RGBColor{0, 0, 0});
    palette[3] = {100, 0, 0};
    palette[7] = {0, 0, 100};
    palette[5] = {0, 200, 0};
    palette[6] = {0, 200, 0}; // a repeated colour maps to its first occurrence
    // White fills the low indices, so a mapping that merely fell back to entry 0 would show.
    palette[0] = palette[1] = palette[2] = palette[4] = {255, 255, 255};
    const Image image = makeImage(3, 1, [](int x, int) {
        // The colour is red 50, blue 50. Its squared distance is 50² + 50² = 5000 to entry 3 (red
        // 100) and to entry 7 (blue 100) alike, and the lower index wins.
        if (x == 0) return Pixel{50, 0, 50, 255}; // equidistant from entries 3 and 7
        if (x == 1) return Pixel{0, 200, 0, 255};
        return Pixel{0, 0, 100, 255};
    });
    auto quantized = MedianCutQuantizer::quantize(image, palette);
    ASSERT_TRUE(quantized);
    ASSERT_NE(quantized->indexed(), nullptr);
    EXPECT_EQ(quantized->indexed()->indices, (std::vector<uint8_t>{3, 5, 3}));
    // The palette is stored as given, repeated colours included, so indices keep referring to the
    // caller's entries.
    EXPECT_EQ(quantized->indexed()->palette.size(), 8u);
    EXPECT_EQ(quantized->pixelBGRA(1, 0), (std::array<uint8_t, 4>{0, 200, 0, 255}));
    EXPECT_FALSE(MedianCutQuantizer::quantize(image, {}));
    EXPECT_FALSE(MedianCutQuantizer::quantize(Image{}, palette));
}

// With few units each step is reported. With 1000 units one per cent is 10, so the calls are 1,
// 10, 20 and so on to 1000, which makes 101.
TEST(PaletteProgressReporter, CallsAtWholePercentSteps) {
    std::vector<std::pair<int64_t, int64_t>> calls;
    PaletteProgressReporter three(3, [&](int64_t done, int64_t total) { calls.emplace_back(done, total); });
    for (int i = 0; i < 3; ++i)
        three.advance(1);
    EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{1, 3}, {2, 3}, {3, 3}}));

    std::vector<int64_t> dones;
    PaletteProgressReporter thousand(1000, [&](int64_t done, int64_t) { dones.push_back(done); });
    // The callback appends to a plain vector without a lock, so the reporter must make its calls
    // one at a time and in rising order even when workers advance it together.
    FixedWorkerPool::shared().concurrentPerform(1000, [&](std::size_t) { thousand.advance(1); });
    ASSERT_EQ(dones.size(), 101u);
    EXPECT_EQ(dones.front(), 1);
    for (std::size_t i = 1; i < dones.size(); ++i)
        EXPECT_EQ(dones[i], static_cast<int64_t>(i) * 10);
}

TEST(SceneChangeDetector, CountsDifferingSamples) {
    // Paints `changed` pixels that differ, on every step-th position in raster order. For the
    // large frame a step of 50 puts them where the detector samples: 10000 / 50 = 200 positions.
    auto withChanged = [](int width, int height, int changed, int step) {
        return makeImage(width, height, [=](int x, int y) {
            const int i = y * width + x;
            const bool differs = i % step == 0 && i / step < changed;
            // One channel differs by 31, the smallest difference that counts; the row below with
            // 30 in all three channels shows that channels are not added up.
            return differs ? Pixel{31, 0, 0, 255} : Pixel{0, 0, 0, 255};
        });
    };
    const Image black10 = solid(10, 10, 0, 0, 0), black100 = solid(100, 100, 0, 0, 0);
    struct Row {
        const char* name;
        Image previous, current;
        bool change;
    } rows[] = {
        {"small frame, 26 of 100 differ", black10, withChanged(10, 10, 26, 1), true},
        {"small frame, 25 of 100 differ", black10, withChanged(10, 10, 25, 1), false},
        {"large frame, 51 samples differ", black100, withChanged(100, 100, 51, 50), true},
        {"large frame, 50 samples differ", black100, withChanged(100, 100, 50, 50), false},
        {"a difference of 30 is no difference", black10, solid(10, 10, 30, 30, 30), false},
        {"different sizes", black10, solid(10, 11, 0, 0, 0), true},
        {"an unreadable image", black10, Image{}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SceneChangeDetector::isSceneChange(row.previous, row.current), row.change);
    }

    using Range = SceneChangeDetector::Range;
    const Image a = solid(10, 10, 0, 0, 0), b = solid(10, 10, 200, 200, 200);
    // Ranges are half-open and together cover the list without gaps. The last frame, alone after a
    // change, still gets its own range {4, 5}.
    EXPECT_EQ(SceneChangeDetector::detectSegments(framesOf({a, a, b, b, a})),
              (std::vector<Range>{{0, 2}, {2, 4}, {4, 5}}));
    EXPECT_EQ(SceneChangeDetector::detectSegments(framesOf({a})), (std::vector<Range>{{0, 1}}));
    EXPECT_TRUE(SceneChangeDetector::detectSegments({}).empty());
}

TEST(ColorPaletteOptimizer, AutoOptimizeSmallCases) {
    int calls = 0;
    auto count = [&](int64_t, int64_t) { ++calls; };

    // A lone frame has nothing to share a palette with: it comes back with the same storage and no
    // progress is reported.
    const auto single = framesOf({solid(10, 10, 1, 2, 3)});
    auto reporter = ColorPaletteOptimizer::makeReporter(single, count);
    auto result = ColorPaletteOptimizer::autoOptimize(single, reporter.get());
    EXPECT_TRUE(result.frames[0].image.sharesStorageWith(single[0].image));
    EXPECT_FALSE(result.usedGlobal);
    EXPECT_EQ(calls, 0);

    struct Row {
        const char* name;
        int side;
        // The 10 × 10 pair has just 200 pixels, so all fit and repeats collapse to one entry.
        std::size_t paletteSize; // 1000 samples exceed 256 and go through the median cut
    } rows[] = {{"100 × 100: median cut", 100, 256}, {"10 × 10: the one colour", 10, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Image image = solid(row.side, row.side, 40, 50, 60);
        const auto frames = framesOf({image, image}, 0.25);
        auto optimized = ColorPaletteOptimizer::autoOptimize(frames, nullptr);
        EXPECT_TRUE(optimized.usedGlobal);
        ASSERT_EQ(optimized.frames.size(), 2u);
        for (const ProcessedFrame& frame : optimized.frames) {
            ASSERT_NE(frame.image.indexed(), nullptr);
            const std::vector<std::array<uint8_t, 3>> expected(row.paletteSize, {40, 50, 60});
            EXPECT_EQ(frame.image.indexed()->palette, expected);
            // With 256 equal entries the lowest index wins, so each pixel maps to 0.
            EXPECT_EQ(std::set<uint8_t>(frame.image.indexed()->indices.begin(),
                                        frame.image.indexed()->indices.end()),
                      std::set<uint8_t>{0});
            // Delays are carried over to the new frames, while the source timestamps set by
            // framesOf() are dropped.
            EXPECT_EQ(frame.delay, 0.25);
            EXPECT_FALSE(frame.sourceTimestamp);
        }
    }
    // Without frames or without a callback there is nothing to report, and the reporter is null.
    // The optimizer accepts that null.
    EXPECT_EQ(ColorPaletteOptimizer::makeReporter({}, count), nullptr);
    EXPECT_EQ(ColorPaletteOptimizer::makeReporter(single, nullptr), nullptr);
}

TEST(ColorPaletteOptimizer, BusyScenesKeepTheirFramesAndCalmScenesShareAPalette) {
    // Scene one: 600 colours, too many to share. Scene two: a calm 8-colour scene.
    std::vector<Image> images;
    for (int i = 0; i < 3; ++i)
        images.push_back(muxtest::manyColors(40, 30, i));
    for (int i = 0; i < 4; ++i)
        images.push_back(makeImage(40, 30, [i](int x, int) {
            // Bands of 5 columns move by one column a frame. Neighbouring bands are 30 apart,
            // which the scene detector does not count, so the four frames remain one scene.
            const uint8_t v = static_cast<uint8_t>(((x + i) / 5 % 8) * 30);
            return Pixel{v, 255, v, 255};
        }));
    const auto frames = framesOf(images);
    std::vector<int64_t> dones;
    auto reporter =
        ColorPaletteOptimizer::makeReporter(frames, [&](int64_t done, int64_t) { dones.push_back(done); });
    auto result = ColorPaletteOptimizer::autoOptimize(frames, reporter.get());
    ASSERT_EQ(result.frames.size(), frames.size());
    EXPECT_FALSE(result.usedGlobal); // several scenes
    // Each busy frame differs enough from the next to be a scene of its own, and the four calm
    // frames make the fourth.
    EXPECT_EQ(SceneChangeDetector::detectSegments(frames).size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(result.frames[i].image.sharesStorageWith(frames[i].image)) << i;
    for (int i = 3; i < 7; ++i) {
        ASSERT_NE(result.frames[i].image.indexed(), nullptr) << i;
        EXPECT_EQ(result.frames[i].image.indexed()->palette, result.frames[3].image.indexed()->palette);
    }
    ASSERT_FALSE(dones.empty());
    // Frames that keep their own colours count as done too; otherwise progress would stop short of
    // the total of 7.
    EXPECT_EQ(dones.back(), 7);
    EXPECT_TRUE(std::is_sorted(dones.begin(), dones.end()));
}

TEST(ColorPaletteOptimizer, GlobalPaletteKeepsFrameOrderAcrossWorkers) {
    std::vector<Image> images;
    // Reds rise by 4 a frame from 0 to 236, so the colour of a result tells which source frame it
    // came from, and one put in a distant slot misses by far more than 8.
    for (int i = 0; i < 60; ++i)
        images.push_back(solid(12, 12, static_cast<uint8_t>(i * 4), 0, 0));
    const auto frames = framesOf(images);
    auto result = ColorPaletteOptimizer::applyGlobalPalette(frames, nullptr);
    EXPECT_TRUE(result.usedGlobal);
    ASSERT_EQ(result.frames.size(), 60u);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        // 60 frames sample every third one: the median cut of those reds is close to each frame.
        EXPECT_NEAR(result.frames[i].image.pixelBGRA(0, 0)[2], i * 4, 8);
        EXPECT_EQ(result.frames[i].image.indexed()->palette, result.frames[0].image.indexed()->palette);
    }
    // With no pixel to sample there is no palette, and the result says that none was shared.
    auto unreadable = ColorPaletteOptimizer::applyGlobalPalette(framesOf({Image{}, Image{}}), nullptr);
    EXPECT_FALSE(unreadable.usedGlobal);
    // The per-frame strategy hands the frames back with their storage untouched.
    EXPECT_EQ(
        ColorPaletteOptimizer::optimize(frames, PaletteStrategy::perFrame, nullptr).frames[5].image.storage(),
        frames[5].image.storage());
}

// A still window as a desktop toolkit draws it: a light face inside a grey border, a few lines of
// dark text and one orange button, a few per cent of its pixels. Unpainted, only the face.
constexpr RGBColor windowFace{242, 242, 242}, windowBorder{200, 200, 200}, windowText{46, 52, 54},
    buttonOrange{255, 120, 0};

// The tests run from the outside in, so the border wins over the rest. At 200 × 500 the button
// covers 64 × 90 = 5760 of 100000 pixels, about 6 per cent, and the text about 2. The text stops
// 130 rows above the bottom, which keeps it clear of the button although their columns overlap.
RGBColor stillWindowColor(int width, int height, int x, int y) {
    if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2) return windowBorder;
    if (x >= width - 80 && x < width - 16 && y >= height - 110 && y < height - 20) return buttonOrange;
    if (x >= 20 && x < 140 && (y % 40 == 10 || y % 40 == 11) && y < height - 130) return windowText;
    return windowFace;
}

Image stillWindow(int width, int height, bool painted) {
    return makeImage(width, height, [=](int x, int y) {
        // RGBColor is R, G, B and Pixel is B, G, R, A, so the channels are swapped here.
        const RGBColor c = painted ? stillWindowColor(width, height, x, y) : windowFace;
        return Pixel{c.b, c.g, c.r, 255};
    });
}

TEST(ColorPaletteOptimizer, SharedPalettesKeepTheFewColouredPixelsOfAStillWindow) {
    struct Row {
        const char* name;
        int width, height;
        int blankFrames; // the window maps unpainted first
    } rows[] = {
        {"raster step equal to the row's width", 200, 500, 0},
        {"painted a moment after it appears", 200, 500, 5},
    };
    for (const Row& row : rows)
        for (PaletteStrategy strategy : {PaletteStrategy::auto_, PaletteStrategy::global}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::string(rawValue(strategy)));
            const Image blank = stillWindow(row.width, row.height, false);
            const Image painted = stillWindow(row.width, row.height, true);
            std::vector<Image> images;
            for (int i = 0; i < 30; ++i)
                images.push_back(i < row.blankFrames ? blank : painted);
            const auto bytes =
                GIFEncoder::encode(framesOf(images), 0, strategy, false, OutputFormat::gif, nullptr);
            ASSERT_TRUE(bytes);
            const FrameList decoded = GIFDecoder::decode(*bytes).frames;
            ASSERT_EQ(decoded.size(), images.size());
            const struct {
                const char* what;
                // Each point lies inside its area at this size: the button at (152, 440), and the
                // text at row 50, where 50 % 40 = 10.
                int x, y;
            } probes[] = {{"orange button", row.width - 48, row.height - 60},
                          {"text", 80, 50},
                          {"face", 100, 30},
                          {"border", 0, 100}};
            // Blank frames are skipped, as they hold none of the painted areas.
            for (int i = row.blankFrames; i < 30; ++i) {
                const Image frame = decoded.image(static_cast<std::size_t>(i));
                for (const auto& probe : probes) {
                    const RGBColor want = stillWindowColor(row.width, row.height, probe.x, probe.y);
                    const auto got = frame.pixelBGRA(probe.x, probe.y);
                    // 12 levels leave room for averaged palette entries, yet orange replaced by a
                    // grey would miss by far more in blue.
                    EXPECT_NEAR(got[2], want.r, 12) << probe.what << " in frame " << i;
                    EXPECT_NEAR(got[1], want.g, 12) << probe.what << " in frame " << i;
                    EXPECT_NEAR(got[0], want.b, 12) << probe.what << " in frame " << i;
                }
            }
        }
}

TEST(GIFEncoder, PalettePassAppliesStrategiesOnlyToUndiffedGIF) {
    // 20 × 20 has at most 400 colours and the two frames are equal, so they form one scene that
    // the automatic strategy agrees to quantize.
    const auto frames = framesOf({muxtest::manyColors(20, 20, 1), muxtest::manyColors(20, 20, 1)});
    struct Row {
        const char* name;
        OutputFormat format;
        PaletteStrategy strategy;
        bool diffing;
        // What the pass should give back. A shared palette is made only for GIF with diffing off
        // and a strategy other than per-frame. Diffing stays on for GIF but is switched off for
        // the other formats, even when requested.
        bool quantized, diffingOut, paletteProgress;
    } rows[] = {
        {"webp ignores everything", OutputFormat::webp, PaletteStrategy::global, true, false, false, false},
        {"apng ignores everything", OutputFormat::apng, PaletteStrategy::auto_, false, false, false, false},
        {"gif with diffing keeps frames", OutputFormat::gif, PaletteStrategy::global, true, false, true,
         false},
        {"gif per frame", OutputFormat::gif, PaletteStrategy::perFrame, false, false, false, false},
        {"gif global", OutputFormat::gif, PaletteStrategy::global, false, true, false, true},
        {"gif auto", OutputFormat::gif, PaletteStrategy::auto_, false, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::tuple<RenderPhase, int64_t, int64_t>> calls;
        auto pass = GIFEncoder::palettePass(
            frames, row.strategy, row.diffing, row.format,
            [&](RenderPhase phase, int64_t done, int64_t total) { calls.emplace_back(phase, done, total); });
        EXPECT_EQ(pass.frameDiffing, row.diffingOut);
        ASSERT_EQ(pass.frames.size(), 2u);
        EXPECT_EQ(pass.frames[0].image.indexed() != nullptr, row.quantized);
        if (!row.quantized) {
            EXPECT_TRUE(pass.frames[1].image.sharesStorageWith(frames[1].image));
        }
        const bool sawPalette = std::any_of(
            calls.begin(), calls.end(), [](const auto& c) { return std::get<0>(c) == RenderPhase::palette; });
        EXPECT_EQ(sawPalette, row.paletteProgress);
        ASSERT_TRUE(pass.onEncode);
        // Cleared so that the next check sees just the call that onEncode passes on, marked with
        // the encode phase.
        calls.clear();
        pass.onEncode(1, 2);
        EXPECT_EQ(calls,
                  (std::vector<std::tuple<RenderPhase, int64_t, int64_t>>{{RenderPhase::encode, 1, 2}}));
    }
    // Without a callback onEncode is empty, so it must be tested before it is called.
    EXPECT_FALSE(
        GIFEncoder::palettePass(frames, PaletteStrategy::global, false, OutputFormat::gif, nullptr).onEncode);
}

TEST(FixedWorkerPool, RunsEveryIterationOnceAndPassesOnTheFirstFailure) {
    FixedWorkerPool pool(3);
    std::vector<std::atomic<int>> hits(500);
    // Five iterations (0, 100, 200, 300, 400) start a loop on the same pool of three workers. If
    // waiting for the inner loop merely blocked a worker, the pool could run out of threads and
    // hang.
    pool.concurrentPerform(hits.size(), [&](std::size_t i) {
        hits[i]++;
        if (i % 100 == 0) pool.concurrentPerform(4, [](std::size_t) {}); // nested loops finish too
    });
    for (const auto& h : hits)
        EXPECT_EQ(h.load(), 1);

    // An exception thrown in an iteration must reach the caller of the loop and not end the
    // program on a worker thread.
    EXPECT_THROW(pool.concurrentPerform(50,
                                        [](std::size_t i) {
                                            if (i == 7) throw std::runtime_error("seven");
                                        }),
                 std::runtime_error);
    // With a count of zero the body must not run, not even once.
    pool.concurrentPerform(0, [](std::size_t) { FAIL(); });
}

} // namespace
} // namespace movlark
