#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// The largest .desktop file read: real ones are a few kilobytes.
inline constexpr std::uintmax_t kMaxDesktopEntryBytes = std::uintmax_t{1} << 20;

// An installed application as the desktop describes it: the "Desktop Entry" group of a
// .desktop file under an XDG data folder's "applications" folder. Only the unlocalised keys
// are read. Reading never runs anything; starting the program is the caller's business, always
// with the argv that commandLine() gives (no shell).
struct DesktopEntry {
    // The file's path relative to its "applications" folder with "/" turned into "-"
    // ("org.example.Editor.desktop").
    std::string fileId;
    std::filesystem::path path;
    std::string name;           // Name
    std::string exec;           // Exec, string escapes already undone
    std::string tryExec;        // TryExec
    std::string startupWMClass; // StartupWMClass
    std::vector<std::string> mimeTypes;
    std::vector<std::string> categories; // Categories ("System", "TerminalEmulator", …)

    // Exec split into arguments, field codes dropped; empty when Exec is missing or malformed.
    std::vector<std::string> commandLine() const;
    // The WM_CLASS class its windows are expected to carry: StartupWMClass, else the file name
    // of the program Exec starts. Empty when neither is known.
    std::string windowClass() const;

    // Parses a file's text. None unless it has a "Desktop Entry" group of Type Application that
    // is not Hidden.
    static std::optional<DesktopEntry> parse(std::string_view text, std::string fileId,
                                             std::filesystem::path path = {});

    // An Exec value split the desktop-entry way: blanks separate arguments, double quotes
    // group them (inside, a backslash makes the next `"`, `` ` ``, `$` or `\` literal), "%%" is
    // a percent sign and every other field code (%f, %U, %i, …) is dropped, an argument that was
    // only a field code with it. None for an unterminated quote.
    static std::optional<std::vector<std::string>> splitExec(std::string_view exec);

    // The applications folders in precedence order: $XDG_DATA_HOME (default ~/.local/share),
    // then each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share), each + "/applications".
    static std::vector<std::filesystem::path> applicationFolders();

    // Every installed application entry: an earlier folder's file shadows a later one with the
    // same file id (a Hidden one hides it); entries whose TryExec program is missing are left out.
    // In folder order, by file id within a folder.
    static std::vector<DesktopEntry> installed();

    // The default application for a MIME type: the first installed id that mimeapps.list (the
    // desktop-specific files first, config folders before data folders) names under "Default
    // Applications", then under "Added Associations", else the first installed entry whose
    // MimeType lists it.
    static std::optional<DesktopEntry> defaultFor(std::string_view mimeType);

    // The value to write after "Exec=" for a command of one argument (a program path), quoted so
    // that a launcher runs exactly that path: the argument in double quotes with `"`, '`', `$`
    // and `\` preceded by a backslash, each `%` doubled (no field code), and then the key file's
    // own string escapes (`\` doubled; newline, tab and carriage return as `\n`, `\t`, `\r`).
    // Throws std::invalid_argument for what a key file cannot carry: other control characters
    // and bytes that are not UTF-8.
    static std::string execValue(std::string_view argument);

    // The value of an unlocalised key of the "Desktop Entry" group (string escapes undone; a
    // later line of the same key wins); none when the group or the key is missing. Reads keys
    // this struct does not hold, such as an application's own "X-" keys.
    static std::optional<std::string> entryValue(std::string_view entryText, std::string_view key);

    // True when the entry's "Desktop Entry" group says Hidden=true (or 1): the user or the
    // desktop deleted the entry, and autostart skips it. Keys of other groups and localised keys
    // do not count; a later line of the same key wins.
    static bool isHidden(std::string_view entryText);

    // The executable file a program name stands for: the name itself when it has a slash, else
    // the first executable regular file of that name in a $PATH folder.
    static std::optional<std::filesystem::path> findExecutable(std::string_view program);
};

} // namespace movlark
