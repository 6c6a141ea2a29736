#pragma once

#include "Encoding/OutputFormat.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace movlark::RecentGIFCommands {

// The tray menu's commands on one library entry. Main thread.

using CopyGIF = std::function<void(const std::vector<uint8_t>& bytes, OutputFormat format,
                                   const std::filesystem::path& file)>;

// Reads the entry's whole file and hands it to `copyGIF` in the file's own format (its extension:
// GIF, WebP, APNG or MP4), without a user notice. Nothing happens for an entry that no longer
// resolves (it leaves the library); a file that cannot be read leaves the line
// "Movlark: recent-GIF copy could not read <name>". True when `copyGIF` was called.
bool copy(const std::string& entryID, const CopyGIF& copyGIF);

} // namespace movlark::RecentGIFCommands
