/*
 * Collects blob start times through append, the one place that keeps them from decreasing; finish
 * compares the end with the last start at that moment, so it belongs after the final append.
 */
#include "Encoding/FrameTimeline.hpp"

#include <algorithm>

namespace movlark {

FrameTimeline::FrameTimeline(std::vector<double> starts, double end) {
    starts_.reserve(starts.size());
    for (double start : starts) append(start);
    finish(end);
}

void FrameTimeline::append(double start) {
    if (!starts_.empty()) start = std::max(start, starts_.back());
    starts_.push_back(start);
}

void FrameTimeline::finish(double end) {
    end_ = starts_.empty() ? end : std::max(end, starts_.back());
}

FrameTimeline FrameTimeline::uniform(int64_t count, double fps) {
    FrameTimeline timeline;
    // A rate of 0 or less makes the slot 0, which puts every start and the end at 0; 4 blobs at 2
    // fps start at 0, 0.5, 1 and 1.5 and end at 2.
    const double slot = fps > 0 ? 1.0 / fps : 0;
    for (int64_t i = 0; i < count; ++i) timeline.append(static_cast<double>(i) * slot);
    timeline.finish(static_cast<double>(std::max<int64_t>(count, 0)) * slot);
    return timeline;
}

} // namespace movlark
