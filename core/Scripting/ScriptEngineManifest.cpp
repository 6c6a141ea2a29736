// The command table of the language, as the command manifest and the command reference show it.
#include "Scripting/ScriptEngine.hpp"

namespace movlark {

namespace {

using Arg = ScriptArgSpec;
// Gives the third argument of Arg a readable name at the place of use. Required arguments either
// leave that position out or pass a plain false, which they need when a list of choices has to
// follow as the fourth argument, as in the direction of scroll.
constexpr bool optional = true;

// Each entry is filled by position: command name, description, argument specs, then an editor
// snippet. In a snippet, ${1:Terminal} is a numbered tab stop with default text and ${1|up,down|}
// offers a choice. A script variable needs a literal dollar, so it is escaped as \$ in front of
// the tab stop: capture-window app "${1:Terminal}" as \$${2:win} expands to capture-window app
// "Terminal" as $win. Snippets holding quotes or that backslash are raw strings, which keep both
// characters as they stand.
std::vector<ScriptCommandSpec> makeCommandTable() {
    // Specs and snippets are separate texts that nothing compares. The choices of scroll,
    // highlight and zoom stand in both the argument's list and the snippet, so a changed choice
    // has to be edited twice. A snippet may also differ from its specs on purpose of brevity or
    // detail: outro leaves out the optional subtitle, while spotlight spells out x, y, w and h,
    // which its specs do not list. The order of entries matters too, because commandDescriptions
    // passes it on unchanged.
    return {
        {"set",
         "Set a script setting (fps, output, max-width, etc.)",
         {Arg("key", "keyword"), Arg("value", "string")},
         "set ${1:key} ${2:value}"},
        {"open",
         "Open an application and create a new window",
         {Arg("app", "string")},
         R"(open "${1:Terminal}")"},
        {"focus",
         "Bring an application's window to the front",
         {Arg("app", "string")},
         R"(focus "${1:Terminal}")"},
        {"capture-window",
         "Capture a window reference by app name or ID",
         {Arg("selector", "enum", false, std::vector<std::string>{"app", "id"}), Arg("target", "string"),
          Arg("as", "variable", optional)},
         R"(capture-window app "${1:Terminal}" as \$${2:win})"},
        {"record",
         "Record a window, screen region, window sub-region, or iOS Simulator "
         "(duration/continue; audio for MP4, not available for simulator)",
         {Arg("target", "variable"), Arg("duration", "number", optional),
          Arg("continue", "keyword", optional),
          Arg("audio", "enum", optional, std::vector<std::string>{"system", "mic", "both"})},
         R"(record \$${1:win} duration ${2:3.0} continue)"},
        {"stop", "Stop the active recording", {}, "stop"},
        {"type",
         "Simulate typing text, optionally pressing Enter",
         {Arg("text", "string"), Arg("enter", "keyword", optional), Arg("delay", "number", optional)},
         R"(type "${1:text}" enter)"},
        {"click",
         "Click at coordinates, current position, or an element target (e.g. text:Save)",
         {Arg("x", "number", optional), Arg("y", "number", optional), Arg("target", "string", optional),
          Arg("right", "keyword", optional)},
         "click ${1:x} ${2:y}"},
        {"tap",
         "Tap the iOS Simulator at a device framebuffer pixel (the coordinates simctl screenshots use). "
         "Brings the "
         "Simulator to the front, so it steals focus.",
         {Arg("x", "number"), Arg("y", "number")},
         "tap ${1:x} ${2:y}"},
        {"move",
         "Smoothly move the cursor to coordinates over a duration",
         {Arg("x", "number"), Arg("y", "number"), Arg("duration", "number", optional)},
         "move ${1:x} ${2:y} duration ${3:0.5}"},
        {"cursor",
         "Instantly set cursor position",
         {Arg("x", "number"), Arg("y", "number")},
         "cursor ${1:x} ${2:y}"},
        {"scroll",
         "Simulate scroll wheel in a direction",
         {Arg("direction", "enum", false, std::vector<std::string>{"up", "down", "left", "right"}),
          Arg("ticks", "int", optional)},
         "scroll ${1|up,down,left,right|} ${2:3}"},
        {"key", "Simulate a key press with optional modifiers", {Arg("keyspec", "string")}, "key ${1:cmd+c}"},
        {"wait", "Pause execution for a number of seconds", {Arg("seconds", "number")}, "wait ${1:1.0}"},
        {"wait-for-idle",
         "Wait until screen content stabilizes or timeout",
         {Arg("seconds", "number")},
         "wait-for-idle ${1:2.0}"},
        {"run",
         "Execute a shell command, optionally capturing output",
         {Arg("command", "string"), Arg("as", "variable", optional)},
         R"(run "${1:command}" as \$${2:out})"},
        {"spotlight",
         "Add a spotlight effect to a region or stdout line",
         {Arg("target", "enum", false, std::vector<std::string>{"stdout", "region"}),
          Arg("duration", "number", optional)},
         "spotlight region ${1:x} ${2:y} ${3:w} ${4:h} duration ${5:2.0}"},
        {"spotlight-shift",
         "Animate spotlight from previous position to a new target",
         {Arg("target", "enum", false, std::vector<std::string>{"stdout", "region"}),
          Arg("duration", "number", optional)},
         "spotlight-shift region ${1:x} ${2:y} ${3:w} ${4:h} duration ${5:2.0}"},
        {"clear-fx", "Remove all active visual effects", {}, "clear-fx"},
        {"remain", "Wait for the remaining duration of the current recording", {}, "remain"},
        {"render", "Stop recording and render the GIF immediately", {}, "render"},
        {"clear", "Send Ctrl+L to clear the target window", {}, "clear"},
        {"resize",
         "Resize the target window to width x height",
         {Arg("width", "int"), Arg("height", "int")},
         "resize ${1:800} ${2:600}"},
        {"intro",
         "Add a title card at the beginning of the GIF",
         {Arg("title", "string"), Arg("subtitle", "string", optional), Arg("duration", "number")},
         R"(intro "${1:Title}" subtitle "${2:Subtitle}" duration ${3:2})"},
        {"outro",
         "Add a title card at the end of the GIF",
         {Arg("title", "string"), Arg("subtitle", "string", optional), Arg("duration", "number")},
         R"(outro "${1:Title}" duration ${2:1.5})"},
        {"dismiss-dialog",
         "Dismiss an unexpected dialog or sheet (optional: app, button keywords)",
         {Arg("app", "string", optional), Arg("button", "string", optional)},
         R"(dismiss-dialog button "${1:OK}")"},
        {"click-button-in-dialog",
         "Click a named button in the frontmost dialog/sheet to proceed (requires Accessibility)",
         {Arg("button", "string"), Arg("app", "string", optional)},
         R"(click-button-in-dialog button "${1:Allow}")"},
        {"set-background",
         R"(Composite frames over a solid hex background color (e.g. "#FF0000"))",
         {Arg("color", "hex")},
         R"(set-background "${1:#FF0000}")"},
        {"target",
         "Attach to a native app window for unobtrusive element-driven demos",
         {Arg("app", "string"), Arg("window", "string", optional), Arg("as", "variable", optional)},
         R"(target app "${1:AppName}" as \$${2:win})"},
        {"fill",
         "Set the value of an element matched by target "
         "(falls back to keystrokes for fields that reject direct value-setting)",
         {Arg("target", "string"), Arg("text", "string"), Arg("enter", "keyword", optional)},
         R"(fill ${1:text:Field} "${2:value}")"},
        {"move-to",
         "Move the synthetic cursor to an element without clicking",
         {Arg("target", "string")},
         "move-to ${1:text:Label}"},
        {"wait-for",
         "Wait until an element matching the target appears (or timeout)",
         {Arg("target", "string"), Arg("timeout", "number", optional)},
         "wait-for ${1:text:Label} timeout ${2:10}"},
        {"browser",
         "Launch a browser session: chrome (CDP, CSS selectors) or safari (AX)",
         {Arg("engine", "enum", false, std::vector<std::string>{"chrome", "safari"}), Arg("url", "string"),
          Arg("as", "variable", optional)},
         R"(browser chrome "${1:http://localhost:8080}" as \$${2:b})"},
        {"navigate",
         "Navigate the active browser session to a URL",
         {Arg("url", "string"), Arg("show-typing", "keyword", optional)},
         R"(navigate "${1:http://localhost:8080/page}")"},
        {"highlight",
         "Highlight an element (resolved by target) for a duration",
         {Arg("target", "string"), Arg("duration", "number", optional),
          Arg("style", "enum", optional, std::vector<std::string>{"outline", "glow", "box"})},
         "highlight ${1:text:Save} duration ${2:2.0} style ${3|outline,glow,box|}"},
        {"zoom",
         "Zoom toward an element (digital Ken-Burns, or CDP page zoom for Chrome)",
         {Arg("target", "string"), Arg("scale", "number", optional), Arg("duration", "number", optional),
          Arg("mode", "enum", optional, std::vector<std::string>{"digital", "page"})},
         "zoom ${1:text:Logo} scale ${2:2.0} duration ${3:0.6} mode ${4|digital,page|}"},
        {"zoom-out",
         "Return the zoom to 1.0",
         {Arg("duration", "number", optional)},
         "zoom-out duration ${1:0.5}"},
    };
}

} // namespace

// Hands out a reference to one shared table that lives until the program's static objects are
// destroyed, so callers may keep the reference but cannot change the entries. The other accessors
// that need command data come through here, which leaves a single place where a command is added
// or reworded.
const std::vector<ScriptCommandSpec>& ScriptEngine::commandManifest() {
    // Being local to the function, the table is filled on first use, so a caller that runs while
    // other files' globals are still being set up finds it complete. If building it throws, for
    // instance for lack of memory, the next call tries again.
    static const std::vector<ScriptCommandSpec> commands = makeCommandTable(); // built once, thread-safe
    return commands;
}

// Words that appear inside statements, as opposed to the command names that begin them. The list
// is kept by hand and is not computed from the table: region and stdout are enum choices there,
// duration and enter are argument names, and crop and viewport occur in no argument spec. A word
// added to the table therefore does not show up here by itself.
const std::vector<std::string>& ScriptEngine::commandKeywords() {
    static const std::vector<std::string> keywords{
        "region",  "crop",     "duration",    "continue", "enter", "delay",  "right",    "as",
        "app",     "id",       "stdout",      "subtitle", "color", "button", "audio",    "window",
        "timeout", "viewport", "show-typing", "style",    "scale", "mode",   "simulator"};
    return keywords;
}

// Returns a new manifest object on each call, unlike the accessors it draws on. Both lists come
// from those accessors, so the manifest cannot disagree with what commandManifest and
// commandKeywords return, and the first call also builds them if nothing has asked for them yet.
ScriptCommandManifest ScriptEngine::makeCommandManifest() {
    // The braces fill the members by position, so this line has to follow any change in the order
    // of the struct's members.
    return ScriptCommandManifest{1, commandManifest(), commandKeywords()};
}

// Derives name and description pairs from the command table, so a new entry there appears here
// without further work. A vector of pairs keeps the table's order, which a sorted map would lose:
// the first pair is set with its description, the second is open.
const std::vector<std::pair<std::string, std::string>>& ScriptEngine::commandDescriptions() {
    // The lambda is called on the spot, which lets a const static be filled by a loop and still be
    // built just once. Its first run may build the command table inside this initialization. That
    // dependence must stay one-way: if makeCommandTable ever called commandDescriptions, the
    // static would be entered again while still being initialized, which is undefined behaviour.
    static const std::vector<std::pair<std::string, std::string>> descriptions = [] {
        std::vector<std::pair<std::string, std::string>> pairs;
        // The command is const here, so both strings are copied and the pairs own their text; the
        // shared table is left as it was.
        for (const auto& command : commandManifest())
            pairs.emplace_back(command.name, command.description);
        return pairs;
    }();
    return descriptions;
}

} // namespace movlark
