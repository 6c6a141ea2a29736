#pragma once

#include "Foundation/ISO8601.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// The library sidecar: "history.json" in ".movlark" under the home folder, a small JSON mirror
// of the application's recording library for processes that cannot read the application's own
// preferences (the MCP resources "gif://library" and "gif://{path}"). The application writes it
// after every save of its library; readers read it afresh every time. No state besides the
// write override below, and no locks.
namespace GIFLibraryStore {

struct Entry {
    std::string filename;      // the name the library shows
    std::string path;          // absolute path of the file
    DateSeconds createdAt;     // when the item entered the library
    std::int64_t fileSize = 0; // bytes

    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Sidecar {
    std::int64_t version = 1;
    std::vector<Entry> entries;
};

// Where write() writes: home/.movlark/history.json, whatever MOVLARK_HISTORY_FILE says, unless
// an override is set.
std::filesystem::path writeURL();
// Sends every later write() of this process to `file` (none: back to the home folder). A library
// seeded for interface tests mirrors itself there, never over the user's own sidecar. Set it on
// the main thread before the library is written.
void setWriteURLOverride(std::optional<std::filesystem::path> file);

// Where load() looks, in order: only $MOVLARK_HISTORY_FILE when that variable is set (even to
// the empty string); else home/.movlark/history.json, then the sandboxed application's copy
// under home/Library/Containers/com.movlark.Movlark/Data/.movlark/history.json.
std::vector<std::filesystem::path> readCandidates();

// Replaces the sidecar with {"entries": [...], "version": 1}, pretty-printed with sorted keys,
// atomically (a reader never sees a partial file). Creates the folder. Never throws; a failure
// leaves the previous file as it was and is not reported.
void write(const std::vector<Entry>& entries);

// The entries of the first candidate that reads and decodes, in file order; else none. A file
// with any malformed entry is rejected whole. Never throws.
std::vector<Entry> load();

// Decodes one sidecar text; throws std::runtime_error when it is not a valid sidecar.
Sidecar decode(std::string_view json);

} // namespace GIFLibraryStore
} // namespace movlark
