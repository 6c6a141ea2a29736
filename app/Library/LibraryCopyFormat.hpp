#pragma once

#include "Encoding/OutputFormat.hpp"

#include <filesystem>

namespace movlark {

// The format a library file goes onto the clipboard as, by its lower-cased extension: "png" is
// an animated PNG, "mp4" a movie, "webp" WebP, anything else GIF. Pasting then gets the file's
// own kind of data, never bytes labelled as another format.
OutputFormat libraryCopyFormat(const std::filesystem::path& file);

} // namespace movlark
