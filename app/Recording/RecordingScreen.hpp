#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>
#include <string>

namespace movlark {

// A screen a capture can take place on: its frame in global points (bottom-left origin, as the
// overlay's rectangles are given), a name for people and logs, the display's id in the
// DisplayProvider's list and its top-left corner in X root pixels (ScreenCoordinates).
struct RecordingScreen {
    Rect frame;
    std::string name;
    uint32_t displayID = 0;
    Point rootOrigin;
};

} // namespace movlark
