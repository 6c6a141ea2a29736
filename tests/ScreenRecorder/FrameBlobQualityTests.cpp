#include "Recording/ScreenRecorder.hpp"

#include "Platform/Canvas.hpp"
#include "Platform/ImageCodec.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace movlark {
namespace MOVLARK_UNITY_ID {

constexpr int kWidth = 640, kHeight = 360;

// A terminal window: a title bar and a few lines of coloured output over a flat background.
Image terminal(Color background, std::vector<Color> inks) {
    auto canvas = Canvas::create(kWidth, kHeight);
    EXPECT_TRUE(canvas);
    // y-up: the title bar along the top edge.
    canvas->fillRect({0, 0, kWidth, kHeight}, background);
    canvas->fillRect({0, kHeight - 28, kWidth, 28}, Color{0.85, 0.85, 0.87});
    const Font title{"HelveticaNeue-Bold", 13, std::nullopt}, code{"Menlo-Regular", 13, std::nullopt};
    canvas->drawText("Terminal", {290, kHeight - 19}, title, Color{0.1, 0.1, 0.1});
    const char* lines[] = {"$ make -j8 recorder", "[ 50%] Building CXX object ScreenRecorder.cpp.o",
                           "warning: unused variable 'frame'", "[100%] Linking CXX executable recorder",
                           "$ ./recorder --fps 30", "ok: 90 frames, 0 lost"};
    for (int line = 0; line < 6; ++line)
        canvas->drawText(lines[line], {12, kHeight - 52.0 - line * 21}, code,
                         inks[static_cast<std::size_t>(line) % inks.size()]);
    return canvas->makeImage();
}

// An editor packed with syntax-coloured lines next to a side panel of file names: the hardest
// case for a JPEG, nearly every block holds the edge of a glyph.
Image editor(Color background, Color panel, std::vector<Color> inks) {
    auto canvas = Canvas::create(kWidth, kHeight);
    EXPECT_TRUE(canvas);
    canvas->fillRect({0, 0, kWidth, kHeight}, background);
    canvas->fillRect({0, 0, 150, kHeight - 28}, panel);
    canvas->fillRect({0, kHeight - 28, kWidth, 28}, Color{0.85, 0.85, 0.87});
    const Font title{"HelveticaNeue-Bold", 13, std::nullopt}, code{"Menlo-Regular", 13, std::nullopt};
    canvas->drawText("recorder.cpp", {270, kHeight - 19}, title, Color{0.1, 0.1, 0.1});
    for (int line = 0; line < 14; ++line) {
        const double baseline = kHeight - 52.0 - line * 21;
        const Color& ink = inks[static_cast<std::size_t>(line) % inks.size()];
        const Color& other = inks[static_cast<std::size_t>(line + 1) % inks.size()];
        canvas->drawText("file_" + std::to_string(line) + ".txt", {12, baseline}, code, inks.back());
        canvas->drawText("let", {166, baseline}, code, ink);
        canvas->drawText("frame" + std::to_string(line) + " = blob(" + std::to_string(line * 7) + ");",
                         {200, baseline}, code, other);
        if (line % 3 == 0) canvas->drawText("// kept", {420, baseline}, code, ink);
    }
    return canvas->makeImage();
}

double psnr(const Image& a, const Image& b) {
    double squared = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.pixelBGRA(x, y)[c]) - double(b.pixelBGRA(x, y)[c]);
                squared += d * d;
            }
    const double mse = squared / (double(a.width()) * a.height() * 3);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// Recorded frames are stored as JPEG blobs at quality 0.85. Screen text in colour must survive
// them: halved chroma smears every coloured glyph (29-34 dB on these frames), full-resolution
// chroma keeps a light terminal above 40 dB. Pictures with more glyph edges per block stay lower
// at this quality (the loss is then in luma, which no chroma setting changes), but every one does
// clearly better than with halved chroma.
TEST(FrameBlobQuality, ColouredTextSurvivesTheBlob) {
    const Color white{1, 1, 1}, black{0, 0, 0}, light{0.93, 0.94, 0.96}, dark{0.12, 0.13, 0.16},
        panel{0.2, 0.24, 0.3}, red{0.85, 0.1, 0.1}, blue{0.1, 0.3, 0.9}, green{0.1, 0.6, 0.2},
        yellow{1, 0.85, 0}, magenta{0.8, 0.2, 0.7}, cyan{0.3, 0.85, 0.95}, grey{0.8, 0.8, 0.8};
    struct Row {
        const char* name;
        Image picture;
        double minimum;
    } rows[] = {
        {"a dark terminal with coloured output", terminal(dark, {grey, green, yellow, cyan, magenta, red}), 38.5},
        {"a light terminal with coloured output", terminal(white, {black, blue, red, green, magenta, blue}), 40},
        {"an editor packed with red, blue and green", editor(white, light, {red, blue, green, black}), 34},
        {"an editor packed with yellow, magenta and cyan", editor(dark, panel, {yellow, magenta, cyan, white}), 34},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.picture);
        const auto blob = ScreenRecorder::compress(row.picture, ScreenRecorder::kJPEGQuality);
        ASSERT_TRUE(blob);
        const Image decoded = ImageCodec::decodeFirstImage(*blob);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded.width(), row.picture.width());
        ASSERT_EQ(decoded.height(), row.picture.height());
        const double kept = psnr(row.picture, decoded);
        EXPECT_GE(kept, row.minimum);
        // The same picture with halved chroma, for scale: the blob must do clearly better.
        const Image halved = ImageCodec::decodeFirstImage(
            ImageCodec::encodeJPEG(row.picture, ScreenRecorder::kJPEGQuality, ImageCodec::JPEGChroma::subsampled420)
                .value());
        EXPECT_GE(kept - psnr(row.picture, halved), 3.0);
    }
}

} // namespace
} // namespace movlark
