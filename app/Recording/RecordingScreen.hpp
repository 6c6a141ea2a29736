#pragma once

#include "Types/Geometry.hpp"

#include <string>

namespace movlark {

// A screen a capture can take place on: its frame in global points (bottom-left origin, as the
// overlay's rectangles are given) and the RandR output's name ("" when unknown).
struct RecordingScreen {
    Rect frame;
    std::string name;
};

} // namespace movlark
