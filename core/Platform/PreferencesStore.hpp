#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// A suite of typed preferences (boolean, integer, double, text, bytes) kept as one JSON object in
// $XDG_CONFIG_HOME/movlark/<suite>.json (an unset or relative XDG_CONFIG_HOME means
// $HOME/.config). The file is parsed once and its values kept; every getter checks that the file
// is still the one read (device, inode, size, modification and change times: one stat; the file
// read stays open, so its inode cannot be reused by a later file) and reads it again only when it
// changed, so other processes (the developer tool, a second copy of the program) see each change
// and this one sees theirs.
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
// Several processes write the same file. Every change is one step across them: an advisory lock
// (flock) on the hidden lock file ".<file name>.lock" beside it is held from reading the file as
// it now is, through the change, to the renamed new file, so no setting or library entry another
// process stored meanwhile is lost. A change that leaves every value as it was writes nothing.
//
// A file that cannot be read as a JSON object, or is larger than maximumFileBytes, or is no regular
// file, reads as empty, and a reader leaves it where it is (logged once: "Movlark: preferences
// file <path> unreadable (<reason>)"). The first change moves it aside to
// "<file name>.malformed-<YYYYMMDD-HHMMSS>" (never replacing an earlier one) with the log line
// "Movlark: preferences file <path> unreadable (<reason>); kept as <name>" and tells the handler
// set with setKeptAsideHandler(), so a write never destroys what the user had and the user learns
// where it went. Should the rename itself fail, the file stays in place and changes leave it
// alone (logged) rather than write over it.
//
// Writes go through a hidden 0600 part file beside the destination (flushed to disk) and a
// rename, so the file is always either the old or the new whole object. A write that fails is
// logged ("Movlark: could not write preferences file <path>: <reason>") and otherwise ignored by
// the setters: callers treat writes as infallible (update() tells).
//
// Thread-safe within the process: one lock serialises every read-modify-write.
class PreferencesStore {
public:
    // The application's own suite, "com.movlark.Movlark".
    static constexpr const char* kStandardSuite = "com.movlark.Movlark";
    // The largest file read. Settings take a few kilobytes, but the recording library lives in the
    // same file and a long-kept one (thousands of entries with long paths, and its backup copy)
    // reaches tens of megabytes; the bound only keeps a stray file of gigabytes (another
    // program's data) from exhausting memory. Files this large are mapped, not copied.
    static constexpr std::uintmax_t maximumFileBytes = std::uintmax_t{1} << 30;

    // The values of a suite during update(): the getters and setters of the store, over the file
    // as it was read under the lock. Valid only inside the change it is passed to.
    class Edit {
    public:
        bool contains(std::string_view key) const;
        std::optional<bool> boolean(std::string_view key) const;
        std::optional<int64_t> integer(std::string_view key) const;
        std::optional<double> real(std::string_view key) const;
        std::optional<std::string> string(std::string_view key) const;
        std::optional<std::vector<uint8_t>> bytes(std::string_view key) const;

        void setBoolean(std::string_view key, bool value);
        void setInteger(std::string_view key, int64_t value);
        void setReal(std::string_view key, double value);
        void setString(std::string_view key, std::string_view value);
        void setBytes(std::string_view key, const std::vector<uint8_t>& value);
        void remove(std::string_view key);
        void clear();

        struct Values; // the JSON object, kept out of this header
        explicit Edit(Values& values) : values_(values) {}

    private:
        Values& values_;
    };

    // Called (on the thread that made the change, with the store's locks held: it must not use a
    // store) when an unreadable file was moved aside: the file's path and where its copy is now.
    using KeptAsideHandler =
        std::function<void(const std::filesystem::path& file, const std::filesystem::path& copy)>;
    // Returns the handler it replaces.
    static KeptAsideHandler setKeptAsideHandler(KeptAsideHandler handler);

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

    // Reads the suite as it is on disk and applies `change` to it, with every other writer of the
    // file, in this process or another, kept waiting until the result is stored: a change that
    // reads before it writes (the library's lists) loses nothing stored meanwhile. Writes only
    // when a value differs. Blocks while another process holds the file's lock, so `change` must
    // be quick and must never wait for the user, nor use any store (it would wait for itself).
    // True when the suite as changed is stored (nothing to store counts), false when the write
    // failed (logged). `stored`, when given, runs once the suite as changed is stored (not after a
    // failed write), with the lock still held: what it writes from the values it saw (a copy kept
    // elsewhere) is then written in the same order as the suites themselves, so the last copy
    // written is always the copy of the last suite stored. The same limits hold as for `change`.
    bool update(const std::function<void(Edit&)>& change, const std::function<void()>& stored = {});

private:
    explicit PreferencesStore(std::filesystem::path file, int);

    std::filesystem::path path_;
};

} // namespace movlark
