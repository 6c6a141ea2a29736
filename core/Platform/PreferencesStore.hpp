#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// A suite of typed preferences (boolean, integer, double, text, bytes) kept as one JSON object in
// $XDG_CONFIG_HOME/movlark/<suite>.json (an unset or relative XDG_CONFIG_HOME means
// $HOME/.config). The file is parsed once and its values kept; every getter checks that the file
// is still the one read (device, inode, size, modification and change times: one stat) and reads
// it again only when it changed, and every setter rewrites it at once, so other processes (the
// developer tool, a second copy of the program) see each change and this one sees theirs.
//
// On disk: booleans and texts as JSON booleans and strings; integers as JSON integers; doubles
// always with a fraction ("75.0"), so a double never reads back as an integer; bytes as
// {"base64": "…"}. Values of any other kind (arrays, null, other objects), written by hand or by
// a later version, are kept as they are and read as absent by every typed getter. A member the
// program does not set is written back with the bytes it had in the file (a 20-digit integer
// stays as written, never the nearest double).
//
// A getter returns a value only when the stored value has its kind and fits it: an integer beyond
// 64 bits, a number that is not finite, or bytes that are not valid base64 read as absent.
//
// A file that cannot be read as a JSON object, or is larger than maximumFileBytes, or is no regular
// file, reads as empty; it is renamed aside to
// "<file name>.malformed-<YYYYMMDD-HHMMSS>" (never replacing an earlier one) with the log line
// "Movlark: preferences file <path> unreadable (<reason>); kept as <name>", so a later write
// never destroys what the user had. Should the rename itself fail, the file stays in place and
// setters leave it alone (logged) rather than write over it.
//
// Writes go through a hidden 0600 part file beside the destination (flushed to disk) and a
// rename, so the file is always either the old or the new whole object. A write that fails is
// logged ("Movlark: could not write preferences file <path>: <reason>") and otherwise ignored:
// callers treat writes as infallible.
//
// Thread-safe within the process: one lock serialises every read-modify-write.
class PreferencesStore {
public:
    // The application's own suite, "com.movlark.Movlark".
    static constexpr const char* kStandardSuite = "com.movlark.Movlark";
    // The largest file read: preferences hold a few kilobytes, and a file of many megabytes (a
    // mistake, or another program's data) would cost memory and start-up time.
    static constexpr std::uintmax_t maximumFileBytes = std::uintmax_t{8} << 20;

    // A store over the suite's file in the preferences folder of the current environment.
    explicit PreferencesStore(std::string suite = kStandardSuite);
    // A store over an explicit file (tests, the developer tool).
    static PreferencesStore atPath(std::filesystem::path file);
    // The standard suite, resolved against the environment at the time of the call.
    static PreferencesStore standard() { return PreferencesStore(); }

    // $XDG_CONFIG_HOME/movlark (or $HOME/.config/movlark).
    static std::filesystem::path folder();

    const std::filesystem::path& path() const { return path_; }

    // Whether any value, of any kind, is stored under `key`.
    bool contains(std::string_view key) const;
    std::vector<std::string> keys() const;

    std::optional<bool> boolean(std::string_view key) const;
    std::optional<int64_t> integer(std::string_view key) const;
    // Any finite JSON number (an integer reads as its double).
    std::optional<double> real(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::vector<uint8_t>> bytes(std::string_view key) const;

    void setBoolean(std::string_view key, bool value);
    void setInteger(std::string_view key, int64_t value);
    // A value that is not finite has no JSON form: it is stored as null, which reads as absent.
    void setReal(std::string_view key, double value);
    void setString(std::string_view key, std::string_view value);
    void setBytes(std::string_view key, const std::vector<uint8_t>& value);
    void remove(std::string_view key);
    // Empties the suite (the file then holds "{}").
    void clear();

private:
    explicit PreferencesStore(std::filesystem::path file, int);

    std::filesystem::path path_;
};

} // namespace movlark
