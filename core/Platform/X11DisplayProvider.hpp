#pragma once

#include "Platform/DisplayProvider.hpp"

namespace movlark {

// The displays of the X server named by $DISPLAY: its RandR monitors (active ones, in the
// server's order), each identified by its name atom. The main display is the primary monitor,
// else the one at the origin, else the first. X coordinates are pixels and the server reports
// no backing scale, so every monitor has scale 1.0 (mode width = pixel width = its width).
// Without RandR 1.5 or monitors the whole root window is one display, identified by the root
// window's id. Each call opens its own short connection; an unreachable display gives an
// empty list.
class X11DisplayProvider : public DisplayProvider {
public:
    std::vector<DisplayInfo> activeDisplays() override;
    std::optional<uint32_t> mainDisplayID() override;
};

} // namespace movlark
