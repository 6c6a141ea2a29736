#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>
#include <string>

namespace movlark {

// A screen a capture can take place on: its frame in global points (bottom-left origin, as the
// overlay's rectangles are given), a name for people and logs, and the display's id in the
// DisplayProvider's list.
struct RecordingScreen {
    Rect frame;
    std::string name;
    uint32_t displayID = 0;
};

} // namespace movlark
