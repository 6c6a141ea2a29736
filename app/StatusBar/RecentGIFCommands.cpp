/*
 * Resolves a library entry to its file, reads the file whole and passes the bytes on with the
 * format and path.
 */
#include "StatusBar/RecentGIFCommands.hpp"

#include "Encoding/OutputFormatForFile.hpp"
#include "Library/GIFEntryActions.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/Log.hpp"

#include <exception>
#include <optional>

namespace movlark::RecentGIFCommands {

bool copy(const std::string& entryID, const CopyGIF& copyGIF) {
    const std::optional<std::filesystem::path> file = GIFEntryActions::resolve(entryID);
    if (!file) return false;
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(*file);
    if (!bytes) {
        log::error("Movlark: recent-GIF copy could not read " + file->filename().string());
        return false;
    }
    // The result says that the file was read: an empty `copyGIF` is skipped and still gives true.
    if (copyGIF) copyGIF(*bytes, outputFormatForFile(*file), *file);
    return true;
}

} // namespace movlark::RecentGIFCommands
