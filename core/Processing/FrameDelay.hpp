#pragma once

#include "Processing/FrameTransform.hpp"
#include "Types/TimestampedFrame.hpp"

#include <cstddef>
#include <vector>

namespace movlark {

// The natural delay of frame `index`, in seconds: the gap to the next frame. The last frame has
// no next one: it lasts its own `duration` when it knows one (a recording's last frame holds until
// the stop, a processed frame keeps the delay it was given), else the gap before it; an only frame
// without a duration (or an index past the end) gets `defaultDelay`, which callers pass as 1/fps.
double frameDelay(const std::vector<TimestampedFrame>& frames, std::size_t index, double defaultDelay);

// The output for fewer than two frames, which have no gap between them to work from: nothing, or
// the only frame held for its own duration when it knows one, else `defaultDelay`. Callers pass
// fewer than two frames.
std::vector<PlannedFrame> fewFramesOutput(const std::vector<TimestampedFrame>& frames, double defaultDelay);

} // namespace movlark
