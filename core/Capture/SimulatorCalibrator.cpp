/*
 * Finds a device's screen inside a window picture by sliding scaled copies of the screenshot over
 * it and scoring each place by Pearson correlation. calibrate() searches the whole window at a
 * coarse working width, gives up if a distant place scores nearly as well, then searches at the
 * fine width near the winner. Places are scanned in working pixels and reported in window points;
 * WorkingWindow carries the factor between the two.
 */
#include "Capture/SimulatorCalibrator.hpp"

#include "Capture/GrayImage.hpp"
#include "Capture/IntegralImage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace movlark {

namespace {

// Templates are never wider than the fine working width, so a screenshot is first reduced to a
// few times that once instead of resampling its full size for every zoom.
constexpr int screenshotReductionWidth = 4 * SimulatorCalibrator::fineWorkingWidth;

// A whole number within int range, or none (non-finite or out-of-range sizes mean "no result").
std::optional<int> toInt(double value) {
    // The range is checked before the cast because converting an out-of-range double to int is
    // undefined. The cast drops the fraction, so callers round, floor or ceil first.
    if (!std::isfinite(value) || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}
// Nearest integer, halves away from zero.
std::optional<int> nearest(double value) {
    return toInt(std::round(value));
}

// The screenshot's luminance, reduced when wide, and its pixel size.
struct Screenshot {
    // Can be narrower than pixelWidth, so template sizes are derived from the two fields below and
    // not from this picture.
    GrayImage gray;
    double pixelWidth = 0;
    double pixelHeight = 0;
};

std::optional<Screenshot> prepareScreenshot(const Image& bitmap) {
    auto gray = GrayImage::luminance(bitmap);
    if (!gray) return std::nullopt;
    Screenshot shot{std::move(*gray), static_cast<double>(bitmap.width()),
                    static_cast<double>(bitmap.height())};
    if (shot.gray.width > screenshotReductionWidth) {
        // Keeps the original proportions. A very wide, low screenshot can round to zero rows,
        // which gives no result.
        auto height = nearest(shot.pixelHeight * screenshotReductionWidth / shot.pixelWidth);
        if (!height || *height < 1) return std::nullopt;
        // Left unquantized because makeTemplate resamples and quantizes it later; rounding twice
        // would add error.
        auto reduced = shot.gray.resampled(screenshotReductionWidth, *height, false);
        if (!reduced) return std::nullopt;
        shot.gray = std::move(*reduced);
    }
    return shot;
}

// The window as a gray image `workingWidth` wide, with its summed-area tables.
struct WorkingWindow {
    GrayImage gray;
    IntegralImage integral;
    double pixelsPerPoint; // working pixels per window point
};

std::optional<WorkingWindow> makeWorkingWindow(const GrayImage& windowLuminance, Size windowPointSize,
                                               int workingWidth) {
    // A window 400 points wide at working width 200 gives 0.5, so 700 points of height become 350
    // rows. A zero width makes this infinite or NaN, which ends as no result below.
    const double s = workingWidth / windowPointSize.width;
    auto height = nearest(windowPointSize.height * s);
    if (!std::isfinite(s) || !height) return std::nullopt;
    auto gray = windowLuminance.resampled(workingWidth, *height);
    if (!gray) return std::nullopt;
    // Built before gray is moved into the result, as the move takes its pixels away.
    IntegralImage integral(*gray);
    return WorkingWindow{std::move(*gray), std::move(integral), s};
}

// The screenshot at one zoom in working pixels, with its mean and spread.
struct Template {
    GrayImage gray;
    double mean = 0;
    // The sum of squared deviations from the mean, not divided by the pixel count.
    double spread = 0;
    int count() const { return gray.width * gray.height; }
};

std::optional<Template> makeTemplate(const Screenshot& shot, double zoom, double deviceAspect,
                                     const WorkingWindow& window) {
    // 1000 device pixels at zoom 0.3 and 0.5 working pixels per point give a width of 150. The
    // height follows from that rounded width: an aspect of 2 gives 300 rows.
    auto tw = nearest(shot.pixelWidth * zoom * window.pixelsPerPoint);
    if (!tw) return std::nullopt;
    auto th = nearest(*tw * deviceAspect);
    if (!th) return std::nullopt;
    // A template larger than the window has nowhere to slide; one that fits leaves exhaustive() at
    // least one position.
    if (*tw < SimulatorCalibrator::minimumTemplateSide || *th < SimulatorCalibrator::minimumTemplateSide ||
        *tw > window.gray.width || *th > window.gray.height)
        return std::nullopt;
    auto gray = shot.gray.resampled(*tw, *th);
    if (!gray) return std::nullopt;
    double sum = 0, squareSum = 0;
    for (double g : gray->pixels) {
        sum += g;
        squareSum += g * g;
    }
    const double n = static_cast<double>(*tw) * *th;
    const double mean = sum / n;
    // Subtracting n times the squared mean gives the spread from a single pass. Pixels 0 and 1
    // give 1 − 2 × 0.25 = 0.5.
    return Template{std::move(*gray), mean, squareSum - n * mean * mean};
}

// Pearson correlation of the template with the window block at (x, y); −1 for a flat block or
// template.
double score(const WorkingWindow& window, const Template& tmpl, int x, int y) {
    const int tw = tmpl.gray.width, th = tmpl.gray.height;
    const double n = static_cast<double>(tw) * th;
    // The tables give the block's mean and spread at a fixed cost, so only the cross product
    // visits every pixel. The whole block must lie inside the window: neither the tables nor the
    // row pointers below check bounds.
    const double blockMean = window.integral.blockSum(x, y, tw, th) / n;
    const double blockSpread = window.integral.blockSquareSum(x, y, tw, th) - n * blockMean * blockMean;
    double cross = 0;
    for (int r = 0; r < th; ++r) {
        const double* w = window.gray.pixels.data() + static_cast<std::size_t>(y + r) * window.gray.width + x;
        const double* t = tmpl.gray.pixels.data() + static_cast<std::size_t>(r) * tw;
        for (int c = 0; c < tw; ++c)
            cross += w[c] * t[c];
    }
    const double d = std::sqrt(blockSpread * tmpl.spread);
    // Written as a negated test so that NaN also counts as flat: rounding can push a flat block's
    // spread slightly below zero, and the root of a negative product is NaN.
    if (!(d > 1e-9)) return -1.0;
    // Both spreads are undivided sums, so the covariance stays undivided too. For a block and
    // template that are both 0, 1, the cross sum is 1, the means and spreads are 0.5, and the
    // score is (1 − 0.5) / 0.5 = 1.
    return (cross - n * blockMean * tmpl.mean) / d;
}

// Goes back from working pixels to window points: with s = 0.5, x = 100 becomes 200.
Rect pointRect(int x, int y, const Template& tmpl, double s) {
    return {x / s, y / s, tmpl.gray.width / s, tmpl.gray.height / s};
}

// Scores every position of every usable zoom. Beside the best place it keeps a rival score, from a
// place farther than rivalDistance from the best held at that moment, so calibrate() can tell a
// clear match from two similar ones.
std::optional<SimulatorCalibrator::SearchResult> exhaustive(const GrayImage& windowLuminance,
                                                            Size windowPointSize, const Screenshot& shot,
                                                            double deviceAspect, int workingWidth,
                                                            const std::vector<double>& zooms) {
    auto window = makeWorkingWindow(windowLuminance, windowPointSize, workingWidth);
    if (!window) return std::nullopt;

    std::optional<SimulatorCalibration> best;
    double bestX = 0, bestY = 0; // centre of the best, working pixels
    double rival = -std::numeric_limits<double>::infinity();
    bool hasRival = false;
    for (double zoom : zooms) {
        auto tmpl = makeTemplate(shot, zoom, deviceAspect, *window);
        if (!tmpl) continue;
        const int tw = tmpl->gray.width, th = tmpl->gray.height;
        for (int y = 0; y <= window->gray.height - th; ++y) {
            for (int x = 0; x <= window->gray.width - tw; ++x) {
                const double value = score(*window, *tmpl, x, y);
                // Centres are compared instead of corners, because templates of different zooms
                // lying over the same screen differ in their corners but hardly in their centres.
                const double cx = x + tw * 0.5, cy = y + th * 0.5;
                if (!best) {
                    best = SimulatorCalibration{pointRect(x, y, *tmpl, window->pixelsPerPoint), zoom, value};
                    bestX = cx;
                    bestY = cy;
                    continue;
                }
                const double distance = std::hypot(cx - bestX, cy - bestY);
                // A beaten best becomes the rival only when it lies far from the new one: 0.90
                // overtaken by a distant 0.95 leaves a rival of 0.90, while a neighbour that
                // improves the same match leaves the rival alone. On a tie the earlier place stays
                // best, and a distant later one can become the rival.
                if (value > best->confidence) {
                    if (best->confidence > rival && distance > SimulatorCalibrator::rivalDistance) {
                        rival = best->confidence;
                        hasRival = true;
                    }
                    best = SimulatorCalibration{pointRect(x, y, *tmpl, window->pixelsPerPoint), zoom, value};
                    bestX = cx;
                    bestY = cy;
                } else if (distance > SimulatorCalibrator::rivalDistance && value > rival) {
                    rival = value;
                    hasRival = true;
                }
            }
        }
    }
    if (!best) return std::nullopt;
    return SimulatorCalibrator::SearchResult{*best, hasRival ? std::optional<double>(rival) : std::nullopt};
}

std::optional<SimulatorCalibration> localized(const GrayImage& windowLuminance, Size windowPointSize,
                                              const Screenshot& shot, double deviceAspect, int workingWidth,
                                              const std::vector<double>& zooms, const Rect& around,
                                              double marginPoints) {
    if (zooms.empty()) return std::nullopt;
    auto window = makeWorkingWindow(windowLuminance, windowPointSize, workingWidth);
    if (!window) return std::nullopt;
    const double s = window->pixelsPerPoint;
    // The range for the template's top-left corner, widened outwards to whole working pixels. With
    // x at 50 points, a margin of 4 and s = 2 it runs from 92 to 108.
    auto x0 = toInt(std::floor(around.x * s - marginPoints * s));
    auto x1 = toInt(std::ceil(around.x * s + marginPoints * s));
    auto y0 = toInt(std::floor(around.y * s - marginPoints * s));
    auto y1 = toInt(std::ceil(around.y * s + marginPoints * s));
    if (!x0 || !x1 || !y0 || !y1) return std::nullopt;
    const int minX = std::max(0, *x0), minY = std::max(0, *y0);

    std::optional<SimulatorCalibration> best;
    for (double zoom : zooms) {
        auto tmpl = makeTemplate(shot, zoom, deviceAspect, *window);
        if (!tmpl) continue;
        // Keeps the template inside the window, as score() requires. The limit depends on the
        // template's size, so it is worked out for each zoom, and a zoom with no position left is
        // skipped.
        const int maxX = std::min(*x1, window->gray.width - tmpl->gray.width);
        const int maxY = std::min(*y1, window->gray.height - tmpl->gray.height);
        if (maxX < minX || maxY < minY) continue;
        for (int y = minY; y <= maxY; ++y) {
            for (int x = minX; x <= maxX; ++x) {
                const double value = score(*window, *tmpl, x, y);
                // The first candidate must beat −1, the score of a flat block, so a search that
                // meets only flat blocks returns none.
                if (best ? value > best->confidence : value > -1.0)
                    best = SimulatorCalibration{pointRect(x, y, *tmpl, s), zoom, value};
            }
        }
    }
    return best;
}

// best ± 0.05 in steps of 0.01, not below 0.02; the upper end only when a step lands on it.
std::vector<double> fineZooms(double coarseZoom) {
    // A coarse zoom of 0.30 gives about 0.25 to 0.35. The lower limit matters only for coarse
    // zooms under 0.07 and keeps the zoom positive.
    const double lo = std::max(coarseZoom - 0.05, 0.02), hi = coarseZoom + 0.05;
    std::vector<double> zooms;
    for (int i = 0;; ++i) {
        // Computed from the index with a single rounding, so errors do not build up from step to
        // step.
        const double zoom = std::fma(static_cast<double>(i), 0.01, lo);
        if (zoom < hi) {
            zooms.push_back(zoom);
        } else {
            if (zoom == hi) zooms.push_back(zoom);
            break;
        }
    }
    return zooms;
}

} // namespace

const std::vector<double>& SimulatorCalibrator::coarseZooms() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<double> zooms = [] {
        std::vector<double> values;
        // Nineteen zooms from 0.1 to 1.0. The step of 0.05 equals the reach of fineZooms on either
        // side, so the fine search covers the gaps between them.
        for (int i = 0; i <= 18; ++i)
            values.push_back(std::fma(static_cast<double>(i), 0.05, 0.1));
        return values;
    }();
    return zooms;
}

std::optional<SimulatorCalibrator::SearchResult>
SimulatorCalibrator::exhaustiveSearch(const Image& windowImage, Size windowPointSize,
                                      const Image& deviceScreenshot, double deviceAspect, int workingWidth,
                                      const std::vector<double>& zooms) {
    // Converts both pictures on each call; calibrate() uses the inner functions directly so that
    // its two passes share one conversion.
    auto window = GrayImage::luminance(windowImage);
    auto shot = prepareScreenshot(deviceScreenshot);
    if (!window || !shot) return std::nullopt;
    return exhaustive(*window, windowPointSize, *shot, deviceAspect, workingWidth, zooms);
}

std::optional<SimulatorCalibration> SimulatorCalibrator::localizedSearch(
    const Image& windowImage, Size windowPointSize, const Image& deviceScreenshot, double deviceAspect,
    int workingWidth, const std::vector<double>& zooms, const Rect& around, double marginPoints) {
    auto window = GrayImage::luminance(windowImage);
    auto shot = prepareScreenshot(deviceScreenshot);
    if (!window || !shot) return std::nullopt;
    return localized(*window, windowPointSize, *shot, deviceAspect, workingWidth, zooms, around,
                     marginPoints);
}

std::optional<SimulatorCalibration> SimulatorCalibrator::calibrate(const Image& windowImage,
                                                                   double windowScale,
                                                                   const Image& deviceScreenshot,
                                                                   double minConfidence) {
    const Size windowPoints{windowImage.width() / windowScale, windowImage.height() / windowScale};
    // The negated comparison also rejects NaN, and the finite checks reject the infinite size that
    // a zero scale produces.
    if (!(windowPoints.width > 0 && windowPoints.height > 0) || !std::isfinite(windowPoints.width) ||
        !std::isfinite(windowPoints.height))
        return std::nullopt;
    auto window = GrayImage::luminance(windowImage);
    auto shot = prepareScreenshot(deviceScreenshot);
    if (!window || !shot) return std::nullopt;
    // Taken from the original pixel size, since the reduced picture's height has been rounded.
    const double aspect = shot->pixelHeight / shot->pixelWidth;

    auto coarse = exhaustive(*window, windowPoints, *shot, aspect, coarseWorkingWidth, coarseZooms());
    if (!coarse) return std::nullopt;
    // Without a distant rival there is nothing to confuse the match with, and the search goes on.
    if (coarse->rivalConfidence && coarse->best.confidence - *coarse->rivalConfidence < ambiguityMargin)
        return std::nullopt;

    // Three coarse working pixels around the coarse place, at least 4 points.
    const double margin = std::max(4.0, (windowPoints.width / coarseWorkingWidth) * 3);
    auto fine = localized(*window, windowPoints, *shot, aspect, fineWorkingWidth,
                          fineZooms(coarse->best.zoom), coarse->best.screenRect, margin);
    // Only the fine score is held against minConfidence, and a score equal to it passes; the
    // coarse score serves the ambiguity check alone.
    if (!fine || fine->confidence < minConfidence) return std::nullopt;
    return fine;
}

} // namespace movlark
