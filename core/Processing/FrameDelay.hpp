#pragma once

#include "Types/TimestampedFrame.hpp"

#include <cstddef>
#include <vector>

namespace movlark {

// The natural delay of frame `index`, in seconds: the gap to the next frame; for the last of several
// frames the gap before it; for an only frame (or an index past the end) `defaultDelay`, which
// callers pass as 1/fps.
double frameDelay(const std::vector<TimestampedFrame>& frames, std::size_t index, double defaultDelay);

} // namespace movlark
