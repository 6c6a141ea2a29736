/*
 * Checks Canvas by drawing small scenes and reading pixels back, either in y-up canvas coordinates
 * with pixelAt or in top-first image rows after makeImage. The first part covers orientation,
 * transforms, saved state, paths, shapes and the handover of the pixel buffer. The second covers
 * font lookup, text measurement and drawn text. Positions of shapes and text are judged by the box
 * around all inked pixels, and text results are mostly compared with each other, so few exact font
 * sizes are fixed here. A canvas yields its image once, so pixelAt checks have to come before
 * makeImage.
 */
#include "Platform/Canvas.hpp"

// Cairo's headers include their siblings by relative name, so this works without the pkg-config
// include path; the test only asks the surface for its pixel pointer.
#include <cairo/cairo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Pixel = std::array<uint8_t, 4>;
// Pixels are bytes in blue, green, red, alpha order, so red has its 255 in third place. The Color
// values below run red, green, blue, alpha from 0 to 1.
constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kBlue{255, 0, 0, 255};
const Color red{1, 0, 0, 1};
const Color blue{0, 0, 1, 1};
const Color white{1, 1, 1, 1};

// Font{name, size} alone trips -Wmissing-field-initializers.
Font fontOf(std::string name, double size) {
    // Fields not set here keep their defaults, so the weight is left to the font's name.
    Font font;
    font.name = std::move(name);
    font.size = size;
    return font;
}

// Use this only with sizes that create() accepts, because the canvas is moved straight out of the
// optional. Tests of refused sizes call create() themselves.
Canvas makeCanvas(int width, int height) {
    std::optional<Canvas> canvas = Canvas::create(width, height);
    EXPECT_TRUE(canvas);
    return std::move(*canvas);
}

// An image whose top row is red and every other row blue (top-left first, as Images are).
Image redTopRowImage(int width, int height) {
    // Widening the width first makes the whole product a size_t calculation.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Pixel p = y == 0 ? kRed : kBlue;
            std::copy(p.begin(), p.end(), pixels.begin() + (static_cast<std::size_t>(y) * width + x) * 4);
        }
    // The vector is moved in, so the pixels aren't duplicated on the way to the image.
    return Image::adopt(width, height, std::move(pixels));
}

// The bounding box of every pixel with any alpha, in y-up canvas coordinates (inclusive pixel
// indices); none when nothing is drawn.
struct InkBox {
    int minX, minY, maxX, maxY;
};
// The first inked pixel starts the box at its own position and later ones can only widen it, so no
// out-of-range starting values are needed. Any alpha above zero counts, including faint smoothed
// edges, which is why callers allow a pixel of slack around text.
std::optional<InkBox> inkBox(Canvas& canvas) {
    std::optional<InkBox> box;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixelAt(x, y)[3] == 0) continue;
            if (!box) box = InkBox{x, y, x, y};
            box->minX = std::min(box->minX, x), box->maxX = std::max(box->maxX, x);
            box->minY = std::min(box->minY, y), box->maxY = std::max(box->maxY, y);
        }
    return box;
}

// The canvas counts y from the bottom and the image counts rows from the top, so canvas rows 0 to
// 9 of 30 become image rows 20 to 29. Every pixel is compared, so a flip or an offset by one
// fails.
TEST(Canvas, OriginIsBottomLeftWithYUp) {
    Canvas canvas = makeCanvas(20, 30);
    canvas.fillRect({0, 0, 10, 10}, red);
    Image image = canvas.makeImage();
    ASSERT_TRUE(image);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) {
            SCOPED_TRACE(testing::Message() << "image pixel " << x << "," << y);
            bool inside = x < 10 && y >= 20; // the bottom ten rows of the image
            EXPECT_EQ(image.pixelBGRA(x, y), inside ? kRed : kClear);
        }
}

TEST(Canvas, PixelAtReadsInCanvasCoordinates) {
    Canvas canvas = makeCanvas(8, 6);
    canvas.fillRect({2, 4, 1, 1}, blue);
    EXPECT_EQ(canvas.pixelAt(2, 4), kBlue);
    // Counted from the top, row 4 of 6 would be row 1, so a flipped lookup would find the blue
    // pixel here. The reads after this one lie outside the canvas and give clear.
    EXPECT_EQ(canvas.pixelAt(2, 1), kClear);
    EXPECT_EQ(canvas.pixelAt(-1, 0), kClear);
    EXPECT_EQ(canvas.pixelAt(8, 0), kClear);
    EXPECT_EQ(canvas.pixelAt(0, 6), kClear);
}

TEST(Canvas, ImagesStayUpright) {
    Image picture = redTopRowImage(4, 4);

    // An image turned into a canvas and back must come out unchanged, so the two vertical flips
    // have to cancel out.
    std::optional<Canvas> copy = Canvas::createWith(picture);
    ASSERT_TRUE(copy);
    Image copied = copy->makeImage();
    ASSERT_TRUE(copied);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(copied.pixelBGRA(x, y), picture.pixelBGRA(x, y));

    // On the 8-pixel canvas a 4-row picture drawn 8 high gives two rows per source row: red in 0
    // and 1, blue from 2. In the lower half it keeps one row each and starts at image row 4, so
    // red is 4 and blue is 5.
    struct Row {
        const char* name;
        Rect rect;          // y-up
        int redRowFromTop;  // first image row that must be red
        int blueRowFromTop; // a row below it that must be blue
    } rows[] = {
        {"full canvas, scaled up twice", {0, 0, 8, 8}, 0, 2},
        {"upper half", {0, 4, 8, 4}, 0, 1},
        {"lower half", {0, 0, 8, 4}, 4, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas = makeCanvas(8, 8);
        canvas.drawImage(picture, row.rect, Interpolation::none);
        Image image = canvas.makeImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image.pixelBGRA(3, row.redRowFromTop), kRed);
        EXPECT_EQ(image.pixelBGRA(3, row.blueRowFromTop), kBlue);
    }
}

// Smooth scaling samples beside the picture's border as well. If the outside counted as
// transparent, the outer pixels would fade, so the corners must keep full alpha.
TEST(Canvas, ScaledImageEdgesStayOpaque) {
    Image picture = redTopRowImage(3, 3);
    Canvas canvas = makeCanvas(10, 10);
    canvas.drawImage(picture, {0, 0, 10, 10}, Interpolation::high);
    for (auto [x, y] : {std::pair{0, 0}, {9, 9}, {0, 9}, {9, 0}, {5, 5}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(canvas.pixelAt(x, y)[3], 255);
    }
}

TEST(Canvas, TransformsAreInYUpSpace) {
    Canvas canvas = makeCanvas(30, 30);
    canvas.save();
    canvas.translate(10, 10);
    // The 10 × 2 bar lay along +x from the pivot at (10, 10). After the quarter turn it covers x 8
    // to 10 and y 10 to 20.
    canvas.rotate(std::numbers::pi / 2); // counter-clockwise: +x now points up
    canvas.fillRect({0, 0, 10, 2}, red);
    // This drops the translation and rotation; the scaled fill further down relies on starting
    // from an untransformed canvas.
    canvas.restore();
    EXPECT_EQ(canvas.pixelAt(9, 15), kRed);    // above the pivot, left of it by up to 2
    EXPECT_EQ(canvas.pixelAt(15, 10), kClear); // where the unrotated bar would be
    EXPECT_EQ(canvas.pixelAt(11, 15), kClear); // clockwise would put it right of the pivot

    canvas.scale(2, 3);
    canvas.fillRect({12, 8, 1, 1}, blue); // → pixels x 24..25, y 24..26
    EXPECT_EQ(canvas.pixelAt(25, 26), kBlue);
    EXPECT_EQ(canvas.pixelAt(25, 27), kClear);
}

// White at half alpha gives 0.5 × 255 = 127.5, hence 128 with a tolerance of 1. The second white
// fill reaches the half that was clipped and at full strength, so both the clip and the alpha
// ended with the restore.
TEST(Canvas, SaveRestoreScopesAlphaAndClip) {
    Canvas canvas = makeCanvas(20, 10);
    canvas.save();
    canvas.setGlobalAlpha(0.5);
    canvas.clipToRect({0, 0, 10, 10});
    canvas.fillRect({0, 0, 20, 10}, white);
    canvas.restore();
    EXPECT_NEAR(canvas.pixelAt(5, 5)[3], 128, 1);
    EXPECT_EQ(canvas.pixelAt(15, 5), kClear);
    canvas.fillRect({10, 0, 10, 10}, white);
    EXPECT_EQ(canvas.pixelAt(15, 5)[3], 255);

    // A restore without a save is ignored instead of breaking the canvas.
    canvas.restore();
    canvas.fillRect({0, 0, 1, 1}, red);
    EXPECT_EQ(canvas.pixelAt(0, 0), kRed);
}

// Cairo keeps an error in its context once one occurs and ignores all later drawing. Each row
// therefore applies one unusable setting between save and restore, and the blue fill afterwards
// proves that the context still works.
TEST(Canvas, UnusableSettingsDoNotBreakTheCanvas) {
    struct Row {
        const char* name;
        void (*apply)(Canvas&);
    } rows[] = {
        {"zero scale", [](Canvas& c) { c.scale(0, 1); }},
        {"infinite translation", [](Canvas& c) { c.translate(INFINITY, 0); }},
        {"NaN rotation", [](Canvas& c) { c.rotate(NAN); }},
        {"NaN clip",
         [](Canvas& c) {
             c.clipToRect({NAN, 0, 1, 1});
         }},
        {"negative dash",
         [](Canvas& c) {
             c.moveTo({0, 0});
             c.lineTo({5, 5});
             c.strokePath({0, 1, 0, 1}, 1, LineCap::butt, LineJoin::miter, std::pair{-1.0, 2.0});
         }},
        {"NaN geometry",
         [](Canvas& c) {
             c.fillRect({0, NAN, 3, 3}, {0, 1, 0, 1});
             c.fillEllipse({0, 0, 0, 5}, {0, 1, 0, 1});
             c.moveTo({NAN, 1});
             c.fillPath({0, 1, 0, 1});
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas = makeCanvas(10, 10);
        canvas.save();
        row.apply(canvas);
        canvas.fillRect({8, 8, 2, 2}, red); // nothing visible under a refused transform
        canvas.restore();
        // Blue is painted last, so it covers whatever a row's own drawing may have left in this
        // corner.
        canvas.fillRect({0, 0, 2, 2}, blue);
        EXPECT_EQ(canvas.pixelAt(1, 1), kBlue);
        // Both results are accepted: the red square shows if the bad setting was ignored, and is
        // absent if drawing was suppressed until the restore.
        EXPECT_TRUE(canvas.pixelAt(9, 9) == kClear || canvas.pixelAt(9, 9) == kRed);
    }
}

// The centre lies inside both rectangles. Non-zero winding counts two turns there and fills it;
// even-odd sees an even number of crossings and leaves a hole.
TEST(Canvas, PathsFillByWindingRule) {
    for (bool evenOdd : {false, true}) {
        SCOPED_TRACE(evenOdd ? "even-odd" : "non-zero");
        Canvas canvas = makeCanvas(20, 20);
        canvas.beginPath();
        canvas.addRect({0, 0, 20, 20});
        canvas.addRect({5, 5, 10, 10});
        canvas.fillPath(red, evenOdd);
        EXPECT_EQ(canvas.pixelAt(2, 2), kRed);
        EXPECT_EQ(canvas.pixelAt(10, 10), evenOdd ? kClear : kRed);
        // The fill consumed the path: filling again draws nothing new.
        canvas.fillPath(blue);
        EXPECT_EQ(canvas.pixelAt(2, 2), kRed);
    }
}

// Cairo has a single current path per context, so rectangles, text and images drawn while the
// caller is building a path must neither add to it nor consume it.
TEST(Canvas, PathSurvivesStandaloneDrawing) {
    Canvas canvas = makeCanvas(20, 20);
    canvas.beginPath();
    canvas.moveTo({0, 0});
    canvas.lineTo({10, 0});
    canvas.lineTo({0, 10});
    canvas.fillRect({15, 15, 5, 5}, blue);
    canvas.drawText("x", {15, 2}, fontOf("Sans", 8), blue);
    canvas.drawImage(redTopRowImage(2, 2), {15, 5, 2, 2});
    // Closing must still lead back to (0, 0), the start of the caller's own path. The triangle
    // covers points whose x + y is below 10, so (2, 2) is filled and (8, 8) is not.
    canvas.closePath();
    canvas.fillPath(red);
    EXPECT_EQ(canvas.pixelAt(2, 2), kRed);
    EXPECT_EQ(canvas.pixelAt(17, 17), kBlue); // not swallowed into the path
    EXPECT_EQ(canvas.pixelAt(8, 8), kClear);
}

// The flag tells fills from strokes: a filled shape is opaque at its centre (25, 28), while a
// stroked outline must not be.
TEST(Canvas, ShapesStayInsideTheirRects) {
    struct Row {
        const char* name;
        void (*draw)(Canvas&, const Rect&);
        bool coversCentre;
    } rows[] = {
        {"fillEllipse", [](Canvas& c, const Rect& r) { c.fillEllipse(r, red); }, true},
        {"strokeEllipse", [](Canvas& c, const Rect& r) { c.strokeEllipse(r, red, 2); }, false},
        {"fillRoundedRect", [](Canvas& c, const Rect& r) { c.fillRoundedRect(r, 6, red); }, true},
        {"strokeRoundedRect", [](Canvas& c, const Rect& r) { c.strokeRoundedRect(r, 6, red, 2); }, false},
        {"strokeRect", [](Canvas& c, const Rect& r) { c.strokeRect(r, red, 2); }, false},
    };
    const Rect rect{10, 20, 30, 16};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas = makeCanvas(60, 60);
        row.draw(canvas, rect);
        std::optional<InkBox> box = inkBox(canvas);
        ASSERT_TRUE(box);
        // Strokes straddle the outline by half the line width.
        EXPECT_GE(box->minX, 9);
        // The rect spans x 10 to 40 and y 20 to 36. A stroke of width 2 adds 1 on each side,
        // giving 9 to 41 and 19 to 37, so the last pixel indices that may be touched are 40 and
        // 36.
        EXPECT_LE(box->maxX, 40);
        EXPECT_GE(box->minY, 19);
        EXPECT_LE(box->maxY, 36);
        EXPECT_EQ(canvas.pixelAt(25, 28)[3] == 255, row.coversCentre);
    }
    // A rounded corner leaves the rect's corner pixel empty; a plain rect would not.
    Canvas canvas = makeCanvas(60, 60);
    canvas.fillRoundedRect(rect, 6, red);
    EXPECT_EQ(canvas.pixelAt(10, 20), kClear);
    EXPECT_EQ(canvas.pixelAt(25, 20), kRed);
}

TEST(Canvas, ClearEmptiesEveryPixel) {
    Canvas canvas = makeCanvas(5, 5);
    canvas.clipToRect({0, 0, 2, 2});
    canvas.fillRect({0, 0, 5, 5}, red);
    // The clip is still in force at this point, and no alpha may remain anywhere in the buffer
    // afterwards.
    canvas.clear();
    EXPECT_FALSE(inkBox(canvas));
}

TEST(Canvas, MakeImageHandsOverTheBufferWithoutCopying) {
    Canvas canvas = makeCanvas(7, 3);
    canvas.fillRect({0, 0, 7, 3}, blue);
    // The buffer's address has to be read now, because the canvas gives its surface up in
    // makeImage below.
    cairo_t* cr = canvas.cairoContext();
    ASSERT_NE(cr, nullptr);
    const unsigned char* drawnInto = cairo_image_surface_get_data(cairo_get_target(cr));
    ASSERT_NE(drawnInto, nullptr);

    Image image = canvas.makeImage();
    ASSERT_TRUE(image);
    // The same address before and after shows that the image took over the very memory that was
    // drawn into.
    EXPECT_EQ(image.bytes(), drawnInto);
    EXPECT_EQ(image.width(), 7);
    EXPECT_EQ(image.height(), 3);
    EXPECT_EQ(image.pixelBGRA(6, 2), kBlue);

    // The canvas is spent: no second image, and drawing does nothing (and does not crash).
    EXPECT_FALSE(canvas.makeImage());
    canvas.fillRect({0, 0, 7, 3}, red);
    canvas.drawText("late", {0, 1}, {}, red);
    // A spent canvas reads as clear everywhere, while the image keeps its blue: the late red fill
    // didn't reach the memory the image now owns.
    EXPECT_EQ(canvas.pixelAt(0, 0), kClear);
    EXPECT_EQ(image.pixelBGRA(0, 0), kBlue);
}

// Cairo's image surfaces allow at most 32767 pixels per side, so 40000 is refused even where the
// total area is small. Zero and negative sides and an empty image are refused as well.
TEST(Canvas, CreateRefusesSizesItCannotHold) {
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-3, 5}, {40000, 2}, {2, 40000}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        EXPECT_FALSE(Canvas::create(w, h));
    }
    EXPECT_FALSE(Canvas::createWith(Image()));
    std::optional<Canvas> canvas = Canvas::create(3, 2);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->width(), 3);
    EXPECT_EQ(canvas->height(), 2);
    EXPECT_FALSE(inkBox(*canvas)); // zero-filled
}

// ---- Text -----------------------------------------------------------------------------------------

// Liberation Sans is installed with the program's packages and is the aliases' first choice for the
// proportional faces (DejaVu Sans, the second, is what fontconfig picks when the aliases are absent).
TEST(CanvasText, FontNamesResolveToTheBundledAliases) {
    // Style suffixes such as -Bold, -Medium and -Regular must not become part of the family that
    // is looked up. The proportional names lead to one face and the fixed-width names to another,
    // so the result also depends on which fonts are installed.
    struct Row {
        const char* name;
        std::vector<std::string> acceptable;
    } rows[] = {
        {"HelveticaNeue", {"Liberation Sans"}},
        {"HelveticaNeue-Bold", {"Liberation Sans"}},
        {"HelveticaNeue-Medium", {"Liberation Sans"}},
        {".AppleSystemUIFont", {"Liberation Sans"}},
        {"Menlo", {"DejaVu Sans Mono"}},
        {"Menlo-Regular", {"DejaVu Sans Mono"}},
        {"Menlo-Bold", {"DejaVu Sans Mono"}},
        {"SF Mono", {"DejaVu Sans Mono"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string family = Canvas::resolvedFontFamily(fontOf(row.name, 14));
        EXPECT_NE(std::find(row.acceptable.begin(), row.acceptable.end(), family), row.acceptable.end())
            << "resolved to '" << family << "'";
    }
}

TEST(CanvasText, MeasurementsFollowTextSizeAndWeight) {
    const Font regular = fontOf("HelveticaNeue", 20);
    const Font bold = fontOf("HelveticaNeue-Bold", 20);
    TextMetrics one = Canvas::measureText("M", regular);
    TextMetrics four = Canvas::measureText("MMMM", regular);
    EXPECT_GT(one.width, 0);
    // Four equal letters should be four times as wide as one; half a pixel of slack absorbs
    // rounding in the layout.
    EXPECT_NEAR(four.width, 4 * one.width, 0.5);
    EXPECT_GE(Canvas::measureText("Hello, world", bold).width,
              Canvas::measureText("Hello, world", regular).width);

    TextMetrics small = Canvas::measureText("Hg", regular);
    TextMetrics large = Canvas::measureText("Hg", fontOf("HelveticaNeue", 40));
    // Doubling the font size should about double the line height. The factor 1.8 leaves room for
    // rounding and still rules out a height that ignores the size.
    EXPECT_GT(large.height, small.height * 1.8);
    EXPECT_GT(small.ascent, small.descent);
    EXPECT_GT(small.descent, 0);
    EXPECT_NEAR(small.height, small.ascent + small.descent, 1e-9);
    // Sizes are pixels, not points: a 20-pixel font's line is a little over 20 pixels tall.
    EXPECT_GT(small.height, 20);
    EXPECT_LT(small.height, 30);
}

TEST(CanvasText, WeightComesFromNameOrOverride) {
    const std::string text = "Bold and regular";
    double regular = Canvas::measureText(text, fontOf("HelveticaNeue", 20)).width;
    double bold = Canvas::measureText(text, fontOf("HelveticaNeue-Bold", 20)).width;
    // If both weights measured the same, the equalities below would hold whatever weight was
    // chosen, so the test stops here in that case.
    ASSERT_GT(bold, regular); // Liberation Sans Bold is wider than Regular
    // The third field overrides the name in both directions: true makes a plain name bold, and
    // false makes a -Bold name regular.
    EXPECT_DOUBLE_EQ(Canvas::measureText(text, {"HelveticaNeue", 20, true}).width, bold);
    EXPECT_DOUBLE_EQ(Canvas::measureText(text, {"HelveticaNeue-Bold", 20, false}).width, regular);
    EXPECT_DOUBLE_EQ(Canvas::measureText(text, fontOf("HelveticaNeue-Regular", 20)).width, regular);
}

// The letters i and M differ greatly in width in a proportional face, so equal widths mean that a
// fixed-width face was really picked, in bold too.
TEST(CanvasText, MenloIsMonospaced) {
    for (const char* name : {"Menlo", "Menlo-Bold", "SF Mono"}) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(Canvas::measureText("iiii", fontOf(name, 13)).width,
                    Canvas::measureText("MMMM", fontOf(name, 13)).width, 0.01);
    }
}

TEST(CanvasText, OddInputMeasuresSafely) {
    // Two texts need care in how they are written. The invalid UTF-8 literal is split because b is
    // a hex digit and would otherwise join the \xfe escape. The one with a zero byte passes its
    // length of 3, since the string would otherwise end after the a.
    struct Row {
        const char* name;
        std::string text;
        Font font;
        bool empty;
    } rows[] = {
        {"empty text", "", {}, true},
        {"zero size", "abc", fontOf("Sans", 0), true},
        {"NaN size", "abc", fontOf("Sans", NAN), true},
        {"invalid UTF-8",
         std::string("a\xff\xfe"
                     "b"),
         {},
         false},
        {"embedded NUL", std::string("a\0b", 3), {}, false},
        {"line break stays on one line", "a\nb", {}, false},
        {"CJK", "\xe4\xb8\xad\xe6\x96\x87", {}, false},
        {"unknown family", "abc", fontOf("No Such Font-Bold", 12), false},
        {"huge size", "a", fontOf("Sans", 1e9), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TextMetrics metrics = Canvas::measureText(row.text, row.font);
        if (row.empty) {
            EXPECT_EQ(metrics.width, 0);
            EXPECT_EQ(metrics.height, 0);
        } else {
            EXPECT_GT(metrics.width, 0);
            EXPECT_GT(metrics.height, 0);
        }
        // No pixels are checked here; drawing the same text and font only has to finish without
        // crashing.
        Canvas canvas = makeCanvas(40, 20);
        canvas.drawText(row.text, {2, 5}, row.font, red);
    }
    TextMetrics oneLine = Canvas::measureText("a\nb", {});
    // Two stacked lines would be about twice as tall as one, so the factor 1.5 separates the two
    // layouts and allows for small differences.
    EXPECT_LT(oneLine.height, Canvas::measureText("a", {}).height * 1.5);
}

TEST(CanvasText, MeasuringWorksOnManyThreadsAtOnce) {
    const Font font = fontOf("HelveticaNeue-Bold", 24);
    const double expected = Canvas::measureText("Thread-safe text", font).width;
    // All 200 slots exist before the threads start, and thread t writes only slots t × 50 to t ×
    // 50 + 49. The vector is never resized and no slot is shared, so no lock is needed.
    std::vector<double> widths(4 * 50);
    {
        // A jthread joins when it is destroyed, so leaving this block waits for all four threads
        // before the widths are read. The lambda copies t because the loop changes it; what it
        // takes by reference outlives the threads.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                // Each thread draws on a canvas of its own, so only the text machinery behind the
                // canvases is used concurrently.
                Canvas canvas = makeCanvas(200, 40);
                for (int i = 0; i < 50; ++i) {
                    widths[t * 50 + i] = Canvas::measureText("Thread-safe text", font).width;
                    canvas.drawText("Thread-safe text", {2, 10}, font, red);
                }
            });
    }
    for (double width : widths)
        EXPECT_DOUBLE_EQ(width, expected);
}

TEST(CanvasText, TextIsDrawnUprightOnItsBaseline) {
    struct Row {
        const char* name;
        Font font;
    } rows[] = {{"HelveticaNeue", fontOf("HelveticaNeue", 24)},
                {"HelveticaNeue-Bold", fontOf("HelveticaNeue-Bold", 30)},
                {"Menlo", fontOf("Menlo", 18)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = "Hello"; // no descenders: all ink sits on or above the baseline
        TextMetrics metrics = Canvas::measureText(text, row.font);
        const Point origin{10, 20};
        Canvas canvas = makeCanvas(200, 80);
        canvas.drawText(text, origin, row.font, white);
        std::optional<InkBox> box = inkBox(canvas);
        ASSERT_TRUE(box);
        // One pixel of slack on each side allows for smoothed glyph edges.
        EXPECT_GE(box->minX, origin.x - 1);
        EXPECT_LE(box->maxX, origin.x + metrics.width + 1);
        EXPECT_GE(box->minY, origin.y - 1);
        EXPECT_LE(box->maxY, origin.y + metrics.ascent + 1);
        // Capital height is well over half the ascent: the glyphs stand up from the baseline.
        EXPECT_GT(box->maxY, origin.y + metrics.ascent * 0.55);
        // The ink must also fill most of the measured width, so a measurement far too large, or
        // text cut short, fails here.
        EXPECT_GT(box->maxX - box->minX, metrics.width * 0.8);
    }
}

TEST(CanvasText, TextFollowsTheCanvasTransformAndAlpha) {
    const Font font = fontOf("HelveticaNeue-Bold", 20);
    TextMetrics metrics = Canvas::measureText("Hello", font);
    Canvas canvas = makeCanvas(100, 100);
    canvas.save();
    canvas.translate(50, 10);
    // After the quarter turn the text's width runs along y, from 10 to 10 + width, and its ascent
    // runs towards smaller x, from 50 down to 50 - ascent. The limits below are those ranges with
    // a pixel of slack.
    canvas.rotate(std::numbers::pi / 2); // the line now runs upward from (50, 10)
    canvas.setGlobalAlpha(0.5);
    canvas.drawText("Hello", {0, 0}, font, white);
    canvas.restore();
    std::optional<InkBox> box = inkBox(canvas);
    ASSERT_TRUE(box);
    EXPECT_GE(box->minY, 9);
    EXPECT_LE(box->maxY, 10 + metrics.width + 1);
    EXPECT_GT(box->maxY - box->minY, metrics.width * 0.8);
    EXPECT_LE(box->maxX, 51); // glyphs rise to the left of a line running up
    EXPECT_GE(box->minX, 50 - metrics.ascent - 1);
    // Smoothed edges have less alpha than the inside of a letter, so the largest value is taken.
    // The bold strokes are thick enough to contain fully covered pixels, which at half alpha come
    // to about 128.
    int maxAlpha = 0;
    for (int y = box->minY; y <= box->maxY; ++y)
        for (int x = box->minX; x <= box->maxX; ++x)
            maxAlpha = std::max<int>(maxAlpha, canvas.pixelAt(x, y)[3]);
    EXPECT_NEAR(maxAlpha, 128, 2);
}

} // namespace
} // namespace movlark
