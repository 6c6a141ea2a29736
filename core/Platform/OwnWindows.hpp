#pragma once

#include <cstdint>

namespace movlark::OwnWindows {

// Which X windows belong to this process, so that capture can leave them out of recordings.
// X has no reliable owner of a window, so a window counts as ours when
//   - it was created on a connection of ours: every X11Connection registers its resource-id
//     range (the base and mask of its setup), and the application registers the range of the
//     toolkit's own connection with registerConnection();
//   - it was registered one by one with registerWindow() (a window handed over by another
//     component); or
//   - its _NET_WM_PID is this process's id (checked by the capture code, which reads it).
// Thread-safe; every call takes one short lock.

void registerConnection(uint32_t resourceIdBase, uint32_t resourceIdMask);
void unregisterConnection(uint32_t resourceIdBase);
void registerWindow(uint32_t window);
void unregisterWindow(uint32_t window);

// By resource-id range or by registration; _NET_WM_PID is not consulted here.
bool isOwnWindowID(uint32_t window);

} // namespace movlark::OwnWindows
