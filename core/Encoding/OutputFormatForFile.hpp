#pragma once

#include "Encoding/OutputFormat.hpp"

#include <filesystem>

namespace movlark {

// The format of a file by its extension in any case (".png" is APNG); GIF for anything else. A
// file opened by name, or copied from the library, is then taken as its own kind of data.
OutputFormat outputFormatForFile(const std::filesystem::path& file);

} // namespace movlark
