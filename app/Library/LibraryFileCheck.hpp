#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace movlark {

// Whether a file is one the library can show: an image its image reader opens (GIF, PNG or
// APNG, WebP, JPEG: the kind its first bytes name) or a movie its movie reader opens (MP4, MOV,
// Matroska, WebM, AVI with a video track) and whose first picture decodes. The check costs what
// a thumbnail costs: for an image, a walk of its structure up to its second picture (mapped,
// bounded by the image readers' limits) and the decoding of its first; for a movie, an open and
// a short probe. Runs on the calling thread, whose current task (CurrentTask) can cancel it;
// never throws but CancellationError.
namespace LibraryFileCheck {

// None when a reader opens the file; else the reader's reason, e.g. "not a readable PNG image:
// its header does not parse", "not a readable PNG image: its first picture does not decode: it
// holds no image data (no IDAT chunk)", the movie reader's "Could not read x.mp4: No video track
// …", or "not an image or a movie: …" for a file whose first bytes name neither. An image too
// large for the image readers (over 1 GiB, or a canvas beyond their memory budget) is not refused
// here: its size says nothing of its content, and the library keeps such a recording rather than
// lose it.
std::optional<std::string> whyUnreadable(const std::filesystem::path& file);

} // namespace LibraryFileCheck
} // namespace movlark
