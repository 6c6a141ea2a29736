#pragma once

#include <string>
#include <string_view>

namespace movlark::DesktopEntry {

// The value to write after "Exec=" for a command of one argument (a program path), quoted so that
// a launcher runs exactly that path: the argument in double quotes with `"`, '`', `$` and `\`
// preceded by a backslash, each `%` doubled (no field code), and then the key file's own string
// escapes (`\` doubled; newline, tab and carriage return as `\n`, `\t`, `\r`).
// Throws std::invalid_argument for what a key file cannot carry: other control characters and
// bytes that are not UTF-8.
std::string execValue(std::string_view argument);

// True when the entry's "Desktop Entry" group says Hidden=true (or 1): the user or the desktop
// deleted the entry, and autostart skips it. Keys of other groups and localised keys do not count.
bool isHidden(std::string_view entryText);

} // namespace movlark::DesktopEntry
