#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// What an application name in a script or tool call stands for on this system, and whether a
// window belongs to it. One table holds the names scripts written for another desktop use:
//   "terminal"             → a new xterm (class XTerm), a terminal of the script's own
//   "finder"               → the file manager, asked over D-Bus to show the home folder
//   "textedit", "text edit" → the default application for text/plain
//   "safari"               → GNOME Web (`epiphany`, or the program $MOVLARK_WEBKIT_BROWSER names),
//                            the user's own, asked for a new window; unsupported, naming the
//                            package, where it is not installed
// (compared after lower-casing, for equality). Any other name is looked for as an installed
// desktop entry (by Name, file id or StartupWMClass, without regard to case), then as a program
// on PATH. An entry in the TerminalEmulator category, "x-terminal-emulator", and a program some
// such entry starts are terminals too. Another name a known program is installed under (fpad
// for featherpad) resolves as the program's main name does, and the program's windows match it.
// An editor or terminal that would hand a second start to its running instance, which shows it
// in a window already open (a tab in the user's editor), is asked for a window of its own with
// the switch it documents (`-w`, `--new-window`, …). Nothing here starts anything or builds a
// command text: a launch is an argv.
class ApplicationCatalog {
public:
    struct Target {
        enum class Kind {
            none,        // nothing on this system answers to the name
            program,     // start `argv`
            homeFolder,  // ask the file manager to show the home folder
            unsupported, // fail with `message`
        };
        Kind kind = Kind::none;
        std::vector<std::string> argv;
        std::string message;
        // WM_CLASS classes the application's windows carry, besides names that merely contain
        // the requested one.
        std::vector<std::string> windowClasses;
        // A row of the fixed table: it asks for a new window even when the application runs.
        bool fromTable = false;
        // A terminal emulator: on this desktop a terminal is a window, not an application to
        // bring forward. Opening one always starts a program of its own, whose window is the
        // script's; the windows of other terminals (the user's) are never adopted.
        bool terminal = false;
        // An installed desktop application (from a desktop entry): one that opens a window of its
        // own. A program on PATH may be a question box and nothing more (zenity, a script).
        bool desktopApplication = false;
    };

    // Application names are short (a desktop entry's Name, a program, a window class). A longer
    // name stands for nothing here and is refused before any lookup, so that no caller spends
    // seconds case-folding megabytes against every installed entry.
    static constexpr std::size_t maximumNameBytes = 1024;
    // "Application name '<name, shortened when long>' is longer than 1024 bytes" for a name over
    // the bound; none for one within it.
    static std::optional<std::string> nameRefusal(std::string_view name);

    // Reads desktop entries and PATH afresh on each call. Throws ScriptError (a runtime error
    // with the refusal's text) for a name over maximumNameBytes, and CancellationError when the
    // current task is cancelled meanwhile.
    static Target resolve(const std::string& name);

    // Whether a window whose owner (WM_CLASS class) is `owner` belongs to the application the
    // target was resolved from: the owner contains `name` (Unicode case folding, an empty name
    // matches nothing), or it equals one of the target's window classes without regard to case.
    static bool matches(std::string_view owner, std::string_view name, const Target& target);

    // `haystack` contains `needle` after full Unicode case folding of both; false for an empty
    // needle.
    static bool caseFoldedContains(std::string_view haystack, std::string_view needle);
    static bool caseFoldedEquals(std::string_view a, std::string_view b);
};

} // namespace movlark
