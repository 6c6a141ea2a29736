#include "Processing/TimedEffectFrames.hpp"

#include "Processing/FrameDelay.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

namespace {

// Cuts closer together than this are one cut: no output frame is shorter than a microsecond.
constexpr double kSameInstant = 1e-6;

// The times strictly inside (from, to) at which the spans need the frame drawn again.
void addCuts(std::vector<double>& cuts, double from, double to, const std::vector<EffectSpan>& spans,
             double slot) {
    auto inside = [&](double t) { return t > from + kSameInstant && t < to - kSameInstant; };
    for (const EffectSpan& span : spans) {
        if (!std::isfinite(span.start) || !std::isfinite(span.end) || !(span.end > span.start)) continue;
        if (span.end <= from || span.start >= to) continue;
        if (inside(span.start)) cuts.push_back(span.start);
        if (inside(span.end)) cuts.push_back(span.end);
        if (!span.animated) continue;
        // The animation's own grid, so that pieces of neighbouring frames line up.
        const double first = std::max(from, span.start), last = std::min(to, span.end);
        for (double k = std::floor((first - span.start) / slot) + 1;; ++k) {
            const double t = span.start + k * slot;
            if (t >= last) break;
            if (inside(t)) cuts.push_back(t);
        }
    }
}

} // namespace

std::vector<PlannedFrame> planTimedEffects(const std::vector<TimestampedFrame>& frames, int fps,
                                           const std::vector<EffectSpan>& spans,
                                           const std::function<PlannedFrame::Draw(double)>& drawAt) {
    const double slot = 1.0 / std::max(fps, 1);
    std::vector<PlannedFrame> out;
    out.reserve(frames.size());
    std::vector<double> cuts;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TimestampedFrame& frame = frames[i];
        const double delay = frameDelay(frames, i, slot);
        const double start = frame.timestamp;
        cuts.assign(1, start);
        if (delay > 0 && std::isfinite(delay)) addCuts(cuts, start, start + delay, spans, slot);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(
            std::unique(cuts.begin(), cuts.end(), [](double a, double b) { return b - a < kSameInstant; }),
            cuts.end());
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            const double pieceEnd = k + 1 < cuts.size() ? cuts[k + 1] : start + delay;
            // The last piece takes what is left of the delay exactly, so the total stays the input's.
            const double pieceDelay = k + 1 < cuts.size() ? pieceEnd - cuts[k] : delay - (cuts[k] - start);
            out.push_back({i, pieceDelay, frame.sourceTimestamp + (cuts[k] - start), drawAt(cuts[k])});
        }
    }
    return out;
}

} // namespace movlark
