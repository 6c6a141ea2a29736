/*
 * Works in two passes: key-down times are first grouped into bursts, then every input frame
 * becomes one planned frame in the same order. Frames near a burst get 1/fps, and the rest take
 * the delay that frameDelay works out. Pictures are not looked at.
 */
#include "Processing/TypeSmoother.hpp"

#include "Processing/FrameDelay.hpp"

#include <algorithm>
#include <variant>

namespace movlark {

std::vector<TypeSmoother::BurstRange>
TypeSmoother::detectBursts(const std::vector<InputEvent>& events) const {
    std::vector<double> times;
    for (const InputEvent& event : events)
        if (std::holds_alternative<InputEvent::KeyDown>(event.kind)) times.push_back(event.timestamp);
    std::vector<BurstRange> bursts;
    if (times.size() < 2) return bursts;
    // The loop compares neighbours only, so the times must ascend whatever order the events came
    // in.
    std::sort(times.begin(), times.end());

    double start = times.front(), last = times.front();
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double t = times[i];
        // With a gap of 0.2, keys at 1.0, 1.1 and 1.5 give one burst, 1.0 to 1.1; the key at 1.5
        // opens a run of no length, which is dropped.
        if (t - last >= burstGap_) {
            if (last > start) bursts.push_back({start, last});
            start = t;
        }
        last = t;
    }
    if (last > start) bursts.push_back({start, last});
    return bursts;
}

std::vector<PlannedFrame> TypeSmoother::plan(const std::vector<TimestampedFrame>& frames,
                                             const FramePictures&, const std::vector<InputEvent>& events,
                                             int fps) const {
    const double nominal = 1.0 / fps;
    const std::vector<BurstRange> bursts = detectBursts(events);
    std::vector<PlannedFrame> out;
    out.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double t = frames[i].timestamp;
        const bool typing = std::any_of(bursts.begin(), bursts.end(), [&](const BurstRange& burst) {
            return burst.start - burstMargin <= t && t <= burst.end + burstMargin;
        });
        out.push_back({i, typing ? nominal : frameDelay(frames, i, nominal), std::nullopt, {}});
    }
    return out;
}

} // namespace movlark
