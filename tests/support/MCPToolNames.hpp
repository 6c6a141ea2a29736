/*
 * Holds a fixed list of tool names as one shared vector and hands it out by const reference.
 */
#pragma once

#include <string>
#include <vector>

namespace movlark::test {

// The names of every tool the MCP server offers, in alphabetical order.
inline const std::vector<std::string>& allMCPToolNamesSorted() {
    // Built on the first call and shared by later ones. Nothing sorts it here, so a new name must
    // be put in its place by hand: move_cursor comes before movlark_status because 'e' sorts
    // before 'l'.
    static const std::vector<std::string> names{
        "capture_still",
        "check_permissions",
        "click",
        "discard_recording",
        "execute_script",
        "focus_app",
        "key_press",
        "list_commands",
        "list_elements",
        "list_settings",
        "list_windows",
        "move_cursor",
        "movlark_status",
        "open_app",
        "pause_recording",
        "process_gif",
        "record_region",
        "record_simulator",
        "render_gif",
        "resolve_target",
        "resume_recording",
        "scroll",
        "start_recording",
        "stop_recording",
        "type_text",
        "validate_script",
    };
    return names;
}

} // namespace movlark::test
