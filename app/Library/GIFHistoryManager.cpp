#include "Library/GIFHistoryManager.hpp"
#include "Library/LibraryFileCheck.hpp"

#include "Decoding/MovieReader.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/FileContents.hpp"
#include "Foundation/PartFile.hpp"
#include "Foundation/Uuid.hpp"
#include "Library/Bookmark.hpp"
#include "Library/ThumbnailExtractor.hpp"
#include "MCP/Resources/GIFLibraryStore.hpp"
#include "Platform/AnimatedImageSource.hpp"
#include "Platform/Log.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/PreferencesWriteFailure.hpp"
#include "Platform/TempFolder.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Shell/NotificationCenter.hpp"
#include "Types/Geometry.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

namespace movlark::GIFHistoryManager {

namespace {

std::optional<std::filesystem::path>& cacheDirectoryOverride() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

std::optional<std::string>& defaultsSuite() {
    static std::optional<std::string> suite;
    return suite;
}

PreferencesStore defaults() {
    if (defaultsSuite()) return PreferencesStore(*defaultsSuite());
    return PreferencesStore::standard();
}

bool fileExists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Puts the finished part file at `destination` only when nothing is there: a capture never
// replaces another file of the same name.
void moveIntoPlaceWithoutReplacing(const std::filesystem::path& part,
                                   const std::filesystem::path& destination) {
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) throwErrno("cannot move into place", destination, error);
    // A file system without the flag: a hard link fails just as surely when the name is taken.
    if (::link(part.c_str(), destination.c_str()) != 0)
        throwErrno("cannot move into place", destination, errno);
    PartFile::discard(part);
}

void removeCacheOwnedFile(const std::filesystem::path& path) {
    // The resolved file, not `path`: an entry may name the user's link into the cache, and the
    // link is theirs while the file it points at is the library's.
    const std::optional<std::filesystem::path> owned = isCacheOwned(path);
    if (!owned) return;
    std::error_code ignored;
    std::filesystem::remove(*owned, ignored);
}

void deleteCacheOwnedFile(const GIFHistoryEntry& entry) {
    if (std::optional<std::filesystem::path> path = resolvePath(entry)) removeCacheOwnedFile(*path);
}

// The Recordings folder, created private (0700) when missing.
std::filesystem::path recordingsFolder() {
    if (const std::optional<std::filesystem::path>& folder = cacheDirectoryOverride()) {
        std::filesystem::create_directories(*folder);
        std::filesystem::permissions(*folder, std::filesystem::perms::owner_all);
        return *folder;
    }
    return TempFolder::cacheFolder(kFolderName);
}

void writeSidecar(const std::vector<GIFHistoryEntry>& entries) {
    std::vector<GIFLibraryStore::Entry> rows;
    for (const GIFHistoryEntry& entry : entries) {
        std::optional<Bookmark::Resolution> resolved = Bookmark::resolve(entry.bookmarkData);
        if (!resolved || !fileExists(resolved->path)) continue;
        rows.push_back({entry.filename, resolved->path.string(),
                        std::chrono::time_point_cast<std::chrono::duration<double>>(entry.createdAt),
                        entry.fileSize});
    }
    GIFLibraryStore::write(rows);
}

// A UUID text made from `seed`: the same seed gives the same id in every process.
std::string uuidFromSeed(const std::string& seed) {
    uint64_t halves[2] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL};
    for (uint64_t& half : halves)
        for (const char c : seed)
            half = (half ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<uint8_t>(halves[i / 8] >> (8 * (i % 8)));
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4 layout
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

// Two entries with one id (a library put together by hand, or merged from two copies) would be
// one entry to everything that names entries by id: the window's cells and selection, a delete,
// the thumbnails. Each later one reads under an id of its own, made from the shared id and its
// place among those sharing it, so it is the same at every read and in every process until the
// next save stores it.
void giveEachEntryItsOwnID(std::vector<GIFHistoryEntry>& entries) {
    std::set<std::string> seen;
    for (const GIFHistoryEntry& entry : entries)
        seen.insert(entry.id);
    if (seen.size() == entries.size()) return;
    std::set<std::string> taken;
    std::map<std::string, int> repeats;
    for (GIFHistoryEntry& entry : entries) {
        if (taken.insert(entry.id).second) continue;
        std::string id;
        do
            id = uuidFromSeed(entry.id + "/" + std::to_string(++repeats[entry.id]));
        while (seen.contains(id) || taken.contains(id));
        entry.id = id;
        taken.insert(id);
    }
}

// Entries of the stored list that did not read are left out of every list (the window cannot
// show them); that is said once per process for each count, not at every read.
void reportSkipped(const Decoded& decoded) {
    static std::mutex lock;
    static std::optional<std::size_t> reported;
    const std::size_t count = decoded.unreadable ? std::numeric_limits<std::size_t>::max() : decoded.skipped;
    std::lock_guard guard(lock);
    if (reported == count) return;
    reported = count;
    if (decoded.unreadable)
        log::warning("Movlark: the stored library does not read; it is backed up before the next save");
    else if (decoded.skipped > 0)
        log::warning("Movlark: skipped " + std::to_string(decoded.skipped) + " unreadable library entries");
}

Decoded decodeStored(const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes) return {};
    Decoded decoded = decode(*bytes);
    giveEachEntryItsOwnID(decoded.entries);
    reportSkipped(decoded);
    return decoded;
}

enum class Outcome { unchanged, saved, failed };

// Why this thread's last commit failed, as the system said it (see lastCommitFailure()).
std::string& commitFailure() {
    thread_local std::string reason;
    return reason;
}

// The system's reason inside a failure ("No space left on device"); empty when it has none.
std::string systemReasonOf(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
    return {};
}

// Reads the list as stored now, lets `change` change it (false: leave it as it is) and stores
// it, as one step with every other writer of the preferences, in this process or another: an
// entry or a delete stored meanwhile is in the list `change` sees, so nothing is lost. Backs up
// stored bytes holding entries that did not read before replacing them. On a save (and with
// `mirrorUnchanged`, also when nothing changed) mirrors the list into the sidecar before the
// preferences are let go, so that two writers mirror in the order they stored and the sidecar
// always holds the last list stored; then posts the notification. `change` runs with the store
// locked: it must not use the preferences or wait for anyone.
Outcome changeEntries(const std::function<bool(std::vector<GIFHistoryEntry>&)>& change,
                      bool mirrorUnchanged = false, std::string* failure = nullptr) {
    Outcome outcome = Outcome::unchanged;
    std::vector<GIFHistoryEntry> stored;
    PreferencesStore store = defaults();
    const bool written = store.update(
        [&](PreferencesStore::Edit& edit) {
            const std::optional<std::vector<uint8_t>> previous = edit.bytes(kDefaultsKey);
            const Decoded decoded = decodeStored(previous);
            if (mirrorUnchanged) stored = decoded.entries;
            std::vector<GIFHistoryEntry> entries = decoded.entries;
            if (!change(entries)) return;
            std::vector<uint8_t> encoded;
            try {
                encoded = encode(entries);
            } catch (const std::exception&) {
                outcome = Outcome::failed;
                return;
            }
            if (previous == encoded) return;
            // What is about to be replaced still holds entries (or a whole value) that did not
            // read: keep those bytes, so that no save ever loses a recording the user could still
            // recover.
            if (previous && (decoded.unreadable || decoded.skipped > 0)) edit.setBytes(kBackupKey, *previous);
            edit.setBytes(kDefaultsKey, encoded);
            stored = std::move(entries);
            outcome = Outcome::saved;
        },
        [&] {
            if (outcome == Outcome::saved || (outcome == Outcome::unchanged && mirrorUnchanged))
                writeSidecar(stored);
        });
    if (!written) {
        if (failure) *failure = lastPreferencesWriteFailure();
        return Outcome::failed;
    }
    if (outcome == Outcome::saved || (outcome == Outcome::unchanged && mirrorUnchanged))
        NotificationCenter::defaultCenter().post(SettingsNotification::gifHistoryChanged);
    return outcome;
}

// Whether another entry of `entries` names the same file as `path`.
bool namedByAnother(const std::vector<GIFHistoryEntry>& entries, const std::filesystem::path& path) {
    return std::any_of(entries.begin(), entries.end(), [&](const GIFHistoryEntry& entry) {
        const std::optional<std::filesystem::path> other = resolvePath(entry);
        return other && *other == path;
    });
}

} // namespace

void setDefaultsSuite(std::optional<std::string> suite) {
    defaultsSuite() = std::move(suite);
}

void setCacheDirectoryOverride(std::optional<std::filesystem::path> folder) {
    cacheDirectoryOverride() = std::move(folder);
}

std::filesystem::path cacheDirectory() {
    if (cacheDirectoryOverride()) return *cacheDirectoryOverride();
    return TempFolder::cacheHome() / "movlark" / kFolderName;
}

std::optional<std::filesystem::path> isCacheOwned(const std::filesystem::path& file) {
    std::filesystem::path cache;
    try {
        cache = cacheDirectory();
    } catch (const std::exception&) {
        return std::nullopt; // no home, so no cache: nothing is the library's
    }
    std::error_code error;
    const std::filesystem::path root = std::filesystem::weakly_canonical(cache, error);
    if (error) return std::nullopt;
    std::filesystem::path candidate = std::filesystem::weakly_canonical(file, error);
    if (error) return std::nullopt;
    const std::string rootText = root.native() + "/";
    if (candidate.native().size() <= rootText.size() || !candidate.native().starts_with(rootText))
        return std::nullopt;
    return candidate;
}

Decoded decode(const std::vector<uint8_t>& bytes) {
    Decoded decoded;
    const nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded() || !value.is_array()) {
        decoded.unreadable = true;
        return decoded;
    }
    for (const nlohmann::json& object : value) {
        try {
            decoded.entries.push_back(GIFHistoryEntry::fromJSON(object));
        } catch (const std::exception&) {
            ++decoded.skipped;
        }
    }
    return decoded;
}

std::vector<uint8_t> encode(const std::vector<GIFHistoryEntry>& entries) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const GIFHistoryEntry& entry : entries)
        array.push_back(entry.toJSON());
    // A file name that is not UTF-8 (possible on Linux) keeps its entry: only the display name
    // loses the bytes it cannot hold; the bookmark keeps the real path.
    const std::string text = array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<GIFHistoryEntry> loadEntries() {
    return decodeStored(defaults().bytes(kDefaultsKey)).entries;
}

bool saveEntries(const std::vector<GIFHistoryEntry>& entries) {
    return changeEntries([&](std::vector<GIFHistoryEntry>& stored) {
               stored = entries;
               return true;
           }) != Outcome::failed;
}

std::optional<std::filesystem::path> resolvePath(const GIFHistoryEntry& entry) {
    std::optional<Bookmark::Resolution> resolved = Bookmark::resolve(entry.bookmarkData);
    if (!resolved || !fileExists(resolved->path)) return std::nullopt;
    return resolved->path;
}

namespace {

// A movie's length and upright picture size from its container, without decoding a picture.
std::tuple<std::optional<double>, std::optional<int64_t>, std::optional<int64_t>>
readMovieMetadata(const std::filesystem::path& url) {
    try {
        MovieReader reader(url, false, true);
        std::optional<double> duration;
        if (const double seconds = reader.durationSeconds(); seconds > 0) duration = seconds;
        const Size size = reader.naturalSize();
        std::optional<int64_t> width, height;
        if (size.width > 0 && size.height > 0) {
            width = static_cast<int64_t>(std::lround(size.width));
            height = static_cast<int64_t>(std::lround(size.height));
        }
        return {duration, width, height};
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

std::tuple<std::optional<double>, std::optional<int64_t>, std::optional<int64_t>>
readMetadata(const std::filesystem::path& url) {
    if (MovieReader::isMovieFile(url)) return readMovieMetadata(url);
    std::optional<FileContents> bytes = AnimatedImageSource::readFile(url, kMaxFileBytes);
    if (!bytes) return {};
    // The walk of the frames' records stops past the bound: a file of millions of tiny frames
    // took seconds to add. Its length is then not known, and not shown, rather than a sum of the
    // frames counted.
    AnimatedImageSource::Options bounded;
    bounded.maxImages = kMetadataFrames;
    std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(*bytes, bounded);
    if (!source || source->count() == 0) return {};
    std::optional<int64_t> width = source->canvasWidth();
    std::optional<int64_t> height = source->canvasHeight();
    if (source->count() > kMetadataFrames) return {std::nullopt, width, height};
    double total = 0;
    for (std::size_t index = 0; index < source->count(); ++index) {
        std::optional<AnimatedImageProperties> properties = source->propertiesAt(index);
        if (!properties) continue;
        // A GIF's stored delays, without the players' minimum (0.01 s per frame stays 0.01 s);
        // an APNG's or animated WebP's own frame times.
        if (properties->gifUnclampedDelaySeconds)
            total += *properties->gifUnclampedDelaySeconds;
        else if (properties->gifDelaySeconds)
            total += *properties->gifDelaySeconds;
        else if (properties->frameDelaySeconds)
            total += *properties->frameDelaySeconds;
    }
    std::optional<double> duration;
    if (total > 0) duration = total;
    return {duration, width, height};
}

std::string lastCommitFailure() {
    return commitFailure();
}

std::optional<std::string> createEntry(const std::filesystem::path& url, bool hasSecurityScope) {
    // Only regular files (a link is followed): every reader of a library file expects one, and a
    // pipe, a device or a folder is nothing the library can show or open.
    struct stat info {};
    if (::stat(url.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        log::error("Movlark: Not adding " + url.string() + " to the library: not a regular file");
        return std::nullopt;
    }
    GIFHistoryEntry entry;
    try {
        entry.bookmarkData = Bookmark::create(url, hasSecurityScope);
    } catch (const std::exception& e) {
        log::error(std::string("Movlark: Failed to create bookmark for history entry: ") + e.what());
        return std::nullopt;
    }
    // An entry no reader can open would only ever show an empty cell and fail to open.
    if (std::optional<std::string> why = LibraryFileCheck::whyUnreadable(url)) {
        log::error("Movlark: Not adding " + url.string() + " to the library: " + *why);
        return std::nullopt;
    }
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(url, sizeError);
    entry.fileSize = sizeError ? 0 : static_cast<int64_t>(size);
    std::tie(entry.duration, entry.pixelWidth, entry.pixelHeight) = readMetadata(url);
    entry.id = makeUUIDString();
    entry.filename = url.filename().string();
    entry.createdAt = std::chrono::system_clock::now();
    std::string id = entry.id;

    std::vector<GIFHistoryEntry> pushedOut;
    const Outcome outcome = changeEntries(
        [&](std::vector<GIFHistoryEntry>& entries) {
            entries.insert(entries.begin(), entry);
            if (entries.size() > kLibraryCap) {
                pushedOut.assign(std::make_move_iterator(entries.begin() + kLibraryCap),
                                 std::make_move_iterator(entries.end()));
                entries.resize(kLibraryCap);
            }
            return true;
        },
        false, &commitFailure());
    // Files go only once the list without them is stored: a failed save leaves a list that still
    // names them.
    if (outcome != Outcome::saved) return std::nullopt;
    for (const GIFHistoryEntry& old : pushedOut) {
        deleteCacheOwnedFile(old);
        ThumbnailExtractor::removeCached(old.id);
    }
    return id;
}

std::optional<std::filesystem::path> commitEphemeralCapture(const std::filesystem::path& from) {
    commitFailure().clear();
    std::filesystem::path destination;
    bool renamed = false;
    try {
        const std::filesystem::path folder = recordingsFolder();
        destination = folder / from.filename();
        // Renamed when the temporary folder shares the file system: no copy of a long recording,
        // and the file keeps its private mode.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
            renamed = true;
        } else {
            const int error = errno;
            if (error != EXDEV && error != EINVAL && error != ENOSYS)
                throwErrno("cannot move into place", destination, error);
            if (fileExists(destination)) throwErrno("cannot move into place", destination, EEXIST);
            // Another file system: a copy through a part file, and the source stays until the
            // library holds the copy.
            const std::filesystem::path part = PartFile::pathBeside(destination);
            PartFile::Guard guard(part);
            // 0600: a recording is private.
            PartFile::copyInto(from, part, 0600);
            moveIntoPlaceWithoutReplacing(part, destination);
            guard.release();
        }
    } catch (const std::exception& e) {
        log::error(std::string("Movlark: failed to commit ephemeral capture to cache: ") + e.what());
        commitFailure() = systemReasonOf(e);
        return std::nullopt;
    }
    if (!createEntry(destination, true)) {
        if (!renamed) {
            PartFile::discard(destination);
        } else if (::renameat2(AT_FDCWD, destination.c_str(), AT_FDCWD, from.c_str(), RENAME_NOREPLACE) !=
                   0) {
            // Something took the capture's old name meanwhile: the file stays in the cache rather
            // than be lost or replace another.
            const int error = errno;
            log::error("Movlark: the capture stays at " + destination.string() + ": cannot put it back at " +
                       from.string() + ": " + std::generic_category().message(error));
        }
        log::error("Movlark: failed to commit ephemeral capture to cache: no library entry for " +
                   destination.string());
        return std::nullopt;
    }
    if (!renamed) {
        std::error_code ignored;
        std::filesystem::remove(from, ignored);
    }
    return destination;
}

std::optional<Commit> commitCaptureOnce(const std::filesystem::path& from) {
    commitFailure().clear();
    std::filesystem::path cached;
    try {
        cached = cacheDirectory() / from.filename();
    } catch (const std::exception&) {
        // No cache folder: commitEphemeralCapture() says why.
    }
    std::error_code error;
    const bool atCache = !cached.empty() && std::filesystem::is_regular_file(cached, error);
    const bool atSource = std::filesystem::is_regular_file(from, error);
    auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        std::error_code ignored;
        return std::filesystem::equivalent(a, b, ignored);
    };
    // The cache's file is this capture when the commit put it there: no other file takes its name,
    // and a copy across file systems is whole once it has the name.
    const bool cacheHoldsIt =
        atCache && (!atSource || same(from, cached) ||
                    std::filesystem::file_size(from, error) == std::filesystem::file_size(cached, error));
    for (const GIFHistoryEntry& entry : loadEntries()) {
        const std::optional<std::filesystem::path> path = resolvePath(entry);
        if (!path || !((cacheHoldsIt && same(*path, cached)) || (atSource && same(*path, from)))) continue;
        if (atSource && cacheHoldsIt && !same(from, cached)) std::filesystem::remove(from, error);
        return Commit{*path, false};
    }
    if (cacheHoldsIt) {
        if (!createEntry(cached, true)) return std::nullopt;
        if (atSource && !same(from, cached)) std::filesystem::remove(from, error);
        return Commit{cached, true};
    }
    if (!atSource) return std::nullopt;
    if (std::optional<std::filesystem::path> committed = commitEphemeralCapture(from))
        return Commit{*committed, true};
    return std::nullopt;
}

bool removeEntry(const std::string& id) {
    std::optional<GIFHistoryEntry> removed;
    std::vector<GIFHistoryEntry> kept;
    // Already gone (another process removed it): nothing to store, but the sidecar is mirrored
    // and whoever still shows the entry is told to look again.
    const bool mirrorUnchanged = true;
    const Outcome outcome = changeEntries(
        [&](std::vector<GIFHistoryEntry>& entries) {
            const auto found = std::find_if(entries.begin(), entries.end(),
                                            [&](const GIFHistoryEntry& entry) { return entry.id == id; });
            if (found == entries.end()) return false;
            removed = std::move(*found);
            entries.erase(found);
            kept = entries;
            return true;
        },
        mirrorUnchanged);
    if (outcome == Outcome::unchanged) return true;
    // As in createEntry: nothing is deleted while the stored list may still name it, nor a file
    // that another entry still names.
    if (outcome != Outcome::saved || !removed) return false;
    if (const std::optional<std::filesystem::path> path = resolvePath(*removed);
        path && !namedByAnother(kept, *path))
        removeCacheOwnedFile(*path);
    ThumbnailExtractor::removeCached(id);
    return true;
}

std::optional<std::filesystem::path> resolveURL(const GIFHistoryEntry& entry) {
    std::optional<Bookmark::Resolution> resolved = Bookmark::resolve(entry.bookmarkData);
    if (!resolved || !fileExists(resolved->path)) return std::nullopt;
    if (resolved->isStale) {
        try {
            std::vector<uint8_t> renewed = Bookmark::create(resolved->path, true);
            // Only the bookmark of the entry as stored now is renewed: the caller's copy may be
            // older than the list.
            changeEntries([&](std::vector<GIFHistoryEntry>& entries) {
                const auto found = std::find_if(entries.begin(), entries.end(),
                                                [&](const auto& e) { return e.id == entry.id; });
                if (found == entries.end() || found->bookmarkData != entry.bookmarkData) return false;
                found->bookmarkData = std::move(renewed);
                return true;
            });
        } catch (const std::exception&) {
            // The old bookmark stays; the path still serves this time.
        }
    }
    return resolved->path;
}

void pruneDeletedFiles() {
    // One pass and at most one save, however long the list: a stale bookmark is renewed in the
    // list this pass saves, not saved on its own (a list of thousands of entries, each with its
    // own save, would rewrite the whole list thousands of times).
    std::vector<std::string> dropped;
    const Outcome outcome = changeEntries([&](std::vector<GIFHistoryEntry>& entries) {
        bool renewed = false;
        std::erase_if(entries, [&](GIFHistoryEntry& entry) {
            std::optional<Bookmark::Resolution> resolved = Bookmark::resolve(entry.bookmarkData);
            if (!resolved || !fileExists(resolved->path)) {
                dropped.push_back(entry.id);
                return true;
            }
            if (resolved->isStale) {
                try {
                    entry.bookmarkData = Bookmark::create(resolved->path, true);
                    renewed = true;
                } catch (const std::exception&) {
                    // The old bookmark stays; its path still serves.
                }
            }
            return false;
        });
        return !dropped.empty() || renewed;
    });
    if (outcome != Outcome::saved) return;
    for (const std::string& id : dropped)
        ThumbnailExtractor::removeCached(id);
}

} // namespace movlark::GIFHistoryManager
