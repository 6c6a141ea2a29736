#pragma once

#include "Library/GIFHistoryEntry.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace movlark {

// The recording library: at most 50 entries, newest first, kept as the bytes value
// "recentGIFHistory" in the standard preferences (the one source of truth; nothing is cached).
// Each change reads the list as stored, changes it and stores it as one step under the
// preferences file's lock (PreferencesStore::update), so that adds and deletes made at the same
// moment by other processes (a second copy of the application, the developer tool) are all kept;
// a change that leaves the list as it was stores nothing. Every save also mirrors the reachable
// entries into the library sidecar (GIFLibraryStore, read by the MCP resources) while the lock
// is still held, so the sidecar follows the saves in their order whoever made them, and posts
// "gifHistoryChanged" on the default NotificationCenter, synchronously.
//
// Entries are named by id. Stored entries that share an id (a library put together by hand) are
// read with the later ones under ids of their own, the same at every read, so that each is an
// entry of its own to the window, a delete and the thumbnails; the next save stores those ids.
//
// Captures that only the library keeps live in the cache folder "Recordings"
// ($XDG_CACHE_HOME/movlark/Recordings); only files inside it are ever deleted by the library.
//
// Unreadable stored data never empties the library by accident: entries are read one by one and
// an unreadable one is skipped (logged); before the first save that would drop it, or replace a
// value that does not read at all, the stored bytes are copied to "recentGIFHistoryBackup".
//
// Nothing here throws: failures become an empty list, an absent result or a "Movlark: " log line.
// Called on the main thread (the developer tool calls it from its one thread).
namespace GIFHistoryManager {

inline constexpr const char* kDefaultsKey = "recentGIFHistory";
inline constexpr const char* kBackupKey = "recentGIFHistoryBackup";
inline constexpr std::size_t kLibraryCap = 50;
inline constexpr const char* kFolderName = "Recordings";

// Points every later library read and write of this process at another preferences suite (none:
// the standard suite again). The interface-test seeder's swap.
void setDefaultsSuite(std::optional<std::string> suite);

// When set, cacheDirectory() returns it unchanged (tests).
void setCacheDirectoryOverride(std::optional<std::filesystem::path> folder);
// $XDG_CACHE_HOME/movlark/Recordings (~/.cache when unset), not created here (a commit creates it,
// 0700). Throws std::system_error when there is no home folder: then there is no cache.
std::filesystem::path cacheDirectory();
// The file, links resolved, when it lies strictly inside cacheDirectory() (links resolved too);
// none otherwise. What the library deletes is that resolved path, never a link to it.
std::optional<std::filesystem::path> isCacheOwned(const std::filesystem::path& file);

// The current list, newest first; empty when nothing is stored or nothing reads. Entries that do
// not read are left out (logged once per process for each count).
std::vector<GIFHistoryEntry> loadEntries();

// Adds an entry for the file at the front, trims to 50 (deleting the cache-owned files and the
// thumbnails of the entries pushed out, once the shorter list is stored) and saves. The new
// entry's id; none when no entry could be made (no regular file is there, no reader opens it
// (LibraryFileCheck), or the bookmark failed; logged with the reason) or the list could not be
// stored.
std::optional<std::string> createEntry(const std::filesystem::path& url, bool hasSecurityScope);

// Moves a temporary capture into cacheDirectory() under its own name (never replacing a file
// there) and adds an entry for it: a rename on the same file system, else a copy through a part
// file (mode 0600; the folder is made 0700). The new path, or
// none with a log line; on failure the source stays where it was and no copy is left behind.
std::optional<std::filesystem::path> commitEphemeralCapture(const std::filesystem::path& from);

// Commits a capture that an earlier run may have committed already, in part or in whole (it
// ended between the steps), so that it is in the library once: when an entry already names the
// file of that name in cacheDirectory() (or `from`), nothing is added, and a copy still at `from`
// beside the library's own is removed; when the cache holds the file without an entry, the entry
// is added; otherwise as commitEphemeralCapture(). The library's path of the file, and whether an
// entry was added now; none when the library holds no such file (logged when a commit failed).
struct Commit {
    std::filesystem::path path;
    bool added = false;
};
std::optional<Commit> commitCaptureOnce(const std::filesystem::path& from);

// Why the last commitEphemeralCapture() or commitCaptureOnce() on this thread failed, as the
// system said it ("No space left on device", "Read-only file system": the preferences that hold
// the library, or the cache folder, could not be written); empty after a success or a failure
// the system gave no reason for. Lets a caller tell the person what keeps a recording out.
std::string lastCommitFailure();

// Removes the entry with the id and saves; once the list is stored, deletes the entry's file
// when cache-owned and no other entry names it, and its thumbnail. When no entry has the id
// nothing is stored, but the sidecar is mirrored and the notification posted all the same.
// False when the list could not be stored (logged with the reason; the entry and its file stay).
bool removeEntry(const std::string& id);

// The entry's file when its bookmark resolves and the file exists; a stale bookmark is made
// anew and saved.
std::optional<std::filesystem::path> resolveURL(const GIFHistoryEntry& entry);

// Drops entries whose files are gone and renews stale bookmarks, in one pass over the list and
// one save (then deletes the dropped entries' thumbnails); saves nothing when every file is there
// under a fresh bookmark.
void pruneDeletedFiles();

// Lower layers, public for the developer tool and tests.

// Encodes and stores the list in place of the stored one (backing up unreadable stored data
// first), mirrors it into the sidecar and posts the notification. False when the write failed
// (then nothing is mirrored or posted); true with nothing written when the list is as stored.
bool saveEntries(const std::vector<GIFHistoryEntry>& entries);
// The stored form of a list: compact JSON, members in entry order.
std::vector<uint8_t> encode(const std::vector<GIFHistoryEntry>& entries);

// A stored value read object by object.
struct Decoded {
    std::vector<GIFHistoryEntry> entries; // the objects that read, in order
    std::size_t skipped = 0;              // objects that did not
    bool unreadable = false;              // the value is not a JSON array at all
};
Decoded decode(const std::vector<uint8_t>& bytes);

// The entry's resolved path when a file exists there.
std::optional<std::filesystem::path> resolvePath(const GIFHistoryEntry& entry);

// Frames whose times readMetadata sums, at most: 33 minutes at 50 frames a second, and fifty
// times what the viewer plays.
inline constexpr std::size_t kMetadataFrames = 100'000;

// Duration (summed GIF delays, when above 0), width and height of the file's first image;
// all absent for a file that is not an image. The duration is absent too for a file of more
// than kMetadataFrames frames.
std::tuple<std::optional<double>, std::optional<int64_t>, std::optional<int64_t>>
readMetadata(const std::filesystem::path& url);

} // namespace GIFHistoryManager
} // namespace movlark
