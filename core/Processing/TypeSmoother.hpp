#pragma once

#include "Processing/FrameTransform.hpp"

namespace movlark {

// Gives every frame inside a burst of typing exactly one nominal frame time (1/fps), so typed
// text plays at an even pace whatever the capture timing was. Other frames keep their natural
// delays; images pass through.
class TypeSmoother : public FrameTransform {
public:
    struct BurstRange {
        double start = 0; // capture clock
        double end = 0;
        friend bool operator==(const BurstRange&, const BurstRange&) = default;
    };

    // Frames this close to a burst (either side, inclusive) count as inside it.
    static constexpr double burstMargin = 0.05;

    TypeSmoother() = default;

    double burstGap() const { return burstGap_; }

    // Runs of key-downs (any modifiers) less than burstGap apart; a single key is not a burst.
    std::vector<BurstRange> detectBursts(const std::vector<InputEvent>& events) const;

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    double burstGap_ = 0.2;
};

} // namespace movlark
