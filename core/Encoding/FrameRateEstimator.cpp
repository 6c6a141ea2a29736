/*
 * Turns frame delays or timestamps into a whole frame rate by one of three measures: count over
 * summed delays, intervals over a time span, or the inverse of the median delay. Each measure
 * sends input it cannot use to fallBack and the rest through clampRate, so both ways out end in
 * the same range.
 */
#include "Encoding/FrameRateEstimator.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

namespace {

int clampRate(double rate) {
    // Negated so that a NaN rate also stops here and never reaches lround.
    if (!(rate >= FrameRateEstimator::minimumFPS)) return FrameRateEstimator::minimumFPS;
    // The cap is applied before rounding, so a huge or infinite rate still fits an int; 29.97
    // gives 30.
    return static_cast<int>(std::lround(std::min(rate, double(FrameRateEstimator::maximumFPS))));
}

int fallBack(int fallback) {
    return fallback > 0 ? std::min(fallback, FrameRateEstimator::maximumFPS) : FrameRateEstimator::minimumFPS;
}

} // namespace

int FrameRateEstimator::nominalFPS(const std::vector<ProcessedFrame>& frames, int fallback) {
    return nominalFPS(FrameList(frames), fallback);
}

int FrameRateEstimator::nominalFPS(const FrameList& frames, int fallback) {
    if (frames.empty()) return fallBack(fallback);
    double total = 0.0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        total += frames.delay(i);
    if (!(total > 0)) return fallBack(fallback);
    return clampRate(double(frames.size()) / total);
}

namespace {

template <class Frame> int spanRate(const std::vector<Frame>& frames, int fallback) {
    // One timestamp has no interval, and front() and back() need a non-empty vector.
    if (frames.size() < 2) return fallBack(fallback);
    const double span = frames.back().timestamp - frames.front().timestamp;
    if (!(span > 0)) return fallBack(fallback);
    // Timestamps bound one interval fewer than their count: 31 frames spanning 1.0 s give 30 / 1.0
    // = 30.
    return clampRate(double(frames.size() - 1) / span);
}

} // namespace

int FrameRateEstimator::nominalFPS(const std::vector<TimestampedFrame>& frames, int fallback) {
    return spanRate(frames, fallback);
}

int FrameRateEstimator::nominalFPS(const std::vector<StoredFrameTime>& frames, int fallback) {
    return spanRate(frames, fallback);
}

int FrameRateEstimator::activeFrameFPS(const std::vector<ProcessedFrame>& frames, int fallback) {
    if (frames.empty()) return fallBack(fallback);
    std::vector<double> delays;
    delays.reserve(frames.size());
    for (const ProcessedFrame& frame : frames)
        delays.push_back(frame.delay);
    // NaN delays sort last, which keeps the order strict (plain < with a NaN is not).
    std::sort(delays.begin(), delays.end(),
              [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    const std::size_t n = delays.size();
    const double median = n % 2 == 1 ? delays[n / 2] : (delays[n / 2 - 1] + delays[n / 2]) * 0.5;
    if (!(median > 0)) return fallBack(fallback);
    // Delays of 0.1, 0.1 and 2.0 s have the median 0.1 and give 10, while nominalFPS gets 3 / 2.2
    // and rounds to 1.
    return clampRate(1.0 / median);
}

} // namespace movlark
