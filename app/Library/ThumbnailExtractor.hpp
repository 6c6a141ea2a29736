#pragma once

#include "Types/Image.hpp"

#include <filesystem>
#include <string>

namespace movlark {

// First-frame stills of recordings and the per-entry PNG cache
// ($XDG_CACHE_HOME/movlark/thumbnails/<entry id>.png).
//
// Sizes are in points; the still is scaled so that it fits maxSize × devicePixelRatio pixels
// (never enlarged) before it is returned or cached, so a cached PNG is small. A view draws it at
// image size / devicePixelRatio points. The cache is keyed by entry id alone: whichever view
// shows an entry first decides the stored image, and it is never refreshed while the entry lives.
//
// No state; no errors (an absent image is the only failure); safe to call from any thread
// (cells extract on a worker). Extraction decodes one frame synchronously.
namespace ThumbnailExtractor {

// $XDG_CACHE_HOME/movlark/thumbnails (~/.cache when unset); not created here: the first PNG
// written creates it, 0700. Throws std::system_error when there is no home folder.
std::filesystem::path cacheDirectory();
// The entry's PNG in cacheDirectory() (whether or not it exists). Throws as cacheDirectory() does.
std::filesystem::path cachedPath(const std::string& entryID);

// An id that is not a UUID is never cached (nor removed): ids name files.
// The stored PNG when it reads (as stored, whatever maxSize or url say); else a fresh extraction
// of url, written to the cache (through a part file) when it succeeds. Without a usable cache
// folder (no home, or one that is not a private folder of ours) it only extracts.
Image cached(const std::string& entryID, const std::filesystem::path& url, double maxSize,
             double devicePixelRatio = 1.0);

// The first image of an image file (GIF, PNG/APNG, WebP, JPEG), else the first picture of a
// movie upright (its display rotation applied), scaled to fit maxSize × devicePixelRatio pixels.
// No image when neither reads.
Image extract(const std::filesystem::path& url, double maxSize, double devicePixelRatio = 1.0);

// Removes the entry's PNG; nothing there, or a failure, is ignored.
void removeCached(const std::string& entryID);

} // namespace ThumbnailExtractor
} // namespace movlark
