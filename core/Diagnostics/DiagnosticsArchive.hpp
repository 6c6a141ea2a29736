#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace movlark::Diagnostics {

// The log folder (LogFolder::path()).
std::filesystem::path logDirectory();

// "Movlark " + AppInfo::versionText(), e.g. "Movlark 2.4.1 (318)".
std::string appHeader();

// The seven lines of "system-info.txt", each ended by a line feed: the application line,
// "OS: " + AppInfo::osVersion(), "Architecture: " (uname machine), "Physical memory: " (MiB,
// /proc/meminfo MemTotal), "Active processors: " (online processors), "Locale: " (the first
// non-empty of LC_ALL, LC_MESSAGES, LANG without its codeset, else "C"), "Sandboxed: " (whether
// APP_SANDBOX_CONTAINER_ID is in the environment).
std::string systemInfoText();

// The machine hardware name (uname -m); "unknown" when the system gives none.
std::string machineArchitecture();

// "settings.txt": one line "key = value" per key of the application's preferences (the
// standard PreferencesStore suite), keys in code-point order, values of sensitive keys replaced
// by "<redacted>", bytes by "<binary data>", booleans 1/0; every line ends in a line feed, and an
// empty or missing suite gives a single line feed.
std::string redactedDefaultsDump();
// The same for a JSON object in the preferences file's form ({"base64": …} objects are bytes).
std::string redactedDefaultsDump(const nlohmann::json& preferences);

// Whether the key, lower-cased, contains "key", "token", "secret", "email", "clientid",
// "bookmark", "password" or "credential".
bool isSensitiveKey(std::string_view key);

// The local time as "yyyy-MM-dd-HHmmss", the stamp of the suggested archive name.
std::string dateStamp();

// The suggested archive name: "Movlark-Diagnostics-" + dateStamp() + ".zip".
std::string suggestedArchiveName();

// Writes the diagnostics archive to `destination`: a staging folder in the private temporary
// folder receives every "*.log" directly in the log folder (copies that fail are skipped), then
// "system-info.txt" and "settings.txt"; that folder is zipped. The staging folder is removed on
// every way out. Throws std::exception with a message fit for the error alert; a failed export
// leaves whatever was at `destination` untouched.
void writeBundle(const std::filesystem::path& destination, const std::string& systemInfo,
                 const std::string& settingsDump);

// Zips the regular files directly in `source` (flat entries, by their names) into a part file
// beside `destination`, then renames it over `destination`. Throws std::runtime_error naming
// the failing step; the part file is removed on failure.
void zipDirectory(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace movlark::Diagnostics
