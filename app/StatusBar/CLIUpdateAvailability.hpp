#pragma once

#include <optional>
#include <string>

namespace movlark::CLIUpdateAvailability {

// Whether a newer command-line tool than the installed one is known, for the life of the
// process (never stored). Main thread.

// The newer version, or none when the installed tool is current (or nothing was checked).
std::optional<std::string> newerVersion();

// Records the check's outcome (a version, or none after the tool was found or made current) and
// posts "cliUpdateAvailableChanged" on the default notification centre.
void post(std::optional<std::string> newerVersion);

} // namespace movlark::CLIUpdateAvailability
