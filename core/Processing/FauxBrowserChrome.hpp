#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/FauxChromeStyle.hpp"
#include "Processing/FrameTransform.hpp"

#include <optional>
#include <string>

namespace movlark {

// Puts a dark browser top bar, 44 points tall, above every frame: three window buttons and a
// rounded address field showing the page address, optionally typed out character by character
// (user-perceived characters) with a caret blinking 0.5 s on, 0.5 s off. The frames hold page
// content only, so the frame grows at the top to hold the bar (`addedRows`) and the page's own
// header stays in view.
// Frames keep their natural delays; a frame that stands while the address is typed is shown again
// every 1/fps of the typing (see planTimedEffects).
class FauxBrowserChrome : public FrameTransform {
public:
    // Geometry in points (× scale for pixels); colours are opaque.
    static constexpr double kBarHeight = 44;
    static constexpr Color kBarColor{0.13, 0.14, 0.16, 1};
    static constexpr double kButtonRadius = 5.5;
    static constexpr double kButtonCentresX[3] = {14, 32, 50};
    static constexpr Color kButtonColors[3] = {
        {1.0, 0.37, 0.35, 1}, {1.0, 0.74, 0.18, 1}, {0.16, 0.79, 0.25, 1}};
    static constexpr double kFieldLeft = 84;
    static constexpr double kFieldRightMargin = 16;
    static constexpr double kFieldHeight = 26;
    static constexpr Color kFieldColor{0.22, 0.23, 0.26, 1};
    static constexpr double kTextSize = 13;
    static constexpr double kTextInset = 12;
    static constexpr double kBaselineDrop = 5; // below the field's vertical middle
    static constexpr Color kTextColor{0.85, 0.87, 0.90, 1};
    static constexpr const char* kCaret = "|";

    struct DisplayedURL {
        std::string text;
        bool caret = false;
        friend bool operator==(const DisplayedURL&, const DisplayedURL&) = default;
    };

    // scaleFactor: pixels per point of the capture. typingURL: the address typed from typingStart
    // over typingDuration seconds (segment clock); without it `url` is shown throughout.
    FauxBrowserChrome(FauxChromeStyle style, std::string url, double scaleFactor,
                      std::optional<std::string> typingURL = std::nullopt, double typingStart = 0,
                      double typingDuration = 0)
        : style_(style), url_(std::move(url)), scale_(scaleFactor), typingURL_(std::move(typingURL)),
          typingStart_(typingStart), typingDuration_(typingDuration) {}

    FauxChromeStyle style() const { return style_; }
    const std::string& url() const { return url_; }
    double scale() const { return scale_; }
    const std::optional<std::string>& typingURL() const { return typingURL_; }
    double typingStart() const { return typingStart_; }
    double typingDuration() const { return typingDuration_; }

    // Pixel rows the bar adds above each frame (none in the frameless style).
    int addedRows() const;

    // What the address field shows at time t (seconds on the segment's clock).
    DisplayedURL displayedURL(double t) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    void paintBar(Canvas& canvas, double t) const;
    void drawTrafficLights(Canvas& canvas, const Rect& bar) const;
    void drawText(const std::string& text, const Rect& rect, Canvas& canvas) const;

    FauxChromeStyle style_;
    std::string url_;
    double scale_;
    std::optional<std::string> typingURL_;
    double typingStart_;
    double typingDuration_;
};

} // namespace movlark
