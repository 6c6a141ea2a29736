#include "Library/GIFHistoryManager.hpp"

#include "App/NotificationCenter.hpp"
#include "Encoding/PartFile.hpp"
#include "Library/Bookmark.hpp"
#include "Library/ThumbnailExtractor.hpp"
#include "MCP/Resources/GIFLibraryStore.hpp"
#include "Platform/AnimatedImageSource.hpp"
#include "Platform/Log.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/TempFolder.hpp"
#include "Platform/Uuid.hpp"
#include "Settings/SettingsNotification.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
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

// Copies `from` into the part file `part` (created exclusively) and flushes it.
void copyIntoPart(const std::filesystem::path& from, const std::filesystem::path& part) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throwErrno("cannot read", from, errno);
    UniqueFd out = PartFile::create(part);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("cannot read", from, errno);
        }
        if (got == 0) break;
        const char* at = buffer.data();
        ssize_t left = got;
        while (left > 0) {
            const ssize_t wrote = ::write(out.get(), at, static_cast<size_t>(left));
            if (wrote < 0) {
                if (errno == EINTR) continue;
                throwErrno("cannot write", part, errno);
            }
            at += wrote;
            left -= wrote;
        }
    }
    PartFile::flushAndClose(out, part);
}

// Puts the finished part file at `destination` only when nothing is there: a capture never
// replaces another file of the same name.
void moveIntoPlaceWithoutReplacing(const std::filesystem::path& part, const std::filesystem::path& destination) {
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) throwErrno("cannot move into place", destination, error);
    // A file system without the flag: a hard link fails just as surely when the name is taken.
    if (::link(part.c_str(), destination.c_str()) != 0) throwErrno("cannot move into place", destination, errno);
    PartFile::discard(part);
}

void removeCacheOwnedFile(const std::filesystem::path& path) {
    if (!isCacheOwned(path)) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void deleteCacheOwnedFile(const GIFHistoryEntry& entry) {
    if (std::optional<std::filesystem::path> path = resolvePath(entry)) removeCacheOwnedFile(*path);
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

// Whether the bytes start like an image file the image sources read, so that a movie is not
// read into memory only to be refused.
bool looksLikeImage(const std::filesystem::path& url) {
    std::ifstream in(url, std::ios::binary);
    char head[12] = {};
    in.read(head, sizeof head);
    const std::string_view bytes(head, static_cast<std::size_t>(in.gcount()));
    return bytes.starts_with("GIF8") || bytes.starts_with("\x89PNG") || bytes.starts_with("\xFF\xD8\xFF") ||
           (bytes.size() == 12 && bytes.starts_with("RIFF") && bytes.substr(8) == "WEBP");
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& url) {
    std::ifstream in(url, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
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
    try {
        return TempFolder::cacheHome() / "movlark" / kFolderName;
    } catch (const std::exception&) {
        // No home folder at all: the system's temporary folder stands in for the caches.
        std::error_code ignored;
        return std::filesystem::temp_directory_path(ignored) / "movlark" / kFolderName;
    }
}

bool isCacheOwned(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path root = std::filesystem::weakly_canonical(cacheDirectory(), error);
    if (error) return false;
    const std::filesystem::path candidate = std::filesystem::weakly_canonical(file, error);
    if (error) return false;
    const std::string rootText = root.native() + "/";
    return candidate.native().size() > rootText.size() && candidate.native().starts_with(rootText);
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
    for (const GIFHistoryEntry& entry : entries) array.push_back(entry.toJSON());
    // A file name that is not UTF-8 (possible on Linux) keeps its entry: only the display name
    // loses the bytes it cannot hold; the bookmark keeps the real path.
    const std::string text = array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<GIFHistoryEntry> loadEntries() {
    const PreferencesStore store = defaults();
    std::optional<std::vector<uint8_t>> bytes = store.bytes(kDefaultsKey);
    if (!bytes) return {};
    Decoded decoded = decode(*bytes);
    if (decoded.unreadable)
        log::warning("Movlark: the stored library does not read; it is backed up before the next save");
    else if (decoded.skipped > 0)
        log::warning("Movlark: skipped " + std::to_string(decoded.skipped) + " unreadable library entries");
    return std::move(decoded.entries);
}

bool saveEntries(const std::vector<GIFHistoryEntry>& entries) {
    std::vector<uint8_t> encoded;
    try {
        encoded = encode(entries);
    } catch (const std::exception&) {
        return false;
    }
    PreferencesStore store = defaults();
    // What is about to be replaced still holds entries (or a whole value) that did not read:
    // keep those bytes, so that no save ever loses a recording the user could still recover.
    if (std::optional<std::vector<uint8_t>> previous = store.bytes(kDefaultsKey)) {
        const Decoded stored = decode(*previous);
        if (stored.unreadable || stored.skipped > 0) store.setBytes(kBackupKey, *previous);
    }
    store.setBytes(kDefaultsKey, encoded);
    // The store logs a failed write and carries on; reading back tells whether the list is kept.
    if (store.bytes(kDefaultsKey) != encoded) return false;
    writeSidecar(entries);
    NotificationCenter::defaultCenter().post(SettingsNotification::gifHistoryChanged);
    return true;
}

std::optional<std::filesystem::path> resolvePath(const GIFHistoryEntry& entry) {
    std::optional<Bookmark::Resolution> resolved = Bookmark::resolve(entry.bookmarkData);
    if (!resolved || !fileExists(resolved->path)) return std::nullopt;
    return resolved->path;
}

std::tuple<std::optional<double>, std::optional<int64_t>, std::optional<int64_t>>
readMetadata(const std::filesystem::path& url) {
    if (!looksLikeImage(url)) return {};
    std::optional<std::vector<uint8_t>> bytes = readWholeFile(url);
    if (!bytes) return {};
    std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(*bytes);
    if (!source || source->count() == 0) return {};
    std::optional<int64_t> width = source->canvasWidth();
    std::optional<int64_t> height = source->canvasHeight();
    double total = 0;
    for (std::size_t index = 0; index < source->count(); ++index) {
        std::optional<AnimatedImageProperties> properties = source->propertiesAt(index);
        if (!properties) continue;
        // Only GIF delays count; there is no minimum (0.01 s per frame stays 0.01 s).
        if (properties->gifUnclampedDelaySeconds)
            total += *properties->gifUnclampedDelaySeconds;
        else if (properties->gifDelaySeconds)
            total += *properties->gifDelaySeconds;
    }
    std::optional<double> duration;
    if (total > 0) duration = total;
    return {duration, width, height};
}

bool createEntry(const std::filesystem::path& url, bool hasSecurityScope) {
    GIFHistoryEntry entry;
    try {
        entry.bookmarkData = Bookmark::create(url, hasSecurityScope);
    } catch (const std::exception& e) {
        log::error(std::string("Movlark: Failed to create bookmark for history entry: ") + e.what());
        return false;
    }
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(url, sizeError);
    entry.fileSize = sizeError ? 0 : static_cast<int64_t>(size);
    std::tie(entry.duration, entry.pixelWidth, entry.pixelHeight) = readMetadata(url);
    entry.id = makeUUIDString();
    entry.filename = url.filename().string();
    entry.createdAt = std::chrono::system_clock::now();

    std::vector<GIFHistoryEntry> entries = loadEntries();
    entries.insert(entries.begin(), std::move(entry));
    if (entries.size() > kLibraryCap) {
        for (std::size_t i = kLibraryCap; i < entries.size(); ++i) {
            deleteCacheOwnedFile(entries[i]);
            ThumbnailExtractor::removeCached(entries[i].id);
        }
        entries.resize(kLibraryCap);
    }
    return saveEntries(entries);
}

std::optional<std::filesystem::path> commitEphemeralCapture(const std::filesystem::path& from) {
    const std::filesystem::path folder = cacheDirectory();
    const std::filesystem::path destination = folder / from.filename();
    try {
        std::filesystem::create_directories(folder);
        if (fileExists(destination)) throwErrno("cannot move into place", destination, EEXIST);
        // A copy and a rename rather than a move: the temporary folder may be on another file
        // system, and the source must stay until the library holds the copy.
        const std::filesystem::path part = PartFile::pathBeside(destination);
        PartFile::Guard guard(part);
        copyIntoPart(from, part);
        moveIntoPlaceWithoutReplacing(part, destination);
        guard.release();
    } catch (const std::exception& e) {
        log::error(std::string("Movlark: failed to commit ephemeral capture to cache: ") + e.what());
        return std::nullopt;
    }
    if (!createEntry(destination, true)) {
        PartFile::discard(destination);
        log::error("Movlark: failed to commit ephemeral capture to cache: no library entry for " +
                   destination.string());
        return std::nullopt;
    }
    std::error_code ignored;
    std::filesystem::remove(from, ignored);
    return destination;
}

void removeEntry(const std::string& id) {
    std::vector<GIFHistoryEntry> entries = loadEntries();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
    if (found != entries.end()) deleteCacheOwnedFile(*found);
    std::erase_if(entries, [&](const GIFHistoryEntry& entry) { return entry.id == id; });
    saveEntries(entries);
    ThumbnailExtractor::removeCached(id);
}

std::optional<std::filesystem::path> resolveURL(const GIFHistoryEntry& entry) {
    std::optional<Bookmark::Resolution> resolved = Bookmark::resolve(entry.bookmarkData);
    if (!resolved || !fileExists(resolved->path)) return std::nullopt;
    if (resolved->isStale) {
        try {
            std::vector<uint8_t> renewed = Bookmark::create(resolved->path, true);
            std::vector<GIFHistoryEntry> entries = loadEntries();
            const auto found =
                std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == entry.id; });
            if (found != entries.end()) {
                *found = entry;
                found->bookmarkData = std::move(renewed);
                saveEntries(entries);
            }
        } catch (const std::exception&) {
            // The old bookmark stays; the path still serves this time.
        }
    }
    return resolved->path;
}

void pruneDeletedFiles() {
    std::vector<std::string> dropped;
    for (const GIFHistoryEntry& entry : loadEntries())
        if (!resolveURL(entry)) dropped.push_back(entry.id);
    if (dropped.empty()) return;
    // Loaded again: resolving may have saved renewed bookmarks, which the first list lacks.
    std::vector<GIFHistoryEntry> entries = loadEntries();
    std::erase_if(entries, [&](const GIFHistoryEntry& entry) {
        return std::find(dropped.begin(), dropped.end(), entry.id) != dropped.end();
    });
    saveEntries(entries);
    for (const std::string& id : dropped) ThumbnailExtractor::removeCached(id);
}

} // namespace movlark::GIFHistoryManager
