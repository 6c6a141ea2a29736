#pragma once

#include "Encoding/OutputFormat.hpp"

#include <filesystem>
#include <optional>

namespace movlark {

// The format of a file by its extension in any case (".png" and ".apng" are APNG); GIF for anything else. A
// file opened by name, or copied from the library, is then taken as its own kind of data.
OutputFormat outputFormatForFile(const std::filesystem::path& file);

// The format a file's extension names, in any case (".png" and ".apng" are APNG); none for any
// other extension.
std::optional<OutputFormat> outputFormatForExtension(const std::filesystem::path& file);

} // namespace movlark
