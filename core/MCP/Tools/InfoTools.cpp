/*
 * Answers questions about the tool itself: which script settings and commands exist, which
 * permissions are granted, and whether the desktop application is installed. The settings come
 * from a fixed table here, while the commands are read from the script engine. The two permission
 * handlers probe afresh on each call and report a missing permission as data rather than as an
 * error. The status handler adds the result of detectAppBundle, which looks for a usable desktop
 * entry, and is the one handler here that reads the session context, for the version of the
 * command-line tool.
 */
#include "MCP/Tools/InfoTools.hpp"

#include "Platform/PermissionTexts.hpp"

#include "MCP/SessionContext.hpp"
#include "MCP/Tools/RecordingTools.hpp"
#include "Platform/DesktopEntry.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/PermissionProbe.hpp"
#include "Scripting/ScriptEngine.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace movlark::InfoTools {

namespace {

// Defaults are held as text whatever the type column says, so the default of fps is sent as "30"
// in quotes. The pointers refer to string literals, so rows need no ownership.
struct SettingRow {
    const char* name;
    const char* type;
    const char* defaultValue;
    const char* description;
};

// The settings a script author is told about. Fixed here, not taken from the engine: it accepts
// more keys than are worth advertising.
constexpr SettingRow kSettings[] = {
    {"fps", "int", "30", "Frame rate (12, 24, 30, 60)"},
    {"output", "string", "output.gif", "Output file path"},
    {"max-width", "int", "800", "Maximum GIF width in pixels"},
    {"loop-count", "int", "0", "Loop count (0=infinite, 1=once, 3=three)"},
    {"transition", "float", "0.3", "Crossfade duration between segments"},
    {"show-cursor", "bool", "true", "Show system cursor"},
    {"cursor-smoothing", "bool", "false", "Smooth cursor movement paths"},
    {"click-indicators", "bool", "false", "Show click overlay effects"},
    {"type-smoothing", "bool", "false", "Normalize keystroke timing"},
    {"keystroke-badges", "bool", "false", "Show key combo badges"},
    {"include-title-bar", "bool", "true", "Keep window title bar in recording"},
    {"idle-strategy", "string", "disabled", "Idle handling: fade, cut, ramp"},
    {"idle-threshold", "float", "2.0", "Seconds of inactivity before idle handling"},
    {"palette-strategy", "string", "auto", "Color palette: auto, global, perFrame"},
    {"cleanup", "bool", "true", "Close script-opened windows after render"},
    {"strict", "bool", "true", "Fail on non-zero shell command exit codes"},
    {"run-timeout", "float", "30", "Shell command timeout in seconds"},
    {"pace", "string", "none", "Timing preset: tutorial, demo, cinematic"},
    {"typing-delay", "float", "0.05", "Per-character delay in seconds"},
    {"auto-pace", "bool", "false", "Auto-insert pauses after commands"},
    {"auto-pace-delay", "float", "0.8", "Base auto-pause duration"},
    {"intro-bg", "string", "#1a1a2e", "Intro card background color"},
    {"intro-fg", "string", "#ffffff", "Intro card title color"},
    {"intro-subtitle-fg", "string", "#aaaaaa", "Intro card subtitle color"},
    {"intro-font-size", "int", "48", "Intro card title font size"},
};

constexpr const char* kAllGranted = "All required permissions granted.";

// What check_permissions says: all is well, or each missing permission with its fix.
std::string permissionsNote(bool screen, bool accessibility) {
    // The short text is reserved for the case where both are granted; any other combination must
    // name what is missing.
    if (screen && accessibility) return kAllGranted;
    // The first part speaks of screen recording alone, and the accessibility part is appended when
    // needed. With only accessibility missing the note says that recording works and then how to
    // repair the rest; with both missing it carries both explanations.
    std::string note =
        screen ? "Screen recording is granted, so recording works." : RecordingTools::screenRecordingPermissionMessage;
    if (!accessibility)
        note += std::string(" Accessibility is missing: ") + PermissionTexts::accessibilityBusUnreachable + ". " +
                PermissionTexts::accessibilityBusFix +
                " Until then, driving applications by element (target, click \"text:…\", fill) does not work.";
    return note;
}

// The input schema shared by the tools of this group: an object whose "properties" member is
// present but empty, because none of them takes arguments.
JSONValue noArguments() {
    return JSONValue::object({{"type", "object"}, {"properties", JSONValue::Object{}}});
}

std::optional<std::string> readText(const std::filesystem::path& path) {
    // The read is given a size limit because desktop entries are small text files. An empty result
    // makes detectAppBundle move on to its next candidate.
    return readFileString(path, kMaxDesktopEntryBytes);
}

std::filesystem::path userDataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // The XDG base directory rules accept absolute paths only, so a relative value is ignored like
    // an unset one. An empty value fails the same test, since its first character is the
    // terminator.
    if (data && *data == '/') return data;
    const char* home = std::getenv("HOME");
    // The standard fallback: with HOME at /home/user the result is /home/user/.local/share.
    return std::filesystem::path(home ? home : "") / ".local/share";
}

} // namespace

const MCPToolDefinition& listSettingsDefinition() {
    // Constructed once, on the first call, and then handed out by reference for the life of the
    // process; the other definitions work the same way.
    static const MCPToolDefinition definition(
        "list_settings",
        "List all available .mvlk script settings with their types, defaults, and descriptions.",
        noArguments());
    return definition;
}

const MCPToolDefinition& listCommandsDefinition() {
    static const MCPToolDefinition definition(
        "list_commands", "List all available .mvlk script commands with syntax descriptions.", noArguments());
    return definition;
}

const MCPToolDefinition& checkPermissionsDefinition() {
    static const MCPToolDefinition definition(
        "check_permissions", "Check current Screen Recording and Accessibility permission status.",
        noArguments());
    return definition;
}

const MCPToolDefinition& movlarkStatusDefinition() {
    static const MCPToolDefinition definition(
        "movlark_status",
        "Diagnostic snapshot of the Movlark MCP server: the movlark CLI version, whether the Movlark desktop "
        "app "
        "is installed, Screen Recording and Accessibility permission status, and the install URL. Always "
        "succeeds — call this first if anything seems off.",
        noArguments());
    return definition;
}

JSONValue listSettings(const JSONValue&, SessionContext&) {
    JSONValue::Array rows;
    // Rows keep the order of the table, so related settings stay next to each other in the answer.
    for (const SettingRow& row : kSettings)
        rows.push_back(JSONValue::object({{"name", row.name},
                                          {"type", row.type},
                                          {"default", row.defaultValue},
                                          {"description", row.description}}));
    return JSONValue::object({{"settings", JSONValue(std::move(rows))}});
}

JSONValue listCommands(const JSONValue&, SessionContext&) {
    JSONValue::Array commands;
    // Names and descriptions come straight from the engine, so a command described there shows up
    // here without a second list to maintain.
    for (const auto& [name, description] : ScriptEngine::commandDescriptions())
        commands.push_back(JSONValue::object({{"command", name}, {"description", description}}));
    return JSONValue::object({{"commands", JSONValue(std::move(commands))}});
}

JSONValue checkPermissions(const JSONValue&, SessionContext&) {
    // A probe that cannot answer counts as "not granted": these tools never fail.
    const PermissionProbe::Status status = PermissionProbe::status();
    // Both flags come from one status value, so the members and the note below describe the same
    // moment.
    const bool screen = status.screenRecording;
    const bool accessibility = status.accessibility;
    // Only Screen Recording is required; Accessibility widens what scripts can do. The note names
    // whatever is missing, so "granted" never stands beside a false member.
    return JSONValue::object({{"screen_recording", screen},
                              {"accessibility", accessibility},
                              {"note", permissionsNote(screen, accessibility)}});
}

std::optional<AppBundle> detectAppBundle() {
    // The order matters, because the first usable entry wins: the system-wide folder is tried
    // before the user's own, so an installation for all users hides a personal one.
    const std::filesystem::path candidates[] = {
        std::filesystem::path("/usr/share/applications") / applicationEntryName,
        userDataHome() / "applications" / applicationEntryName,
    };
    for (const std::filesystem::path& candidate : candidates) {
        std::optional<std::string> text = readText(candidate);
        // A candidate must be readable, parse as a desktop entry and carry a version. One that
        // fails any of these is skipped without an error, so a system entry lacking the version
        // key still lets the user's entry be found.
        if (!text || !DesktopEntry::parse(*text, applicationEntryName, candidate)) continue;
        // Looked up in the text already read, so the parse and the version refer to the same file
        // content.
        std::optional<std::string> version = DesktopEntry::entryValue(*text, versionKey);
        if (!version) continue;
        // The path is that of the desktop entry file, not of the program it starts, and
        // movlarkStatus passes it on as "path".
        return AppBundle{candidate, *version};
    }
    // Finding nothing is a normal outcome, which movlarkStatus turns into "installed": false.
    return std::nullopt;
}

JSONValue movlarkStatus(const JSONValue&, SessionContext& context) {
    // A probe that cannot answer counts as "not granted": these tools never fail.
    const PermissionProbe::Status status = PermissionProbe::status();
    const bool screen = status.screenRecording;
    const bool accessibility = status.accessibility;
    // Looked up again on each call, so installing or removing the application shows in the next
    // answer.
    const std::optional<AppBundle> bundle = detectAppBundle();

    // When the application is absent, "path" and "version" are left out rather than sent empty, so
    // a reader must check "installed" first.
    JSONValue app =
        bundle ? JSONValue::object(
                     {{"installed", true}, {"path", bundle->path.string()}, {"version", bundle->version}})
               : JSONValue::object({{"installed", false}});
    // Stays empty when the application was found; the member is sent either way, and installation
    // hints fill it only when nothing was detected.
    std::string summary;
    if (!bundle)
        summary = std::string("Movlark desktop app not detected.\n") +
                  "  • Search your distribution's software center for \"Movlark\"\n" +
                  "  • Direct download: " + supportURL + "\n" + "  • Install or repair the CLI: curl -fsSL " +
                  installURL + " | sh";
    // Permissions appear here as bare flags; the explanation of how to obtain a missing one is
    // given by checkPermissions. The two addresses are sent even when the application is
    // installed.
    return JSONValue::object(
        {{"cli_version", context.cliVersion()},
         {"app", app},
         {"permissions", JSONValue::object({{"screen_recording", screen}, {"accessibility", accessibility}})},
         {"install_url", installURL},
         {"support_url", supportURL},
         {"summary", summary}});
}

} // namespace movlark::InfoTools
