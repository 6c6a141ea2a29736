#include "Processing/FauxTitleBar.hpp"

#include "Processing/FrameDelay.hpp"
#include "Processing/FrameMarks.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace movlark {

namespace {

// The opaque colour of the source pixel at x from the left and y rows from the top; none when
// the pixel lies outside the picture. The stored bytes are read as they are (B, G, R, A).
std::optional<Color> contentColor(const Image& image, long long x, long long y) {
    if (!image || image.bitsPerPixel() != 32 || x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return std::nullopt;
    auto [b, g, r, a] = image.pixelBGRA(static_cast<int>(x), static_cast<int>(y));
    (void)a;
    return Color{r / 255.0, g / 255.0, b / 255.0, 1};
}

bool isLight(const std::optional<Color>& sample) {
    return sample && 0.299 * sample->red + 0.587 * sample->green + 0.114 * sample->blue >= 0.5;
}

} // namespace

void FauxTitleBar::paint(Canvas& canvas, const Image& sourceImage, int frameWidth, int frameHeight) const {
    const double s = scaleFactor_;
    const double W = frameWidth, H = frameHeight;
    const double real = static_cast<double>(titleBarHeight_) * s;
    const double bar = kBarHeight * s;

    // The first row below the real title bar tells the content's colour.
    const std::optional<Color> sample =
        contentColor(sourceImage, frameWidth / 2, static_cast<long long>(titleBarHeight_) * scaleFactor_);
    const Palette& palette = isLight(sample) ? kLightPalette : kDarkPalette;

    // A real bar taller than ours (or a toolbar under it) would show below ours: hide it.
    if (bar < real) canvas.fillRect({0, H - real, W, real - bar}, sample.value_or(Color{0, 0, 0, 1}));
    canvas.fillRect({0, H - bar, W, bar}, palette.bar);
    canvas.fillRect({0, H - bar, W, kSeparatorHeight * s}, palette.separator);

    const double cy = H - bar + bar / 2;
    const double r = kButtonRadius * s;
    for (int i = 0; i < 3; ++i)
        canvas.fillEllipse({kButtonCentresX[i] * s - r, cy - r, 2 * r, 2 * r}, kButtonColors[i]);

    if (windowTitle_.empty()) return;
    const Font font{"HelveticaNeue", kTitleSizeRatio * bar, std::nullopt};
    const TextMetrics line = Canvas::measureText(windowTitle_, font);
    // Typographic bounds (0, -descent, width, height): centred across the frame and in the bar.
    const double by = -line.descent;
    canvas.drawText(windowTitle_, {(W - line.width) / 2, cy - line.height / 2 - by}, font, palette.title);
}

int FauxTitleBar::addedRows() const {
    const long long rows = (static_cast<long long>(kBarHeight) - titleBarHeight_) * scaleFactor_;
    return static_cast<int>(std::clamp<long long>(rows, 0, std::numeric_limits<int>::max()));
}

std::vector<PlannedFrame> FauxTitleBar::plan(const std::vector<TimestampedFrame>& frames,
                                             const FramePictures&, const std::vector<InputEvent>&,
                                             int fps) const {
    std::vector<PlannedFrame> out;
    out.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        out.push_back({i, frameDelay(frames, i, 1.0 / fps), std::nullopt, [this](const Image& image) {
                           return drawMarksOnGrownFrame(image, addedRows(), [&](Canvas& canvas) {
                               paint(canvas, image, canvas.width(), canvas.height());
                           });
                       }});
    return out;
}

} // namespace movlark
