/*
 * Picks the window a tool call refers to, by number or by application name, from a list the caller
 * passes in. A lookup that finds nothing throws a message pointing the assistant to list_windows.
 */
#include "MCP/Tools/WindowTargets.hpp"

#include "MCP/Tools/RecordingTools.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Foundation/UTF8Text.hpp"
#include "Platform/EchoedText.hpp"

namespace movlark::WindowTargets {

std::vector<CaptureWindow> shareableWindowsOrPermissionError() {
    try {
        return CaptureWindow::shareableWindows();
    } catch (...) {
        throw MCPToolError(RecordingTools::screenRecordingPermissionMessage);
    }
}

Match byNumber(const std::vector<CaptureWindow>& windows, int64_t number) {
    // The range is checked before the narrowing cast; otherwise 4294967297 would wrap to 1 and
    // match window 1.
    if (number >= 0 && number <= int64_t{0xFFFFFFFF}) {
        for (const CaptureWindow& window : windows)
            if (window.windowID == static_cast<uint32_t>(number)) return Match{window, 0};
    }
    throw MCPToolError("Window ID " + std::to_string(number) +
                       " not found. Use list_windows to see available windows.");
}

Match byApplication(const std::vector<CaptureWindow>& windows, const std::string& app) {
    const std::string wanted = UTF8Text::lowercased(app);
    const CaptureWindow* first = nullptr;
    int64_t matches = 0;
    for (const CaptureWindow& window : windows) {
        if (!window.applicationName || UTF8Text::lowercased(*window.applicationName) != wanted) continue;
        // Windows of one point or less in either dimension are neither chosen nor counted.
        if (!(window.frame.width > 1 && window.frame.height > 1)) continue;
        if (matches++ == 0) first = &window;
    }
    if (!first)
        throw MCPToolError("No window found for app '" + echoed(app) +
                           "'. Use list_windows to see available windows.");
    // The second value counts the other matches: three usable windows give the first one and 2.
    return Match{*first, matches - 1};
}

} // namespace movlark::WindowTargets
