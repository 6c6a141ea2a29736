#pragma once

#include <filesystem>

namespace movlark {

// Whether the file starts like an image the image sources read (GIF, PNG/APNG, JPEG, WebP), so
// that a movie is not read into memory whole only to be refused. Reads the first 12 bytes.
bool looksLikeImageFile(const std::filesystem::path& file);

} // namespace movlark
