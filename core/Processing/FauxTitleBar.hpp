#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/FrameTransform.hpp"

#include <string>

namespace movlark {

// Paints a clean window title bar, 28 points tall, in place of the real one: three coloured
// buttons on the left and the window title centred, in a light or dark palette chosen per frame
// from the content colour just below the real title bar. The bar never covers content: over a
// real bar shorter than 28 points (or none) the frame grows at the top by the difference, so the
// fake bar takes the real bar's rows and the new ones; a taller real bar keeps the frame's size
// and what shows of it below the fake bar is filled with the content colour. Keeps the frame
// count and order with natural delays.
class FauxTitleBar : public FrameTransform {
public:
    // Geometry in points (× scaleFactor for pixels).
    static constexpr double kBarHeight = 28;
    static constexpr double kSeparatorHeight = 1;
    static constexpr double kButtonRadius = 5.5;
    static constexpr double kButtonCentresX[3] = {14, 33, 52};
    static constexpr double kTitleSizeRatio = 0.48; // of the bar height

    struct Palette {
        Color bar;
        Color separator;
        Color title;
    };
    static constexpr Palette kLightPalette{
        {0.925, 0.925, 0.925, 1}, {0.78, 0.78, 0.78, 1}, {0.2, 0.2, 0.2, 1}};
    static constexpr Palette kDarkPalette{
        {0.173, 0.173, 0.18, 1}, {0.267, 0.267, 0.275, 1}, {0.922, 0.922, 0.961, 1}};
    static constexpr Color kButtonColors[3] = {
        {0.996, 0.369, 0.329, 1}, {0.996, 0.733, 0.016, 1}, {0.153, 0.788, 0.247, 1}};

    // titleBarHeight: the real title bar's height in points (0 when there is none).
    FauxTitleBar(int titleBarHeight, int scaleFactor, std::string windowTitle)
        : titleBarHeight_(titleBarHeight), scaleFactor_(scaleFactor), windowTitle_(std::move(windowTitle)) {}

    int titleBarHeight() const { return titleBarHeight_; }
    int scaleFactor() const { return scaleFactor_; }
    const std::string& windowTitle() const { return windowTitle_; }

    // Pixel rows the frame grows by at the top: what the fake bar needs beyond the real one.
    int addedRows() const;

    // Draws the bar over the top rows of `canvas` (frameWidth × frameHeight, already holding the
    // frame below any added rows); `sourceImage` is the frame, read for the content colour below
    // the real bar.
    void paint(Canvas& canvas, const Image& sourceImage, int frameWidth, int frameHeight) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    int titleBarHeight_;
    int scaleFactor_;
    std::string windowTitle_;
};

} // namespace movlark
