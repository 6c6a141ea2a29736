/*
 * Pairs capture times with edited times and looks up the times between them. The builds keep the
 * order of their input and place each breakpoint at the playing time before its frame. map() finds
 * the neighbouring breakpoints by binary search, so source times must not decrease along the list.
 */
#include "Processing/TimeMap.hpp"

namespace movlark {

TimeMap TimeMap::build(const std::vector<ProcessedFrame>& frames) {
    return build(FrameList(frames));
}

TimeMap TimeMap::build(const FrameList& frames) {
    std::vector<Breakpoint> breakpoints;
    breakpoints.reserve(frames.size());
    double edited = 0.0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (const std::optional<double> source = frames.sourceTimestamp(i))
            breakpoints.push_back({*source, edited});
        // A frame without a capture time adds no breakpoint, yet its delay still moves later ones
        // back.
        edited += frames.delay(i);
    }
    return TimeMap(std::move(breakpoints), edited);
}

TimeMap TimeMap::build(const std::vector<double>& sourceTimestamps, double frameDelay) {
    // `!(x > 0)` also catches NaN.
    const double delay = !(frameDelay > 0) ? 1.0 / 30.0 : frameDelay;
    std::vector<Breakpoint> breakpoints;
    breakpoints.reserve(sourceTimestamps.size());
    for (std::size_t i = 0; i < sourceTimestamps.size(); ++i)
        breakpoints.push_back({sourceTimestamps[i], static_cast<double>(i) * delay});
    return TimeMap(std::move(breakpoints), static_cast<double>(sourceTimestamps.size()) * delay);
}

std::optional<double> TimeMap::map(double t) const {
    if (breakpoints_.empty()) return std::nullopt;
    const Breakpoint& first = breakpoints_.front();
    const Breakpoint& last = breakpoints_.back();
    if (t <= first.source) return first.edited + (t - first.source);
    // Past the last breakpoint time runs at speed 1 to the end of the output: with the last at
    // (10, 4) and a duration of 4.5, 10.3 maps to 4.3 and 10.6 to nothing.
    if (t >= last.source) {
        double edited = last.edited + (t - last.source);
        if (edited <= editedDuration_) return edited;
        return std::nullopt;
    }

    // Here t lies strictly between the first and last source times; the loop keeps source[lo] ≤ t
    // < source[hi].
    std::size_t lo = 0, hi = breakpoints_.size() - 1;
    while (hi - lo > 1) {
        std::size_t mid = (lo + hi) / 2;
        if (breakpoints_[mid].source <= t)
            lo = mid;
        else
            hi = mid;
    }
    const Breakpoint& a = breakpoints_[lo];
    const Breakpoint& b = breakpoints_[hi];
    const double sourceGap = b.source - a.source;
    const double editedGap = b.edited - a.edited;

    // A source stretch more than twice as long as its edited stretch was cut short: capture time
    // plays at speed 1 until the edited gap is used up and has no place after that.
    if (sourceGap > 2 * editedGap) {
        // From (2, 1) to (8, 2) the gaps are 6 and 1: time 2.5 maps to 1.5, while 4 was cut away.
        double offset = t - a.source;
        if (offset <= editedGap) return a.edited + offset;
        return std::nullopt;
    }
    // Nearly equal source times would make the division below meaningless.
    if (sourceGap <= 1e-9) return a.edited;
    // From (2, 1) to (4, 2) the stretch plays at double speed, so 3 maps to 1.5.
    return a.edited + (t - a.source) / sourceGap * editedGap;
}

} // namespace movlark
