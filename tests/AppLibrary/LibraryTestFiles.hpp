#pragma once

#include "Foundation/Uuid.hpp"
#include "Library/Bookmark.hpp"
#include "Library/GIFHistoryEntry.hpp"
#include "Library/ThumbnailExtractor.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace movlark::test {

// A GIF of `frames` solid frames of width × height, each shown for `delayCentiseconds`.
inline std::filesystem::path writeLibraryGIF(const std::filesystem::path& file, int frames = 10, int width = 64,
                                             int height = 48, int delayCentiseconds = 10) {
    GIFFixture gif;
    gif.screenWidth = width;
    gif.screenHeight = height;
    gif.globalPalette = {{0, 0, 0}, {255, 0, 0}};
    for (int i = 0; i < frames; ++i) {
        GIFFixtureImage image = solidGIFImage(0, 0, width, height, static_cast<uint8_t>(i % 2));
        image.delayCentiseconds = delayCentiseconds;
        gif.images.push_back(image);
    }
    writeFileBytes(file, gif.bytes());
    return file;
}

// A short H.264 MP4 (a tenth of a second of 32 × 32 red), made by ffmpeg.
inline std::filesystem::path writeLibraryMovie(const std::filesystem::path& file) {
    const RunResult made = runProgram({requireProgram("ffmpeg", "ffmpeg").string(), "-v", "error", "-y", "-f", "lavfi",
                                       "-i", "color=red:s=32x32:r=10", "-frames:v", "1", "-c:v", "libx264", "-pix_fmt",
                                       "yuv420p", file.string()});
    if (made.exitCode != 0) throw std::runtime_error("ffmpeg could not make " + file.string() + ": " + made.err);
    return file;
}

inline std::filesystem::path writeTextFile(const std::filesystem::path& file, const std::string& text) {
    writeFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    return file;
}

// A folder on another file system than the caches (empty path when /dev/shm is missing), so that
// commits cannot simply rename; removed with everything in it.
class SharedMemoryFolder {
public:
    SharedMemoryFolder() {
        char name[] = "/dev/shm/movlark-library-XXXXXX";
        if (::mkdtemp(name)) path = name;
    }
    ~SharedMemoryFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    SharedMemoryFolder(const SharedMemoryFolder&) = delete;
    SharedMemoryFolder& operator=(const SharedMemoryFolder&) = delete;
    std::filesystem::path path;
};

// A stand-in thumbnail for the entry in the thumbnail cache (whose folder the cache only makes
// when it first writes).
inline std::filesystem::path writeThumbnail(const std::string& entryID) {
    std::filesystem::create_directories(ThumbnailExtractor::cacheDirectory());
    return writeTextFile(ThumbnailExtractor::cachedPath(entryID), "png");
}

// `count` entries, newest first, named "entry-<i>.gif" and pointing at `files` in turn, as an old
// store or another program may hold them (adding stops at 50 entries); store them with
// GIFHistoryManager::saveEntries.
inline std::vector<GIFHistoryEntry> entriesOver(const std::vector<std::filesystem::path>& files, std::size_t count) {
    std::vector<std::vector<uint8_t>> bookmarks;
    for (const std::filesystem::path& file : files) bookmarks.push_back(Bookmark::create(file, true));
    const auto now = std::chrono::system_clock::now();
    std::vector<GIFHistoryEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        entries[i].id = makeUUIDString();
        entries[i].filename = "entry-" + std::to_string(i) + ".gif";
        entries[i].createdAt = now - std::chrono::minutes(i);
        entries[i].bookmarkData = bookmarks[i % files.size()];
        entries[i].fileSize = static_cast<int64_t>(std::filesystem::file_size(files[i % files.size()]));
    }
    return entries;
}

} // namespace movlark::test
