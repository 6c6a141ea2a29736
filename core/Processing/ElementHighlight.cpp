/*
 * Turns highlight markers into planned frames whose draw step paints a fading rounded frame around
 * an on-screen element. The plan hands time spans to planTimedEffects, and its callback decides
 * per output time which markers are active. For those, the draw step works out opacity from
 * progress and geometry from the screen rectangle, adds a glow or tinted fill if the style has
 * one, then strokes the outline on top. The glow is built by hand from a blurred alpha mask in
 * Cairo. The draw steps hold a pointer to this object, so it must outlive the planned frames.
 */
#include "Processing/ElementHighlight.hpp"

#include "Platform/Cairo.hpp"
#include "Processing/FrameMarks.hpp"
#include "Processing/TimedEffectFrames.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace movlark {

namespace {

using cairo::ContextPtr;
using cairo::SurfacePtr;

// Largest side of the glow's scratch mask (the same limit as Cairo's image surfaces).
constexpr int kMaxMaskSide = 32767;

// Widths of three successive box blurs whose result approximates a Gaussian of deviation sigma.
std::array<int, 3> boxWidthsForGaussian(double sigma) {
    // Solves for how many of the three passes use the smaller odd width so that the summed
    // variance comes closest to sigma squared. For sigma 9, ideal is about 18.03, so lower is 17
    // and upper 19; m is 1.5, rounds to 2, and the widths are 17, 17, 19.
    constexpr int passes = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = static_cast<int>(std::floor(ideal));
    // Widths must be odd so that each box has a centre pixel and the blur does not shift the
    // picture. The +1 under the root keeps lower at 1 or more.
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
                     (-4.0 * lower - 4.0);
    const int lowerCount = static_cast<int>(std::lround(m));
    std::array<int, 3> widths{};
    for (int i = 0; i < passes; ++i)
        widths[i] = i < lowerCount ? lower : upper;
    return widths;
}

// One box blur of `radius` along a line of `count` values spaced `step` apart; outside is zero.
void boxBlurLine(float* values, int count, int step, int radius, std::vector<float>& scratch) {
    // The originals are copied first because the running window still needs values that the loop
    // has already overwritten.
    scratch.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        scratch[static_cast<std::size_t>(i)] = values[static_cast<std::ptrdiff_t>(i) * step];
    // The divisor stays the full window width near the ends, which is what makes outside values
    // count as zero.
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    double sum = 0;
    for (int i = 0; i < std::min(radius, count); ++i)
        sum += scratch[static_cast<std::size_t>(i)];
    for (int i = 0; i < count; ++i) {
        if (i + radius < count) sum += scratch[static_cast<std::size_t>(i + radius)];
        if (i - radius - 1 >= 0) sum -= scratch[static_cast<std::size_t>(i - radius - 1)];
        values[static_cast<std::ptrdiff_t>(i) * step] = static_cast<float>(sum) * scale;
    }
}

// Blurs an 8-bit alpha plane in place (Gaussian of deviation sigma, by three box passes per axis).
void blurAlpha(unsigned char* data, int width, int height, int stride, double sigma) {
    // Blurring in floats keeps the six passes from piling up rounding errors; values return to
    // bytes once, at the end.
    std::vector<float> plane(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane[static_cast<std::size_t>(y) * width + x] = data[static_cast<std::size_t>(y) * stride + x];
    std::vector<float> scratch;
    for (int boxWidth : boxWidthsForGaussian(sigma)) {
        const int radius = (boxWidth - 1) / 2;
        // A width of 1 leaves the line unchanged, so a very small sigma skips passes.
        if (radius <= 0) continue;
        for (int y = 0; y < height; ++y)
            boxBlurLine(plane.data() + static_cast<std::size_t>(y) * width, width, 1, radius, scratch);
        for (int x = 0; x < width; ++x)
            boxBlurLine(plane.data() + x, height, width, radius, scratch);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data[static_cast<std::size_t>(y) * stride + x] = static_cast<unsigned char>(
                std::clamp(std::lround(plane[static_cast<std::size_t>(y) * width + x]), 0L, 255L));
}

// The glow under a stroked outline: the stroke's shape drawn into an alpha mask, blurred, and
// painted through in `color`. (A shadow with no offset, which Cairo has no primitive for.)
void paintGlow(Canvas& canvas, const Rect& outline, double cornerRadius, double lineWidth, double blur,
               const Color& color) {
    cairo_t* cr = canvas.cairoContext();
    const double sigma = blur / 2;
    // The negated comparison also rejects a NaN sigma.
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS || !(sigma > 0) || !std::isfinite(sigma)) return;
    const double W = canvas.width(), H = canvas.height();
    // The region the blurred stroke can reach, limited to what can still show on the canvas.
    const double reach = lineWidth / 2 + 3 * sigma + 1;
    const Rect r = outline.standardized();
    // The stroke may lie up to 3 sigma outside the canvas and still blur into view, so the region
    // is cut there and not at the canvas edge. For line width 3 and sigma 9, reach is 1.5 + 27 + 1
    // = 29.5 pixels. Rounding outward to whole pixels keeps the mask aligned with the canvas grid.
    const double left = std::floor(std::max(r.x - reach, -3 * sigma));
    const double right = std::ceil(std::min(r.x + r.width + reach, W + 3 * sigma));
    const double bottom = std::floor(std::max(r.y - reach, -3 * sigma));
    const double top = std::ceil(std::min(r.y + r.height + reach, H + 3 * sigma));
    // Runs before the casts to int, so empty, NaN and oversized regions never reach them. In these
    // cases no glow is painted, but draw still strokes the outline.
    if (!(right > left) || !(top > bottom) || right - left > kMaxMaskSide || top - bottom > kMaxMaskSide)
        return;
    const int maskWidth = static_cast<int>(right - left), maskHeight = static_cast<int>(top - bottom);

    SurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, maskWidth, maskHeight));
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
    {
        // The inner scope ends the mask's context before the pixels are edited directly.
        ContextPtr mcr(cairo_create(mask.get()));
        if (cairo_status(mcr.get()) != CAIRO_STATUS_SUCCESS) return;
        // Canvas (y-up) to mask rows (top-left at the region's top-left corner).
        cairo_translate(mcr.get(), -left, top);
        // Together with the translation this maps y to top - y, so the region's top edge lands on
        // row 0. The translation must come first, or its offset would be flipped too.
        cairo_scale(mcr.get(), 1, -1);
        cairo::addRoundedRectPath(mcr.get(), outline, cornerRadius);
        cairo_set_line_width(mcr.get(), lineWidth);
        cairo_set_source_rgba(mcr.get(), 0, 0, 0, 1);
        cairo_stroke(mcr.get());
    }
    // Cairo requires a flush before its pixels are touched directly and a dirty mark afterwards;
    // without them it may work from stale contents.
    cairo_surface_flush(mask.get());
    blurAlpha(cairo_image_surface_get_data(mask.get()), maskWidth, maskHeight,
              cairo_image_surface_get_stride(mask.get()), sigma);
    cairo_surface_mark_dirty(mask.get());

    cairo_save(cr);
    cairo_identity_matrix(cr); // device space: top-left rows
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, std::clamp(color.alpha, 0.0, 1.0));
    // The mask rows already run downwards, so it is placed in y-down coordinates, where the
    // region's top edge is H - top.
    cairo_mask_surface(cr, mask.get(), left, H - top);
    cairo_restore(cr);
}

} // namespace

ElementHighlight::ElementHighlight(const std::vector<DemoVisualEvent>& events, const Rect& windowFrame,
                                   double scaleFactor)
    : mapper_{windowFrame, scaleFactor} {
    // Later code reads the Highlight alternative with std::get, which would throw for another
    // kind, so this filter must stay.
    for (const DemoVisualEvent& event : events)
        if (std::holds_alternative<DemoVisualEvent::Highlight>(event.kind)) events_.push_back(event);
}

// The first test also sends NaN to 0. With a fade fraction of 0.15, p = 0.075 and p = 0.925 both
// give about 0.5.
double ElementHighlight::fadeAlpha(double p) {
    if (!(p >= 0) || p >= 1) return 0;
    if (p < kFadeFraction) return p / kFadeFraction;
    if (p <= 1 - kFadeFraction) return 1;
    return (1 - p) / kFadeFraction;
}

// Scales the element's size to pixels and flips it into canvas coordinates. At scale 2, a 200 by
// 100 element becomes 400 by 200, its outline 408 by 208, its corner radius 0.18 × 200 = 36 and
// its outline stroke 6 wide.
ElementHighlight::Geometry ElementHighlight::geometry(const Rect& screenRect, HighlightStyle style,
                                                      int imageHeight) const {
    const double s = mapper_.scaleFactor;
    const Rect screen = screenRect.standardized();
    const Point topLeft = mapper_.screenToFramePixel(screen.x, screen.y);
    const double width = screen.width * s, height = screen.height * s;
    // Frame pixels (y down) to canvas (y up): the rectangle's bottom edge is its top-left y + height.
    const Point bottomLeft =
        CoordinateMapper::framePixelToContext(topLeft.x, topLeft.y + height, imageHeight);
    Geometry geometry;
    geometry.element = {bottomLeft.x, bottomLeft.y, width, height};
    // A negative inset grows the rectangle.
    geometry.outline = geometry.element.insetBy(-kOutset, -kOutset);
    geometry.cornerRadius = kCornerRadiusRatio * std::min(width, height);
    geometry.lineWidth = (style == HighlightStyle::box ? kBoxLineWidth : kOutlineWidth) * s;
    return geometry;
}

// The glow or fill goes down first so that the stroke stays crisp above it. All parts share one
// alpha, so they fade together.
void ElementHighlight::draw(Canvas& canvas, const DemoVisualEvent& event, HighlightStyle style,
                            double t) const {
    // Keeps the division below away from zero for very short markers.
    const double divisor = event.duration <= kMinimumDuration ? kMinimumDuration : event.duration;
    const double alpha = fadeAlpha((t - event.startTime) / divisor);
    const Geometry g = geometry(event.screenRect, style, canvas.height());
    const Color stroke{kColor.red, kColor.green, kColor.blue, alpha};
    switch (style) {
    case HighlightStyle::outline:
        break;
    case HighlightStyle::glow:
        paintGlow(canvas, g.outline, g.cornerRadius, g.lineWidth, kGlowBlur * mapper_.scaleFactor, stroke);
        break;
    case HighlightStyle::box:
        canvas.fillRoundedRect(g.outline, g.cornerRadius,
                               {kColor.red, kColor.green, kColor.blue, alpha * kBoxFillAlpha});
        break;
    }
    canvas.strokeRoundedRect(g.outline, g.cornerRadius, stroke, g.lineWidth);
}

std::vector<PlannedFrame> ElementHighlight::plan(const std::vector<TimestampedFrame>& frames,
                                                 const FramePictures&, const std::vector<InputEvent>&,
                                                 int fps) const {
    // Each highlight changes the picture where it starts and ends, and all through its fades.
    std::vector<EffectSpan> spans;
    // A marker at 2 s lasting 4 s fades for 0.6 s and gives the spans 2 to 6, 2 to 2.6 and 5.4 to
    // 6. The flag is true for the fades, where the picture keeps changing, and false for the whole
    // stay, where only its ends matter.
    for (const DemoVisualEvent& e : events_) {
        const double end = e.startTime + e.duration, fade = e.duration * kFadeFraction;
        spans.push_back({e.startTime, end, false});
        spans.push_back({e.startTime, e.startTime + fade, true});
        spans.push_back({end - fade, end, true});
    }
    return planTimedEffects(frames, fps, spans, [this](double t) -> PlannedFrame::Draw {
        auto isActive = [t](const DemoVisualEvent& e) {
            // The end is exclusive, so a marker with zero duration is never active.
            return e.startTime <= t && t < e.startTime + e.duration;
        };
        // An empty draw step leaves the frame as it is.
        if (std::none_of(events_.begin(), events_.end(), isActive)) return {};
        return [this, t, isActive](const Image& image) {
            return drawMarksOnFrame(image, [&](Canvas& canvas) {
                // Overlapping highlights are drawn in marker order, later ones on top.
                for (const DemoVisualEvent& event : events_)
                    if (isActive(event))
                        draw(canvas, event, std::get<DemoVisualEvent::Highlight>(event.kind).style, t);
            });
        };
    });
}

} // namespace movlark
