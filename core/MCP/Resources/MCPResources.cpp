/*
 * Turns a resource URI into the text of its reply. handleResource() compares the URI with fixed
 * strings and prefixes in turn, passes what follows a prefix to the matching function, and throws
 * MCPToolError when nothing fits. The library replies are built as JSON values and go through
 * serialized(), whereas permissionStatus() and recentRecordings() put their JSON together as text
 * and must handle quoting and commas themselves. Computed replies are not cached, and the session
 * context is used only for the list of recordings.
 */
#include "MCP/Resources/MCPResources.hpp"

#include "Foundation/ISO8601.hpp"
#include "MCP/Resources/GIFLibraryStore.hpp"
#include "MCP/Resources/ScriptLibrary.hpp"
#include "Foundation/JSONWriter.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Foundation/UTF8Text.hpp"
#include "Platform/EchoedText.hpp"
#include "Platform/Log.hpp"
#include "Platform/PermissionProbe.hpp"
#include "Platform/PermissionTexts.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace movlark::MCPResources {

namespace {

constexpr double kBytesPerMiB = 1048576.0;

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Compact, sorted keys, escaped slashes; "{}" and a system-log line when that is impossible.
std::string serialized(const JSONValue& value) {
    // Two failures end in the same fallback: the writer throwing, and the writer producing text
    // that is not valid UTF-8. The caller still gets a JSON object either way.
    try {
        std::string text = JSONWriter::write(value, JSONLayout::compact);
        if (UTF8Text::isValid(text)) return text;
    } catch (const JSONWriteError&) {
    }
    log::error("MovlarkCore: MCP resource serialization failed; returning empty object");
    return "{}";
}

// The size is rounded to two decimals by scaling: 1234567 bytes are about 1.17737 MiB, times 100
// rounds to 118, giving 1.18. A file of 4000 bytes comes out as 0.
JSONValue libraryItem(const GIFLibraryStore::Entry& entry) {
    return JSONValue::object({
        {"filename", entry.filename},
        {"path", entry.path},
        {"size_mb", std::round(static_cast<double>(entry.fileSize) / kBytesPerMiB * 100.0) / 100.0},
        {"date", ISO8601::format(entry.createdAt)},
    });
}

} // namespace

// Entries with braces are templates served by the prefix tests in handleResource(); the others are
// compared whole. The catalogue and that chain of tests are separate, so a new resource needs a
// line in both.
const std::vector<MCPResourceDefinition>& allDefinitions() {
    static const std::vector<MCPResourceDefinition> definitions = {
        {"movlark://docs/scripting-reference", "Scripting Reference",
         "Complete .mvlk scripting DSL reference \u2014 all commands, settings, and variables.",
         "text/markdown"},
        {"movlark://examples/{name}", "Example Scripts",
         "Example .mvlk scripts: hello, git-workflow, multi-window, spotlight-demo, polish-demo.",
         "text/plain"},
        {"movlark://schema/settings", "Settings Schema",
         "All .mvlk settings with types, defaults, and valid values.", "application/json"},
        {"movlark://status/permissions", "Permission Status",
         "Current Screen Recording and Accessibility permission status.", "application/json"},
        {"movlark://recordings", "Recent Recordings", "GIF files generated in the current session.",
         "application/json"},
        {"gif://library", "GIF Library", "Recently saved GIFs from the Movlark app (path, size, date).",
         "application/json"},
        {"gif://{path}", "Saved GIF", "Metadata for a saved GIF by absolute path (path, size, date).",
         "application/json"},
        {"script://library", "Script Library",
         "User .mvlk scripts from MOVLARK_SCRIPT_DIR (default ~/.movlark/scripts).", "application/json"},
        {"script://{name}", "Script Source", "Source of a single .mvlk script by name.", "text/plain"},
    };
    return definitions;
}

std::string handleResource(const std::string& uri, SessionContext& context) {
    static constexpr std::string_view kExamples = "movlark://examples/";
    static constexpr std::string_view kGIF = "gif://";
    static constexpr std::string_view kScript = "script://";
    if (uri == "movlark://docs/scripting-reference") return scriptingReference();
    if (startsWith(uri, kExamples)) return exampleScript(uri.substr(kExamples.size()));
    if (uri == "movlark://schema/settings") return settingsSchema();
    if (uri == "movlark://status/permissions") return permissionStatus();
    if (uri == "movlark://recordings") return recentRecordings(context);
    if (uri == "gif://library") return gifLibrary();
    if (startsWith(uri, kGIF)) return gifMetadata(uri.substr(kGIF.size()));
    if (uri == "script://library") return scriptLibrary();
    if (startsWith(uri, kScript)) return ScriptLibrary::read(uri.substr(kScript.size()));
    throw MCPToolError("Unknown resource: " + echoed(uri));
}

std::string permissionStatus() {
    // Probed once per reply, so each flag and its note describe the same moment.
    const PermissionProbe::Status status = PermissionProbe::status();
    const bool screen = status.screenRecording;
    const bool accessibility = status.accessibility;
    const std::string screenNote = screen ? std::string("Granted")
                                          : std::string("Not granted \u2014 required for recording. ") +
                                                PermissionTexts::screenCaptureUnavailable;
    const char* accessibilityNote =
        accessibility
            ? "Granted"
            : "Not granted \u2014 optional, enables cursor smoothing, click indicators, keystroke badges.";
    // The notes go between the quotes without escaping, so their wording must not contain double
    // quotes, backslashes or line breaks.
    std::string text = "{\n";
    text += std::string("  \"screen_recording\": ") + (screen ? "true" : "false") + ",\n";
    text += std::string("  \"accessibility\": ") + (accessibility ? "true" : "false") + ",\n";
    text += std::string("  \"screen_recording_note\": \"") + screenNote + "\",\n";
    text += std::string("  \"accessibility_note\": \"") + accessibilityNote + "\"\n";
    text += "}";
    return text;
}

std::string recentRecordings(const SessionContext& context) {
    std::vector<RecentOutput> outputs = context.recentOutputs();
    if (outputs.empty()) return R"({"recordings": [], "note": "No GIFs generated yet in this session."})";
    std::string text = R"({"recordings": [)";
    bool first = true;
    for (const RecentOutput& output : outputs) {
        if (!first) text += ", ";
        first = false;
        char size[64];
        // Always prints two decimals, so 1572864 bytes become 1.50. The buffer leaves ample room:
        // even 2^63 bytes give only 16 characters.
        std::snprintf(size, sizeof size, "%.2f", static_cast<double>(output.size) / kBytesPerMiB);
        // Each literal closes the quote that the previous one opened, so these lines must be
        // changed together. Path and dimensions are escaped because they are placed inside JSON
        // strings.
        text += R"({"path": ")" + JSONWriter::escapedContents(output.path, false);
        text += R"(", "size_mb": )" + std::string(size);
        text += R"(, "dimensions": ")" + JSONWriter::escapedContents(output.dimensions, false);
        text += R"(", "date": ")" + ISO8601::format(output.date);
        text += R"("})";
    }
    text += "]}";
    return text;
}

std::string gifLibrary() {
    std::vector<GIFLibraryStore::Entry> entries = GIFLibraryStore::load();
    // load() returns nothing both for an empty library and for a sidecar it could not read, so the
    // two cases get the same note.
    if (entries.empty()) {
        return serialized(JSONValue::object({
            {"gifs", JSONValue(JSONValue::Array{})},
            {"note", "No saved GIFs found. Save a GIF in the Movlark app to populate the library."},
        }));
    }
    JSONValue::Array gifs;
    for (const auto& entry : entries)
        gifs.push_back(libraryItem(entry));
    return serialized(JSONValue::object({{"gifs", JSONValue(std::move(gifs))}}));
}

std::string gifMetadata(const std::string& path) {
    // Paths are compared byte for byte, without normalizing: "/tmp/./a.gif" does not find
    // "/tmp/a.gif". If a path occurs twice, the first entry in file order is returned.
    for (const auto& entry : GIFLibraryStore::load())
        if (entry.path == path) return serialized(libraryItem(entry));
    throw MCPToolError("No saved GIF with path: " + echoed(path));
}

std::string scriptLibrary() {
    JSONValue::Array scripts;
    for (const auto& entry : ScriptLibrary::list()) {
        scripts.push_back(JSONValue::object({
            {"name", entry.name},
            {"path", entry.path},
            {"size_bytes", entry.fileSize},
            {"modified", ISO8601::format(entry.modifiedAt)},
        }));
    }
    // The folder is reported even when no scripts were found. Sizes in this reply are plain bytes,
    // unlike the size_mb of the GIF replies.
    return serialized(JSONValue::object({
        {"directory", ScriptLibrary::directory().string()},
        {"scripts", JSONValue(std::move(scripts))},
    }));
}

} // namespace movlark::MCPResources
