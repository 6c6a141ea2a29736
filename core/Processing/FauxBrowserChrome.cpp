/*
 * Plans frames that grow at the top and get a painted browser bar there. The bar's look depends on
 * time through the address text and caret, so the plan gives planTimedEffects the typing period as
 * a changing span. Each draw step then keeps its own time t and asks displayedURL what to show.
 * Rows added and bar height both come from addedRows, so they always agree. The draw steps point
 * back to this object, which must outlive them.
 */
#include "Processing/FauxBrowserChrome.hpp"

#include "Platform/ScriptText.hpp"
#include "Processing/FrameMarks.hpp"
#include "Processing/TimedEffectFrames.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

// Before typing starts the field is empty with a steady caret; afterwards it shows the full
// address without one. Halfway, 20 characters over 4 s at 1.3 s give floor(6.5) = 6 characters,
// and floor(2.6) = 2 is even, so the caret is on.
FauxBrowserChrome::DisplayedURL FauxBrowserChrome::displayedURL(double t) const {
    if (!typingURL_ || !(typingDuration_ > 0)) return {url_, false};
    if (t < typingStart_) return {"", true};
    if (t >= typingStart_ + typingDuration_) return {*typingURL_, false};
    // A NaN time passes both comparisons above and is treated as the start of typing.
    const double elapsed = std::isfinite(t - typingStart_) ? t - typingStart_ : 0.0;
    const std::size_t characters = scripttext::graphemeCount(*typingURL_);
    const double typed = std::floor(static_cast<double>(characters) * elapsed / typingDuration_);
    const auto shown = static_cast<std::size_t>(
        std::isfinite(typed) ? std::clamp(typed, 0.0, static_cast<double>(characters)) : 0.0);
    const bool caretOn = std::fmod(std::floor(elapsed * 2), 2.0) == 0; // on for 0.5 s, off for 0.5 s
    return {scripttext::graphemePrefix(*typingURL_, shown), caretOn};
}

void FauxBrowserChrome::drawTrafficLights(Canvas& canvas, const Rect& bar) const {
    const double s = scale_;
    const double cy = bar.midY();
    const double r = kButtonRadius * s;
    for (int i = 0; i < 3; ++i)
        canvas.fillEllipse({kButtonCentresX[i] * s - r, cy - r, 2 * r, 2 * r}, kButtonColors[i]);
}

void FauxBrowserChrome::drawText(const std::string& text, const Rect& rect, Canvas& canvas) const {
    if (text.empty()) return;
    // The canvas is y-up, so subtracting moves the baseline below the middle.
    canvas.drawText(text, {rect.x, rect.midY() - kBaselineDrop * scale_},
                    Font{"Menlo", kTextSize * scale_, std::nullopt}, kTextColor);
}

int FauxBrowserChrome::addedRows() const {
    if (style_ != FauxChromeStyle::faux) return 0;
    // Whole rows, rounded up: the bar fills them all and covers no row of the page.
    const double rows = std::ceil(kBarHeight * scale_ - 1e-9);
    // Also catches NaN and negative scales; the cap below keeps the cast to int in range.
    if (!(rows > 0)) return 0;
    return static_cast<int>(std::min(rows, 65536.0));
}

void FauxBrowserChrome::paintBar(Canvas& canvas, double t) const {
    const double s = scale_;
    const double W = canvas.width(), H = canvas.height();
    const double rows = addedRows();
    const Rect bar{0, H - rows, W, rows};
    canvas.fillRect(bar, kBarColor);
    drawTrafficLights(canvas, bar);

    const Rect field{kFieldLeft * s, bar.midY() - kFieldHeight * s / 2,
                     W - (kFieldLeft + kFieldRightMargin) * s, kFieldHeight * s};
    // On a canvas of 100 points or less the margins leave no room, so only the bar and buttons
    // appear.
    if (!(field.width > 0)) return;
    // A field narrower than its height cannot have half-height corners: it becomes a capsule with
    // the largest radius that fits.
    canvas.fillRoundedRect(field, kFieldHeight * s / 2, kFieldColor);
    DisplayedURL shown = displayedURL(t);
    if (shown.caret) shown.text += kCaret;
    drawText(shown.text, field.insetBy(kTextInset * s, 0), canvas);
}

std::vector<PlannedFrame> FauxBrowserChrome::plan(const std::vector<TimestampedFrame>& frames,
                                                  const FramePictures&, const std::vector<InputEvent>&,
                                                  int fps) const {
    // The typed address grows and its caret blinks all through the typing.
    std::vector<EffectSpan> spans;
    // Same typing condition as displayedURL, so a fixed address adds no repeated frames.
    if (style_ == FauxChromeStyle::faux && typingURL_ && typingDuration_ > 0)
        spans.push_back({typingStart_, typingStart_ + typingDuration_, true});
    return planTimedEffects(frames, fps, spans, [this](double t) -> PlannedFrame::Draw {
        if (style_ == FauxChromeStyle::frameless) return {};
        return [this, t](const Image& image) {
            return drawMarksOnGrownFrame(image, addedRows(), [&](Canvas& canvas) { paintBar(canvas, t); });
        };
    });
}

} // namespace movlark
