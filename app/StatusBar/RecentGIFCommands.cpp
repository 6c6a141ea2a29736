#include "StatusBar/RecentGIFCommands.hpp"

#include "Library/GIFEntryActions.hpp"
#include "Library/LibraryCopyFormat.hpp"
#include "Platform/Log.hpp"

#include <fstream>
#include <iterator>
#include <optional>

namespace movlark::RecentGIFCommands {

bool copy(const std::string& entryID, const CopyGIF& copyGIF) {
    const std::optional<std::filesystem::path> file = GIFEntryActions::resolve(entryID);
    if (!file) return false;
    std::ifstream in(*file, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        log::error("Movlark: recent-GIF copy could not read " + file->filename().string());
        return false;
    }
    if (copyGIF) copyGIF(bytes, libraryCopyFormat(*file), *file);
    return true;
}

} // namespace movlark::RecentGIFCommands
