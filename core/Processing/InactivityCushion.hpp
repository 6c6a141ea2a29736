#pragma once

#include "Processing/FrameTransform.hpp"
#include "Processing/IdleStrategy.hpp"

#include <utility>

namespace movlark {

// Finds idle stretches (runs of frames that look like the one before, or one frame that stood
// alone, as change-driven capture delivers a still screen) lasting at least `threshold` seconds
// and shortens each by the strategy: a half-second hold, a ramp of growing
// delays, or a dip through black. Decides from the pixels alone; events are not read. Every
// output frame carries the capture time of the frame it shows.
class InactivityCushion : public FrameTransform {
public:
    // First and last frame index of an idle run, both inclusive.
    using IdleRun = std::pair<std::size_t, std::size_t>;

    InactivityCushion(IdleStrategy strategy, double threshold) : strategy_(strategy), threshold_(threshold) {}

    IdleStrategy strategy() const { return strategy_; }
    double threshold() const { return threshold_; }

    // The idle test: every pixel is compared and no byte may differ by more than 30, so a frame
    // that shows anything new (a typed character) is never idle. Images of different sizes, and
    // images that cannot be read, are never similar.
    static bool framesAreSimilar(const Image& a, const Image& b);

    // The runs that last at least `threshold`, measured to the first changed frame (for a run at
    // the end, to the end of the last frame's reported hold). A frame standing alone counts when
    // it stood at least `threshold` and longer than a cut's half second.
    std::vector<IdleRun> findIdleRuns(const std::vector<TimestampedFrame>& frames) const;
    // The same over times and pictures read one at a time.
    std::vector<IdleRun> findIdleRuns(const std::vector<TimestampedFrame>& frames,
                                      const FramePictures& pictures) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    void appendRun(std::vector<PlannedFrame>& out, const std::vector<TimestampedFrame>& frames, IdleRun run,
                   int fps) const;

    IdleStrategy strategy_;
    double threshold_;
};

} // namespace movlark
