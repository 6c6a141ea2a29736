#pragma once

#include "Foundation/ISO8601.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace movlark {

// Read-only access to the user's folder of saved demo scripts (".mvlk" files): the resources
// "script://library" and "script://{name}". Never writes, creates or deletes anything. No state.
namespace ScriptLibrary {

struct Entry {
    std::string name;          // last path component without its extension
    std::string path;          // absolute path
    std::int64_t fileSize = 0; // bytes; 0 when unknown (and for folders)
    DateSeconds modifiedAt;    // content modification time; the distant past when unknown

    friend bool operator==(const Entry&, const Entry&) = default;
};

// $MOVLARK_SCRIPT_DIR taken unchanged when set (any value), else home/.movlark/scripts. Not
// created when missing.
std::filesystem::path directory();

// The direct, non-hidden items of the folder whose extension is "mvlk" in any letter case,
// sorted by name (case-insensitive, stable). An unlistable folder gives none.
std::vector<Entry> list();

// The text of the script `name` (with or without ".mvlk"). Throws MCPToolError:
// "Invalid script name: " + name for an empty name, a name with "/" or "..", or one that would
// leave nothing to look up; "Failed to read script '" + base + "': " + reason; or "Script '" +
// base + "' not found. " + the available names or the folder.
std::string read(const std::string& name);

} // namespace ScriptLibrary
} // namespace movlark
