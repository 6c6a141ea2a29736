// The fixed texts of the MCP resources: the scripting reference, the settings schema and the
// five example scripts. They are served byte for byte as written here (line feeds between lines,
// no line feed at the end), independent of what the script engine itself accepts.

#include "MCP/Resources/MCPResources.hpp"

#include "MCP/Transport/MCPToolError.hpp"
#include "Foundation/UTF8Text.hpp"
#include "Platform/EchoedText.hpp"

namespace movlark::MCPResources {

// The text is built on the first call and lives until the process ends, so a caller may keep the
// reference. The language makes the initialization of such a static happen once, even when several
// threads arrive together.
const std::string& scriptingReference() {
    // In a raw string every byte between the delimiters is served, including indentation and line
    // breaks. The text therefore starts right behind the opening delimiter and the closing one
    // sits on the last line; moving either to a line of its own would add a line feed to the
    // reply. Quotes and backslashes need no escaping here, and an escape sequence would be served
    // as typed.
    static const std::string text = R"movlark(# Movlark Scripting Reference (.mvlk)

Line-oriented DSL for creating multi-step GIF demos.

## Window Management
- `open <app>` — Launch application, create a new window
- `focus <app>` — Bring app to front
- `capture-window app <name> as $var` — Capture window reference by app name
- `capture-window id <windowID> as $var` — Capture window reference by ID
- `resize <width> <height>` — Resize target window
- `clear` — Send Ctrl+L to clear terminal/app

## Recording
- `record $window [duration <seconds>] [continue]` — Start recording a window
  - `continue` makes recording non-blocking (engine continues executing commands)
  - Without `continue`, recording blocks for the full duration
- `record $window crop X Y W H [duration <seconds>] [continue]` — Record window sub-region
- `record region X Y W H [duration <seconds>] [continue]` — Record absolute screen region
- `stop` — Stop active recording
- `remain` — Wait for remaining duration of `record ... continue` block
- `render` — Stop recording and encode final GIF

## Input Simulation
- `type <text> [enter] [delay <seconds>]` — Simulate typing
- `click [<x> <y>] [right]` — Mouse click
- `move <x> <y> [duration <seconds>]` — Smooth cursor movement
- `cursor <x> <y>` — Instant cursor position
- `scroll <up|down|left|right> [<ticks>]` — Scroll wheel
- `key <keyspec>` — Key press (e.g., `key enter`, `key cmd+c`, `key shift+tab`)

## Timing
- `wait <seconds>` — Pause execution
- `wait-for-idle <seconds>` — Wait until screen stabilizes

## Shell Commands
- `run <command> [as $var]` — Execute shell command
  - `$_exitcode` set after every `run`
  - `$var_stderr` set when stderr is non-empty
  - Indexed: `$var[0]`, `$var[1]`, etc. for stdout lines

## Visual Effects
- `spotlight stdout $var[N] duration <seconds>` — Highlight captured output line
- `spotlight region <x> <y> <w> <h> duration <seconds>` — Highlight screen region
- `spotlight-shift <target> duration <seconds>` — Animate spotlight to new position
- `clear-fx` — Remove all active effects

## Title Cards
- `intro "Title" [subtitle "Sub"] duration <seconds>` — Intro title card
- `outro "Title" duration <seconds>` — Outro title card

## Settings (via `set <key> <value>`)
| Setting | Type | Default | Description |
|---------|------|---------|-------------|
| fps | int | 30 | Frame rate |
| output | string | output.gif | Output file path |
| max-width | int | 800 | Maximum GIF width |
| loop-count | int | 0 | 0=infinite, 1=once |
| transition | float | 0.3 | Crossfade between segments |
| show-cursor | bool | true | Show system cursor |
| cursor-smoothing | bool | false | Smooth cursor paths |
| click-indicators | bool | false | Show click overlays |
| type-smoothing | bool | false | Normalize typing speed |
| keystroke-badges | bool | false | Show key combo badges |
| include-title-bar | bool | true | Keep title bar |
| idle-strategy | string | disabled | fade/cut/ramp |
| idle-threshold | float | 2.0 | Idle detection threshold |
| palette-strategy | string | auto | auto/global/perFrame |
| pace | string | none | Preset: tutorial/demo/cinematic |
| typing-delay | float | 0.05 | Per-character delay |
| auto-pace | bool | false | Auto-insert pauses |
| cleanup | bool | true | Close opened windows after render |
| strict | bool | true | Fail on non-zero exit codes |

## Pace Presets
- `tutorial`: 24fps, 0.08s typing, 1.0s auto-pace, 3.0s idle threshold
- `demo`: 30fps, 0.04s typing, 0.6s auto-pace, 1.5s idle threshold
- `cinematic`: 30fps, 0.06s typing, 0.8s auto-pace, 2.0s idle threshold

## Variables
- Defined by `capture-window ... as $name` and `run ... as $name`
- Indexed: `$name[N]` for Nth line (0-indexed)
- `$_exitcode` set by every `run` command
- `$var_stderr` set when stderr is non-empty

## Comments
Lines starting with `#` are ignored.)movlark";
    // Returned by reference; handleResource() makes the copy when it returns the text as a
    // std::string, so no reader can alter the shared one.
    return text;
}

// JSON written by hand and served without being parsed or checked in this code, so a missing comma
// or quote would still compile and reach the client. Settings such as fps and max-width are also
// described in the table of scriptingReference(). No code ties the two texts together, so a
// changed default has to be edited in both.
const std::string& settingsSchema() {
    // The opening brace follows the delimiter directly, which makes it the first byte of the
    // reply. The one-setting-per-line layout is part of the served text too.
    static const std::string text = R"movlark({
  "settings": [
    {"name": "fps", "type": "integer", "default": 30, "enum": [12, 24, 30, 60]},
    {"name": "output", "type": "string", "default": "output.gif"},
    {"name": "max-width", "type": "integer", "default": 800},
    {"name": "loop-count", "type": "integer", "default": 0},
    {"name": "transition", "type": "number", "default": 0.3},
    {"name": "show-cursor", "type": "boolean", "default": true},
    {"name": "cursor-smoothing", "type": "boolean", "default": false},
    {"name": "click-indicators", "type": "boolean", "default": false},
    {"name": "type-smoothing", "type": "boolean", "default": false},
    {"name": "keystroke-badges", "type": "boolean", "default": false},
    {"name": "include-title-bar", "type": "boolean", "default": true},
    {"name": "idle-strategy", "type": "string", "default": null, "enum": ["fade", "cut", "ramp"]},
    {"name": "idle-threshold", "type": "number", "default": 2.0},
    {"name": "palette-strategy", "type": "string", "default": "auto", "enum": ["auto", "global", "perFrame"]},
    {"name": "cleanup", "type": "boolean", "default": true},
    {"name": "strict", "type": "boolean", "default": true},
    {"name": "run-timeout", "type": "number", "default": 30},
    {"name": "pace", "type": "string", "default": null, "enum": ["tutorial", "demo", "cinematic"]},
    {"name": "typing-delay", "type": "number", "default": 0.05},
    {"name": "auto-pace", "type": "boolean", "default": false},
    {"name": "auto-pace-delay", "type": "number", "default": 0.8}
  ]
})movlark";
    return text;
}

// Maps each example's name to its script. Keys must be lower case, because exampleScript()
// lower-cases the request before the lookup: an entry under "Hello" could never be found. The
// description of the examples in allDefinitions() spells out the names by hand, so adding or
// renaming a script means editing that as well.
const std::map<std::string, std::string>& exampleScripts() {
    // The order of the initializers does not matter, since the map sorts by key. Keys must be
    // unique: of two entries with the same key the map silently keeps one. Each script opens right
    // behind its delimiter, so its comment line is the first line served.
    static const std::map<std::string, std::string> examples = {
        {"hello", R"movlark(# hello.mvlk — minimal single-window recording demo
set fps 30
set output "hello.gif"
set max-width 800

open "Terminal"
wait 0.5
capture-window app "Terminal" as $term
resize 800 400
wait 0.3
clear
wait 0.3
record $term duration 3.0 continue
type "echo Hello from Movlark!" enter
wait 1.0
remain
render)movlark"},
        {"git-workflow", R"movlark(# git-workflow.mvlk — multi-step git demo
set fps 30
set output "git-workflow.gif"
set max-width 800
set pace demo

open "Terminal"
wait 0.5
capture-window app "Terminal" as $term
resize 800 400
clear
wait 0.3

record $term duration 5 continue
type "git log --oneline -5" enter
wait 1.5
type "git diff HEAD~1" enter
wait 1.5
remain
render)movlark"},
        {"multi-window", R"movlark(# multi-window.mvlk — recording across multiple windows
set fps 30
set output "multi-window.gif"
set max-width 800
set transition 0.5

open "Terminal"
wait 0.5
capture-window app "Terminal" as $term
resize 800 400
clear
wait 0.3

record $term duration 3 continue
type "ls -la" enter
remain

open "Files"
wait 0.5
capture-window app "Files" as $files
record $files duration 3 continue
wait 1.0
scroll down 5
remain

render)movlark"},
        {"spotlight-demo", R"movlark(# spotlight-demo.mvlk — visual effect showcase
set fps 30
set output "spotlight-demo.gif"
set max-width 800

open "Terminal"
wait 0.5
capture-window app "Terminal" as $term
resize 800 400
clear
wait 0.3

run "cat /etc/hosts" as $hosts
record $term duration 6 continue
type "cat /etc/hosts" enter
wait 1.0
spotlight stdout $hosts[0] duration 2
spotlight-shift stdout $hosts[2] duration 2
clear-fx
remain
render)movlark"},
        {"polish-demo", R"movlark(# polish-demo.mvlk — timing presets and visual polish
set fps 30
set output "polish-demo.gif"
set max-width 800
set pace demo
set keystroke-badges true
set intro-bg "#1a1a2e"
set intro-fg "#e94560"

intro "Movlark Demo" subtitle "Polished GIF creation" duration 2

open "Terminal"
wait 0.5
capture-window app "Terminal" as $term
resize 800 400
clear
wait 0.3

record $term duration 4 continue
type "echo 'Hello World'" enter
wait 0.5
key cmd+s
wait 1.0
remain

outro "Thanks for watching!" duration 1.5
render)movlark"},
    };
    return examples;
}

std::string exampleScript(const std::string& name) {
    const auto& examples = exampleScripts();
    // Only letter case is forgiven. "GIT-Workflow" finds "git-workflow", but a name with a leading
    // space or a ".mvlk" suffix misses.
    auto it = examples.find(UTF8Text::lowercased(name));
    // The script is copied out, so the caller owns its text and the static map stays unchanged.
    if (it != examples.end()) return it->second;
    std::string available; // std::map: keys in ascending code-point order
    // Reached only after a miss. With the present keys the result is "git-workflow, hello,
    // multi-window, polish-demo, spotlight-demo", which is not the order they are written in
    // above.
    for (const auto& [key, text] : examples) {
        // An empty string marks the first name, so the separator goes between names and not before
        // the first. This relies on the keys not being empty.
        if (!available.empty()) available += ", ";
        available += key;
    }
    // The message shows the name as it was asked for, not the lower-cased form used in the lookup,
    // and passes it through echoed(). The list of keys is this program's own text and is added as
    // it stands.
    throw MCPToolError("Unknown example '" + echoed(name) + "'. Available: " + available);
}

} // namespace movlark::MCPResources
