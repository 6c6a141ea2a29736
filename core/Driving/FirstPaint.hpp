#pragma once

#include "Types/Geometry.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace movlark {

// Waiting for an application to draw into a window it has just mapped. Toolkits may map a
// window well before they draw into it (GTK 4 under software rendering: a second or more); until
// then it shows black, or the background the server fills it with, and a recording that starts
// there begins with an empty window.
namespace FirstPaint {

// Returns once the window shows what its application drew: at once when it already shows more
// than one colour, otherwise at the X server's first report (Damage) of drawing into it or into a
// window inside it. True when painted; false when `timeout` ran out first or the window went
// away. Throws CancellationError when the current task is cancelled while it waits, X11Error
// when the display cannot be reached or offers no Damage extension.
bool wait(uint32_t windowID, std::chrono::milliseconds timeout);

// Whether the part of the window at `screenArea` (global screen points) shows one colour all
// over; none when it cannot be read. Throws X11Error when the display cannot be reached.
std::optional<bool> showsOneColour(uint32_t windowID, const Rect& screenArea);

} // namespace FirstPaint
} // namespace movlark
