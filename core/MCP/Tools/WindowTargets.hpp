#pragma once

#include "Capture/CaptureWindow.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace movlark {

// How the window tools pick a window from the shareable window list: by its number or by the name
// of its application. Shared by start_recording and capture_still, which word their failures
// alike.
namespace WindowTargets {

struct Match {
    CaptureWindow window;
    int64_t otherMatches = 0; // further windows that matched an application name
};

// CaptureWindow::shareableWindows(); any failure to read the display becomes the MCPToolError
// with the Screen Recording permission text (the display's own error is not shown).
std::vector<CaptureWindow> shareableWindowsOrPermissionError();

// The first window whose number is `number`; MCPToolError "Window ID N not found. …" otherwise.
// Numbers outside 0…2³²−1 match nothing.
Match byNumber(const std::vector<CaptureWindow>& windows, int64_t number);

// The first window whose application name equals `app` ignoring case (whole names only) and
// whose frame is more than 1 point wide and tall; the count of the other such windows.
// MCPToolError "No window found for app '…'. …" when there is none.
Match byApplication(const std::vector<CaptureWindow>& windows, const std::string& app);

} // namespace WindowTargets
} // namespace movlark
