#pragma once

#include <filesystem>

namespace movlark::PartFile {

// The hidden file a finished output is written into before it is moved onto its destination:
// ".<destination name>.<UUID>.part" in the destination's folder, so the final move is a rename on
// the same volume and the destination is never half-written.
std::filesystem::path pathBeside(const std::filesystem::path& destination);

// Renames `part` onto `destination`, replacing a file there atomically. Throws
// std::filesystem::filesystem_error.
void moveIntoPlace(const std::filesystem::path& part, const std::filesystem::path& destination);

// Removes `path`, ignoring every failure (nothing there included).
void discard(const std::filesystem::path& path) noexcept;

} // namespace movlark::PartFile
