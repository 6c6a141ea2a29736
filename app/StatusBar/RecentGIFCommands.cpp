#include "StatusBar/RecentGIFCommands.hpp"

#include "Library/GIFEntryActions.hpp"
#include "Encoding/OutputFormatForFile.hpp"
#include "Platform/Log.hpp"

#include <exception>
#include <fstream>
#include <iterator>
#include <optional>

namespace movlark::RecentGIFCommands {

bool copy(const std::string& entryID, const CopyGIF& copyGIF) {
    const std::optional<std::filesystem::path> file = GIFEntryActions::resolve(entryID);
    if (!file) return false;
    std::vector<uint8_t> bytes;
    bool read = false;
    // The stream library throws from inside the iterator when a read fails (a directory, an I/O
    // error), whatever the stream's exception mask says.
    try {
        std::ifstream in(*file, std::ios::binary);
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        read = in.is_open() && !in.bad();
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) {
        log::error("Movlark: recent-GIF copy could not read " + file->filename().string());
        return false;
    }
    if (copyGIF) copyGIF(bytes, outputFormatForFile(*file), *file);
    return true;
}

} // namespace movlark::RecentGIFCommands
